// The battling terrain capture on a 128 x 128 heightfield from a formula:
// the near terrain against the guest's own packets (the runtime GTE's RTPT
// of each triangle's corners), rows that draw nothing, the abort before
// staging, the mesh rebuild rules, and the division table.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "battle_fixture.h"
#include "game/authority/runtime_composition.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/battle/battling.h"
#include "game/producers/battle/battling_terrain.h"
#include "runtime/devices/gte.h"

using battle_test::BattleTest;

namespace {

constexpr uint32_t kH0 = 0x80100000u;
constexpr uint32_t kPackets = 0x80140000u;
constexpr uint32_t kOt = 0x80180000u;
constexpr int32_t kX0 = 64 * 256, kZ0 = 64 * 256;

// Height and attributes of cell (c, r): UV set, bucket and texel offsets.
uint32_t cell_word(uint32_t c, uint32_t r, int32_t lift = 0) {
  const int32_t height = int32_t((c * 37 + r * 11) % 64) - 32 + lift;
  const uint32_t attributes = ((c + r) & 3) | ((c * 3 + r) & 3) << 2 | ((c & 1) ? 0x10 : 0) | ((r & 1) ? 0x1000 : 0);
  return uint32_t(uint16_t(height)) | attributes << 16;
}

struct Span {
  uint32_t row;
  uint8_t start, end;
};

class Terrain : public BattleTest {
 public:
  std::vector<Span> spans = {{60, 58, 70}, {61, 58, 70}, {62, 59, 69}, {63, 0xFF, 70}, {64, 66, 66}, {65, 60, 68}};

  void SetUp() override {
    BattleTest::SetUp();
    od_render_battling_reset();
    battling_terrain_reset();
    gte_native_provenance_set_enabled(1);
    // A camera above the arena's centre looking down at 40 degrees.
    PsxCpuContext& cpu = image.context();
    auto pair = [](int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; };
    const int16_t cs = 3138, sn = 2633;  // cos, sin of 40 degrees in 4.12
    gte_write_ctrl(&cpu, 0, pair(4096, 0));
    gte_write_ctrl(&cpu, 1, pair(0, 0));
    gte_write_ctrl(&cpu, 2, pair(cs, int16_t(-sn)));
    gte_write_ctrl(&cpu, 3, pair(0, sn));
    gte_write_ctrl(&cpu, 4, uint32_t(uint16_t(cs)));
    gte_write_ctrl(&cpu, 5, 0);
    gte_write_ctrl(&cpu, 6, 300);
    gte_write_ctrl(&cpu, 7, 2000);
    gte_write_data(&cpu, 6, 0x30808080u);  // RGBC
    heightfield(kH0);
    image.put32(0x8006FAF0u, 7);
    image.put32(0x80072D18u, 0xAFB0FFFCu);
    image.put32(0x80072E68u, 0x4A280030u);
    image.put32(0x80072F38u, 0x4A280030u);
    image.put32(0x800928DCu, kH0);
    image.put8(0x800928A0u, 0);
    image.put32(0x80092854u, kPackets);
    for (uint32_t r = 0; r < 128; ++r) image.put8(0x1F800080u + r, 0xFF);
    for (const Span& s : spans) {
      image.put8(0x1F800000u + s.row, s.end);
      image.put8(0x1F800080u + s.row, s.start);
    }
    for (uint32_t k = 0; k < 16; ++k) image.put16(0x1F800120u + 2 * k, uint16_t((8 * k) | (4 * k) << 8));
    for (uint32_t j = 0; j < 4; ++j) image.put32(0x1F800140u + 4 * j, (0x7FC0u + j) << 16 | (0x0008u + j));
    image.set("a0", kOt);
    image.set("a1", uint32_t(kX0));
    image.set("a2", uint32_t(kZ0));
  }
  void TearDown() override {
    gte_native_provenance_set_enabled(0);
    battling_terrain_reset();
    od_render_battling_reset();
    BattleTest::TearDown();
  }
  void heightfield(uint32_t base, int32_t lift = 0) {
    for (uint32_t r = 0; r < 128; ++r)
      for (uint32_t c = 0; c < 128; ++c) image.put32(base + 4 * (128 * r + c), cell_word(c, r, lift));
  }
  int capture() {
    return od_render_battling_terrain_capture(&image.context(), od_render_producer_proof_services_table(), 2, nullptr);
  }

  // The guest's walk: RTPT of each triangle's corners, NCLIP, and the packet
  // it writes for a front-facing one. The packets' addresses in order.
  std::vector<uint32_t> guest_walk() {
    PsxCpuContext& cpu = image.context();
    std::vector<uint32_t> packets;
    uint32_t packet = kPackets;
    for (uint32_t r = 0; r < 127; ++r) {
      const uint8_t start = image.get8(0x1F800080u + r), end = image.get8(0x1F800000u + r);
      if (start == 0xFF || start >= end) continue;
      for (uint32_t c = start; c < end; ++c) {
        const uint32_t cc[4] = {c, c + 1, c + 1, c}, rr[4] = {r, r + 1, r, r + 1};
        const uint32_t word = image.get32(kH0 + 4 * (128 * r + c));
        const uint32_t attributes = word >> 16, set = attributes & 3, bucket = attributes >> 2 & 3;
        const uint32_t texture = image.get32(0x1F800140u + 4 * bucket);
        const uint8_t tri[2][3] = {{0, 1, 2}, {0, 3, 1}}, uvc[2][3] = {{0, 3, 1}, {0, 2, 3}};
        for (int t = 0; t < 2; ++t) {
          for (int i = 0; i < 3; ++i) {
            const uint32_t k = tri[t][i];
            const int16_t height = int16_t(image.get32(kH0 + 4 * (128 * rr[k] + cc[k])));
            gte_write_data(&cpu, 2 * i, uint32_t(uint16_t(256 * cc[k] - kX0)) | uint32_t(uint16_t(height)) << 16);
            gte_write_data(&cpu, 2 * i + 1, uint32_t(uint16_t(256 * rr[k] - kZ0)));
          }
          gte_execute(&cpu, 0x00280030u);  // RTPT
          gte_execute(&cpu, 0x01400006u);  // NCLIP
          if (int32_t(cpu.gte_data[24]) <= 0) continue;
          image.put32(packet, 0x07000000u);
          image.put32(packet + 4, 0x24808080u);
          for (int i = 0; i < 3; ++i) {
            const uint32_t uv = (image.get16(0x1F800120u + 2 * (4 * set + uvc[t][i])) | (attributes & 0xF0F0u)) & 0xFFFF;
            image.put32(packet + 8 + 8 * i, cpu.gte_data[12 + i]);
            image.put32(packet + 12 + 8 * i, uv | (i == 0 ? texture & 0xFFFF0000u : i == 1 ? texture << 16 : 0u));
          }
          packets.push_back(packet);
          packet += 32;
        }
      }
    }
    return packets;
  }
};

TEST_F(Terrain, NearTerrainIsEveryPacketTheGuestWrites) {
  ASSERT_EQ(capture(), 1);
  const std::vector<uint32_t> packets = guest_walk();
  ASSERT_GT(packets.size(), 40u);
  EXPECT_EQ(od_render_submission_command_draw_count(), packets.size());
  for (uint32_t p : packets) expect_decoded(p, 8);
  GpuSemanticDraw d{};
  ASSERT_TRUE(staged(packets[0], &d));
  EXPECT_EQ(d.native_tag, 0x0002u);
  EXPECT_EQ(d.triangle_count, 1);
  EXPECT_EQ(d.interpolation_id, 0x80072D18u) << "bound to the terrain pose";
  // Rows 63 (start 0xFF) and 64 (start equals end) draw nothing: no packet
  // of theirs follows row 62's.
  for (uint32_t p : packets) EXPECT_LT(p, kPackets + 32 * packets.size());
}

// Far away every cell is below a pixel: most triangles are slivers whose
// integer winding is 0 while the sub-pixel one is not. The walk must keep
// to the guest's cull, or every later packet is staged one slot off.
TEST_F(Terrain, FarSliversFollowTheGuestsIntegerCull) {
  gte_write_ctrl(&image.context(), 7, 30000);  // TRZ
  gte_write_ctrl(&image.context(), 26, 20);    // H
  ASSERT_EQ(capture(), 1);
  const std::vector<uint32_t> packets = guest_walk();
  EXPECT_EQ(od_render_submission_command_draw_count(), packets.size());
  for (uint32_t p : packets) expect_decoded(p, 8);
}

// Every refusal and abort leaves the bank's near list empty: its entries
// would otherwise suppress whatever the guest draws at those packets now.
TEST_F(Terrain, RefusalsAndAbortsResetTheNearList) {
  struct Case {
    const char* what;
    uint32_t address, value;
  };
  const Case cases[] = {
      {"a first packet outside RAM", 0x80092854u, 0x80200000u},
      {"a changed terrain routine", 0x80072E68u, 0},
      {"a heightfield outside RAM", 0x800928DCu, 0x801FFF00u},
      {"another module", 0x8006FAF0u, 6},
  };
  od_render_battling_set_draw_distance(0x80800000u, 0xA100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t saved = image.get32(c.address);
    battling_near_list(0)->count = 5;
    image.put32(c.address, c.value);
    EXPECT_EQ(capture(), 0);
    EXPECT_EQ(battling_near_list(0)->count, 0u);
    EXPECT_FALSE(od_render_battling_near_suppressed(battling_near_list(0)->commands[0]));
    EXPECT_EQ(od_render_submission_command_draw_count(), 0u);
    image.put32(c.address, saved);
  }
}

TEST_F(Terrain, TheMeshIsRebuiltOnlyWhenTheFieldChanges) {
  od_render_battling_set_draw_distance(0x80800000u, 0xA100);
  auto rebuilds = [] {
    uint64_t d[4];
    battling_terrain_diagnostics(d, nullptr);
    return d[3];
  };
  ASSERT_EQ(capture(), 1);
  EXPECT_EQ(rebuilds(), 1u);
  ASSERT_EQ(capture(), 1);
  EXPECT_EQ(rebuilds(), 1u) << "an unchanged field";
  image.put32(kH0 + 4 * (128 * 5 + 9), cell_word(9, 5, 3));
  ASSERT_EQ(capture(), 1);
  EXPECT_EQ(rebuilds(), 2u) << "one height word";
  heightfield(kH0 + 0x10000);
  image.put32(kH0 + 0x10000 + 4 * (128 * 5 + 9), cell_word(9, 5, 3));
  image.put32(0x800928DCu, kH0 + 0x10000);
  ASSERT_EQ(capture(), 1);
  EXPECT_EQ(rebuilds(), 3u) << "the same heights under another H0";
}

TEST(TerrainHelpers, DivisionTableAndQuotients) {
  for (uint32_t i = 0; i < 257; ++i) {
    const uint32_t j = i < 256 ? i : 255;
    const int32_t v = int32_t((0x40000 / (j + 0x100) + 1) / 2) - 0x101;
    EXPECT_EQ(od_host_3d_division_table[i], uint8_t(v > 0 ? v : 0)) << i;
  }
  // H / SZ against the runtime GTE's RTPS on seeded pairs: with a vertex on
  // the axis at depth SZ, IR0's depth cue is DQB + DQA * quotient.
  std::mt19937 rng(72);
  PsxCpuContext cpu{};
  gte_write_ctrl(&cpu, 0, 4096);
  gte_write_ctrl(&cpu, 2, 4096);
  gte_write_ctrl(&cpu, 4, 4096);
  gte_write_ctrl(&cpu, 27, 1);  // DQA
  gte_write_ctrl(&cpu, 28, 0);  // DQB
  for (int n = 0; n < 200; ++n) {
    const uint16_t h = uint16_t(1 + rng() % 1000), sz = uint16_t(1 + rng() % 0x7FFF);
    gte_write_ctrl(&cpu, 26, h);
    gte_write_data(&cpu, 0, 0);
    gte_write_data(&cpu, 1, sz);
    gte_execute(&cpu, 0x00080001u);
    const uint32_t q = od_host_3d_divide(h, sz);
    EXPECT_EQ(int32_t(cpu.gte_data[24]), int32_t(q)) << h << " / " << sz;  // MAC0 = DQA * q + DQB
  }
}

TEST(TerrainHelpers, WindingTakesThePreciseSign) {
  auto at = [](int16_t x, int16_t y, int32_t fx, int32_t fy) {
    ProjectedPosition p{};
    p.screen_x = x, p.screen_y = y, p.screen_x_fixed = fx, p.screen_y_fixed = fy;
    return p;
  };
  const ProjectedPosition a = at(0, 0, 0, 0), b = at(10, 0, 10 << 16, 0), c = at(0, 10, 0, 10 << 16);
  EXPECT_EQ(battling_triangle_winding(&a, &b, &c), 100);
  EXPECT_EQ(battling_triangle_winding(&a, &c, &b), -100);
  // Collinear on the integer grid, front-facing by the sub-pixel positions.
  const ProjectedPosition d = at(10, 0, 10 << 16, 0), e = at(20, 0, 20 << 16, 0x8000);
  EXPECT_EQ(battling_triangle_winding(&a, &d, &e), 1);
  EXPECT_TRUE(battling_screen_bounds_test(-10, 5, 0, 10, 0));
  EXPECT_FALSE(battling_screen_bounds_test(320, 400, 0, 10, 0));
  EXPECT_TRUE(battling_screen_bounds_test(320, 400, 0, 10, 1));
}

}  // namespace
