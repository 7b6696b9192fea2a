// The batched projection against the one-vertex form: every record, FLAG
// word, depth-cue FLAG word and IR0 byte for byte, on every road this host
// has, over the edge cases of the arithmetic (saturation, divide overflow,
// negative and zero depths, MAC0 overflow, depth-cue saturation, the native
// view and transform) and over every screen depth.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/host_3d_batch_seam.h"

namespace {

// Identity rotation (4096 is 1.0) with the screen centre at (160, 120) in 16.16. The depth cue is
// (base + slope x quotient) >> 12, so it leaves 0 only for far vertices: H 256 at SZ 16384 gives
// the quotient 1024 and (20971520 - 10240000) >> 12 = 2620.
Host3dState state(uint16_t h, int32_t tx, int32_t ty, int32_t tz) {
  Host3dState s{};
  s.rotation[0][0] = s.rotation[1][1] = s.rotation[2][2] = 4096;
  s.translation[0] = tx;
  s.translation[1] = ty;
  s.translation[2] = tz;
  s.screen_offset_x = 160 << 16;
  s.screen_offset_y = 120 << 16;
  s.projection_distance = h;
  s.depth_cue_slope = -10000;
  s.depth_cue_base = 0x1400000;
  return s;
}

struct Outputs {
  std::vector<ProjectedPosition> positions;
  std::vector<uint32_t> flags, cue_flags;
  std::vector<uint16_t> depth_cue;
  explicit Outputs(size_t n) : positions(n), flags(n), cue_flags(n), depth_cue(n) {
    // Both sides start from the same pattern, so bytes that neither writes compare equal, while a
    // field that just one of them writes shows up in the memcmp.
    std::memset(positions.data(), 0xA5, n * sizeof(ProjectedPosition));
  }
};

// Batch and one-vertex answers for every vertex, on each road.
void expect_batch_equals_single(const Host3dState& s, const std::vector<Host3dVertex>& vertices, const char* name) {
  const size_t n = vertices.size();
  Outputs single(n);
  // The one-vertex answers are the reference and are computed once, since they do not depend on
  // the lane count.
  for (size_t i = 0; i < n; ++i)
    ASSERT_EQ(od_host_3d_rtps_parts(&s, &vertices[i], &single.positions[i], &single.flags[i], &single.cue_flags[i],
                                    &single.depth_cue[i]),
              1);
  for (uint32_t lanes : {1u, 8u}) {
    // The seam refuses a lane count this host cannot run; that road is then skipped, not failed.
    if (!od_host_3d_seam_set_batch_lanes(lanes)) continue;
    Outputs batch(n);
    ASSERT_EQ(od_host_3d_rtps_batch(&s, vertices.data(), uint32_t(n), batch.positions.data(), batch.flags.data(),
                                    batch.cue_flags.data(), batch.depth_cue.data()),
              1);
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(testing::Message() << name << ", " << lanes << " lanes, vertex " << i << " (" << vertices[i].x
                                      << ", " << vertices[i].y << ", " << vertices[i].z << ")");
      EXPECT_EQ(std::memcmp(&batch.positions[i], &single.positions[i], sizeof(ProjectedPosition)), 0);
      EXPECT_EQ(batch.flags[i], single.flags[i]);
      EXPECT_EQ(batch.cue_flags[i], single.cue_flags[i]);
      EXPECT_EQ(batch.depth_cue[i], single.depth_cue[i]);
    }
  }
  // A failed ASSERT above returns before this line, which is why TearDown restores the lanes too.
  od_host_3d_seam_set_batch_lanes(od_host_3d_batch_host_lanes());
}

// The native view and the lane count are global settings that outlive a test, so both are put back
// after each one.
class Host3dBatch : public ::testing::Test {
 protected:
  void TearDown() override {
    od_host_3d_configure_native_view(0, 0);
    od_host_3d_seam_set_batch_lanes(od_host_3d_batch_host_lanes());
  }
};

// Vertices around the edges of every clamp, 13 of them so that a batch
// ends inside a group of lanes.
std::vector<Host3dVertex> edge_vertices() {
  // With 8 lanes the 13 vertices make one full group and 5 left over. The depth is z plus the
  // translation: at 1000, the vertex with z -32768 lies behind the eye and the one with z -300 at
  // 700.
  return {{0, 0, 0, 0},          {10, -10, -32768, 0}, {32767, 32767, 32767, 0}, {-32768, -32768, -32768, 7},
          {300, -200, 50, 0},    {-1, 1, 1, 0},        {2000, 0, -300, 0},       {0, 2000, 100, 0},
          {-32768, 32767, 0, 0}, {5, 5, -1, 0},        {128, -64, 4000, 0},      {-700, 900, 16000, 0},
          {1, 1, 2, 0}};
}

TEST_F(Host3dBatch, EveryVertexIsProjectedAsAloneAcrossTheEdgeCases) {
  struct Case {
    const char* name;
    Host3dState s;
    bool view;
    bool native_transform;
  };
  // About 30 degrees around y, as 3547 / 4096 is 0.866 and 2048 / 4096 is 0.5, with y mirrored by
  // the -4096.
  Host3dState rotated = state(300, 10, -20, 2000);
  rotated.rotation[0][0] = 3547, rotated.rotation[0][2] = -2048, rotated.rotation[2][0] = 2048;
  rotated.rotation[2][2] = 3547, rotated.rotation[1][1] = -4096;
  Host3dState screen_overflow = state(1000, 0, 0, 200);
  // Both offsets lie 5 steps from the end of the 32-bit range, so nearly any product with the
  // matching sign takes the sum beyond it.
  screen_overflow.screen_offset_x = INT32_MAX - 5;
  screen_overflow.screen_offset_y = INT32_MIN + 5;
  Host3dState cue_high = state(256, 0, 0, 1000);
  // With the base at its maximum a positive slope overflows for each quotient above 0. cue_low
  // does the same at the negative end.
  cue_high.depth_cue_slope = 32767, cue_high.depth_cue_base = INT32_MAX;
  Host3dState cue_low = state(256, 0, 0, 1000);
  cue_low.depth_cue_slope = -32768, cue_low.depth_cue_base = INT32_MIN;
  Host3dState no_distance = state(0, 0, 0, 500);
  const Case cases[] = {
      {"plain, view off", state(256, 0, 0, 1000), false, false},
      {"plain, native view", state(256, 0, 0, 1000), true, false},
      {"rotated, native transform", rotated, true, true},
      {"eye plane and behind", state(200, 0, 0, 0), true, false},
      {"far: SZ saturated", state(256, 0, 0, 70000), true, false},
      {"huge translation: MAC beyond 32 bits", state(256, INT32_MAX, INT32_MIN, INT32_MAX), true, false},
      {"negative depth translation", state(256, -40000, 50000, -100000), true, false},
      {"screen sums beyond 32 bits", screen_overflow, true, false},
      {"depth cue above", cue_high, false, false},
      {"depth cue below", cue_low, false, false},
      {"H 0", no_distance, true, false},
      {"H at its top", state(0xFFFF, 0, 0, 40000), true, false},
  };
  for (const Case& c : cases) {
    od_host_3d_configure_native_view_aspect(c.view, 48 << 16, 16, 9);
    // The cases are const and the native transform is written into the state, so each case works
    // on a copy.
    Host3dState s = c.s;
    if (c.native_transform) {
      // The fractions are exact in binary and make the native position differ from the integer
      // one, so a road that used the integer translation would be noticed.
      const double translation[3] = {double(s.translation[0]) + 0.25, double(s.translation[1]) - 0.5,
                                     double(s.translation[2]) + 0.125};
      // A null rotation takes over the integer rotation as it stands.
      od_host_3d_set_native_transform(&s, nullptr, translation);
    }
    expect_batch_equals_single(s, edge_vertices(), c.name);
  }
}

// Every SZ from 0 to 65535 (every entry of the division table, the
// overflow side of H = 2 SZ included) on both sides of the screen.
TEST_F(Host3dBatch, EveryScreenDepthDividesAsAlone) {
  std::vector<Host3dVertex> vertices;
  // The translation of 32768 turns z -32768 to 32767 into SZ 0 to 65535. With H 1000 the divide
  // overflows up to SZ 500. Odd and even depths take opposite signs of x. The counter is 32 bits
  // wide because an int16_t could never pass 32767 and end the loop.
  for (int32_t z = -32768; z <= 32767; ++z) vertices.push_back({int16_t(z & 1 ? 200 : -200), int16_t(z % 97), int16_t(z), 0});
  expect_batch_equals_single(state(1000, 0, 0, 32768), vertices, "every depth");
}

TEST_F(Host3dBatch, OptionalOutputsAndNullArguments) {
  const Host3dState s = state(256, 0, 0, 1000);
  // Fewer vertices than 8 lanes, the last of them behind the eye at depth -1000.
  const Host3dVertex v[3] = {{1, 2, 3, 0}, {-50, 60, 70, 0}, {0, 0, -2000, 0}};
  ProjectedPosition out[3], alone;
  uint32_t flags = 0, cue = 0;
  uint16_t ir0 = 0;
  ASSERT_EQ(od_host_3d_rtps_batch(&s, v, 3, out, nullptr, nullptr, nullptr), 1);
  for (int i = 0; i < 3; ++i) {
    od_host_3d_rtps_parts(&s, &v[i], &alone, &flags, &cue, &ir0);
    // Neither record is filled beforehand, so this also needs the projection to write each byte of
    // it.
    EXPECT_EQ(std::memcmp(&out[i], &alone, sizeof alone), 0) << i;
  }
  // An empty batch is a success; a null state, vertex or position pointer is a failure, unlike the
  // three optional outputs.
  EXPECT_EQ(od_host_3d_rtps_batch(&s, v, 0, out, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(od_host_3d_rtps_batch(nullptr, v, 3, out, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(od_host_3d_rtps_batch(&s, nullptr, 3, out, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(od_host_3d_rtps_batch(&s, v, 3, nullptr, nullptr, nullptr, nullptr), 0);
  // 4 is no lane count the batch knows, so the seam has to refuse it.
  EXPECT_FALSE(od_host_3d_seam_set_batch_lanes(4));
}

}  // namespace
