// The sprite side of the pipeline (sprite begin, geometry and material
// seams, sprite end, cards): its counters and the pieces the reset and
// the tests reach.
#pragma once

#include <cstdint>

#include "game/producers/model_pipeline/pipeline_snapshots.h"

namespace model_pipeline {

using SpriteCounters = ModelPipelineSpriteCounters;

// Back to the first begin: latch, reason, cards and counters.
void reset_sprite_side();
// The counters with the side's latch, reason, detail and activity.
SpriteCounters sprite_counters();
uint32_t sprite_first_abort();
bool sprite_active();
// Whether a sprite is begun or a part's geometry is pending.
bool sprite_live();
uint32_t sprite_item_count();

}  // namespace model_pipeline
