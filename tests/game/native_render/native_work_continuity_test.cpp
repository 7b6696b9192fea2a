// Native work's temporal binding end to end: a producer's sprite registered
// for its guest command and covered by the frame's temporal coverage, drawn
// as the guest's packet resolves through native work; two such frames
// compiled by the native GPU services, the sprite gone off screen in the
// second; the services' continuity over the two commits carries the sprite
// into the phases, which show it sliding out along its anchors.
#include <gtest/gtest.h>

#include <cstring>

#include "commit_fixture.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/submission/render_submission.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/motion/native_motion.h"
#include "tests/render/native_gpu/compiled_commit.h"

namespace {

using namespace commit_test;
using Compiled = native_gpu_test::CompiledCommit;

constexpr uint32_t kW = 320, kH = 240;
constexpr uint64_t kPeriodCycles = 33868800 / 60;
constexpr uint32_t kCommand = 0x1000;          // the leaving sprite's GP0 command
constexpr uint32_t kBackdropCommand = 0x2000;  // a sprite that stays
constexpr uint64_t kSpriteScene = 0x5105, kComponentKey = 0xC7;
constexpr uint32_t kGroup = 7, kQuad = 5;
constexpr int32_t kTop = 100;

int describe(NativeWorkDescription* out) {
  *out = NativeWorkDescription{};
  out->source_key = source_key();
  out->display = display();
  out->display.resolution_scale = 1;
  out->display.frames_per_second = 60;
  out->display.wide_width = kW, out->display.wide_height = kH;  // the native view at 4:3
  out->scene_generation = kScene;
  out->frame_span = 1;
  return 1;
}
void notify(void*) {}
uint64_t scene_token(const GpuSemanticDraw*, uint64_t) { return kScene; }

// The sprite at x: an 8 x 8 flat quad whose corners carry its group and
// quad, under the producer's interpolation identity.
GpuSemanticDraw sprite(int32_t x) {
  GpuSemanticDraw d{};
  d.draw_right = kW - 1, d.draw_bottom = kH - 1;
  d.kind = GPU_SEMANTIC_POLYGON;
  d.triangle_count = 2;
  d.sprite = 1;
  const int32_t cx[4] = {x, x + 8, x, x + 8}, cy[4] = {kTop, kTop, kTop + 8, kTop + 8};
  const int order[2][3] = {{0, 1, 2}, {2, 1, 3}};
  for (int t = 0; t < 2; ++t) {
    d.triangles[t].index = uint8_t(t), d.triangles[t].count = 2;
    for (int k = 0; k < 3; ++k) {
      GpuSemanticVertex& v = d.triangles[t].v[k];
      v.x = cx[order[t][k]] * 65536, v.y = cy[order[t][k]] * 65536;
      v.r = 0xF8, v.g = 0x40, v.b = 0x20;
    }
  }
  d.interpolation_scene = kSpriteScene;
  d.interpolation_id = kGroup;
  d.interpolation_index = kQuad;
  d.interpolation_identity_set = 1;
  od_render_semantic_set_corner_identities(&d, kGroup, kQuad);
  return d;
}


class NativeWorkContinuity : public CommitTest {
 public:
  void SetUp() override {
    CommitTest::SetUp();
    od_render_semantic_presentation_reset();
    ASSERT_EQ(od_render_presentation_lifecycle_claim_open(7), 0);
    const NativeWorkHostServices services{describe, nullptr, notify, nullptr, nullptr};
    ASSERT_EQ(od_render_native_work_configure(&services), 1);
    SubmissionServices submission{};
    submission.draw_identity = scene_token;
    od_render_submission_reset();
    od_render_submission_configure(&submission);
    od_render_submission_set_native_work_mode(true);
    native_motion_reset();
  }
  void TearDown() override {
    native_motion_reset();
    od_render_submission_set_native_work_mode(false);
    od_render_submission_reset();
    od_render_submission_configure(nullptr);
    od_render_native_work_cancel_pending();
    od_render_native_work_configure(nullptr);
    od_render_semantic_presentation_reset();
    CommitTest::TearDown();
  }

  // The guest's packet of a draw as the GPU decodes it (no identities),
  // resolved against the cache and drawn through native work.
  static void draw_packet(GpuSemanticDraw guest, uint32_t command, uint64_t cycle) {
    guest.interpolation_scene = 0, guest.interpolation_id = guest.interpolation_index = 0;
    guest.interpolation_identity_set = 0;
    for (GpuSemanticTriangle& t : guest.triangles)
      for (GpuSemanticVertex& v : t.v) v.corner_id = v.corner_number = 0, v.corner_identity_set = 0;
    guest.guest_source = command;
    NativeWorkDescription d{};
    describe(&d);
    ResolvedCommand r{};
    EXPECT_TRUE(od_render_submission_resolve_command(&d, command, &guest, &r));
    EXPECT_EQ(od_render_native_work_draw(&r.draw, cycle), 1);
  }

  // Guest frame `vblank`: the display's target begun and cleared; the
  // sprite at x registered for its command and covered by the frame's
  // coverage, whose anchors are its corners there (the producer publishes
  // it whether or not the guest draws it); the guest's packet resolved and
  // drawn when the sprite is on screen; then a sprite of the backdrop
  // nobody registered, in both frames. The queued commit.
  uint64_t frame(uint64_t vblank, int32_t x, bool drawn) {
    const uint64_t cycle = kCycle + (vblank - 1) * 4 * kPeriodCycles;
    EXPECT_EQ(od_render_timeline_source_boundary(vblank, cycle), 0);
    for (const uint32_t kind : {OD_RENDER_NATIVE_VRAM_REGION, OD_RENDER_NATIVE_VRAM_FILL}) {
      const SourceCommitNativeOperation op = vram_op(kind, 0, 0, kW, kH);
      EXPECT_EQ(od_render_native_work_operation(&op, cycle), 1);
    }
    const GpuSemanticDraw drawing = sprite(x);
    EXPECT_TRUE(od_render_submission_command_draw_register(&drawing, kCommand, 1, nullptr));
    const TemporalCoverageComponent component{kComponentKey, 1, kSpriteScene, kGroup, 0};
    TemporalCoverageAnchor anchors[4]{};
    for (uint32_t c = 0; c < 4; ++c) {
      TemporalCoverageAnchor& a = anchors[c];
      a.component_id = kComponentKey, a.key = kGroup, a.sub_key = kQuad << 2 | c;
      a.position[0] = (x + int32_t(c & 1) * 8) * 65536, a.position[1] = (kTop + int32_t(c >> 1) * 8) * 65536;
      a.position_valid = 1, a.weight = 1, a.present = 1;
    }
    const CoverageCommand covered[] = {{kCommand, kComponentKey}};
    EXPECT_TRUE(od_render_submission_publish_temporal_coverage(uint32_t(vblank), 1, &component, 1, anchors, 4,
                                                               covered, 1));
    if (drawn) draw_packet(drawing, kCommand, cycle);
    draw_packet(sprite(100), kBackdropCommand, cycle);
    EXPECT_EQ(od_render_native_work_flush(1, cycle), 1);
    return od_render_source_queue_peek(uint32_t(vblank - 1));
  }
};

TEST_F(NativeWorkContinuity, ASpriteThatLeftTheScreenIsCarriedIntoThePhases) {
  const uint64_t before = frame(1, 300, true);
  const uint64_t now = frame(2, 330, false);  // the guest culls it: past the right edge
  ASSERT_NE(before, 0u);
  ASSERT_NE(now, 0u);
  SourceCommitNativeOperation drawn{};
  ASSERT_EQ(od_render_source_commit_copy_native_operation(before, 2, &drawn), 0u);
  ASSERT_EQ(drawn.kind, OD_RENDER_NATIVE_SEMANTIC_DRAW);
  EXPECT_EQ(drawn.temporal.component_id, kComponentKey) << "the sprite's draw is bound to its coverage";

  // Each commit compiled and its continuity run, in the compile entry's
  // order; the first one's result becomes the cached key of the second.
  NativeMotionResult shown{}, next{};
  Compiled a(before, true);
  ASSERT_EQ(a.result, 1) << a.copy->blocker.code;
  native_motion_continuity(a.copy.get(), a.history.get(), a.vram32, nullptr, &shown, 0, 0);
  native_duplicate_key_store(*a.copy);
  native_motion_adopt_cached(&shown);
  Compiled b(now, true, {}, &a.copy->header.identity, &a);
  ASSERT_EQ(b.result, 1) << b.copy->blocker.code;
  native_motion_continuity(b.copy.get(), b.history.get(), b.vram32, nullptr, &next, 0, 0);
  EXPECT_EQ(b.copy->temporal_status, uint32_t(NATIVE_TEMPORAL_READY));
  ASSERT_EQ(next.phases, 3u) << "four presentation periods apart";
  // Phase 0 of 4 shows the sprite a quarter of the way out: x = 307.5.
  const uint32_t* p0 = next.phase[0].pixels;
  ASSERT_NE(p0, nullptr);
  EXPECT_EQ(p0[(kTop + 4) * kW + 311] & 0xFFFFFFu, 0x2040F8u) << std::hex << p0[(kTop + 4) * kW + 311];
  EXPECT_EQ(p0[(kTop + 4) * kW + 305] & 0xFFFFFFu, 0u) << "where it was is clear";
  const int t = native_target_find_for_rect(b.history.get(), b.history->target_count, 0, 0, kW, kH);
  ASSERT_GE(t, 0);
  EXPECT_EQ(b.history->targets[t].recipe->draw_count, 1u) << "the frame's own recipe stays without it";
  native_motion_result_free(&shown);
  native_motion_result_free(&next);
}

}  // namespace
