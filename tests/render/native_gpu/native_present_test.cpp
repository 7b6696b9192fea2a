// Present and swap of endpoints into the window: CPU-staged and resident
// pictures fitted to the window (read back before the swap), the phase
// choice, the match table's bits, the swap's refusals and the completion.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gl_test_picture.h"
#include "support/xvfb.h"
#include "native_services_fixture.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/native_gpu/services/native_endpoints.h"
#include "render/native_gpu/services/native_handover.h"
#include "render/native_gpu/services/native_present.h"
#include "render/native_gpu/services/native_services_state.h"
#include "runtime/gpu/render/screen_lut.h"

namespace {

constexpr int kW = 64, kH = 48;

// A picture of w x h RGBA8, rows from the top: four quadrant colours with
// a diagonal stripe, so a flip or a shift shows.
std::vector<uint8_t> picture(int w, int h, uint8_t tint = 0) {
  std::vector<uint8_t> p(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(size_t(y) * w + x) * 4];
      const bool right = x >= w / 2, bottom = y >= h / 2;
      q[0] = right ? 0xF8 : 0x20, q[1] = bottom ? 0xC0 : 0x10, q[2] = uint8_t((right != bottom ? 0xA0 : 0x08) + tint);
      if ((x - y) % 16 == 0) q[0] = q[1] = q[2] = 0xFF;
      q[3] = 0xFF;
    }
  return p;
}

// A kW x kH RGBA8 texture of the pixels on the current context.
uint32_t rgba_texture(const std::vector<uint8_t>& pixels) {
  const uint32_t t = gl_texture_name();
  g_gl.BindTexture(GL_TEXTURE_2D, t);
  g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
  return t;
}

class NativePresentTest : public NativeServicesTest {
 protected:
  void SetUp() override {
    NativeServicesTest::SetUp();
    ASSERT_EQ(start(), 1);
  }
  void TearDown() override {
    native_present_override_drawable(-1, -1);
    gl_renderer_set_display_stretch(0, 0);
    NativeServicesTest::TearDown();
  }
  // An endpoint of the picture: staged pixels, or (resident) a texture made
  // on the main context; `phases` staged phase images tinted by their number.
  // A resident endpoint takes `mask_texture` as its mask (0: none).
  GlNativeCompileResult endpoint(bool resident, uint32_t phases = 0, uint32_t depth24 = 0, uint64_t epoch = 0,
                                 uint32_t mask_texture = 0) {
    NativeEndpointRetained r{};
    r.epoch = 7, r.sequence = 8, r.vblank = 9, r.cycle = 10, r.scene_generation = 11;
    r.source_word[0] = 0x5EA1;
    r.services_generation = present_.generation;
    NativeEndpointDisplay& d = r.display;
    d.width = kW, d.height = kH, d.target_w = kW, d.target_h = kH, d.format = 1;
    d.aspect_w = 4, d.aspect_h = 3, d.depth24 = depth24, d.phase_count = phases;
    d.phase_interval_ns = phases ? 8000000 : 0, d.content_key = 0xC0, d.history_key = 0xC1;
    const std::vector<uint8_t> pic = picture(kW, kH);
    uint32_t* pixels = nullptr;
    uint32_t color = 0;
    if (resident) {
      color = rgba_texture(pic);
      g_gl.Finish();
    } else {
      pixels = static_cast<uint32_t*>(malloc(pic.size()));
      memcpy(pixels, pic.data(), pic.size());
    }
    SDL_LockMutex(g_nsv.mutex);
    uint32_t mask = mask_texture;
    const GlNativeHandle h = resident ? native_endpoint_fill_resident(r, epoch, &color, &mask, 0)
                                      : native_endpoint_fill(r, epoch, pixels);
    // A slot's earlier texture comes back to be deleted here.
    if (resident && color) g_gl.DeleteTextures(1, &color);
    if (resident && mask) g_gl.DeleteTextures(1, &mask);
    NativeEndpointSlot& e = g_nsv.endpoints[uint32_t(h) - 1];
    e.references = 0;  // no compiled commit holds it here
    for (uint32_t k = 0; k < phases; ++k) {
      const std::vector<uint8_t> tinted = picture(kW, kH, uint8_t(k + 1));
      e.phases[k].staging = static_cast<uint32_t*>(malloc(tinted.size()));
      memcpy(e.phases[k].staging, tinted.data(), tinted.size());
      e.phases[k].state = kNativeImageStaged;
    }
    SDL_UnlockMutex(g_nsv.mutex);
    GlNativeCompileResult c{};
    c.endpoint = h;
    c.epoch = 7, c.source_sequence = 8, c.guest_vblank = 9, c.guest_cycle = 10, c.scene_generation = 11;
    c.semantic_digest = 0x5EA1;
    c.width = kW, c.height = kH, c.format = 1;
    c.backend_generation = present_.generation;
    c.phase_count = phases, c.phase_interval_ns = d.phase_interval_ns;
    c.temporal_id = 0xC0, c.predecessor_temporal_id = 0xC1;
    return c;
  }
  int present(const GlNativeCompileResult& c, uint64_t num = 1, uint64_t den = 1) {
    return gl_renderer_native_present(&c, num, den, &completion_);
  }
  // The completion released once its fence has signalled (owner thread).
  void release_completion() {
    for (int i = 0; i < 5000 && gl_renderer_native_status(completion_) == 0; ++i) SDL_Delay(1);
    gl_renderer_native_release_compiled(completion_);
  }
  const NativePresentBook& book() { return g_nsv.book; }
  GlNativeHandle completion_ = 0;
};

// The window's pixel (x, row j from the bottom) of a 64 x 48 picture fitted
// 5:1 into the 320 x 240 window.
const uint8_t* expected_pixel(const std::vector<uint8_t>& pic, int x, int j) {
  return &pic[(size_t((239 - j) / 5) * kW + size_t(x / 5)) * 4];
}

TEST_F(NativePresentTest, StagedAndResidentPicturesFillTheWindow) {
  const int aa = g_glsettings.aa_mode;
  gl_renderer_set_antialiasing(kAaNone);  // the fit alone, pixel for pixel
  const std::vector<uint8_t> pic = picture(kW, kH);
  for (bool resident : {false, true}) {
    SCOPED_TRACE(resident ? "resident" : "staged");
    const GlNativeCompileResult c = endpoint(resident);
    ASSERT_EQ(present(c), 1) << book().last_blocker;
    EXPECT_NE(completion_, 0u);
    const std::vector<uint8_t> window = gl_test::read_window(0, 0, 320, 240);
    int wrong = 0;
    for (int j = 0; j < 240; ++j)
      for (int x = 0; x < 320; ++x)
        wrong += memcmp(&window[(size_t(j) * 320 + x) * 4], expected_pixel(pic, x, j), 3) != 0;
    EXPECT_EQ(wrong, 0);
    gl_test::write_png(resident ? "native_window_resident.png" : "native_window_staged.png", 320, 240, window);
    const uint64_t swaps = book().swaps;
    gl_renderer_native_swap();
    EXPECT_EQ(book().swaps, swaps + 1);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), g_glctx.context);
    release_completion();
    gl_renderer_native_release_endpoint(&c.endpoint);
    EXPECT_EQ(g_nsv.endpoints[uint32_t(c.endpoint) - 1].in_use, 0u);
  }
  gl_renderer_set_antialiasing(aa);
}

// A resident picture without a mask texture has no pixel the edge blur must
// leave alone: the blur reaches the stripes' edges.
TEST_F(NativePresentTest, ResidentPictureWithoutMaskIsAntiAliasedWhole) {
  const int aa = g_glsettings.aa_mode;
  gl_renderer_set_antialiasing(kAaEdgeBlur);
  const std::vector<uint8_t> pic = picture(kW, kH);
  const GlNativeCompileResult c = endpoint(true);
  ASSERT_EQ(g_nsv.endpoints[uint32_t(c.endpoint) - 1].base.mask, 0u);
  ASSERT_EQ(present(c), 1) << book().last_blocker;
  const std::vector<uint8_t> window = gl_test::read_window(0, 0, 320, 240);
  int blurred = 0;
  for (int j = 0; j < 240; ++j)
    for (int x = 0; x < 320; ++x)
      blurred += memcmp(&window[(size_t(j) * 320 + x) * 4], expected_pixel(pic, x, j), 3) != 0;
  EXPECT_GT(blurred, 0);
  gl_renderer_native_swap();
  release_completion();
  gl_renderer_native_release_endpoint(&c.endpoint);
  gl_renderer_set_antialiasing(aa);
}

// Each anti-aliasing mode's form of the present program, with and without
// the screen colour table and a mask, draws the full program's pixels; the
// temporal mode twice, the second time with its history.
TEST_F(NativePresentTest, EachModesFormDrawsTheFullProgramsPixels) {
  const GlPresentSettings saved = g_glsettings;
  std::vector<uint8_t> mask_pixels(size_t(kW) * kH * 4);
  for (size_t i = 0; i < mask_pixels.size(); i += 4) mask_pixels[i + 3] = uint8_t((i / 4 % kW) * 8);
  struct Case {
    int mode, factor;
  };
  const Case cases[] = {{kAaNone, 4}, {kAaEdgeBlur, 4}, {kAaEdgeSearch, 4}, {kAaTemporal, 4},
                        {kAaGrid, 4},  {kAaGrid, 16},    {kAaGridRing, 8}};
  for (const Case& k : cases)
    for (int kind : {SCREEN_KIND_RAW, SCREEN_KIND_CRT})
      for (bool masked : {false, true}) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " factor " << k.factor << " screen " << kind
                                        << (masked ? " masked" : ""));
        gpu_set_screen_kind(kind);
        gl_renderer_set_antialiasing(k.mode);
        gl_renderer_set_antialiasing_factor(k.factor);
        std::vector<uint8_t> drawn[2][2];
        for (int forms : {1, 0}) {
          native_present_set_forms(forms);
          g_glsettings.aa_jitter_index = 0;
          g_glsettings.aa_history_valid = 0;
          GlNativeCompileResult c = endpoint(true, 0, 0, 0, masked ? rgba_texture(mask_pixels) : 0);
          for (int n = 0; n < 2; ++n) {
            ASSERT_EQ(present(c), 1) << book().last_blocker;
            drawn[forms][n] = gl_test::read_window(0, 0, 320, 240);
            gl_renderer_native_swap();
            release_completion();
          }
          gl_renderer_native_release_endpoint(&c.endpoint);
        }
        EXPECT_TRUE(drawn[1][0] == drawn[0][0]);
        EXPECT_TRUE(drawn[1][1] == drawn[0][1]);
      }
  native_present_set_forms(1);
  gpu_set_screen_kind(SCREEN_KIND_RAW);
  g_glsettings = saved;
}

TEST_F(NativePresentTest, EachMismatchBitFromOneField) {
  struct Case {
    const char* name;
    void (*change)(GlNativeCompileResult&);
    uint32_t flags;
  };
  const Case cases[] = {
      {"epoch", [](GlNativeCompileResult& c) { ++c.epoch; }, 0x8},
      {"sequence", [](GlNativeCompileResult& c) { ++c.source_sequence; }, 0x10},
      {"vblank", [](GlNativeCompileResult& c) { ++c.guest_vblank; }, 0x20},
      {"cycle", [](GlNativeCompileResult& c) { ++c.guest_cycle; }, 0x40},
      {"scene", [](GlNativeCompileResult& c) { ++c.scene_generation; }, 0x80},
      {"source word", [](GlNativeCompileResult& c) { ++c.semantic_digest; }, 0x100},
      {"generation", [](GlNativeCompileResult& c) { ++c.backend_generation; }, 0x1000},
      {"phase count", [](GlNativeCompileResult& c) { ++c.phase_count; }, 0x1},
      {"interval", [](GlNativeCompileResult& c) { ++c.phase_interval_ns; }, 0x1},
      {"content key", [](GlNativeCompileResult& c) { ++c.temporal_id; }, 0x1},
      {"history key", [](GlNativeCompileResult& c) { ++c.predecessor_temporal_id; }, 0x1},
      {"width", [](GlNativeCompileResult& c) { ++c.width; }, 0x200},
      {"height", [](GlNativeCompileResult& c) { ++c.height; }, 0x400},
      {"format", [](GlNativeCompileResult& c) { c.format = 2; }, 0x800},
      {"height and format", [](GlNativeCompileResult& c) { ++c.height, c.format = 2; }, 0xC00},
      {"generation of the handle", [](GlNativeCompileResult& c) { c.endpoint += 1ull << 32; }, 0x4},
  };
  const GlNativeCompileResult good = endpoint(false);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GlNativeCompileResult c = good;
    k.change(c);
    EXPECT_EQ(present(c), 0);
    EXPECT_EQ(completion_, 0u);
    EXPECT_EQ(book().mismatch, k.flags);
    EXPECT_EQ(book().last_blocker, kNativePresentMismatch);
  }
  ASSERT_EQ(present(good), 1);  // none of them took the picture
  gl_renderer_native_swap();
  release_completion();
}

TEST_F(NativePresentTest, PhaseChoiceAndSwapRefusals) {
  // 1/1 shows the base image even with phases.
  GlNativeCompileResult c = endpoint(false, 3);
  ASSERT_EQ(present(c, 1, 1), 1);
  EXPECT_EQ(book().pending_phase, 0u);
  gl_renderer_native_swap();
  release_completion();
  // With 3 phases 1/2 shows phase 2; 1/3 is refused (4 is not divisible by 3).
  ASSERT_EQ(present(c, 1, 2), 1);
  EXPECT_EQ(book().pending_phase, 2u);
  EXPECT_EQ(gl_present_record(book().pending_record)->kind, 6);
  gl_renderer_native_swap();
  release_completion();
  EXPECT_EQ(present(c, 1, 3), 0);
  EXPECT_EQ(book().last_blocker, kNativePresentInvalidArgument);
  // A phase epoch that changes before the swap: the swap drops the frame.
  ASSERT_EQ(present(c, 1, 2), 1);
  const uint64_t swaps = book().swaps, discarded = book().discarded;
  ++g_nsv.phase_epoch;
  gl_renderer_native_swap();
  EXPECT_EQ(book().swaps, swaps);
  EXPECT_EQ(book().discarded, discarded + 1);
  gl_renderer_native_context_settle();
  release_completion();
  // A stale epoch shows the base image and swaps.
  ASSERT_EQ(present(c, 1, 2), 1);
  EXPECT_EQ(book().pending_phase, 0u);
  gl_renderer_native_swap();
  EXPECT_EQ(book().swaps, swaps + 1);
  release_completion();
  // Releasing the endpoint between present and swap: swap blocker 1.
  ASSERT_EQ(present(c), 1);
  gl_renderer_native_release_endpoint(&c.endpoint);
  gl_renderer_native_swap();
  EXPECT_EQ(book().last_blocker, kNativePresentInvalidArgument);
  EXPECT_EQ(book().swaps, swaps + 1);
  gl_renderer_native_context_settle();
  release_completion();
  EXPECT_EQ(g_nsv.endpoints[uint32_t(c.endpoint) - 1].in_use, 0u);  // reclaimed with the completion
}

TEST_F(NativePresentTest, EmptyDrawableKeepsTheImagePresentable) {
  const GlNativeCompileResult c = endpoint(false);
  native_present_override_drawable(0, 240);
  EXPECT_EQ(present(c), 0);
  EXPECT_EQ(book().last_blocker, kNativePresentBadDrawable);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), g_glctx.context);
  native_present_override_drawable(-1, -1);
  ASSERT_EQ(present(c), 1);
  gl_renderer_native_swap();
  release_completion();
}

// The picture at its aspect, over whatever the window held: opaque black
// around it.
TEST_F(NativePresentTest, StretchLeavesTwentyFourBitFramesAtTheirAspect) {
  gl_renderer_set_display_stretch(16, 9);
  for (uint32_t depth24 : {0u, 1u}) {
    SCOPED_TRACE(depth24);
    const GlNativeCompileResult c = endpoint(false, 0, depth24);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl.ClearColor(1, 1, 1, 1);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(present(c), 1);
    const GlPresEvent* e = gl_present_record(book().pending_record);
    EXPECT_EQ(e->vp_w, 320);
    EXPECT_EQ(e->vp_h, depth24 ? 240 : 180);
    EXPECT_EQ(e->vp_y, depth24 ? 0 : 30);
    const std::vector<uint8_t> window = gl_test::read_window(0, 0, 320, 240);
    int lit_bars = 0, black_picture = 0;
    for (int j = 0; j < 240; ++j)
      for (int x = 0; x < 320; ++x) {
        const uint8_t* q = &window[(size_t(j) * 320 + x) * 4];
        const bool black = q[0] == 0 && q[1] == 0 && q[2] == 0;
        const bool bar = j < e->vp_y || j >= e->vp_y + e->vp_h;
        lit_bars += bar && !black;
        black_picture += !bar && black;
      }
    EXPECT_EQ(lit_bars, 0);
    EXPECT_EQ(black_picture, 0);
    gl_renderer_native_swap();
    release_completion();
  }
}

TEST_F(NativePresentTest, CompletionAnswersOnThePresentingThreadAfterItsFence) {
  const GlNativeCompileResult c = endpoint(true);
  ASSERT_EQ(present(c), 1);
  gl_renderer_native_swap();
  g_gl.Finish();
  int there = -1;
  std::thread host([&] { there = gl_renderer_native_status(completion_); });
  host.join();
  EXPECT_EQ(there, 2);
  release_completion();
  EXPECT_EQ(gl_renderer_native_status(completion_), 2);  // released
  EXPECT_EQ(g_nsv.endpoints[uint32_t(c.endpoint) - 1].references, 0u);
}

// The hand-over: the presenter thread presents and swaps while the main
// thread draws a UI layer with the UI context; the composed frame shows the
// layer over the picture; the owner thread presents again afterwards.
TEST_F(NativePresentTest, PresenterThreadComposesTheMainThreadsLayer) {
  EXPECT_EQ(gl_renderer_ui_context_enter(), 0);  // no presenter thread
  EXPECT_EQ(SDL_GL_GetCurrentContext(), g_glctx.context);
  const GlNativeCompileResult c = endpoint(false);
  gl_renderer_native_context_settle();
  ASSERT_EQ(gl_renderer_native_main_detach_window(), 1);
  SDL_Window* detached = g_glctx.detached_window;
  ASSERT_EQ(gl_renderer_native_main_detach_window(), 1);
  EXPECT_EQ(g_glctx.detached_window, detached);

  std::atomic<int> stage{0};
  int begun = 0, presented = 0, status_ok = 0;
  std::vector<uint8_t> window;
  std::thread presenter([&] {
    begun = gl_renderer_native_presenter_thread_begin();
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    GlNativeHandle done = 0;
    presented = gl_renderer_native_present(&c, 1, 1, &done);
    native_ui_layer_compose();  // what the swap composes before it swaps
    window = gl_test::read_window(0, 0, 320, 240);
    gl_renderer_native_swap();
    for (int i = 0; i < 5000 && gl_renderer_native_status(done) == 0; ++i) SDL_Delay(1);
    status_ok = gl_renderer_native_status(done) == 1;
    gl_renderer_native_release_compiled(done);
    gl_renderer_native_presenter_thread_end();
    stage = 3;
  });
  while (stage != 1) std::this_thread::yield();
  ASSERT_EQ(begun, 1);
  ASSERT_EQ(gl_renderer_ui_context_enter(), 1);
  EXPECT_EQ(gl_renderer_ui_layer_begin(0, 240), 0u);
  const uint32_t fbo = gl_renderer_ui_layer_begin(320, 240);
  EXPECT_NE(fbo, 0u);
  g_gl.Enable(GL_SCISSOR_TEST);
  g_gl.Scissor(0, 0, 100, 50);
  g_gl.ClearColor(1, 0, 0, 1);
  g_gl.Clear(GL_COLOR_BUFFER_BIT);
  g_gl.Disable(GL_SCISSOR_TEST);
  gl_renderer_ui_layer_end();
  gl_renderer_ui_context_leave();
  EXPECT_EQ(SDL_GL_GetCurrentContext(), g_glctx.context);
  stage = 2;
  while (stage != 3) std::this_thread::yield();
  presenter.join();
  EXPECT_EQ(presented, 1);
  EXPECT_EQ(status_ok, 1);
  ASSERT_EQ(window.size(), size_t(320 * 240 * 4));
  gl_test::write_png("native_window_layer.png", 320, 240, window);
  const std::vector<uint8_t> pic = picture(kW, kH);
  int wrong = 0;
  for (int j = 0; j < 240; ++j)
    for (int x = 0; x < 320; ++x) {
      static const uint8_t red[3] = {0xFF, 0, 0};
      const uint8_t* want = x < 100 && j < 50 ? red : expected_pixel(pic, x, j);
      wrong += memcmp(&window[(size_t(j) * 320 + x) * 4], want, 3) != 0;
    }
  EXPECT_EQ(wrong, 0);

  ASSERT_EQ(gl_renderer_native_main_attach_window(), 1);
  gl_renderer_ui_layer_hide();
  ASSERT_EQ(present(c), 1);  // the owner thread presents again
  gl_renderer_native_swap();
  release_completion();
}

// A UI layer that says which rectangle its drawing touched is composed
// there alone, and a buffer drawn again keeps nothing of what it held two
// layers back.
TEST_F(NativePresentTest, LayerBoundsLimitTheComposeAndTheNextClear) {
  const GlNativeCompileResult c = endpoint(false);
  const std::vector<uint8_t> pic = picture(kW, kH);
  struct Rect {
    int x, y, w, h;
  };
  // One layer: `fill` drawn in `colour` (lower-left origin), `bounds` reported.
  auto layer = [](Rect fill, Rect bounds, float r, float g, float b) {
    ASSERT_NE(gl_renderer_ui_layer_begin(320, 240), 0u);
    g_gl.Enable(GL_SCISSOR_TEST);
    g_gl.Scissor(fill.x, fill.y, fill.w, fill.h);
    g_gl.ClearColor(r, g, b, 1);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
    g_gl.Disable(GL_SCISSOR_TEST);
    gl_renderer_ui_layer_bounds(bounds.x, bounds.y, bounds.w, bounds.h);
    gl_renderer_ui_layer_end();
  };
  // The window after a present and the compose: pixels that differ from the
  // picture with `colour` inside `inside`.
  auto wrong_pixels = [&](Rect inside, const uint8_t* colour) {
    EXPECT_EQ(present(c), 1) << book().last_blocker;
    native_ui_layer_compose();
    const std::vector<uint8_t> window = gl_test::read_window(0, 0, 320, 240);
    gl_renderer_native_swap();
    release_completion();
    int wrong = 0;
    for (int j = 0; j < 240; ++j)
      for (int x = 0; x < 320; ++x) {
        const bool in = x >= inside.x && x < inside.x + inside.w && j >= inside.y && j < inside.y + inside.h;
        wrong += memcmp(&window[(size_t(j) * 320 + x) * 4], in ? colour : expected_pixel(pic, x, j), 3) != 0;
      }
    return wrong;
  };
  static const uint8_t red[3] = {0xFF, 0, 0}, blue[3] = {0, 0, 0xFF};
  layer({0, 0, 100, 50}, {0, 0, 50, 50}, 1, 0, 0);
  EXPECT_EQ(wrong_pixels({0, 0, 50, 50}, red), 0) << "only the reported rectangle is composed";
  layer({0, 0, 100, 50}, {0, 0, 100, 50}, 1, 0, 0);
  layer({200, 150, 50, 40}, {200, 150, 50, 40}, 0, 1, 0);
  // Reported larger than drawn, over the red of two layers back.
  layer({10, 10, 30, 30}, {0, 0, 120, 60}, 0, 0, 1);
  EXPECT_EQ(wrong_pixels({10, 10, 30, 30}, blue), 0) << "the red rectangle two layers back is gone";
  layer({0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 0);
  EXPECT_EQ(wrong_pixels({0, 0, 0, 0}, blue), 0) << "an empty layer composes nothing";
  gl_renderer_ui_layer_hide();
}

// The driver's fence answer "not yet", whatever the fence.
decltype(g_gl.ClientWaitSync) s_real_wait;
GLenum APIENTRY never_signalled(GLsync, GLbitfield, GLuint64) { return GL_TIMEOUT_EXPIRED; }

// A layer buffer the presenter may still be composing is not drawn again:
// begin refuses while its consumed fence has not signalled or the swap
// marks it as being composed, and the published layer stays.
TEST_F(NativePresentTest, LayerBeginWaitsForTheConsumedFence) {
  ASSERT_NE(gl_renderer_ui_layer_begin(32, 16), 0u);
  gl_renderer_ui_layer_end();
  ASSERT_EQ(g_nsv.ui.published, 0);
  NativeUiLayerBuffer& next = g_nsv.ui.buffers[1];
  next.consumed_fence = g_gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  g_gl.Finish();
  s_real_wait = g_gl.ClientWaitSync;
  g_gl.ClientWaitSync = never_signalled;
  EXPECT_EQ(gl_renderer_ui_layer_begin(32, 16), 0u);
  g_gl.ClientWaitSync = s_real_wait;
  EXPECT_EQ(g_nsv.ui.published, 0);
  EXPECT_EQ(g_nsv.ui.drawing, -1);
  EXPECT_NE(next.consumed_fence, nullptr);
  // Signalled, but the swap still composing it outside the services mutex.
  g_nsv.ui.composing = 1;
  EXPECT_EQ(gl_renderer_ui_layer_begin(32, 16), 0u);
  g_nsv.ui.composing = -1;
  // Signalled: the buffer is drawn and published in place of the first.
  EXPECT_NE(gl_renderer_ui_layer_begin(32, 16), 0u);
  EXPECT_EQ(next.consumed_fence, nullptr);
  gl_renderer_ui_layer_end();
  EXPECT_EQ(g_nsv.ui.published, 1);
}

// The same start, present and swap under an X server of the test's own.
class NativePresentXvfbTest : public NativePresentTest {
 protected:
  void SetUp() override {
    if (!test_support::Xvfb::available()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(xvfb_.start("640x480x24"));
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    driver_ = "x11";
    NativePresentTest::SetUp();
  }
  void TearDown() override {
    if (driver_) NativePresentTest::TearDown();
    unsetenv("DISPLAY");
  }
  test_support::Xvfb xvfb_;
};

TEST_F(NativePresentXvfbTest, StartsPresentsAndStops) {
  EXPECT_EQ(gl_renderer_native_worker_state(), 1);
  GlNativeCompileServices again{};
  GlNativePresentServices again_present{};
  EXPECT_EQ(gl_renderer_native_init_services(&again, &again_present), 0);
  const std::vector<uint8_t> pic = picture(kW, kH);
  const GlNativeCompileResult c = endpoint(false);
  ASSERT_EQ(present(c), 1) << book().last_blocker;
  const std::vector<uint8_t> window = gl_test::read_window(0, 0, 320, 240);  // the back buffer, before the swap
  int wrong = 0;
  for (int j = 0; j < 240; ++j)
    for (int x = 0; x < 320; ++x) wrong += memcmp(&window[(size_t(j) * 320 + x) * 4], expected_pixel(pic, x, j), 3) != 0;
  EXPECT_EQ(wrong, 0);
  gl_renderer_native_swap();
  EXPECT_EQ(book().last_blocker, 0u);
  release_completion();
  gl_renderer_native_shutdown();
  EXPECT_EQ(gl_renderer_native_services_active(), 0);
}

}  // namespace
