// The native view on a real context: its present of a static frame, whose
// centre equals VRAM, a display x for which no slot is left, and the
// read-backs of its pictures.
#include <utility>
#include <vector>

#include "gl_test_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/midpoint/gl_midpoint.h"
#include "render/gl/midpoint/gl_native_midpoint.h"
#include "render/gl/native_view/gl_native_settings.h"
#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/native_view/gl_retired_failures.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/gl/targets/gl_wide_slots.h"
#include "runtime/gpu/render/gr_backend.h"
#include "tests/render/gl/semantic_fixture.h"

using gl_test::rgb15;

namespace {

class NativeView : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_EQ(gl_renderer_configure_native_view(1, 16, 9, 320, 240), 1);
  }
  void TearDown() override {
    gl_renderer_configure_native_view(0, 0, 0, 0, 0);
    gl_renderer_native_midpoint_reset();
    GlTest::TearDown();
  }
};

// A picture with a different word on every pixel of the display area.
void fill_display(int x0) {
  std::vector<uint16_t> words(320 * 240);
  for (size_t i = 0; i < words.size(); ++i) words[i] = uint16_t((i * 131 + x0) % 0x7FFF);
  gr_vram_transfer_in(x0, 0, 320, 240, words.data());
}

}  // namespace

TEST_F(NativeView, AStaticFramesCentreEqualsVram) {
  fill_display(0);
  ASSERT_EQ(gl_renderer_present_native_view(0, 0, 240, 0), 1);
  EXPECT_EQ(g_glpresent.last_present_kind, 5);
  uint64_t count = 99, bounds[2] = {1, 1}, positions[8] = {};
  uint32_t values[8] = {};
  EXPECT_EQ(gl_renderer_native_view_center_diff(&count, bounds, positions, values), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(bounds[0], 0u);
  EXPECT_EQ(bounds[1], 0u);
  // A pixel drawn into VRAM after the present differs from the view.
  const uint16_t changed = rgb15(31, 31, 31);
  gr_draw_flat_rect(5, 7, 1, 1, changed);
  EXPECT_EQ(gl_renderer_native_view_center_diff(&count, bounds, positions, values), 2);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(positions[0], (7ull << 32) | 5);
  EXPECT_EQ(values[0] >> 16, changed);
}

TEST_F(NativeView, PeeksReadTheSlotsPictureWithinTheView) {
  fill_display(320);
  ASSERT_EQ(gl_renderer_present_native_view(320, 0, 240, 0), 1);
  const int margin = g_glr.nw_margin;
  std::vector<uint16_t> words(8 * 4);
  ASSERT_EQ(gl_renderer_native_view_peek(320, margin + 10, 20, 8, 4, words.data()), 1);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(words[j * 8 + i] & 0x7FFF, (((20 + j) * 320 + 10 + i) * 131 + 320) % 0x7FFF) << i << "," << j;
  struct Case {
    int origin, x, width, result;
  } cases[] = {
      {320, 426 - 8, 8, 1},  // ends at the view's right edge
      {320, 426 - 7, 8, 0},  // one column past it
      {640, 0, 8, 0},        // no slot at that origin
  };
  for (const Case& c : cases)
    EXPECT_EQ(gl_renderer_native_view_peek(c.origin, c.x, 0, c.width, 1, words.data()), c.result) << c.x;
  EXPECT_EQ(gl_renderer_native_view_phase_peek(320, g_glmid.phases, 0, 0, 8, 1, words.data()), 0);
  // A phase layer only reads back while it holds this slot's picture.
  const int slot = gl_wide_target_find_slot(320, 0);
  ASSERT_GE(slot, 0);
  GlSlotLayer& layer = g_glslots.slot[slot].layer[0];
  ASSERT_NE(layer.fbo, 0u);
  const int32_t was = layer.valid;
  layer.valid = 1;
  EXPECT_EQ(gl_renderer_native_view_phase_peek(320, 0, 0, 0, 8, 1, words.data()), 1);
  layer.valid = 0;
  EXPECT_EQ(gl_renderer_native_view_phase_peek(320, 0, 0, 0, 8, 1, words.data()), 0);
  layer.valid = was;
}

TEST_F(NativeView, ADisplayXWithoutASlotFailsAndResetsTheWorkloadOnce) {
  for (int i = 0; i < kGlWideSlots; ++i) ASSERT_EQ(gl_renderer_present_native_view(i * 128, 0, 240, 0), 1) << i;
  const uint64_t resets = g_glpending.workload_resets;
  EXPECT_EQ(gl_renderer_present_native_view(900, 0, 240, 0), 0);
  EXPECT_EQ(g_glpending.workload_resets, resets + 1);
}

TEST_F(NativeView, PresentsAreCountedByDisplayPage) {
  const GlNativeViewCounters before = g_glnview;
  ASSERT_EQ(gl_renderer_present_native_view(0, 0, 240, 0), 1);
  ASSERT_EQ(gl_renderer_present_native_view(0, 256, 240, 0), 1);
  ASSERT_EQ(gl_renderer_present_native_view(0, 16, 224, 0), 1);
  GlNativeWaveDiag d;
  gl_renderer_native_wave_diag(&d);
  EXPECT_EQ(d.calls, before.calls + 3);
  EXPECT_EQ(d.presents_by_page[0], before.presents_by_page[0] + 1);
  EXPECT_EQ(d.presents_by_page[1], before.presents_by_page[1] + 1);
  EXPECT_EQ(d.last_present_y, 16);
  EXPECT_EQ(d.presents_with_wave_by_page[0], before.presents_with_wave_by_page[0]);
  EXPECT_EQ(d.presents_with_wave_by_page[1], before.presents_with_wave_by_page[1]);
  // With the background's row wave complete, a page's presents count too.
  const int32_t complete = g_glwavecap.complete;
  g_glwavecap.complete = 1;
  ASSERT_EQ(gl_renderer_present_native_view(0, 256, 240, 0), 1);
  ASSERT_EQ(gl_renderer_present_native_view(0, 16, 224, 0), 1);
  g_glwavecap.complete = complete;
  gl_renderer_native_wave_diag(&d);
  EXPECT_EQ(d.presents_by_page[1], before.presents_by_page[1] + 2);
  EXPECT_EQ(d.presents_with_wave_by_page[0], before.presents_with_wave_by_page[0]);
  EXPECT_EQ(d.presents_with_wave_by_page[1], before.presents_with_wave_by_page[1] + 1);
  gl_renderer_native_wave_diag(nullptr);
}

// Offset-placed polygons keep their size and follow their nearer edge; a
// polygon leaving the guest columns spans the whole width.
TEST_F(NativeView, OffsetPlacementFollowsTheNearerEdge) {
  struct Case {
    double left, right;
    int base, offset, full;
  } cases[] = {
      {250, 300, 0, 99, 0},     // right of the middle: floor(426 x 300 / 320) - 300
      {10, 60, 0, 3, 0},        // left of it: floor(426 x 10 / 320) - 10
      {330, 380, 320, -317, 0},  // the same at origin 320: floor(426 x 10 / 320) - 330
      {300, 340, 0, 112, 1},    // past the picture's last column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    GpuSemanticDraw d = semantic_test::quad(c.left, 20, c.right - c.left, 10);
    d.classification = 2;
    const GlNativeSurface s = gl_native_surface_for(&d, c.base);
    EXPECT_EQ(s.origin_x, c.base);
    EXPECT_EQ(s.mode, 2);
    EXPECT_EQ(s.offset, c.offset);
    EXPECT_EQ(s.full, c.full);
  }
  GpuSemanticDraw anchored = semantic_test::quad(250, 20, 50, 10);
  EXPECT_EQ(gl_native_surface_for(&anchored, 0).offset, 0);
  // No triangles: no extent to place, so no shift and no full width.
  GpuSemanticDraw empty = semantic_test::quad(250, 20, 50, 10);
  empty.classification = 2;
  empty.triangle_count = 0;
  const GlNativeSurface none = gl_native_surface_for(&empty, 0);
  EXPECT_EQ(none.offset, 0);
  EXPECT_EQ(none.full, 0);
}

TEST_F(NativeView, AnOffsetPlacedQuadIsDrawnAtItsShift) {
  GpuSemanticDraw d = semantic_test::keyed(semantic_test::quad(250, 20, 50, 10), 7, 3, 1);
  d.classification = 2;
  d.draw_right = 1023;
  d.draw_bottom = 511;
  for (auto& t : d.triangles)
    for (auto& v : t.v) v.r = v.g = v.b = 255;
  ASSERT_EQ(gl_draw_semantic_immediate(&d), 0);
  ASSERT_EQ(gl_renderer_present_native_view(0, 0, 240, 0), 1);
  std::vector<uint16_t> row(426);
  ASSERT_EQ(gl_renderer_native_view_peek(0, 0, 25, 426, 1, row.data()), 1);
  int first = -1, last = -1;
  for (int x = 0; x < 426; ++x)
    if (row[x] == rgb15(31, 31, 31)) {
      if (first < 0) first = x;
      last = x;
    }
  EXPECT_EQ(first, 250 + 99);
  EXPECT_EQ(last, 299 + 99);
}

namespace {

class NativeViewPhases : public NativeView {
 protected:
  void TearDown() override {
    gl_renderer_set_native_interpolation_fps(60);
    NativeView::TearDown();
  }
};

GpuSemanticDraw white(GpuSemanticDraw d) {
  d.draw_right = 1023;
  d.draw_bottom = 511;
  for (auto& t : d.triangles)
    for (auto& v : t.v) v.r = v.g = v.b = 255;
  return d;
}

// Rightmost lit column of row y of a slot picture, less the margin; -1 when
// the row is dark.
int right_edge(uint32_t fbo, int y) {
  std::vector<uint16_t> row(size_t(g_glr.nw_width));
  if (!gl_native_view_read_rect(fbo, 0, y, g_glr.nw_width, 1, row.data())) return -2;
  for (int x = g_glr.nw_width - 1; x >= 0; --x)
    if (row[size_t(x)] & 0x7FFF) return x - g_glr.nw_margin;
  return -1;
}
int left_edge(uint32_t fbo, int y) {
  std::vector<uint16_t> row(size_t(g_glr.nw_width));
  if (!gl_native_view_read_rect(fbo, 0, y, g_glr.nw_width, 1, row.data())) return -2;
  for (int x = 0; x < g_glr.nw_width; ++x)
    if (row[size_t(x)] & 0x7FFF) return x - g_glr.nw_margin;
  return -1;
}

}  // namespace

// Two keyed triangles sharing a corner; the second turns over in phase 2.
// A replay asked for before the present (here by queued uploads) draws the
// phases, and must fix them up as the present would: the second triangle
// keeps its current geometry in phase 2 instead of vanishing above row 0.
TEST_F(NativeViewPhases, AReplayBeforeThePresentFixesThePhasesItDraws) {
  ASSERT_EQ(gl_renderer_set_native_interpolation_fps(120), 1);  // phases 0..2
  const int slot = gl_wide_slot_ensure(0);
  ASSERT_GE(slot, 0);
  for (int l = 1; l <= 2; ++l) ASSERT_EQ(gl_native_target_ensure(slot, l), 1);
  gl_wide_target_copy_layers(slot);
  auto keyed_triangle = [](uint32_t primitive, double x, int anchored) {
    GpuSemanticDraw d = white(semantic_test::keyed(semantic_test::triangle({x, 0}, {x + 10, 0}, {x, 10}), 9, 4,
                                                   primitive));
    GpuSemanticVertex& v = d.triangles[0].v[anchored];
    v.corner_identity_set = 1, v.corner_id = 1, v.corner_number = 5;
    return d;
  };
  const GpuSemanticDraw entries[2] = {keyed_triangle(1, 0, 1), keyed_triangle(2, 10, 0)};
  for (int e = 0; e < 2; ++e) {
    const GpuSemanticDraw& d = entries[e];
    std::vector<GpuSemanticDraw> copies(3, d);
    for (int p = 0; p < 3; ++p) {
      for (auto& v : copies[size_t(p)].triangles[0].v) v.x += (2 * (p + 1)) << 16;
      if (e == 1 && p == 2) copies[size_t(p)].triangles[0].v[2].y = -(10 << 16);
    }
    ASSERT_EQ(gl_native_midpoint_append_item(&d, copies.data(), 3, 0, slot, 0, nullptr), 0);
  }
  ASSERT_EQ(gl_replay_pending_for(kReplayUploads), 0);
  EXPECT_EQ(g_glpending.pending_items, 0);
  // Phase 2: both at their current place (b spans columns 10..19).
  EXPECT_EQ(left_edge(g_glslots.slot[slot].layer[2].fbo, 1), 0);
  EXPECT_NEAR(right_edge(g_glslots.slot[slot].layer[2].fbo, 1), 18, 1);
  // Phase 1: interpolated, shifted by 4.
  EXPECT_EQ(left_edge(g_glslots.slot[slot].layer[1].fbo, 1), 4);
}

namespace {

struct Shown {
  uint8_t kind, phase, code;
  bool operator==(const Shown& o) const { return kind == o.kind && phase == o.phase && code == o.code; }
};
std::ostream& operator<<(std::ostream& o, const Shown& s) {
  return o << "{" << int(s.kind) << "," << int(s.phase) << "," << int(s.code) << "}";
}

// A game's frame on the native-wide road: its picture cleared, then a
// keyed quad at x, drawn into the buffer at VRAM (area_x, buffer_y).
void draw_frame(int quad_x, int buffer_y = 0, int area_x = 0) {
  gl_test::gp0({0x02000000, uint32_t(buffer_y) << 16 | uint32_t(area_x), 0x01000100});
  GpuSemanticDraw d = white(semantic_test::keyed(semantic_test::quad(quad_x, 20, 16, 16, area_x), 7, 3, 1));
  d.draw_top = uint16_t(buffer_y);
  d.offset_y = int16_t(buffer_y);
  EXPECT_EQ(gl_draw_semantic_immediate(&d), 0);
}

// The native view's present of display (0, y) and its records.
std::vector<GlPresEvent> present_records(int y) {
  const uint64_t first = gl_renderer_pres_total();
  EXPECT_EQ(gl_renderer_present_native_view(0, y, 240, 0), 1);
  std::vector<GlPresEvent> out;
  for (uint64_t i = first; i < gl_renderer_pres_total(); ++i) {
    GlPresEvent e{};
    if (gl_renderer_pres_get(i, &e)) out.push_back(e);
  }
  return out;
}

std::vector<Shown> view_present() {
  std::vector<Shown> out;
  for (const GlPresEvent& e : present_records(0)) out.push_back({e.kind, e.phase, e.present_code});
  return out;
}

// One VBlank of a 30 fps scene: a frame with a quad at x (none for x < 0),
// then the present.
std::vector<Shown> view_vblank(int quad_x) {
  if (quad_x >= 0) draw_frame(quad_x);
  return view_present();
}

constexpr uint8_t kMid = kPresNativeMidpoint, kCur = kPresNativeCurrent;

}  // namespace

// New geometry every second VBlank: the VBlank of a new picture draws only
// its phases and shows the first half of them; the next one draws its base
// form and shows the rest with the current picture.
TEST_F(NativeViewPhases, ThirtyFramesASecondShowTheirPhaseImages) {
  struct Case {
    int fps;
    std::vector<Shown> drawn, next;
    std::vector<int> edges;  // right edge of the quad in phases 0.. (it moves from 55 to 115)
  } cases[] = {
      {60, {{kMid, 1, 1}}, {{kCur, 0, 5}}, {85}},
      {90, {{kMid, 1, 1}}, {{kMid, 2, 5}}, {75, 95}},
      {120, {{kMid, 1, 1}, {kMid, 2, 1}}, {{kMid, 3, 5}, {kCur, 0, 5}}, {70, 85, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    ASSERT_EQ(gl_renderer_set_native_interpolation_fps(c.fps), 1);
    ASSERT_EQ(gl_renderer_configure_native_view(1, 16, 9, 320, 240), 1);  // fresh slots
    gl_renderer_native_midpoint_reset();
    view_vblank(40);
    view_vblank(-1);
    const uint64_t sets = g_glnview.phase_sets;
    EXPECT_EQ(view_vblank(100), c.drawn);
    EXPECT_EQ(g_glpending.pending_phases_done, 1);
    EXPECT_EQ(g_glnview.phase_sets, sets + 1);
    const GlWideSlot& s = g_glslots.slot[gl_wide_target_find_slot(0, 0)];
    for (size_t i = 0; i < c.edges.size(); ++i) {
      const int edge = right_edge(s.layer[i].fbo, 28);
      EXPECT_NEAR(edge, c.edges[i], 1) << "phase " << i;
    }
    // The main picture waits for the base form until the next present.
    EXPECT_EQ(right_edge(s.fbo, 28), 55);
    EXPECT_EQ(view_vblank(-1), c.next);
    EXPECT_EQ(g_glpending.pending_phases_done, 0);
    EXPECT_EQ(right_edge(s.fbo, 28), 115);
    // And again for the next picture.
    EXPECT_EQ(view_vblank(160), c.drawn);
    EXPECT_EQ(view_vblank(-1), c.next);
  }
}

// A game draws its next frame while the VBlank between shows nothing new:
// those draws (and the replays they cause) must leave the layers of the
// half shown set alone until the next present has shown them.
TEST_F(NativeViewPhases, TheNextFramesDrawsLeaveAHalfShownSetAlone) {
  ASSERT_EQ(gl_renderer_set_native_interpolation_fps(120), 1);
  ASSERT_EQ(gl_renderer_configure_native_view(1, 16, 9, 320, 240), 1);
  gl_renderer_native_midpoint_reset();
  view_vblank(40);
  view_vblank(-1);
  ASSERT_EQ(view_vblank(100), (std::vector<Shown>{{kMid, 1, 1}, {kMid, 2, 1}}));
  const GlWideSlot& s = g_glslots.slot[gl_wide_target_find_slot(0, 0)];
  draw_frame(160);
  ASSERT_EQ(gl_replay_pending_for(kReplayUploads), 0);
  // Phases 2 and 3 of the move from 40 to 100, still to be shown.
  EXPECT_NEAR(right_edge(s.layer[1].fbo, 28), 85, 1);
  EXPECT_NEAR(right_edge(s.layer[2].fbo, 28), 100, 1);
  const std::vector<Shown> shown = view_present();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, kMid);
  EXPECT_EQ(shown[0].phase, 3);
  EXPECT_EQ(shown[1].kind, kCur);
  // The new frame's base form is the current picture now.
  EXPECT_EQ(right_edge(s.fbo, 28), 175);
}

// A game at 30 fps draws each frame into the lower buffer while the upper
// one is shown, and flips to it one VBlank after the frame is complete:
// the set is shown from the buffer drawn, and continues at the flipped y.
TEST_F(NativeViewPhases, ASetFollowsTheBufferDrawnAcrossTheFlip) {
  ASSERT_EQ(gl_renderer_set_native_interpolation_fps(60), 1);
  ASSERT_EQ(gl_renderer_configure_native_view(1, 16, 9, 320, 240), 1);
  gl_renderer_native_midpoint_reset();
  const uint64_t view_resets = g_glmid.diag.resets.reasons[9];
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const int buffer = 256;
    draw_frame(40 + 20 * k, buffer);
    const std::vector<GlPresEvent> before = present_records(0), after = present_records(buffer);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    if (k == 0) continue;  // no previous frame yet
    EXPECT_EQ(before[0].kind, kMid);
    EXPECT_EQ(before[0].src_y, buffer);
    EXPECT_EQ(before[0].native_y, 0);
    EXPECT_EQ(after[0].kind, kCur);
    EXPECT_EQ(after[0].src_y, buffer);
  }
  EXPECT_EQ(g_glmid.diag.resets.reasons[9], view_resets);
  // A flip that comes late: the old y shows the new buffer until it does.
  auto rows_shown = [](int y) {
    const std::vector<GlPresEvent> r = present_records(y);
    return r.empty() ? -1 : r[0].src_y;
  };
  draw_frame(140, 256);
  EXPECT_EQ(rows_shown(0), 256);
  const uint64_t first_y = g_glmid.diag.pending_first_y_presents;
  EXPECT_EQ(rows_shown(0), 256);
  EXPECT_EQ(g_glmid.diag.pending_first_y_presents, first_y + 1);
  EXPECT_EQ(rows_shown(0), 256);
  EXPECT_EQ(rows_shown(256), 256);
  EXPECT_EQ(rows_shown(0), 0);
  EXPECT_EQ(g_glmid.diag.resets.reasons[9], view_resets);
}

// A frame whose drawing followed a buffer in other columns is shown from
// that buffer's slot; while that slot holds no picture its phases stay
// unshown (status 13) and it is drawn in its base form.
TEST_F(NativeViewPhases, AFramesOriginWithoutAPictureShowsNoPhases) {
  ASSERT_EQ(gl_renderer_set_native_interpolation_fps(60), 1);
  ASSERT_EQ(gl_renderer_configure_native_view(1, 16, 9, 320, 240), 1);
  gl_renderer_native_midpoint_reset();
  draw_frame(40, 0, 320);
  view_present();
  view_present();
  draw_frame(60, 0, 320);
  const int origin = gl_wide_target_find_slot(320, 0);
  ASSERT_GE(origin, 0);
  ASSERT_NE(origin, gl_wide_target_find_slot(0, 0));
  g_glslots.slot[origin].content = 0;
  const std::vector<Shown> shown = view_present();
  g_glslots.slot[origin].content = 1;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, kCur);
  EXPECT_EQ(g_glnview.last_status, 13);
  EXPECT_EQ(g_glpending.pending_phases_done, 0);
  EXPECT_EQ(g_glpending.pending_items, 0);
}

// The item log keeps a record of each entry whose phases are drawn: what it
// was, how it matched and how far its first phase moved it.
TEST_F(NativeViewPhases, TheItemLogRecordsEachDrawnEntry) {
  ASSERT_EQ(gl_renderer_set_native_interpolation_fps(60), 1);
  ASSERT_EQ(gl_renderer_configure_native_view(1, 16, 9, 320, 240), 1);
  gl_renderer_native_midpoint_reset();
  view_vblank(40);
  view_vblank(-1);
  uint64_t before = 0;
  gl_native_item_log(&before);
  const std::vector<Shown> shown = view_vblank(100);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].kind, kMid);
  uint64_t total = 0;
  const GlNativeItemRecord* log = gl_native_item_log(&total);
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(total, before + 1);
  const GlNativeItemRecord& r = log[(total - 1) % kGlNativeItemLogRecords];
  const GlSemanticProducerItem& it = r.item;
  EXPECT_EQ(r.frame, g_glnview.calls);
  EXPECT_EQ(r.scene, 7u);
  EXPECT_EQ(it.producer, 3u);
  EXPECT_EQ(it.primitive, 1u);
  EXPECT_EQ(it.identity_valid, 1);
  EXPECT_EQ(it.queue_order, 0u);
  EXPECT_EQ(it.topology, 2u);
  EXPECT_EQ(it.screen_space_2d, 1);
  EXPECT_EQ(r.current_order_valid, 1);
  EXPECT_EQ(it.previous_order_valid, 1);
  EXPECT_EQ(it.current_bounds[0], 100 << 16);
  EXPECT_EQ(it.current_bounds[2], 116 << 16);
  EXPECT_EQ(it.midpoint_bounds[0], 70 << 16);
  EXPECT_EQ(it.moving_vertices, 6u);
  EXPECT_EQ(it.midpoint_delta_fixed, uint64_t(30) << 16);
  EXPECT_NE(it.current_area, 0);
  EXPECT_EQ(it.midpoint_area, it.current_area);
}

// Moves that do not divide by the phase count put the phase copies between
// pixels: they are drawn floored, not refused (a refused present halts the
// game in native-wide mode).
TEST_F(NativeViewPhases, SubPixelPhasePositionsAreFloored) {
  struct Case {
    int fps, from, to;
    std::vector<int> edges;  // right edge of the quad in phases 0..
  } cases[] = {
      {60, 40, 41, {55}},       // 40.5
      {90, 40, 50, {58, 61}},   // 43.33, 46.67
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    ASSERT_EQ(gl_renderer_set_native_interpolation_fps(c.fps), 1);
    ASSERT_EQ(gl_renderer_configure_native_view(1, 16, 9, 320, 240), 1);
    gl_renderer_native_midpoint_reset();
    view_vblank(c.from);
    view_vblank(-1);
    const uint64_t sets = g_glnview.phase_sets;
    const std::vector<Shown> shown = view_vblank(c.to);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].kind, kMid);
    EXPECT_EQ(g_glnview.phase_sets, sets + 1);
    const GlWideSlot& s = g_glslots.slot[gl_wide_target_find_slot(0, 0)];
    for (size_t i = 0; i < c.edges.size(); ++i) EXPECT_EQ(right_edge(s.layer[i].fbo, 28), c.edges[i]) << "phase " << i;
    view_vblank(-1);
    EXPECT_EQ(right_edge(s.fbo, 28), c.to + 15);
  }
}

namespace {

// A keyed triangle of producer 5 whose corners have identities (77, 4b+k),
// and anchors for those corners moved dx pixels on.
GpuSemanticDraw object_draw() {
  GpuSemanticDraw d =
      semantic_test::cornered(semantic_test::keyed(semantic_test::triangle({10, 10}, {40, 10}, {10, 40}), 1, 5, 1), 77, 0);
  d.triangles[0].v[0].in_range = 1;
  return d;
}
std::vector<GpuSemanticAnchor> anchors_for(const GpuSemanticDraw& d, double dx) {
  std::vector<GpuSemanticAnchor> out;
  for (const GpuSemanticVertex& v : d.triangles[0].v)
    out.push_back(semantic_test::anchor(d, v.corner_id, v.corner_number, {v.x / 65536.0 + dx, v.y / 65536.0}));
  return out;
}

}  // namespace

// A keyed object drawn in one frame and gone from the next while its
// corners' anchors remain: the present merges it into the new frame's
// phases as a temporal candidate at its old origin; with its history lost
// it becomes a "history_miss" event instead.
TEST_F(NativeViewPhases, AVanishedDrawIsMergedIntoTheNextFramesPhases) {
  ASSERT_EQ(gl_renderer_set_native_interpolation_fps(60), 1);
  for (const bool history : {true, false}) {
    SCOPED_TRACE(history);
    gl_renderer_native_midpoint_reset();
    const GpuSemanticDraw gone = object_draw();
    auto other = [](double x) { return semantic_test::keyed(semantic_test::quad(x, 100, 10, 10), 1, 6, 1); };
    GpuSemanticDraw d = gone;
    ASSERT_EQ(gl_draw_semantic_immediate(&d), 0);
    d = other(100);
    ASSERT_EQ(gl_draw_semantic_immediate(&d), 0);
    ASSERT_EQ(gl_renderer_present_native_view(0, 0, 240, 0), 1);
    ASSERT_EQ(gl_renderer_present_native_view(0, 0, 240, 0), 1);
    if (!history) gl_native_parity_clear();
    const uint64_t inserted = g_glmid.diag.workload_totals.retired_inserted;
    const uint64_t misses = g_glmid.diag.workload_totals.retired_history_misses;
    const uint64_t events = gl_retired_failure_total();
    d = other(120);
    ASSERT_EQ(gl_draw_semantic_immediate(&d), 0);
    const std::vector<GpuSemanticAnchor> anchors = anchors_for(gone, 8);
    ASSERT_EQ(gl_renderer_record_interpolation_anchors(anchors.data(), uint32_t(anchors.size())), 0);
    const uint64_t sets = g_glnview.phase_sets;
    ASSERT_EQ(gl_renderer_present_native_view(0, 0, 240, 0), 1);
    EXPECT_EQ(g_glnview.phase_sets, sets + 1);
    EXPECT_EQ(g_glmid.diag.workload_totals.retired_inserted, inserted + (history ? 1 : 0));
    EXPECT_EQ(g_glmid.diag.workload_totals.retired_history_misses, misses + (history ? 0 : 1));
    if (history) {
      // The candidate keeps its old place before the surviving draw, and
      // is drawn in the phases only.
      ASSERT_EQ(g_glpending.pending_items, 2);
      EXPECT_EQ(g_glpending.items[0].temporal, 1);
      EXPECT_EQ(g_glpending.items[0].phase_mask, 255u);
      EXPECT_EQ(g_glpending.items[0].base_x, 0);
      EXPECT_EQ(g_glpending.items[1].temporal, 0);
      EXPECT_EQ(gl_retired_failure_total(), events);
    } else {
      ASSERT_EQ(gl_retired_failure_total(), events + 1);
      uint64_t kept = 0;
      const GlRetiredFailureEvent* store = gl_retired_failure_store(&kept);
      ASSERT_GT(kept, 0u);
      EXPECT_EQ(store[kept - 1].reason, 6u);
      EXPECT_EQ(store[kept - 1].producer, 5u);
    }
  }
}

// Every keyed draw of a frame waits in the pending items for the view's
// present: drawing one into VRAM does not replay (and empty) the items the
// earlier draws queued.
TEST_F(NativeViewPhases, AFramesDrawsStayQueuedUntilThePresent) {
  ASSERT_EQ(gl_renderer_set_native_interpolation_fps(60), 1);
  gl_renderer_native_midpoint_reset();
  const uint64_t settles = g_glpending.replays_by_reason[kReplaySettle];
  for (int i = 0; i < 3; ++i) {
    GpuSemanticDraw d = white(semantic_test::keyed(semantic_test::quad(20 + 30 * i, 40, 10, 10), 1, 6, i + 1));
    ASSERT_EQ(gl_draw_semantic_immediate(&d), 0) << i;
  }
  EXPECT_EQ(g_glpending.pending_items, 3);
  EXPECT_EQ(g_glpending.replays_by_reason[kReplaySettle], settles);
  ASSERT_EQ(gl_renderer_present_native_view(0, 0, 240, 0), 1);
  EXPECT_EQ(g_glpending.pending_items, 0);
}

// A GL error read after the items' pass fails the replay (status 8), is
// counted with the pass's stage (5) and keeps the items queued.
TEST_F(NativeView, AGlErrorAfterTheItemsPassFailsTheReplay) {
  const GpuSemanticDraw d = white(semantic_test::keyed(semantic_test::quad(20, 20, 8, 8), 7, 3, 1));
  const int slot = gl_wide_slot_ensure(0);
  ASSERT_GE(slot, 0);
  ASSERT_EQ(gl_native_midpoint_append_item(&d, nullptr, 0, 0, slot, 0, nullptr), 0);
  const uint64_t errors = g_glmid.diag.gl_error_count;
  g_gl.Enable(0xFFFF);  // GL_INVALID_ENUM
  EXPECT_EQ(gl_replay_pending_for(kReplayUploads), 8);
  EXPECT_EQ(g_glmid.diag.gl_error_count, errors + 1);
  EXPECT_EQ(g_glmid.diag.last_gl_error, 0x0500u);
  EXPECT_EQ(g_glmid.diag.last_gl_operation, 5u);
  EXPECT_EQ(g_glpending.pending_items, 1);
  EXPECT_EQ(gl_replay_pending_for(kReplayUploads), 0);
  EXPECT_EQ(g_glpending.pending_items, 0);
}

// A temporal candidate is drawn only in the phases its mask keeps (here the
// fix-up dropped phase 1, where it turns over) and never in the main image.
TEST_F(NativeViewPhases, ACandidateIsDrawnOnlyInThePhasesItKeeps) {
  ASSERT_EQ(gl_renderer_set_native_interpolation_fps(120), 1);  // phases 0..2
  const int slot = gl_wide_slot_ensure(0);
  ASSERT_GE(slot, 0);
  for (int l = 1; l <= 2; ++l) ASSERT_EQ(gl_native_target_ensure(slot, l), 1);
  gl_wide_target_copy_layers(slot);
  GpuSemanticDraw d = white(semantic_test::keyed(semantic_test::triangle({0, 0}, {10, 0}, {0, 10}), 9, 4, 1));
  GpuSemanticVertex& corner = d.triangles[0].v[0];
  corner.corner_identity_set = 1, corner.corner_id = 1, corner.corner_number = 5;
  std::vector<GpuSemanticDraw> copies(3, d);
  std::swap(copies[1].triangles[0].v[1], copies[1].triangles[0].v[2]);  // the same cover, turned over
  GlPendingTemporal t{};
  t.phase_mask = 0x7;
  ASSERT_EQ(gl_native_midpoint_append_item(&d, copies.data(), 3, 0, slot, 0, &t), 0);
  ASSERT_EQ(gl_replay_pending_for(kReplayUploads), 0);
  const GlWideSlot& s = g_glslots.slot[slot];
  EXPECT_EQ(left_edge(s.layer[0].fbo, 1), 0);
  EXPECT_EQ(left_edge(s.layer[1].fbo, 1), -1);
  EXPECT_EQ(left_edge(s.layer[2].fbo, 1), 0);
  EXPECT_EQ(left_edge(s.fbo, 1), -1);
}
