// Target feedback in the history surfaces: a draw that samples the display
// copy the game made takes that copy's pixels in place of its VRAM texels
// (on the compile thread and on the pool's threads alike), is recorded for
// the GPU with the copy's surface as its source, and the depth keys of the
// draws that write depth are gathered when they are recorded. The pool
// waits where a job reads surface rows another band of the same wave may
// still write.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "render/gl/gl_state.h"
#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/native_gpu_fixture.h"
#include "render/native_gpu/native_settings.h"
#include "render/native_gpu/raster/native_recording.h"
#include "render/native_gpu/raster/native_reference_pool.h"

namespace {

constexpr uint16_t kWide = 424, kMargin = 52, kColumn = 320;

// A quad over [x0, x1) x [y0, y1) whose texture positions follow the screen
// (u = x + du, v = y + dv), flat neutral colour.
SourceCommitDraw quad(double x0, double y0, double x1, double y1, bool textured, double du = 0, double dv = 0,
                      uint8_t grey = 128) {
  const FixtureCorner a[3] = {{x0, y0, x0 + du, y0 + dv, grey, grey, grey},
                              {x1, y0, x1 + du, y0 + dv, grey, grey, grey},
                              {x0, y1, x0 + du, y1 + dv, grey, grey, grey}};
  const FixtureCorner b[3] = {{x1, y0, x1 + du, y0 + dv, grey, grey, grey},
                              {x1, y1, x1 + du, y1 + dv, grey, grey, grey},
                              {x0, y1, x0 + du, y1 + dv, grey, grey, grey}};
  SourceCommitDraw d = fixture_triangle_draw(a, false, textured);
  d.primitive.triangles[1] = fixture_triangle_draw(b, false, textured).primitive.triangles[0];
  d.primitive.triangle_count = 2;
  return d;
}

// The screen-aligned copy of the display copy at (704, 256): page (11, 1).
SourceCommitDraw feedback_copy(double x0, double y0, double x1, double y1) {
  SourceCommitDraw d = quad(x0, y0, x1, y1, true);
  RenderMaterial& m = d.primitive.material;
  m.page_x = 11, m.page_y = 1;
  m.texture_page = uint16_t(11 | 1u << 4 | 2u << 7);
  return d;
}

// A history of two full-width columns in a 424-wide surface: the game's
// target at VRAM x 0 and the display copy at (704, 256), resident, with
// patterns of their own (black pixels included), over VRAM words with
// zeros and STP bits.
struct Scene {
  std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
  std::vector<uint32_t> vram32 = std::vector<uint32_t>(1024 * 512);
  NativeReferenceTarget vram_target{};
  NativeReferenceRenderer r{};
  std::unique_ptr<NativeSourceCopy, void (*)(void*)> copy{
      static_cast<NativeSourceCopy*>(calloc(1, sizeof(NativeSourceCopy))), free};
  std::unique_ptr<NativeHistory, void (*)(void*)> h{static_cast<NativeHistory*>(calloc(1, sizeof(NativeHistory))),
                                                    free};
  int game = -1, display = -1;

  explicit Scene(bool depth = false) {
    for (size_t i = 0; i < vram.size(); ++i) {
      const uint32_t w = uint32_t(i * 2654435761u) >> 16;
      vram[i] = i % 5 == 0 ? 0 : uint16_t(w);  // every fifth texel transparent, STP bits as they come
      vram32[i] = native_pixel_from_15(vram[i]);
    }
    native_reference_target_init(&vram_target, vram32.data(), nullptr, nullptr, 1024, 512);
    h->wide_width = kWide, h->wide_height = 240, h->margin = kMargin, h->depth_plane = depth ? 1 : 0;
    h->current_target = -1;
    game = native_target_find_or_add(h.get(), 0, 0, kColumn, 240);
    display = native_target_find_or_add(h.get(), 704, 256, kColumn, 240);
    EXPECT_TRUE(native_texture_rows_acquire(h.get(), uint32_t(game), vram32.data()));
    EXPECT_TRUE(native_texture_rows_acquire(h.get(), uint32_t(display), vram32.data()));
    h->targets[display].state = 1;
    h->current_target = game;
    uint32_t* copy_rows = h->targets[display].pixels;
    for (uint32_t y = 0; y < 240; ++y)
      for (uint32_t x = 0; x < kWide; ++x) {
        const uint32_t c = (x * 7 + y * 13) % 23 == 0 ? 0 : (x * 3 + y * 5) & 0x7FFF;
        copy_rows[size_t(y) * kWide + x] = native_pixel_from_15(c);
      }
    native_reference_init(&r, copy.get(), &vram_target, vram.data());
    r.history = h.get();
  }
  ~Scene() { native_history_release(h.get()); }
  uint32_t* surface(int target) { return h->surfaces[native_surface_find_or_add(h.get(), h->targets[target].x,
                                                                                 h->targets[target].w)].pixels; }
  std::vector<uint32_t> plane(int target) {
    const uint32_t* p = surface(target);
    return std::vector<uint32_t>(p, p + size_t(kWide) * 512);
  }
  bool queue(const SourceCommitDraw& d, uint32_t index) {
    return native_reference_queue_history_draw(&r, h.get(), d, index, 1);
  }
};

// What the feedback copy leaves at surface pixel (x, y) of the game's
// column: the display copy's pixel at the texture position mapped across
// the wide width, with the VRAM texel's STP bit; unchanged where that is 0.
uint32_t expected_copy_pixel(Scene& s, const std::vector<uint32_t>& before, uint32_t x, uint32_t y) {
  const uint32_t u = x - kMargin;  // the copy starts at the margin
  const double fu = u + 0.5;       // integer-exact positions sit at texel centres
  uint32_t col = uint32_t((11 * 64 + 0.484375 + fu - 704) * kWide / kColumn);
  col = col > kWide - 1u ? kWide - 1u : col;
  const uint32_t row = uint32_t(0.484375 + y + 0.5);
  const uint16_t vram_texel = s.vram[size_t(256 + y) * 1024 + 704 + u];
  const uint32_t t = (native_pixel_to_15(s.h->targets[s.display].pixels[size_t(row) * kWide + col]) & 0x7FFF) |
                     (vram_texel & 0x8000u);
  return t ? native_pixel_from_15(t) : before[size_t(y) * kWide + x];
}

class HistoryFeedback : public ::testing::Test {
 protected:
  void TearDown() override {
    native_reference_pool_stop();
    native_reference_pool_force(0);
    native_reference_pool_set_cores(0);
    gl_set_texture_filter(0);
    gl_renderer_set_scene_filter_strength(100);
  }
};

TEST_F(HistoryFeedback, ACopyOfTheDisplayCopyTakesItsPixels) {
  struct Case {
    const char* name;
    int cores;  // 0: drawn on the compile thread
    int texture_filter;
  };
  const Case cases[] = {
      {"on the compile thread", 0, 0},
      {"never filtered", 0, 1},
      {"on two pool threads", 8, 0},
      {"on four pool threads", 15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    native_reference_pool_stop();
    native_reference_pool_set_cores(c.cores);
    native_reference_pool_force(c.cores != 0);
    gl_set_texture_filter(c.texture_filter);
    Scene s;
    const std::vector<uint32_t> before = s.plane(s.game);
    // A page holds 256 texels across: the copy of the first 256 columns.
    ASSERT_TRUE(s.queue(feedback_copy(0, 0, 256, 240), 0));
    ASSERT_TRUE(native_reference_pool_drain(&s.r));
    const std::vector<uint32_t> after = s.plane(s.game);
    int replaced = 0, kept = 0, stp = 0;
    for (uint32_t y = 0; y < 240; ++y)
      for (uint32_t x = kMargin; x < kMargin + 256; ++x) {
        const uint32_t want = expected_copy_pixel(s, before, x, y);
        ASSERT_EQ(after[size_t(y) * kWide + x], want) << x << "," << y;
        const uint16_t vram_texel = s.vram[size_t(256 + y) * 1024 + 704 + (x - kMargin)];
        replaced += vram_texel == 0 && want != before[size_t(y) * kWide + x];
        kept += want == before[size_t(y) * kWide + x];
        stp += (want >> 24) & 1;
      }
    // A transparent VRAM texel does not skip the pixel; a black copy pixel
    // without an STP bit does; STP bits come from the VRAM texels.
    EXPECT_GT(replaced, 1000);
    EXPECT_GT(kept, 100);
    EXPECT_GT(stp, 1000);
  }
}

// Draws the queued feedback job must not race: one that writes the display
// copy's rows after the copy was queued, and one that writes them before.
TEST_F(HistoryFeedback, PoolJobsWaitWhereFeedbackMeetsAnotherBandsWrites) {
  struct Case {
    const char* name;
    bool write_first;  // the copy's rows are drawn before the feedback job
    double y0, y1;     // rows of the display column the other draw covers
    uint64_t waits;
  };
  const Case cases[] = {
      {"a draw over the copy after the feedback job", false, 256, 496, 1},
      {"a draw over the copy before the feedback job", true, 256, 496, 1},
      {"a draw elsewhere in the copy's surface", false, 0, 200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> pictures[2];
    for (int pooled = 0; pooled < 2; ++pooled) {
      native_reference_pool_stop();
      native_reference_pool_set_cores(pooled ? 15 : 0);
      native_reference_pool_force(pooled);
      Scene s;
      const int over = native_target_find_or_add(s.h.get(), 704, 0, kColumn, 240);
      ASSERT_TRUE(native_texture_rows_acquire(s.h.get(), uint32_t(over), s.vram32.data()));
      SourceCommitDraw other = quad(704, c.y0, 1024, c.y1, false, 0, 0, 200);
      const NativeSurfaceView view{704, kColumn, 0, 512, s.surface(s.display), nullptr};
      auto draw_other = [&] {
        // Straight into the column, leaving the display copy's state alone.
        return native_reference_render_surface(&s.r, kWide, kMargin, view, other, 1, 0, 0);
      };
      if (c.write_first) {
        ASSERT_TRUE(draw_other());
      }
      ASSERT_TRUE(s.queue(feedback_copy(0, 0, 256, 240), 0));
      if (!c.write_first) {
        ASSERT_TRUE(draw_other());
      }
      ASSERT_TRUE(native_reference_pool_drain(&s.r));
      if (pooled) {
        EXPECT_EQ(native_reference_pool_stats().feedback_waits, c.waits);
      }
      pictures[pooled] = s.plane(s.game);
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
  }
}

// The recorded operation of a feedback draw samples the display copy's
// surface, is never merged, and a draw into the copy's own surface gets no
// source; a missing surface of the sampled column is added.
TEST_F(HistoryFeedback, RecordedDrawsSampleTheCopysSurface) {
  Scene s;
  NativeWorkItem* item = native_work_item_create(1, *s.copy, *s.h, 1, nullptr, false);
  ASSERT_NE(item, nullptr);
  s.r.work_item = item;
  s.r.gpu_only = 1;
  s.r.history_mode = 1;
  const uint32_t game_pass = uint32_t(native_surface_find_or_add(s.h.get(), 0, kColumn)) + 1;
  const uint32_t copy_pass = uint32_t(native_surface_find_or_add(s.h.get(), 704, kColumn)) + 1;
  struct Case {
    const char* name;
    uint32_t target;
    SourceCommitDraw draw;
    uint32_t source;
  };
  const Case cases[] = {
      {"a copy into the game's surface", game_pass, feedback_copy(0, 0, 320, 240), copy_pass},
      {"the same again, not merged", game_pass, feedback_copy(0, 0, 320, 240), copy_pass},
      {"into the copy's own surface", copy_pass, feedback_copy(0, 0, 320, 240), 0},
      {"an ordinary textured draw", game_pass, quad(0, 0, 32, 32, true), 0},
  };
  auto draws = [&] {
    uint32_t n = 0;
    for (uint32_t i = 0; i < item->op_count; ++i) n += item->ops[i].kind == NATIVE_OP_DRAW_PRIMITIVES;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.r.work_target = c.target;
    const uint32_t before = draws();
    ASSERT_TRUE(native_reference_draw(&s.r, &s.vram_target, c.draw, 0));
    ASSERT_EQ(draws(), before + 1);  // uploads of the sampled page may come first
    const NativeWorkOp& op = item->ops[item->op_count - 1];
    EXPECT_EQ(op.kind, NATIVE_OP_DRAW_PRIMITIVES);
    EXPECT_EQ(op.target, c.target);
    EXPECT_EQ(op.source, c.source);
    if (c.source) {
      EXPECT_EQ(op.sx, 0.0f);  // page x 11 is the copy's column
      EXPECT_EQ(op.sy, 256.0f);
      EXPECT_EQ(op.sw, float(kColumn));
      EXPECT_EQ(op.sh, 512.0f);
    } else {
      EXPECT_EQ(op.sx + op.sy + op.sw + op.sh, 0.0f);
    }
  }
  // The display copy's column without a surface: a zeroed one is added.
  const NativeTargetSurface held = s.h->surfaces[1];
  uint32_t* const held_rows = s.h->targets[s.display].pixels;
  s.h->surface_count = 1;
  s.h->targets[s.display].pixels = nullptr;
  s.r.work_target = game_pass;
  ASSERT_TRUE(native_reference_draw(&s.r, &s.vram_target, feedback_copy(0, 0, 320, 240), 0));
  ASSERT_EQ(s.h->surface_count, 2u);
  EXPECT_EQ(s.h->surfaces[1].x, 704);
  EXPECT_EQ(s.h->surfaces[1].pixels, nullptr);
  EXPECT_EQ(item->ops[item->op_count - 1].source, 2u);
  s.h->surfaces[1] = held, s.h->targets[s.display].pixels = held_rows;
  native_work_item_free(item);
  s.r.work_item = nullptr;
}

// Depth keys 2^40 / depth of the opaque corners inside the window, for
// draws that write depth into a surface of a history with depth planes.
TEST_F(HistoryFeedback, RecordingGathersTheDepthKeysOfDepthWritingDraws) {
  struct Case {
    const char* name;
    bool depth_plane;
    uint32_t mode, target;
    bool semi;
    int32_t depth[2];  // depth words of the corners on the left and on the right edge
    uint16_t payload;  // the right edge's projective payload where it has no depth word
    double x0;         // the quad's left edge (negative: its corners are outside)
    uint32_t key_min, key_max;
  };
  const uint32_t k4096 = 1u << 28, k8192 = 1u << 27, k16384 = 1u << 26;
  const Case cases[] = {
      {"depth words", true, 2, 1, false, {4096, 8192}, 0, 10, k8192, k4096},
      {"a payload counts as depth", true, 2, 1, false, {4096, 0}, 4, 10, k16384, k4096},
      {"corners outside the window", true, 2, 1, false, {4096, 8192}, 0, -10, k8192, k8192},
      {"a test-only draw", true, 1, 1, false, {4096, 8192}, 0, 10, 0, 0},
      {"a blended draw", true, 2, 1, true, {4096, 8192}, 0, 10, 0, 0},
      {"no depth planes", false, 2, 1, false, {4096, 8192}, 0, 10, 0, 0},
      {"into pass target 0", true, 2, 0, false, {4096, 8192}, 0, 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(c.depth_plane);
    NativeWorkItem* item = native_work_item_create(1, *s.copy, *s.h, 1, nullptr, false);
    ASSERT_NE(item, nullptr);
    s.r.work_item = item;
    s.r.work_target = c.target;
    s.r.window_width = kWide, s.r.window_height = 512;
    SourceCommitDraw d = quad(c.x0, 10, 40, 40, false);
    d.primitive.reserved = c.mode;
    d.primitive.material.semi_transparent = c.semi;
    for (RenderTriangle& t : d.primitive.triangles)
      for (RenderVertex& v : t.vertices) {
        const bool left = (v.x >> 16) == int32_t(c.x0);
        v.native_depth_q12 = c.depth[left ? 0 : 1];
        v.projection_valid = !left && c.payload != 0;
        v.projection_distance = left ? 0 : c.payload;
      }
    ASSERT_TRUE(native_reference_record_draw(&s.r, d, 0, nullptr, 0));
    EXPECT_EQ(s.copy->reference.depth_min, c.key_min);
    EXPECT_EQ(s.copy->reference.depth_max, c.key_max);
    native_work_item_free(item);
  }
}

}  // namespace
