// The guest capture helpers: address checks at the edges of RAM, the
// scratchpad and the accepted segments; the matrix read and the rotation
// store on the producers' guest image; the projection capture as the
// leading part of a host 3D state.
#include <gtest/gtest.h>

#include <cstring>

#include "game/producers/capture/guest_capture.h"
#include "game/producers/fixture/guest_image.h"
#include "runtime/devices/gte/gte.h"

using producer_fixture::GuestImage;
using producer_fixture::GuestWrite;
using producer_fixture::MemoryFunction;

namespace {

TEST(GuestCapture, AddressesAndHalfwords) {
  EXPECT_EQ(od_render_runtime_guest_address(0), 0u);
  EXPECT_EQ(od_render_runtime_guest_address(0xA0012344u), 0x80012344u);
  EXPECT_EQ(od_render_runtime_guest_address(0x00012344u), 0x80012344u);
  EXPECT_EQ(od_render_runtime_low_s16(0x00018000u), -32768);
  EXPECT_EQ(od_render_runtime_low_s16(0xFFFF7FFFu), 32767);
}

TEST(GuestCapture, AddressChecks) {
  struct Row {
    uint32_t address;
    bool word, stack, vector;
  };
  const Row rows[] = {
      {0x80000000u, true, true, true},
      {0x801FFFFCu, true, false, false},   // the last word of RAM
      {0x80200000u, false, false, false},  // the first address past it
      {0x801FFFD8u, true, true, true},     // the last 40-byte frame in RAM
      {0x801FFFDCu, true, false, true},
      {0x801FFFF8u, true, false, true},    // the last 8-byte vector
      {0x801FFFFAu, false, false, false},
      {0xA01FFFF8u, true, false, true},    // KSEG1
      {0x1F800000u, true, true, false},    // scratchpad: never a vector
      {0x1F8003D8u, true, true, false},
      {0x1F8003DCu, true, false, false},
      {0x1F8003FCu, true, false, false},   // the last scratchpad word
      {0x1F800400u, false, false, false},
      {0xC0000000u, false, false, false},  // KSEG2
      {0x80000002u, false, false, true},
      {0x80000001u, false, false, false},
      {0x00000000u, true, true, true},     // KUSEG
      {0x20000000u, false, false, false},  // bit 29 outside KSEG1
      {0xE0000000u, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.address);
    EXPECT_EQ(od_render_runtime_word_address_is_valid(r.address), r.word);
    EXPECT_EQ(od_render_runtime_stack_address_is_valid(r.address), r.stack);
    EXPECT_EQ(od_render_runtime_vector_address_is_valid(r.address), r.vector);
  }
}

// The matrix read: the last scratchpad and RAM positions where all eight
// words fit, one word later, the wrap-around guard and missing pieces.
TEST(GuestCapture, MatrixReadsEightWordsOrNothing) {
  GuestImage image;
  for (uint32_t i = 0; i < 8; ++i) {
    image.put32(0x1F8003E0u + 4 * i, 0x100 + i);
    image.put32(0x801FFFE0u + 4 * i, 0x200 + i);
  }
  struct Row {
    const char* what;
    uint32_t address;
    bool ok;
    uint32_t first;
  };
  const Row rows[] = {
      {"last scratchpad position", 0x1F8003E0u, true, 0x100},
      {"one word later", 0x1F8003E4u, false, 0},
      {"last RAM position, KSEG1", 0xA01FFFE0u, true, 0x200},
      {"one word later in RAM", 0x801FFFE4u, false, 0},
      {"unaligned", 0x80001002u, false, 0},
      {"address + 28 wraps", 0xFFFFFFE4u, false, 0},
      {"KSEG2", 0xC0000000u, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    image.clear_records();
    uint32_t m[8] = {};
    EXPECT_EQ(od_render_runtime_capture_matrix(&image.context(), r.address, m), r.ok);
    EXPECT_EQ(image.reads(), r.ok ? 8u : 0u);
    EXPECT_EQ(m[0], r.first);
    if (r.ok) {
      EXPECT_EQ(m[7], r.first + 7);
    }
  }
  uint32_t m[8];
  EXPECT_FALSE(od_render_runtime_capture_matrix(nullptr, 0x80001000u, m));
  EXPECT_FALSE(od_render_runtime_capture_matrix(&image.context(), 0x80001000u, nullptr));
  image.remove(MemoryFunction::kLoad32);
  image.clear_records();
  EXPECT_FALSE(od_render_runtime_capture_matrix(&image.context(), 0x80001000u, m));
  EXPECT_EQ(image.reads(), 0u);
}

// The store writes the rotation and its pad, five words in order, and
// touches nothing without a context, a matrix or a 32-bit store.
TEST(GuestCapture, RotationStoreWritesFiveWordsOrNothing) {
  GuestImage image;
  const uint32_t m[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  od_render_runtime_store_matrix_rotation(&image.context(), 0x80010000u, m);
  const std::vector<GuestWrite> expected = {
      {0x80010000u, 4, 1}, {0x80010004u, 4, 2}, {0x80010008u, 4, 3}, {0x8001000Cu, 4, 4}, {0x80010010u, 4, 5}};
  EXPECT_EQ(image.journal(), expected);
  EXPECT_EQ(image.get32(0x80010014u), 0u);

  image.clear_records();
  od_render_runtime_store_matrix_rotation(nullptr, 0x80010000u, m);
  od_render_runtime_store_matrix_rotation(&image.context(), 0x80010000u, nullptr);
  image.remove(MemoryFunction::kStore32);
  od_render_runtime_store_matrix_rotation(&image.context(), 0x80020000u, m);
  EXPECT_TRUE(image.journal().empty());
  EXPECT_EQ(image.get32(0x80020000u), 0u);
}

// Every register of the projection lands in its field, s16 values sign
// extended from the low half whatever the high half holds; the host 3D
// state is the same capture with the native transform off, and projects a
// vertex as the runtime's GTE does.
TEST(GuestCapture, ProjectionIsTheLeadingPartOfAHost3dState) {
  PsxCpuContext cpu{};
  const uint32_t ctrl[][2] = {{0, 0xFFFE1000u}, {1, 0x00030004u}, {2, 0x0005FFFAu}, {3, 0x00070008u},
                              {4, 0x1234F000u}, {5, 10},          {6, uint32_t(-20)}, {7, 3000},
                              {24, 160u << 16}, {25, 112u << 16}, {26, 0x140},        {27, 0xFFFF8000u},
                              {28, 0x01400000u}, {30, 0x100}};
  for (const auto& r : ctrl) gte_write_ctrl(&cpu, r[0], r[1]);
  GuestShadowProjection p;
  std::memset(&p, 0xAB, sizeof p);
  od_render_runtime_capture_shadow_projection(&cpu, &p);
  EXPECT_EQ(p.rotation[0], cpu.gte_ctrl[0]);
  EXPECT_EQ(p.rotation[3], cpu.gte_ctrl[3]);
  EXPECT_EQ(p.r33, int16_t(0xF000));
  EXPECT_EQ(p.r33_high, int16_t(cpu.gte_ctrl[4] >> 16));
  EXPECT_EQ(p.translation[1], -20);
  EXPECT_EQ(p.translation[2], 3000);
  EXPECT_EQ(p.screen_offset_x, 160 << 16);
  EXPECT_EQ(p.screen_offset_y, 112 << 16);
  EXPECT_EQ(p.projection_distance, 0x140);
  EXPECT_EQ(p.depth_cue_slope, -32768);
  EXPECT_EQ(p.depth_cue_base, 0x01400000);
  EXPECT_EQ(p.average_z_scale, cpu.gte_ctrl[30]);

  Host3dState state;
  std::memset(&state, 0xCD, sizeof state);
  od_render_runtime_capture_host_3d_state(&cpu, &state);
  EXPECT_EQ(std::memcmp(&state, &p, sizeof p), 0);
  EXPECT_EQ(state.rotation[0][0], 0x1000);
  EXPECT_EQ(state.rotation[0][1], -2);
  EXPECT_EQ(state.rotation[0][2], 4);  // R13: low half of the second word
  EXPECT_EQ(state.rotation[1][0], 3);  // R21: its high half
  EXPECT_EQ(state.rotation[2][2], int16_t(0xF000));
  EXPECT_EQ(state.native_transform_enabled, 0);
  EXPECT_EQ(state.native_translation[2], 0.0);

  const Host3dVertex v = {100, -50, 400, 0};
  ProjectedPosition out;
  uint32_t flags = 0;
  ASSERT_EQ(od_host_3d_rtps(&state, &v, &out, &flags), 1);
  gte_write_data(&cpu, 0, uint32_t(uint16_t(v.x)) | uint32_t(uint16_t(v.y)) << 16);
  gte_write_data(&cpu, 1, uint32_t(v.z));
  gte_execute(&cpu, 0x00080001u);  // RTPS
  EXPECT_EQ(uint32_t(uint16_t(out.screen_x)) | uint32_t(uint16_t(out.screen_y)) << 16, cpu.gte_data[14]);
  EXPECT_EQ(out.screen_z, cpu.gte_data[19]);
  EXPECT_EQ(flags, cpu.gte_ctrl[31]);

  // Null arguments: nothing happens.
  od_render_runtime_capture_shadow_projection(nullptr, &p);
  od_render_runtime_capture_shadow_projection(&cpu, nullptr);
  od_render_runtime_capture_host_3d_state(nullptr, &state);
  od_render_runtime_capture_host_3d_state(&cpu, nullptr);
}

}  // namespace
