// One field actor laid out in the producers' guest image: the actor table
// and entry, its pointer records, corners, stack words and the game's
// globals, as rows; and a capture request and reader that match it. Tests
// change one field and install the scene again.
#pragma once

#include <cstdint>
#include <vector>

#include "game/producers/field_character/source_capture.h"
#include "tests/game/producers/fixture/guest_image.h"

namespace field_character_test {

using producer_fixture::GuestImage;

struct ActorScene {
  uint32_t sp = 0x801FFE00u;
  uint32_t table = 0x80100000u;
  uint32_t index = 2;
  uint32_t count = 4;
  uint32_t pointer_a = 0x80110000u;
  uint32_t pointer_c = 0x80120000u;
  uint32_t quad_base = 0x80130000u;
  uint32_t ordering_table = 0x80140000u;
  uint32_t buffer = 1;
  uint32_t stack_buffer = 1;  // the word at sp + 0xD8
  uint32_t global_flag = 0;
  uint32_t ordering_shift = 0x21;  // low 5 bits: 1
  uint32_t distance = 512;
  uint32_t large_scale = 0;
  uint32_t mode_word = 0x40;
  uint32_t state[3] = {0, 0, 0};
  int16_t up[3] = {0, 4096, 0};
  int32_t position[3] = {100, -20, 300};
  int16_t scale[3] = {4096, 4096, 4096};
  int16_t corners[4][3] = {{24, 0, 24}, {-24, 0, 24}, {24, 0, -24}, {-24, 0, -24}};
  int16_t rotation[3][3] = {{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}};
  uint16_t matrix_pad = 0;
  int32_t translation[3] = {0, 0, 2000};

  uint32_t entry() const { return table + 92u * index; }
  uint32_t packet() const { return quad_base + 40u * buffer + 32u; }
  std::vector<producer_fixture::GuestRow> rows() const;
  // Loads the rows and clears the image's journal and read count.
  void install(GuestImage& image) const;
  FieldCharacterCaptureRequest request() const;
  FieldCharacterGuestReader reader(GuestImage& image) const;
};

}  // namespace field_character_test
