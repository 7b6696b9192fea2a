// The sprite side of the pipeline (sprite begin, geometry and material
// seams, sprite end, cards): its counters and the pieces the reset and
// the tests reach.
#pragma once

#include <cstdint>

namespace model_pipeline {

struct SpriteCounters {
  uint64_t begins, empty, mismatches, packet_inconsistent, items, sprites;
  uint32_t last_ra, last_object, last_part_count, first_mismatch_packet;
};

// Back to the first begin: latch, reason, cards and counters.
void reset_sprite_side();
const SpriteCounters& sprite_counters();
uint32_t sprite_first_abort();
bool sprite_active();
uint32_t sprite_item_count();

}  // namespace model_pipeline
