// The terrain end to end through the render authority (terrain_road.h):
// every drawn triangle reaches the backend once from its staged draw, the
// too-distant ones at the frame's temporal flush, the anchors in batches;
// in native work mode one coverage of the ground covers the drawn ones.
#include <cstring>
#include <set>
#include <vector>

#include "game/authority/observation/gpu_source_frames.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/submission/render_submission.h"
#include "game/native_render/submission/standalone.h"
#include "game/world_map/terrain/terrain_hooks.h"
#include "tests/runtime/gpu/recording_backend.h"
#include "native_work_host.h"
#include "terrain_road.h"

namespace {

using terrain_road::kTemporalScene;
using terrain_road::received;
using terrain_road::TerrainRoad;
using world_fixture::Frame;

// A wide view of the window from 3,000 units above the ground, every odd
// map tile sunk 880 units: those tiles' triangles lie at depth 3,880,
// beyond the drawing limit of 3,840, and go to the temporal scene.
void sunken_odd_tiles(Frame& f) {
  f.h = 128;
  f.second.translation[2] = 3000;
  f.vertex = [](uint32_t index, uint32_t, uint32_t, uint32_t) { return index % 2 ? uint32_t(uint8_t(-110)) : 0u; };
}

TEST_F(TerrainRoad, EveryTerrainPacketIsDrawnOnceFromItsStagedDraw) {
  Frame f;
  ASSERT_TRUE(enter(f)) << "cutover status " << od_render_world_terrain_water_cutover_status() << ", staging "
                        << od_render_submission_standalone_failure_detail();
  EXPECT_EQ(f.ctx.pending_pc, f.ra) << "the routine is skipped";
  const uint32_t n = world_fixture::read32(0x8009D7DCu);
  ASSERT_GT(n, 0u);

  od_render_runtime_composition_before_gpu_submission(0, nullptr);
  send(f);

  const std::vector<GpuSemanticDraw>& drawn = gpu_test::recorder().semantic_draws;
  ASSERT_EQ(drawn.size(), n);
  std::set<uint32_t> identities;
  for (const GpuSemanticDraw& d : drawn) {
    // The staged draw carries the terrain's identity; a packet decoded
    // from the guest's words would carry none.
    EXPECT_EQ(d.interpolation_identity_set, 1);
    EXPECT_EQ(d.interpolation_id, 0x8009932Cu);
    EXPECT_EQ(d.interpolation_scene, kTemporalScene);
    identities.insert(d.interpolation_index);
  }
  EXPECT_EQ(identities.size(), n) << "each packet once";
}

// The too-distant triangles wait in the temporal scene until the frame's
// temporal flush, and reach the backend there with the terrain's
// descriptor and identity; the ordering table draws only the near ones.
TEST_F(TerrainRoad, TooDistantTrianglesReachTheBackendAtTheTemporalFlush) {
  Frame f;
  sunken_odd_tiles(f);
  ASSERT_TRUE(enter(f)) << "cutover status " << od_render_world_terrain_water_cutover_status() << ", staging "
                        << od_render_submission_standalone_failure_detail();
  const uint32_t n = world_fixture::read32(0x8009D7DCu);
  ASSERT_GT(n, 0u);
  od_render_runtime_composition_before_gpu_submission(0, nullptr);
  send(f);
  EXPECT_EQ(gpu_test::recorder().semantic_draws.size(), n);
  EXPECT_TRUE(received().candidates.empty()) << "nothing temporal before the flush";

  ASSERT_TRUE(od_render_submission_finalize_temporal());
  ASSERT_GT(received().candidates.size(), 0u);
  const int32_t descriptor[10] = {int32_t(0x80000009u), 0, 0, 0, 0, 0, 3840, 2, 0, 4};
  std::set<uint32_t> identities;
  for (size_t i = 0; i < received().candidates.size(); ++i) {
    const GpuSemanticDraw& d = received().candidates[i];
    EXPECT_EQ(std::memcmp(&received().descriptors[i], descriptor, sizeof descriptor), 0) << i;
    EXPECT_EQ(d.interpolation_identity_set, 1);
    EXPECT_EQ(d.interpolation_id, 0x8009932Cu);
    EXPECT_EQ(d.interpolation_scene, kTemporalScene);
    identities.insert(d.interpolation_index);
  }
  EXPECT_EQ(identities.size(), received().candidates.size());
  for (const GpuSemanticDraw& d : gpu_test::recorder().semantic_draws)
    EXPECT_EQ(identities.count(d.interpolation_index), 0u) << "a drawn triangle is no candidate";
  // Flushed once: a second flush draws nothing again.
  const size_t drawn = received().candidates.size();
  ASSERT_TRUE(od_render_submission_finalize_temporal());
  EXPECT_EQ(received().candidates.size(), drawn);
}

// The second frame under the same observation token anchors the tiles the
// first one left in the cache, before it stages anything: 25 tiles of
// 16 x 16 cells share 81 x 81 grid positions, recorded 256 at a time.
// Each staged draw then records its own corners.
TEST_F(TerrainRoad, AnchorsArriveInBatchesOfAtMost256) {
  Frame f;
  ASSERT_TRUE(enter(f));
  const uint32_t n = world_fixture::read32(0x8009D7DCu);
  ASSERT_EQ(received().batches.size(), n) << "the first frame finds the cache empty";
  for (uint32_t b : received().batches) EXPECT_LE(b, 3u);
  od_render_runtime_composition_before_gpu_submission(0, nullptr);
  send(f);
  open_scene();

  received().batches.clear();
  ASSERT_TRUE(enter(f)) << "cutover status " << od_render_world_terrain_water_cutover_status();
  WorldTerrainWaterSnapshot snap{};
  od_render_world_terrain_water_snapshot(&snap);
  ASSERT_EQ(snap.anchors, 81u * 81u);
  const uint32_t tile_batches = (snap.anchors + 255) / 256;
  ASSERT_EQ(received().batches.size(), tile_batches + n);
  for (uint32_t i = 0; i < tile_batches; ++i)
    EXPECT_EQ(received().batches[i], i + 1 < tile_batches ? 256u : snap.anchors - 256 * (tile_batches - 1)) << i;
}

// A batch of anchors the backend refuses ends the recording there: the
// cutover answers false before staging or writing anything, and the guest
// draws. The anchors are still all appended.
TEST_F(TerrainRoad, ARefusedAnchorBatchLeavesTheRoutineToTheGuest) {
  Frame f;
  ASSERT_TRUE(enter(f));
  od_render_runtime_composition_before_gpu_submission(0, nullptr);
  send(f);
  open_scene();

  received().batches.clear();
  received().refused_from_batch = 2;
  f.ctx.pending_pc = 0;
  EXPECT_FALSE(enter(f));
  EXPECT_NE(f.ctx.pending_pc, f.ra) << "the routine runs";
  EXPECT_EQ(received().batches, (std::vector<uint32_t>{256, 256, 256})) << "nothing after the refused batch";
  EXPECT_EQ(world_fixture::read32(0x8009D7DCu), 0u) << "no packet count written";
  WorldTerrainWaterSnapshot snap{};
  od_render_world_terrain_water_snapshot(&snap);
  EXPECT_EQ(snap.anchors, 81u * 81u);
}

// Native work mode, as native render mode runs it (presentation open, a
// host that describes every frame): the cutover registers each drawn
// triangle under its guest command and publishes one coverage of the
// ground that every one of those commands holds.

class TerrainRoadNativeWork : public TerrainRoad {
 protected:
  void SetUp() override {
    ASSERT_TRUE(native_work_host::open());
    TerrainRoad::SetUp();
    od_render_submission_set_native_work_mode(true);
  }
  void TearDown() override {
    od_render_submission_set_native_work_mode(false);
    TerrainRoad::TearDown();
    native_work_host::close();
  }
};

TEST_F(TerrainRoadNativeWork, OneCoverageHeldByEveryDrawnTriangle) {
  Frame f;
  ASSERT_TRUE(enter(f)) << "cutover status " << od_render_world_terrain_water_cutover_status() << ", staging "
                        << od_render_submission_standalone_failure_detail();
  EXPECT_EQ(f.ctx.pending_pc, f.ra);
  const uint32_t n = world_fixture::read32(0x8009D7DCu);
  ASSERT_GT(n, 0u);
  CoverageBinding first{};
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t command = ((f.packet_base + 32 * i) & 0x1FFFFFu) + 4;
    GpuSemanticDraw draw{};
    ASSERT_TRUE(od_render_submission_command_draw_find(command, &draw, nullptr)) << i;
    EXPECT_EQ(draw.interpolation_id, 0x8009932Cu);
    CoverageBinding binding{};
    ASSERT_TRUE(od_render_submission_temporal_binding(&draw, command, &binding)) << i;
    EXPECT_EQ(binding.coverage, 0x5445525200000001ull) << "the ground's one component";
    if (i == 0) first = binding;
    EXPECT_EQ(binding.resource[0], first.resource[0]) << "one coverage for the frame";
    EXPECT_EQ(binding.resource[1], first.resource[1]);
  }
  // The packet after the last one was not drawn and holds nothing.
  GpuSemanticDraw none{};
  EXPECT_FALSE(od_render_submission_command_draw_find(((f.packet_base + 32 * n) & 0x1FFFFFu) + 4, &none, nullptr));
}

}  // namespace
