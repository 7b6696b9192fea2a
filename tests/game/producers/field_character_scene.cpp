// The field actor scene's guest rows (see field_character_scene.h).
#include "tests/game/producers/field_character_scene.h"

#include <cstring>

namespace field_character_test {

namespace {

// Each half goes through uint16_t first, so a negative low half can't spread its sign over the
// high one: pair(-24, 0) is 0x0000FFE8, not 0xFFFFFFE8.
uint32_t pair(int32_t lo, int32_t hi) { return uint16_t(lo) | uint32_t(uint16_t(hi)) << 16; }

}  // namespace

// A row is an address, a width and a value; a row of width 0 carries a list of words instead.
// Addresses follow the fields, so a changed index moves the entry's rows too: 0x80100000 + 92 x 2
// is 0x801000B8.
std::vector<producer_fixture::GuestRow> ActorScene::rows() const {
  const uint32_t e = entry(), a = pointer_a, c = pointer_c, q = quad_base;
  std::vector<producer_fixture::GuestRow> rows = {
      {0x8004F37Cu, 4, global_flag},
      {0x80050100u, 4, ordering_shift},
      {0x800ADBFCu, 4, count},
      {0x800AFB10u, 4, table},
      {0x800AF9F8u, 4, distance},
      {0x800B2268u, 4, large_scale},
      {0x800AFA64u, 0, 0,
       {pair(rotation[0][0], rotation[0][1]), pair(rotation[0][2], rotation[1][0]),
        pair(rotation[1][1], rotation[1][2]), pair(rotation[2][0], rotation[2][1]),
        pair(rotation[2][2], int16_t(matrix_pad)), uint32_t(translation[0]), uint32_t(translation[1]),
        uint32_t(translation[2])}},
      {sp + 0xD0u, 4, ordering_table},
      {sp + 0xD8u, 4, stack_buffer},
      {e + 4, 4, a},
      {e + 8, 4, q},
      {e + 32, 4, uint32_t(position[0])},
      {e + 40, 4, uint32_t(position[2])},
      {e + 76, 4, c},
      {e + 88, 4, mode_word},
      {a + 132, 2, uint16_t(position[1])},
      {c + 0, 4, state[0]},
      {c + 4, 4, state[1]},
      {c + 20, 4, state[2]},
  };
  for (uint32_t k = 0; k < 3; ++k) {
    rows.push_back({c + 80 + 4 * k, 4, 0xABCD0000u | uint16_t(up[k])});  // only the low half counts
    rows.push_back({c + 244 + 2 * k, 2, uint16_t(scale[k])});
  }
  // A corner takes 8 bytes: x and y, then z and a filler of 0x7777 that RecordFields expects back
  // in the record's pad.
  for (uint32_t i = 0; i < 4; ++i)
    rows.push_back({q + 8 * i, 0, 0, {pair(corners[i][0], corners[i][1]), pair(corners[i][2], 0x7777)}});
  return rows;
}

void ActorScene::install(GuestImage& image) const {
  image.load(rows());
  // Clearing comes last, so read counts start after the scene is in place.
  image.clear_records();
}

FieldCharacterCaptureRequest ActorScene::request() const {
  FieldCharacterCaptureRequest r{};
  std::memset(r.game_identity, 0x11, 32);
  std::memset(r.manifest_identity, 0x22, 32);
  r.capture_sequence = 7;
  r.binding_generation = 3;
  r.binding_generation_second = 3;
  r.binding_sequence = 9;
  r.vram_mutation_serial = 5;
  r.binding_kind = 1;
  r.producer_pc = 0x800769C8u;
  r.actor_index = index;
  // Entry and quad base come from the scene's current fields; a test that wants them to disagree
  // with guest memory edits the request afterwards.
  r.actor_entry = entry();
  r.quad_base = quad_base;
  r.stack_pointer = sp;
  r.buffer_index = buffer;
  r.area_x1 = 319;
  r.area_y1 = 239;
  return r;
}

// The 7 must equal the request's capture_sequence, or the capture answers 2.
FieldCharacterGuestReader ActorScene::reader(GuestImage& image) const {
  return FieldCharacterGuestReader{&image.context(), od_field_character_guest_read16, od_field_character_guest_read32,
                                   7, 1};
}

}  // namespace field_character_test
