// The world models' commit in native work mode: every posed primitive's
// exact draw is registered under its guest command with the models'
// interpolation identity, and the frame's temporal coverage covers them;
// through the GPU, those draws make the picture the guest's packets make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/native_render/submission/render_submission.h"
#include "game/producers/fixture/gpu_compare.h"
#include "game/producers/fixture/guest_image.h"
#include "game/producers/fixture/native_golden.h"
#include "motion_native_work.h"
#include "recording_backend.h"
#include "runtime/gpu/gpu.h"
#include "motion_record_fixture.h"
#include "game/world_map/models/world_models_layout.h"
#include "world_models_scene.h"

namespace {

using namespace world_models_test;

constexpr uint64_t kDrawToken = 0x70D;

class WorldModelsNativeWork : public motion_test::NativeWorkMotion, public Scene {
 public:
  void SetUp() override {
    motion_test::NativeWorkMotion::SetUp();
    build(2, {{0, 3}, {12, 3}}, false);
    configure_submission();
  }
  static uint32_t prepare_code() {
    WorldModelsSnapshot snap{};
    od_render_world_models_snapshot(&snap);
    return snap.last.code;
  }
  void configure_submission() {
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
  ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1) << prepare_code();
  ASSERT_TRUE(play_guest());
  WorldModelsSnapshot snap{};
  const uint8_t committed = od_render_world_models_commit(&w.ctx, &svc, 0);
  od_render_world_models_snapshot(&snap);
  ASSERT_EQ(committed, 1) << snap.last.stage << " " << snap.last.detail;
  ASSERT_EQ(g.guest.size(), 2 * primitives_per_object());
  for (uint32_t i = 0; i < g.guest.size(); ++i) {
    const uint32_t o = i / primitives_per_object();
    const uint32_t command = (packet(o, i % primitives_per_object()) & 0x1FFFFFFF) + 4;
    GpuSemanticDraw draw{};
    uint8_t retired = 1;
    ASSERT_TRUE(od_render_submission_command_draw_find(command, &draw, &retired)) << std::hex << command;
    EXPECT_EQ(retired, 0);
    EXPECT_EQ(draw.interpolation_scene, motion_test::kInterpolation);
    EXPECT_EQ(draw.interpolation_id, kHeader);
    CoverageBinding binding{};
    EXPECT_TRUE(od_render_submission_temporal_binding(&draw, command, &binding)) << std::hex << command;
    const uint64_t object = (kObjects + 84 * o) & 0x1FFFFFFF;
    EXPECT_EQ(binding.coverage, (o + 1) | (object << 32));
  }
}

// Without a motion scope the frame still commits in native work mode: no
// primitive is staged, and none needs coverage.
TEST_F(WorldModelsNativeWork, AFrameWithoutMotionStagesNothing) {
  od_render_submission_reset();
  configure_submission();
  g.scope = false;
  ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1) << prepare_code();
  ASSERT_TRUE(play_guest());
  WorldModelsSnapshot snap{};
  const uint8_t committed = od_render_world_models_commit(&w.ctx, &svc, 0);
  od_render_world_models_snapshot(&snap);
  ASSERT_EQ(committed, 1) << snap.last.stage << " " << snap.last.detail;
  EXPECT_EQ(g.guest.size(), 2 * primitives_per_object());
  for (uint32_t k = 0; k < primitives_per_object(); ++k) {
    GpuSemanticDraw draw{};
    EXPECT_FALSE(od_render_submission_command_draw_find((packet(0, k) & 0x1FFFFFFF) + 4, &draw, nullptr)) << k;
  }
}

// The refusals after the proof in native work mode: the exact staging of a
// posed primitive refused (no draw identity: the emission fails and the
// finalize answers 7), the GPU refusing the frame's interpolation anchors
// (its code is the detail), and the frame's coverage refused by the
// submission (here the frame's draw token is not the one the staged draws
// carry). Each refuses the commit and notes the rejection.
TEST_F(WorldModelsNativeWork, RefusalsAfterTheProof) {
  static bool other_frame_token;
  struct Case {
    const char* name;
    bool draw_identity;
    int anchors_answer;
    bool other_token;
    uint32_t stage, detail;
  } cases[] = {{"the exact staging refused", false, 0, false, OD_WORLD_MODELS_STAGE_EMISSION, 7},
               {"the GPU refuses the anchors", true, 7, false, OD_WORLD_MODELS_STAGE_COVERAGE, 7},
               {"the coverage is refused", true, 0, true, OD_WORLD_MODELS_STAGE_COVERAGE,
                OD_WORLD_MODELS_COVERAGE_REFUSED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    od_render_submission_reset();
    SubmissionServices services{};
    if (c.draw_identity)
      services.draw_identity = [](const GpuSemanticDraw* draw, uint64_t) {
        return !draw && other_frame_token ? kDrawToken + 1 : kDrawToken;
      };
    services.temporal_scene = [](const GpuSemanticDraw*) -> uint64_t { return 0x7E; };
    od_render_submission_configure(&services);
    od_render_submission_set_native_work_mode(true);
    other_frame_token = c.other_token;
    GrBackendOps table = gpu_test::recording_table();
    gpu_test::use(table);
    gpu_test::recorder().answers["record_interpolation_anchors"] = c.anchors_answer;
    build(2, {{0, 3}, {12, 3}}, false);
    g.notices = 0;
    ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1) << prepare_code();
    ASSERT_TRUE(play_guest());
    EXPECT_EQ(od_render_world_models_commit(&w.ctx, &svc, 0), 0);
    gpu_test::use_software();
    WorldModelsSnapshot snap{};
    od_render_world_models_snapshot(&snap);
    EXPECT_EQ(snap.last.stage, c.stage);
    EXPECT_EQ(snap.last.detail, c.detail);
    EXPECT_EQ(g.notices, 1u);
    EXPECT_EQ(od_render_world_models_pending_metadata_copy(nullptr, nullptr, nullptr, nullptr), 0);
  }
}

}  // namespace

namespace {

using namespace producer_fixture;

// Two models of flat triangles and quads the guest draws through the
// ordering table, every word as the native builder predicted it: each
// staged draw equals the GPU's decode of its packet,
// the staged draws make the picture the guest's list makes at scale 1, and
// the frame compiled at scale 4 is the golden picture.
class WorldModelsPicture : public WorldModelsNativeWork {
 public:
  void SetUp() override {
    gpu_test::use_software();
    gpu_init();
    std::vector<uint16_t> background(320 * 240);
    for (size_t i = 0; i < background.size(); ++i) background[i] = uint16_t(0x0C63 + (i / 320 % 16) * 0x21);
    upload(0, 0, 320, 240, background);
    gp0({0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u, 0xE6000000u, 0xE2000000u, 0xE1000000u});
    motion_test::NativeWorkMotion::SetUp();
    build(2, {{0, 3}, {12, 3}}, false);
    // The page in force is the override (0), not the marker's page, so
    // that the flat polygons' texture page is the GPU's.
    poke32(OD_WORLD_MODELS_PAGE_MODE, 2);
    configure_submission();
  }
};

TEST_F(WorldModelsPicture, StagedDrawsMakeTheGuestsPicture) {
  ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1) << prepare_code();
  ASSERT_TRUE(play_guest());
  ASSERT_EQ(od_render_world_models_commit(&w.ctx, &svc, 0), 1);

  // The guest's list, in a guest image for the walk.
  GuestImage image;
  for (uint32_t s = 0; s < 4096; ++s) image.put32(kOrderingTable + 4 * s, peek32(kOrderingTable + 4 * s));
  std::vector<StagedDraw> staged;
  for (uint32_t o = 0; o < 2; ++o)
    for (uint32_t k = 0; k < primitives_per_object(); ++k) {
      const uint32_t at = packet(o, k);
      std::vector<uint32_t> words;
      for (uint32_t i = 0; i < w.packets[k].words.size(); ++i) {
        image.put32(at + 4 * i, peek32(at + 4 * i));
        if (i) words.push_back(peek32(at + 4 * i));
      }
      GpuSemanticDraw draw{}, decoded{};
      ASSERT_TRUE(od_render_submission_command_draw_find((at & 0x1FFFFC) + 4, &draw, nullptr));
      ASSERT_TRUE(decode_guest_packet(words, &decoded));
      EXPECT_EQ(semantic_difference(draw, decoded), "") << std::hex << at;
      staged.push_back({at, draw});
    }
  const PictureComparison picture = compare_pictures(image, kOrderingTable + 4 * 4095, staged);
  EXPECT_GT(picture.changed, 2000);
  EXPECT_EQ(picture.differing, 0) << "first at (" << picture.first % 1024 << ", " << picture.first / 1024 << ")";
  EXPECT_TRUE(write_vram_png("producer_guest_world_models.png", picture.guest, 320, 240, 4));
  std::string error;
  EXPECT_TRUE(write_native_golden("producer_golden_world_models.png", picture.start, picture.drawn, &error)) << error;
}

}  // namespace
