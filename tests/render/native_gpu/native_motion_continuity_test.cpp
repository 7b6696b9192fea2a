// Motion continuity over two small frames of sprites: the status table with
// a driven clock, the phase count, deadlines, the recipe audit, and phase
// pictures against the reference renderer's drawing of the sprites where
// the test puts them (the strip native_motion_golden_phase_strip.png, next
// to the test binary, pinned by its digest).
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commit_fixture.h"
#include "game/native_render/commits/temporal_coverage.h"
#include "motion_scene.h"
#include "render/gl/gl_test_picture.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/motion/native_geometry_capture.h"
#include "render/native_gpu/motion/native_phase_render.h"
#include "render/native_gpu/motion/native_pools.h"
#include "render/native_gpu/raster/native_reference_pool.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/services/native_timing.h"
#include "runtime/core/util/png_rgb.h"

using namespace motion_scene;
using commit_test::kCycle;

namespace {

uint64_t g_now = 0;
uint64_t clock_now() { return g_now; }

class MotionContinuity : public commit_test::CommitTest {
 protected:
  void SetUp() override {
    CommitTest::SetUp();
    native_motion_reset();
    native_motion_set_clock(clock_now);
    native_motion_set_phase_hook(nullptr);
    native_compile_set_recipe_audit(false);
    g_now = 1'000'000'000;
  }
  void TearDown() override {
    native_motion_set_clock(nullptr);
    native_motion_set_phase_hook(nullptr);
    native_compile_set_recipe_audit(false);
    native_reference_pool_set_cores(0);
    native_motion_reset();
    CommitTest::TearDown();
  }
};

const std::vector<Sprite> kBefore = {{1, 4, 4, 31, 0, 0}, {2, 40, 20, 0, 31, 0}};
const std::vector<Sprite> kAfter = {{1, 16, 10, 31, 0, 0}, {2, 28, 32, 0, 31, 0}};

TEST_F(MotionContinuity, StatusTable) {
  struct Case {
    const char* name;
    uint64_t cycles;  // from the previous frame
    uint16_t rate;
    std::function<void(Scene& before, Scene& now)> tweak;
    uint8_t deadline_flag;
    uint64_t deadline;
    uint32_t status, phases;
  };
  const Case cases[] = {
      {"rate 0", 4 * kPeriodCycles, 0, nullptr, 0, 0, 15, 0},
      {"16 periods or more", 20 * kPeriodCycles, 60, nullptr, 0, 0, 6, 15},
      {"about one period", kPeriodCycles, 60, nullptr, 0, 0, 16, 0},
      {"four periods", 4 * kPeriodCycles, 60, nullptr, 0, 0, 6, 3},
      {"deadline 0", 4 * kPeriodCycles, 60, nullptr, 1, 0, 18, 0},
      {"a passed deadline", 4 * kPeriodCycles, 60, nullptr, 1, 500, 17, 0},
      {"a deadline ahead", 4 * kPeriodCycles, 60, nullptr, 1, 3'000'000'000, 6, 3},
      {"24-bit display", 4 * kPeriodCycles, 60, [](Scene&, Scene& n) { n.copy->header.display.is_24bit = 1; }, 0, 0, 2, 0},
      {"scene mode 6", 4 * kPeriodCycles, 60, [](Scene&, Scene& n) { n.copy->header.source_key.kind = 6; }, 0, 0, 2, 0},
      {"no target of the display", 4 * kPeriodCycles, 60, [](Scene&, Scene& n) { n.copy->header.display.vram_x = 500; }, 0, 0, 3, 0},
      {"a cut", 4 * kPeriodCycles, 60, [](Scene&, Scene& n) { n.copy->header.discontinuity = 1; }, 0, 0, 8, 0},
      {"equal to the cached key", 4 * kPeriodCycles, 60,
       [](Scene& b, Scene& n) {
         n.history->targets[0].recipe = b.recipe;
         n.copy->content_key = b.copy->content_key;
       },
       0, 0, 14, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    native_motion_reset();
    Scene before(kBefore, kCycle, c.rate), now(kAfter, kCycle + c.cycles, c.rate);
    before.run();
    before.adopt();
    if (c.tweak) c.tweak(before, now);
    now.run(c.deadline_flag, c.deadline);
    EXPECT_EQ(now.copy->temporal_status, c.status);
    EXPECT_EQ(now.result.phases, c.phases);
    now.history->targets[0].recipe = now.recipe;
  }
}

TEST_F(MotionContinuity, DeadlinePassingAfterTwoOfFivePhasesKeepsTwo) {
  Scene before(kBefore, kCycle), now(kAfter, kCycle + 5 * kPeriodCycles);
  before.run();
  before.adopt();
  native_motion_set_phase_hook([](uint32_t k) {
    if (k == 1) g_now = 2'000'000'000 - 20'000'000;  // past the early deadline
  });
  now.run(1, 2'000'000'000);
  EXPECT_EQ(now.copy->temporal_status, 6u);
  ASSERT_EQ(now.result.phases, 2u);
  const uint64_t interval = 5 * kPeriodCycles * 1'000'000'000ull / 33868800;
  EXPECT_EQ(now.result.interval_ns, 2 * interval / 5);
  EXPECT_EQ(now.copy->phase_count, 2u);
}

// The sprites where phase k of n puts them: the current corner plus the
// difference times the cached weight, rounded as 16.16 offsets are.
std::vector<Sprite> at_phase(uint32_t k, uint32_t n) {
  std::vector<Sprite> out = kAfter;
  const double g = 1.0 - double(k + 1) / n;
  for (size_t i = 0; i < out.size(); ++i) {
    const double dx = std::round((kBefore[i].x - kAfter[i].x) * 65536.0 * g);
    const double dy = std::round((kBefore[i].y - kAfter[i].y) * 65536.0 * g);
    out[i].x = int32_t(kAfter[i].x * 65536 + dx);  // 16.16 from here on
    out[i].y = int32_t(kAfter[i].y * 65536 + dy);
  }
  return out;
}

std::vector<uint32_t> reference_picture(const std::vector<Sprite>& fixed) {
  Scene s({}, kCycle);
  NativeRecipe* r = s.recipe;
  free(r->draws);
  r->draws = static_cast<NativeRecipeDraw*>(calloc(fixed.size(), sizeof(NativeRecipeDraw)));
  r->draw_capacity = uint32_t(fixed.size());
  r->draw_count = 0;
  for (const Sprite& f : fixed) {
    NativeRecipeDraw& d = r->draws[r->draw_count++];
    sprite_draw(d, Sprite{f.quad, 0, 0, f.r, f.g, f.b});
    for (auto& t : d.semantic.triangles)
      for (auto& v : t.v) v.x += f.x, v.y += f.y;
  }
  return end_pose(r);
}

std::vector<Sprite> fixed_point(std::vector<Sprite> sprites) {
  for (Sprite& p : sprites) p.x *= 65536, p.y *= 65536;
  return sprites;
}

// What the phase strip digests to (looked at in the PNG).
constexpr uint64_t kStripDigest = 0xB0224A3BA3731064ull;

// Frames side by side, written four times their size as a PNG next to the
// test binary; the digest of the strip at its own size.
uint64_t write_strip(const std::string& name, const std::vector<std::vector<uint32_t>>& frames) {
  constexpr uint32_t kScale = 4;
  const uint32_t w = kW * uint32_t(frames.size());
  std::vector<uint32_t> strip(size_t(w) * kH);
  for (size_t f = 0; f < frames.size(); ++f)
    for (uint32_t y = 0; y < kH; ++y)
      memcpy(&strip[size_t(y) * w + f * kW], &frames[f][size_t(y) * kW], kW * sizeof(uint32_t));
  std::vector<uint8_t> rgb(size_t(w) * kScale * kH * kScale * 3);
  for (uint32_t y = 0; y < kH * kScale; ++y)
    for (uint32_t x = 0; x < w * kScale; ++x) {
      const uint32_t p = strip[size_t(y / kScale) * w + x / kScale];
      uint8_t* o = &rgb[(size_t(y) * w * kScale + x) * 3];
      o[0] = uint8_t(p), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p >> 16);
    }
  FILE* f = fopen(name.c_str(), "wb");
  EXPECT_TRUE(f && psx_png_write_rgb(f, rgb.data(), w * kScale, kH * kScale) == 1);
  if (f) fclose(f);
  return native_image_digest(strip.data(), uint64_t(strip.size()) * 4);
}

TEST_F(MotionContinuity, PhasesEqualTheSpritesDrawnWhereTheTestPutsThem) {
  std::vector<std::vector<uint32_t>> by_bands[3];
  const int cores[3] = {1, 6, 12};  // 1, 2 and 4 row bands
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(cores[b]);
    native_motion_reset();
    native_reference_pool_set_cores(cores[b]);
    Scene before(kBefore, kCycle), now(kAfter, kCycle + 4 * kPeriodCycles);
    before.run();
    before.adopt();
    now.run();
    ASSERT_EQ(now.copy->temporal_status, 6u);
    ASSERT_EQ(now.result.phases, 3u);
    const uint32_t bands = b == 0 ? 1u : b == 1 ? 2u : 4u;
    EXPECT_EQ(native_rows_last_bands(), bands);
    EXPECT_EQ(now.copy->motion_draws, 6u * bands);  // two sprites in three phases, counted by every band
    for (uint32_t k = 0; k < 3; ++k) {
      const std::vector<uint32_t> expected = reference_picture(at_phase(k, 4));
      ASSERT_EQ(expected.size(), size_t(kW) * kH);
      std::vector<uint32_t> got(now.result.phase[k].pixels, now.result.phase[k].pixels + size_t(kW) * kH);
      EXPECT_TRUE(got == expected) << "phase " << k;
      by_bands[b].push_back(got);
    }
  }
  EXPECT_TRUE(by_bands[0] == by_bands[1]);
  EXPECT_TRUE(by_bands[0] == by_bands[2]);
  // The strip: the previous frame, the three phases, the current frame.
  std::vector<std::vector<uint32_t>> strip = {reference_picture(fixed_point(kBefore))};
  strip.insert(strip.end(), by_bands[0].begin(), by_bands[0].end());
  strip.push_back(reference_picture(fixed_point(kAfter)));
  const uint64_t digest = write_strip("native_motion_golden_phase_strip.png", strip);
  EXPECT_EQ(digest, kStripDigest) << std::hex << "digest 0x" << digest;
}

TEST_F(MotionContinuity, RecipeAuditDropsPhasesOnOneDifferingPixel) {
  for (bool differ : {false, true}) {
    SCOPED_TRACE(differ);
    native_motion_reset();
    native_compile_set_recipe_audit(true);
    Scene before(kBefore, kCycle), now(kAfter, kCycle + 4 * kPeriodCycles);
    before.run();
    before.adopt();
    std::vector<uint32_t> vram(1024 * 512, 0);
    const std::vector<uint32_t> end = end_pose(now.recipe);
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) vram[y * 1024 + x] = end[y * kW + x] & 0x00FFFFFFu;
    if (differ) vram[10 * 1024 + 20] ^= 0x08;
    now.run(0, 0, vram.data());
    EXPECT_EQ(now.copy->audited, 1u);
    EXPECT_EQ(now.copy->temporal_status, differ ? 5u : 6u);
    EXPECT_EQ(now.result.phases, differ ? 0u : 3u);
    EXPECT_EQ(now.copy->endpoint_match, differ ? 0u : 1u);
    EXPECT_EQ(now.copy->no_temporal_result, differ ? 1u : 0u);
  }
}

// An item that draws its picture on the worker gets each phase as GPU work
// of its own, drawn into phase target 65 + k, instead of a CPU picture; a
// recipe audit that finds the end pose wrong drops the recorded phases with
// their targets.
TEST_F(MotionContinuity, AWorkerDrawnItemRecordsItsPhasesAsGpuWork) {
  for (bool differ : {false, true}) {
    SCOPED_TRACE(differ);
    native_motion_reset();
    native_compile_set_recipe_audit(true);
    Scene before(kBefore, kCycle), now(kAfter, kCycle + 4 * kPeriodCycles);
    before.run();
    before.adopt();
    auto* item = static_cast<NativeWorkItem*>(calloc(1, sizeof(NativeWorkItem)));
    item->scale = 2, item->gpu_phases = 1;
    now.history->work_item = item;
    std::vector<uint32_t> vram(1024 * 512, 0);
    const std::vector<uint32_t> end = end_pose(now.recipe);
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) vram[y * 1024 + x] = end[y * kW + x] & 0x00FFFFFFu;
    if (differ) vram[10 * 1024 + 20] ^= 0x08;
    now.run(0, 0, vram.data());
    const uint32_t phases = differ ? 0 : 3;
    EXPECT_EQ(now.result.phases, phases);
    EXPECT_EQ(item->phase_entries, phases);
    EXPECT_EQ(item->endpoint.phase_count, phases);
    for (uint32_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(now.result.phase[k].pixels, nullptr);
      EXPECT_EQ(item->native_width[NATIVE_WORK_STAGING_TARGETS + k], differ ? 0u : 1024u);
      EXPECT_EQ(item->native_rows[NATIVE_WORK_STAGING_TARGETS + k], differ ? 0u : 512u);
      if (differ) continue;
      const NativePhaseEntry& e = item->phase[k];
      ASSERT_NE(e.ops, nullptr);
      // Later phases start from the frame's base image again.
      EXPECT_EQ(e.ops[0].kind == NATIVE_OP_RESTORE_VRAM, k > 0);
      uint32_t draws = 0;
      for (uint32_t i = 0; i < e.op_count; ++i) {
        if (e.ops[i].kind != NATIVE_OP_RESTORE_VRAM) {
          EXPECT_EQ(e.ops[i].target, NATIVE_WORK_STAGING_TARGETS + k) << i;
        }
        draws += e.ops[i].kind == NATIVE_OP_DRAW_PRIMITIVES;
      }
      EXPECT_GE(draws, 1u) << "the sprites' draws";
    }
    now.history->work_item = nullptr;
    native_work_item_free(item);
  }
}

// With the geometry capture on, the phases join the item's own operations
// after the frame's (phase k's into target 65 + k, the later ones after a
// reload of the item's VRAM copy, which the byte buffer now holds); an
// audit that drops the phases takes their operations and targets back.
TEST_F(MotionContinuity, WithTheGeometryCaptureOnPhasesJoinTheItemsOperations) {
  const uint64_t saved = g_nsv.switches.geometry_frame;
  g_nsv.switches.geometry_frame = 1;  // not this commit's VBlank: nothing is armed
  for (bool differ : {false, true}) {
    SCOPED_TRACE(differ);
    native_motion_reset();
    native_compile_set_recipe_audit(true);
    Scene before(kBefore, kCycle), now(kAfter, kCycle + 4 * kPeriodCycles);
    before.run();
    before.adopt();
    auto* item = static_cast<NativeWorkItem*>(calloc(1, sizeof(NativeWorkItem)));
    item->scale = 1, item->gpu_phases = 1;
    item->vram_copy = static_cast<uint16_t*>(calloc(1024 * 512, sizeof(uint16_t)));
    item->vram_copy[5] = 0x7FFF;
    ASSERT_NE(native_work_push_op(item, NATIVE_OP_COPY_TO_HISTORY), nullptr);  // the frame's own
    now.history->work_item = item;
    std::vector<uint32_t> vram(1024 * 512, 0);
    const std::vector<uint32_t> end = end_pose(now.recipe);
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) vram[y * 1024 + x] = end[y * kW + x] & 0x00FFFFFFu;
    if (differ) vram[10 * 1024 + 20] ^= 0x08;
    now.run(0, 0, vram.data());
    EXPECT_EQ(now.result.phases, differ ? 0u : 3u);
    EXPECT_EQ(item->phase_entries, 0u);
    for (uint32_t k = 0; k < 3; ++k)
      EXPECT_EQ(item->native_width[NATIVE_WORK_STAGING_TARGETS + k], differ ? 0u : 1024u) << k;
    if (differ) {
      EXPECT_EQ(item->op_count, 1u);
    } else {
      uint32_t draws[3] = {}, reloads = 0;
      for (uint32_t i = 1; i < item->op_count; ++i) {
        const NativeWorkOp& op = item->ops[i];
        if (op.kind == NATIVE_OP_DRAW_PRIMITIVES && op.target >= 65 && op.target < 68) ++draws[op.target - 65];
        if (op.kind == NATIVE_OP_UPLOAD_VRAM && op.w == 1024 && op.h == 512) {
          ++reloads;
          uint16_t word = 0;
          memcpy(&word, item->bytes + op.byte_offset + 10, 2);
          EXPECT_EQ(word, 0x7FFF) << "the reload reads the copy";
        }
      }
      for (uint32_t k = 0; k < 3; ++k) EXPECT_GE(draws[k], 1u) << k;
      EXPECT_EQ(reloads, 2u);
    }
    now.history->work_item = nullptr;
    native_work_item_free(item);
  }
  g_nsv.switches.geometry_frame = saved;
}

// A phase target holds VRAM rows, and a normal-width one VRAM columns too:
// the phase of a target at (320, 256) records its draws there; a wide one
// maps them across the full width from the margin, as the wide frame's
// surfaces do.
TEST_F(MotionContinuity, PhaseTargetsHoldTheDrawsWhereTheFrameShowsThem) {
  struct Case {
    const char* name;
    uint16_t full_width, margin;
    int32_t x, y, area_left;  // the sprite's first corner and the area's left edge
  } cases[] = {
      {"normal width", 0, 0, 320 + 4, 256, 320},
      {"full width", kW + 16, 8, 8 + 4, 256, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s({{1, 4, 0, 31, 0, 0}}, kCycle);
    s.recipe->x = 320, s.recipe->y = 256;
    s.recipe->full_width = c.full_width, s.recipe->margin = c.margin;
    auto* item = static_cast<NativeWorkItem*>(calloc(1, sizeof(NativeWorkItem)));
    item->scale = 1;
    const NativePhaseWork work{item, nullptr, nullptr, nullptr, nullptr, nullptr, 1.f};
    NativePhaseStatus st{};
    ASSERT_EQ(native_phase_render(s.recipe, nullptr, nullptr, 0, c.full_width != 0, &st, 0, kH, nullptr, 0, kH, &work),
              1);
    const NativeWorkOp* draw = nullptr;
    for (uint32_t i = 0; i < item->op_count && !draw; ++i)
      if (item->ops[i].kind == NATIVE_OP_DRAW_PRIMITIVES) draw = &item->ops[i];
    ASSERT_NE(draw, nullptr);
    const RenderMaterial& m = draw->draw.primitive.material;
    const RenderVertex& v = draw->draw.primitive.triangles[0].vertices[0];
    EXPECT_EQ(m.offset_x + (v.x >> 16), c.x);
    EXPECT_EQ(m.offset_y + (v.y >> 16), c.y);
    EXPECT_EQ(m.area_left, c.area_left);
    EXPECT_EQ(m.area_top, 256);
    native_work_item_free(item);
  }
}

// With phase recording on, each GPU phase adds one record per interpolation
// group: group 7's two sprites moved in x and y at all six corners, the
// still sprite of group 9 not at all.
TEST_F(MotionContinuity, GpuPhasesRecordEachGroupsMovedDraws) {
  std::vector<Sprite> before_sprites = kBefore, now_sprites = kAfter;
  before_sprites.push_back({3, 50, 30, 31, 31, 31});
  now_sprites.push_back({3, 50, 30, 31, 31, 31});
  Scene before(before_sprites, kCycle), now(now_sprites, kCycle + 4 * kPeriodCycles);
  before.recipe->draws[2].semantic.interpolation_id = 9;
  now.recipe->draws[2].semantic.interpolation_id = 9;
  before.run();
  before.adopt();
  auto* item = static_cast<NativeWorkItem*>(calloc(1, sizeof(NativeWorkItem)));
  item->scale = 1, item->gpu_phases = 1;
  item->identity = now.copy->header.identity;
  now.history->work_item = item;
  native_timing_reset();
  g_nsv.switches.phase_recording = 1;
  now.run();
  g_nsv.switches.phase_recording = 0;
  now.history->work_item = nullptr;
  native_work_item_free(item);
  ASSERT_EQ(now.result.phases, 3u);

  std::vector<std::string> lines = phase_file_records();
  std::sort(lines.begin(), lines.end());  // the pool's phases append in any order
  const SourceCommitIdentity& id = now.copy->header.identity;
  const std::string commit = std::to_string(id.epoch) + "," + std::to_string(id.source_sequence) + "," +
                             std::to_string(id.guest_vblank) + ",";
  std::vector<std::string> expected;
  for (int k = 1; k <= 3; ++k) {
    expected.push_back(commit + std::to_string(k) + ",7,2,2,24");
    expected.push_back(commit + std::to_string(k) + ",9,1,0,0");
  }
  EXPECT_EQ(lines, expected);
}

// The named VBlank's first commit whose phases became GPU work arms the
// geometry capture with its recipes, identities and tables, once; another
// VBlank or phases drawn on the CPU do not arm it.
TEST_F(MotionContinuity, GeometryCaptureArmsOnceForTheNamedVBlank) {
  struct Case {
    const char* name;
    bool gpu;
    uint64_t vblank_delta;
    bool armed;
  };
  const Case cases[] = {
      {"named vblank", true, 0, true}, {"another vblank", true, 1, false}, {"cpu phases", false, 0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    native_motion_reset();
    Scene before(kBefore, kCycle), now(kAfter, kCycle + 4 * kPeriodCycles);
    before.run();
    before.adopt();
    auto* item = static_cast<NativeWorkItem*>(calloc(1, sizeof(NativeWorkItem)));
    item->scale = 1, item->gpu_phases = 1;
    if (k.gpu) now.history->work_item = item;
    g_nsv.switches.geometry_frame = now.copy->header.identity.guest_vblank + k.vblank_delta;
    now.run();
    ASSERT_EQ(now.result.phases, 3u);
    const NativeGeometryCapture* g = native_geometry_capture();
    EXPECT_EQ(g->armed, k.armed ? 1u : 0u);
    if (k.armed) {
      EXPECT_EQ(g->recipe, now.recipe);
      EXPECT_EQ(g->cached_recipe, before.recipe);
      EXPECT_EQ(g->identity.guest_cycle, now.copy->header.identity.guest_cycle);
      EXPECT_EQ(g->cached_identity.guest_cycle, before.copy->header.identity.guest_cycle);
      EXPECT_EQ(g->phases, 3u);
      EXPECT_EQ(g->display_height, kH);
      EXPECT_EQ(g->tables.pair_count, 8u);  // two sprites' corners, now owned by the record
      ASSERT_NE(g->tables.offsets, nullptr);
      // A later commit cannot arm it again: its tables stay with it.
      NativeCorrespondence other{};
      other.pair_count = 1;
      EXPECT_FALSE(native_geometry_capture_arm(before.recipe, now.recipe, before.copy->header.identity,
                                               now.copy->header.identity, &other, 1, 0, 1));
      EXPECT_EQ(other.pair_count, 1u);
      EXPECT_EQ(g->identity.guest_cycle, now.copy->header.identity.guest_cycle);
    }
    g_nsv.switches.geometry_frame = 0;
    now.history->work_item = nullptr;
    native_work_item_free(item);
    native_motion_reset();
    EXPECT_EQ(native_geometry_capture()->armed, 0u);
  }
}

// A published sprite (quad 5) at (50, 10) in the previous frame whose
// anchors in this frame's coverage put it at `now_x`.
struct Published {
  ResourceSnapshotRef before, now;
  static constexpr uint64_t kKey = 0xC7;
  static ResourceSnapshotRef coverage_at(uint64_t sequence, uint64_t cycle, int32_t x) {
    const SourceCommitIdentity id = commit_test::identity(sequence, cycle);
    const TemporalCoverageComponent comp{kKey, 1, 0x5105, 7, 0};
    TemporalCoverageAnchor anchors[4]{};
    const int32_t cx[4] = {x, x + 8, x, x + 8}, cy[4] = {10, 10, 18, 18};
    for (uint32_t c = 0; c < 4; ++c) {
      TemporalCoverageAnchor& a = anchors[c];
      a.component_id = kKey, a.key = 7, a.sub_key = 5u << 2 | c;
      a.position[0] = cx[c] * 65536, a.position[1] = cy[c] * 65536;
      a.position_valid = 1, a.weight = 1, a.present = 1;
    }
    ResourceSnapshotRef r{};
    EXPECT_TRUE(od_render_temporal_coverage_create(&id, sequence, 1, &comp, 1, anchors, 4, &r));
    return r;
  }
  static void hold(const ResourceSnapshotRef& r) {
    EXPECT_EQ(od_render_resource_acquire_snapshot(r.ref.identity_id, r.ref.generation, r.digest), 0);
  }
  static NativeTemporalRegistry* registry(const ResourceSnapshotRef& current, const ResourceSnapshotRef* previous) {
    auto* reg = static_cast<NativeTemporalRegistry*>(calloc(1, sizeof(NativeTemporalRegistry)));
    reg->references = 1, reg->count = 1, reg->capacity = 1;
    reg->entries = static_cast<NativeTemporalEntry*>(calloc(1, sizeof(NativeTemporalEntry)));
    hold(current);
    reg->entries[0].current = {{current.ref.identity_id, current.ref.generation}, current.digest, {kKey}};
    if (previous) {
      hold(*previous);
      reg->entries[0].previous = {{previous->ref.identity_id, previous->ref.generation}, previous->digest, {kKey}};
    }
    return reg;
  }
};

TEST_F(MotionContinuity, SpriteThatMovedOffScreenIsCarriedIntoThePhases) {
  native_reference_pool_set_cores(1);  // one band: the draw counter counts each draw once
  for (int32_t now_x : {70, 30}) {
    SCOPED_TRACE(now_x);
    native_motion_reset();
    std::vector<Sprite> before_sprites = kBefore;
    before_sprites.push_back({5, 50, 10, 31, 31, 31});
    Scene before(before_sprites, kCycle), now(kAfter, kCycle + 4 * kPeriodCycles);
    const ResourceSnapshotRef a = Published::coverage_at(1, kCycle, 50);
    const ResourceSnapshotRef b = Published::coverage_at(2, kCycle + 10, now_x);
    NativeRecipe* old = before.recipe;
    old->temporal = static_cast<NativeTemporalBindingEntry*>(calloc(1, sizeof(NativeTemporalBindingEntry)));
    old->temporal_capacity = 1;
    Published::hold(a);
    old->temporal[old->temporal_count++] = {a, Published::kKey, {0, 0}};
    old->draws[2].temporal_key = Published::kKey, old->draws[2].temporal_index = 0;
    old->registry = Published::registry(a, nullptr);
    now.recipe->registry = Published::registry(b, &a);
    before.run();
    before.adopt();
    now.run();
    ASSERT_EQ(now.copy->temporal_status, 6u);
    ASSERT_EQ(now.result.phases, 3u);
    EXPECT_EQ(now.recipe->draw_count, 2u);  // the history's recipe stays as it was
    // Phase 0 of 4 shows the sprite three quarters of the way back: x = 55.
    const uint32_t* p0 = now.result.phase[0].pixels;
    const bool drawn = p0[12 * kW + 58] != 0xFF000000u;
    EXPECT_EQ(drawn, now_x == 70);
    EXPECT_EQ(now.copy->motion_draws, now_x == 70 ? 9u : 6u);
  }
}

TEST(MotionTiming, SmoothingMovesAnEighthOfTheWay) {
  native_motion_reset();
  native_timing_smooth(1, 800, 1);
  EXPECT_EQ(native_timing_estimate(1), 800u);
  native_timing_smooth(1, 1600, 1);
  EXPECT_EQ(native_timing_estimate(1), 900u);
  native_timing_smooth(1, 100, 1);
  EXPECT_EQ(native_timing_estimate(1), 800u);
  native_timing_smooth(2, 3, 10);  // below one per unit counts as 1
  EXPECT_EQ(native_timing_estimate(2), 1u);
  native_motion_reset();
  EXPECT_EQ(native_timing_estimate(1), 0u);
}

TEST(MotionNearPlane, OneVertexInFrontGivesTwoTrianglesThreeGiveNone) {
  struct Case {
    const char* name;
    double z[3];
    uint32_t vertices;  // of the kept polygon
  };
  const Case cases[] = {
      {"all behind the plane", {200, 210, 220}, 3},
      {"one in front", {10, 210, 220}, 4},
      {"two in front", {10, 20, 220}, 3},
      {"three in front", {10, 20, 30}, 0},
  };
  const double near = native_near_plane(200);  // 108
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NativeViewCorner in[3] = {{0, 0, c.z[0], 0, 0, 0, 0, 0}, {40, 0, c.z[1], 64, 0, 0, 0, 0},
                              {0, 40, c.z[2], 0, 64, 0, 0, 0}};
    NativeViewCorner out[4];
    const uint32_t n = native_near_clip(in, near, out);
    EXPECT_EQ(n, c.vertices);
    for (uint32_t k = 0; k < n; ++k) EXPECT_GE(out[k].z, near - 1e-9);
  }
  const NativeProjector p{200, 160, 120, {0, 0}};
  const NativeViewCorner v{20, -10, 100, 0, 0, 0, 0, 0};
  GpuSemanticVertex out{};
  ASSERT_EQ(native_project_view_vertex(&p, &v, &out), 1);
  EXPECT_EQ(out.x, (160 + 40) * 65536);
  EXPECT_EQ(out.y, (120 - 20) * 65536);
  EXPECT_EQ(out.sz, 100);
  EXPECT_EQ(out.native_value, 409603);  // max(H / 2 (a little more), z) x 4096
  EXPECT_EQ(out.in_range, 1);
}

}  // namespace
