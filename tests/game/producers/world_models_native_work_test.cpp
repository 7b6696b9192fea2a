// The world models' commit in native work mode: every posed primitive's
// exact draw is registered under its guest command with the models'
// interpolation identity, and the frame's temporal coverage covers them.
#include <gtest/gtest.h>

#include "game/native_render/submission/render_submission.h"
#include "motion_native_work.h"
#include "motion_record_fixture.h"
#include "world_models_scene.h"

namespace {

using namespace world_models_test;

constexpr uint64_t kDrawToken = 0x70D;

class WorldModelsNativeWork : public motion_test::NativeWorkMotion, public Scene {
 public:
  void SetUp() override {
    motion_test::NativeWorkMotion::SetUp();
    build(2, {{1, 2}, {3, 2}, {13, 2}}, false);
    SubmissionServices services{};
    services.draw_identity = [](const GpuSemanticDraw*, uint64_t) { return kDrawToken; };
    services.temporal_scene = [](const GpuSemanticDraw*) -> uint64_t { return 0x7E; };
    od_render_submission_configure(&services);
    od_render_submission_set_native_work_mode(true);
  }
  void TearDown() override {
    od_render_submission_set_native_work_mode(false);
    od_render_submission_configure(nullptr);
    od_render_world_models_reset();
    motion_test::NativeWorkMotion::TearDown();
  }
};

TEST_F(WorldModelsNativeWork, PosedPrimitivesAreStagedExactlyAndCovered) {
  ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1);
  ASSERT_TRUE(play_guest());
  WorldModelsSnapshot snap{};
  const uint8_t committed = od_render_world_models_commit(&w.ctx, &svc, 0);
  od_render_world_models_snapshot(&snap);
  ASSERT_EQ(committed, 1) << snap.last.stage << " " << snap.last.detail;
  EXPECT_EQ(world_map_doubles::calls().emissions_refused, 0u);
  const world_map_doubles::Frame& f = world_map_doubles::frame();
  for (const WorldModelPrimitive& p : f.primitives) {
    const uint32_t command = (p.packet & 0x1FFFFFFF) + 4;
    GpuSemanticDraw draw{};
    uint8_t retired = 1;
    ASSERT_TRUE(od_render_submission_command_draw_find(command, &draw, &retired)) << std::hex << command;
    EXPECT_EQ(retired, 0);
    EXPECT_EQ(draw.interpolation_scene, motion_test::kInterpolation);
    EXPECT_EQ(draw.interpolation_id, kHeader);
    CoverageBinding binding{};
    EXPECT_TRUE(od_render_submission_temporal_binding(&draw, command, &binding)) << std::hex << command;
    const uint64_t object = (kObjects + 84 * p.descriptor_index) & 0x1FFFFFFF;
    EXPECT_EQ(binding.coverage, (p.descriptor_index + 1) | (object << 32));
  }
}

}  // namespace
