// The present paths on a real context: pictures checked through the
// screenshot path (the PNG decoded again), the skip test and its reasons to
// present, the swap under the presentation rule with a presenter thread, and
// frame interpolation's settings, blend program and present loop on a test
// clock.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gl_test_context.h"
#include "host/osd/osd.h"
#include "host/runtime/screenshot_handshake.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/gl_state.h"
#include "render/gl/targets/gl_wide_layers.h"
#include "render/native_gpu/services/native_handover.h"
#include "render/native_gpu/services/native_services.h"
#include "support/temp_path.h"

namespace {

using gl_test::gp0;

struct TempDir {
  std::string path;
  TempDir() {
    std::string t = test_support::temp_path("corvane_gl_present_XXXXXX");
    path = mkdtemp(t.data()) ? t : "";
  }
  ~TempDir() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
};

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;  // top-down
  const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

Picture decode(const std::string& path) {
  Picture p;
  int n = 0;
  if (uint8_t* d = stbi_load(path.c_str(), &p.w, &p.h, &n, 3)) {
    p.rgb.assign(d, d + size_t(p.w) * p.h * 3);
    stbi_image_free(d);
  }
  return p;
}

SDL_Window* window() { return g_glctx.window; }

// The renderer started again on a window of w x h pixels (the offscreen
// surface keeps its first size).
void resize(int w, int h) {
  const int scale = g_glr.scale;
  gl_test::stop();
  std::string error;
  ASSERT_TRUE(gl_test::start(scale, &error, w, h)) << error;
  int pw = 0, ph = 0;
  SDL_GetWindowSizeInPixels(window(), &pw, &ph);
  ASSERT_EQ(pw, w);
  ASSERT_EQ(ph, h);
}

// Runs `present` with a screenshot requested and decodes what it wrote.
template <class F>
Picture shoot(const TempDir& dir, F present) {
  const std::string path = dir.path + "/shot.png";
  std::remove(path.c_str());
  const uint32_t seq = present_shot_seq();
  EXPECT_EQ(present_shot_request(path.c_str()), 1);
  present();
  EXPECT_NE(present_shot_seq(), seq) << "no screenshot was taken";
  EXPECT_EQ(present_shot_ok(), 1);
  return decode(path);
}

// A fill of the GPU (24-bit colour, VRAM rectangle).
void fill(uint32_t bgr, int x, int y, int w, int h) {
  gp0({0x02000000u | bgr, uint32_t(y) << 16 | uint32_t(x), uint32_t(h) << 16 | uint32_t(w)});
}

// Four coloured quadrants of a 320 x 240 display area at the origin.
void draw_pattern() {
  fill(0x0000F8, 0, 0, 160, 120);
  fill(0x00F800, 160, 0, 160, 120);
  fill(0xF80000, 0, 120, 160, 120);
  fill(0xF8F8F8, 160, 120, 160, 120);
}

class GlPresentTest : public GlScaleTest {
 protected:
  void SetUp() override {
    GlScaleTest::SetUp();
    if (HasFatalFailure()) return;
    GlPresentHostHooks hooks{};
    hooks.osd_needs_present = host_osd_needs_present;
    hooks.osd_image = host_osd_image_fit;
    hooks.osd_volume_image = host_osd_volume_image;
    hooks.osd_present_done = host_osd_present_done;
    hooks.shot_take = present_shot_take;
    hooks.shot_done = present_shot_done;
    gl_present_set_host_hooks(&hooks);
    gl_renderer_set_post_gamma(1.0f);
    gl_renderer_set_interpolation(0, 0, 60, 0, 59.94);
    g_glpresent.forced_presents = 0;
  }
  void TearDown() override {
    gl_interp_set_clock(nullptr);
    gl_renderer_set_interpolation(0, 0, 60, 0, 59.94);
    gl_present_set_host_hooks(nullptr);
    GlScaleTest::TearDown();
  }
  TempDir dir_;
};

// The display rectangle at 2 window pixels per VRAM pixel shows each VRAM
// texel of the scaled target exactly (nearest, no post stages).
TEST_P(GlPresentTest, VramPresentFillsItsRectangle) {
  resize(640, 480);
  draw_pattern();
  fill(0x808080, 320, 0, 16, 240);  // outside the display area
  const std::vector<uint8_t> target = gl_test::target_rgba(0, 0, 320, 240);
  const int s = g_glr.scale;
  const Picture p = shoot(dir_, [] { EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1); });
  ASSERT_EQ(p.w, 640);
  ASSERT_EQ(p.h, 480);
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      // Screen y counts down from the top; VRAM row y / 2 is target row (y / 2) * s.
      const uint8_t* t = &target[(size_t(y * s / 2) * size_t(320 * s) + size_t(x * s / 2)) * 4];
      const uint8_t* q = p.at(x, y);
      wrong += q[0] != t[0] || q[1] != t[1] || q[2] != t[2];
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(p.at(0, 0)[0], 0xF8);      // top left red
  EXPECT_GE(p.at(639, 479)[1], 0xF8);  // bottom right white
  EXPECT_EQ(g_glpresent.last_present_kind, 0);
}

// A 16:9 display in a 4:3 window (Video > Aspect ratio > 16:9 in a 960 x 720
// window): on the GPU road (VRAM) and the CPU road (a CPU picture) the
// picture is centred, with equal bands above and below it, and a 4:3
// picture inside it with equal bands at its sides.
TEST_P(GlPresentTest, A16To9DisplayInA4To3WindowIsCentredBothWays) {
  resize(960, 720);
  gl_renderer_set_display_aspect(16, 9);
  const std::vector<uint32_t> white(320 * 240, 0xFFF8F8F8u);
  for (const bool cpu : {false, true})
    for (const bool pillarbox : {false, true}) {
      SCOPED_TRACE(std::string(cpu ? "CPU road, " : "GPU road, ") + (pillarbox ? "4:3 picture" : "16:9 picture"));
      fill(0xF8F8F8, 0, 0, 320, 240);  // a new picture: presented, not skipped
      const Picture p = shoot(dir_, [&] {
        if (cpu) gl_renderer_present(white.data(), 320, 240, 0, pillarbox, 0);
        else EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, pillarbox), 1);
      });
      ASSERT_EQ(p.w, 960);
      ASSERT_EQ(p.h, 720);
      // The lit rectangle's edges, read along the middle row and column.
      const auto lit = [&](int x, int y) { return p.at(x, y)[0] > 0x80; };
      int top = 0, bottom = 719, left = 0, right = 959;
      while (top < 720 && !lit(480, top)) ++top;
      while (bottom >= 0 && !lit(480, bottom)) --bottom;
      while (left < 960 && !lit(left, 360)) ++left;
      while (right >= 0 && !lit(right, 360)) --right;
      EXPECT_EQ(top, 90);
      EXPECT_EQ(719 - bottom, 90) << "the band below matches the band above";
      EXPECT_EQ(left, pillarbox ? 120 : 0);
      EXPECT_EQ(959 - right, left);
    }
  gl_renderer_set_display_aspect(4, 3);
}

// A long card notice and the rewind message in a window of the default
// size (1280 x 960 without display bounds: the overlays at scale 2) are
// wrapped inside it: every lit pixel of the line shows, none squeezed.
TEST_P(GlPresentTest, LongOsdLinesShowWholeAtTheDefaultWindowSize) {
  resize(1280, 960);
  fill(0x000000, 0, 0, 320, 240);
  for (const char* text : {"Memory card 1 not saved: No space left on device; changes lost",
                           "Rewind is off \u2014 turn it on in the launcher's Config > Display"}) {
    host_osd_init();
    host_osd_push(text, 0);
    const uint32_t* px = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    const int64_t lit = std::count(px, px + size_t(w) * size_t(h), HOST_OSD_FOREGROUND);
    gl_renderer_invalidate_present();
    const Picture p = shoot(dir_, [] { EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1); });
    ASSERT_EQ(p.w, 1280);
    int64_t shown = 0;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) shown += p.at(x, y)[0] == 0xFF && p.at(x, y)[1] == 0xFF && p.at(x, y)[2] == 0xFF;
    EXPECT_EQ(shown, 4 * lit) << text;
  }
  host_osd_init();
}

INSTANTIATE_TEST_SUITE_P(Scales, GlPresentTest, ::testing::Values(1, 2));

class GlPresentOneTest : public GlPresentTest {};
INSTANTIATE_TEST_SUITE_P(Scale1, GlPresentOneTest, ::testing::Values(1));

// The back buffer drawn with clears, then the finishing step's screenshot.
TEST_P(GlPresentOneTest, ScreenshotIsTheBackBufferAsStoredBlocks) {
  struct Case {
    int w, h;
    int blocks;
  };
  const Case cases[] = {{3, 2, 1}, {17, 5, 1}, {300, 80, 2}};
  for (const Case& c : cases) {
    resize(c.w, c.h);
    const Picture p = shoot(dir_, [&] {
      g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
      g_gl.Viewport(0, 0, c.w, c.h);
      g_gl.Disable(GL_SCISSOR_TEST);
      g_gl.ClearColor(0, 0, 1, 1);
      g_gl.Clear(GL_COLOR_BUFFER_BIT);
      g_gl.Enable(GL_SCISSOR_TEST);
      g_gl.Scissor(0, c.h - 1, 1, 1);  // the top-left pixel
      g_gl.ClearColor(1, 0, 0, 1);
      g_gl.Clear(GL_COLOR_BUFFER_BIT);
      g_gl.Disable(GL_SCISSOR_TEST);
      gl_finish_present();
    });
    ASSERT_EQ(p.w, c.w);
    ASSERT_EQ(p.h, c.h);
    EXPECT_EQ(p.at(0, 0)[0], 255) << c.w;
    EXPECT_EQ(p.at(0, 0)[2], 0) << c.w;
    EXPECT_EQ(p.at(0, 1)[2], 255) << c.w;
    EXPECT_EQ(p.at(c.w - 1, c.h - 1)[2], 255) << c.w;

    // IDAT: zlib 0x78 0x01, then stored blocks of at most 65,535 bytes.
    const std::vector<uint8_t> f = file_bytes(dir_.path + "/shot.png");
    const uint8_t* idat = static_cast<const uint8_t*>(memmem(f.data(), f.size(), "IDAT", 4));
    ASSERT_NE(idat, nullptr);
    EXPECT_EQ(idat[4], 0x78);
    EXPECT_EQ(idat[5], 0x01);
    const uint8_t* b = idat + 6;
    size_t raw = size_t(c.w * 3 + 1) * c.h;
    for (int i = 0; i < c.blocks; ++i) {
      const int len = b[1] | b[2] << 8;
      EXPECT_EQ(b[0], i == c.blocks - 1 ? 1 : 0) << c.w;
      EXPECT_EQ(len, int(raw < 65535 ? raw : 65535)) << c.w;
      EXPECT_EQ(uint16_t(b[3] | b[4] << 8), uint16_t(~len)) << c.w;
      raw -= size_t(len);
      b += 5 + len;
    }
    if (c.w == 3) {
      EXPECT_EQ(idat[6 + 1], 20);
    }
  }
}

// A CPU frame keeps its share of a 240-line screen and shows only its
// visible columns, from the rectangle's left edge.
TEST_P(GlPresentOneTest, CpuFrameLinesAndVisibleWidth) {
  struct Case {
    int window_w, window_h, frame_w, frame_h, visible;
    int top, bottom, right;  // first and last lit row, last lit column
  };
  const Case cases[] = {
      {1440, 1080, 320, 160, 0, 180, 899, 1439},  // 720 lines at y + 180
      {640, 480, 640, 480, 600, 0, 479, 599},     // 600/640 of the width
  };
  for (const Case& c : cases) {
    resize(c.window_w, c.window_h);
    std::vector<uint32_t> frame(size_t(c.frame_w) * c.frame_h, 0xFFFFFFFFu);
    // Columns past the visible width are red and must not show.
    for (int y = 0; y < c.frame_h; ++y)
      for (int x = c.visible ? c.visible : c.frame_w; x < c.frame_w; ++x) frame[size_t(y) * c.frame_w + x] = 0xFFFF0000u;
    const Picture p = shoot(dir_, [&] { gl_renderer_present(frame.data(), c.frame_w, c.frame_h, 1, 0, c.visible); });
    ASSERT_EQ(p.w, c.window_w);
    auto lit = [&](int x, int y) { return p.at(x, y)[1] == 255; };
    EXPECT_TRUE(lit(0, c.top)) << c.frame_h;
    EXPECT_TRUE(lit(0, c.bottom)) << c.frame_h;
    EXPECT_TRUE(lit(c.right, c.top)) << c.frame_h;
    if (c.top > 0) {
      EXPECT_FALSE(lit(0, c.top - 1));
    }
    if (c.bottom + 1 < c.window_h) {
      EXPECT_FALSE(lit(0, c.bottom + 1));
    }
    if (c.right + 1 < c.window_w) {
      EXPECT_FALSE(lit(c.right + 1, c.top));
      EXPECT_EQ(p.at(c.right + 1, c.top)[0], 0) << "hidden columns or no black border";
    }
    EXPECT_EQ(g_glpresent.last_present_kind, 2);
  }
}

// The second identical VRAM present is skipped unless something needs a
// present; forced presents run out one by one.
TEST_P(GlPresentOneTest, SkipTableOfVramPresents) {
  struct Case {
    const char* name;
    void (*between)();
    int presented;  // of the next ten presents, those not skipped
  };
  const Case cases[] = {
      {"unchanged", [] {}, 0},
      {"invalidated", [] { gl_renderer_invalidate_present(); }, 8},
      {"gamma changed", [] { gl_renderer_set_post_gamma(1.2f); }, 2},
      {"osd status line", [] { host_osd_set_status("hello"); }, 10},
      {"tile outside the columns", [] { fill(0x00F800, 512, 0, 16, 16); }, 0},
      {"tile inside", [] { fill(0x00F800, 16, 16, 16, 16); }, 1},
  };
  draw_pattern();
  for (const Case& c : cases) {
    gl_renderer_set_post_gamma(1.0f);
    gl_renderer_invalidate_present();
    for (int i = 0; i < 9; ++i) gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(g_glpresent.forced_presents, 0);
    c.between();
    const uint64_t skipped = g_glpresent.skipped_count;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(10 - int(g_glpresent.skipped_count - skipped), c.presented) << c.name;
    host_osd_set_status(nullptr);
    for (int i = 0; i < 4 && host_osd_needs_present(); ++i) host_osd_present_done();
  }
}

// A wide picture shows every column of its rows: a tile outside the
// display span defeats its skip; no wide target at the display x is a
// refusal.
TEST_P(GlPresentOneTest, WideSkipAndUnmatchedTarget) {
  gl_wide_configure(426, 53);
  ASSERT_EQ(gl_wide_set_target(0), 1);
  gl_wide_disable_target();
  EXPECT_EQ(gl_renderer_present_wide_fbo(640, 0, 240, 0), 0);
  gl_renderer_invalidate_present();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
  uint64_t skipped = g_glpresent.skipped_count;
  EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
  EXPECT_EQ(g_glpresent.skipped_count, skipped + 1);
  fill(0x00F800, 512, 0, 16, 16);
  skipped = g_glpresent.skipped_count;
  EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
  EXPECT_EQ(g_glpresent.skipped_count, skipped);
  EXPECT_EQ(g_glpresent.last_present_kind, 1);
  // Rows below the picture do not matter.
  fill(0x00F800, 512, 256, 16, 16);
  EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
  EXPECT_EQ(g_glpresent.skipped_count, skipped + 1);
}

// With the main context on the hidden window and a presenter thread owning
// presentation, only that thread's mode-2 swap goes through.
TEST_P(GlPresentOneTest, PresenterThreadOwnsTheSwap) {
  EXPECT_EQ(gl_swap_window_owned(0), 1);
  GlNativeCompileServices compile{};
  GlNativePresentServices present{};
  ASSERT_EQ(gl_renderer_native_init_services(&compile, &present), 1);
  ASSERT_EQ(gl_renderer_native_main_detach_window(), 1);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), g_glctx.context);

  std::atomic<int> stage{0};
  int begun = 0, swapped_there = -1, main_mode_there = -1;
  std::thread presenter([&] {
    begun = gl_renderer_native_presenter_thread_begin();
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    main_mode_there = gl_swap_window_owned(0);
    swapped_there = gl_swap_window_owned(2);
    gl_renderer_native_presenter_thread_end();
    stage = 3;
  });
  while (stage != 1) std::this_thread::yield();
  EXPECT_EQ(begun, 1);
  EXPECT_EQ(gl_swap_window_owned(0), 0);
  EXPECT_EQ(gl_swap_window_owned(2), 0);  // not the presenter thread
  stage = 2;
  while (stage != 3) std::this_thread::yield();
  presenter.join();
  EXPECT_EQ(main_mode_there, 0);
  EXPECT_EQ(swapped_there, 1);

  ASSERT_EQ(gl_renderer_native_main_attach_window(), 1);
  gl_renderer_native_shutdown();
  EXPECT_EQ(gl_swap_window_owned(0), 1);
}

// ---- Frame interpolation ----------------------------------------------------

TEST_P(GlPresentOneTest, InterpolationRates) {
  struct Case {
    double host_hz, output, guest;
    int active;
    double rate;
    const char* line;  // the line printed, or "" for none
  };
  const Case cases[] = {
      {144, 0, 59.94, 1, 144, "enabled: 144.0 presents/s from 59.940"},
      {60, 30, 59.94, 1, 59.94, "enabled: 59.9 presents/s"},
      {60, 120, 0.5, 0, 0, "disabled (host 60.0 Hz)"},
      {60, 2000, 59.94, 0, 0, ""},  // noted once already
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 0, c.host_hz, c.output, c.guest);
    const std::string out = testing::internal::GetCapturedStdout();
    int32_t active = -1;
    double rate = -1;
    gl_renderer_interpolation_diag(&active, nullptr, nullptr, nullptr, &rate, nullptr);
    EXPECT_EQ(active, c.active) << c.output;
    EXPECT_DOUBLE_EQ(rate, c.rate) << c.output;
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), c.active);
    if (*c.line)
      EXPECT_NE(out.find(c.line), std::string::npos) << out;
    else
      EXPECT_EQ(out, "");
  }
}

// The change-adaptive blend of two pixels at alpha 0.3: a large change
// switches hard (still the previous frame), a small one cross-fades.
TEST_P(GlPresentOneTest, ChangeAdaptiveAlpha) {
  const uint32_t prev = gl_test::make_texture(2, 1, {0, 0, 0, 255, 128, 128, 128, 255});
  const uint32_t curr = gl_test::make_texture(2, 1, {128, 128, 128, 255, 141, 141, 141, 255});
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.Disable(GL_BLEND);
  g_gl.Viewport(0, 0, 2, 1);
  const uint32_t p = g_glctx.blend_program;
  g_gl.UseProgram(p);
  g_gl.Uniform1i(g_gl.GetUniformLocation(p, "u_prev"), 0);
  g_gl.Uniform1i(g_gl.GetUniformLocation(p, "u_curr"), 1);
  g_gl.Uniform1f(g_gl.GetUniformLocation(p, "u_alpha"), 0.3f);
  g_gl.Uniform1i(g_gl.GetUniformLocation(p, "u_blend_mode"), 1);
  g_gl.Uniform1f(g_gl.GetUniformLocation(p, "u_gamma"), 1.0f);
  g_gl.Uniform1i(g_gl.GetUniformLocation(p, "u_scanline"), 0);
  g_gl.Uniform4f(g_gl.GetUniformLocation(p, "u_uv_rect"), 0, 0, 1, 1);
  g_gl.ActiveTexture(GL_TEXTURE1);
  g_gl.BindTexture(GL_TEXTURE_2D, curr);
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, prev);
  g_gl.BindVertexArray(g_glctx.empty_vao);
  g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
  g_gl.BindVertexArray(0);
  g_gl.UseProgram(0);
  const std::vector<uint8_t> px = gl_test::read_window(0, 0, 2, 1);
  EXPECT_EQ(px[0], 0);                // change 0.5: alpha 0
  EXPECT_NEAR(px[4], 128 + 0.3 * 13, 1.0);  // change 0.05: alpha 0.3
  g_gl.DeleteTextures(1, &prev);
  g_gl.DeleteTextures(1, &curr);
}

// The loop's clock: the counter jumps to every wait's target.
uint64_t s_now = 1000000;
int s_waits = 0;
const char* s_shot_at_second_wait = nullptr;
const GlInterpClock kTestClock = {
    [] { return s_now; }, [] { return uint64_t(1000000); },
    [](uint64_t target) {
      if (target > s_now) s_now = target;
      if (++s_waits == 2 && s_shot_at_second_wait) present_shot_request(s_shot_at_second_wait);
    }};

// Guest 60, output 120: each guest frame's present makes two blend
// presents, the last one showing the latest frame. Suspending empties the
// history.
TEST_P(GlPresentOneTest, BlendPresentLoopOnATestClock) {
  gl_interp_set_clock(&kTestClock);
  gl_renderer_set_interpolation(1, 0, 60, 120, 60);
  ASSERT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
  fill(0x0000F8, 0, 0, 320, 240);
  const uint64_t before = g_glinterp.blend_presents_total;
  EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
  EXPECT_EQ(g_glinterp.blend_presents_total, before + 2);
  int32_t history = 0;
  gl_renderer_interpolation_diag(nullptr, nullptr, &history, nullptr, nullptr, nullptr);
  EXPECT_EQ(history, 1);

  fill(0x00F800, 0, 0, 320, 240);
  const std::string path = dir_.path + "/blend.png";
  s_waits = 0;
  s_shot_at_second_wait = path.c_str();
  EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
  s_shot_at_second_wait = nullptr;
  EXPECT_EQ(g_glinterp.blend_presents_total, before + 4);
  const Picture p = decode(path);
  ASSERT_EQ(p.w, 320);
  EXPECT_EQ(p.at(100, 100)[0], 0);  // the latest frame alone: green
  EXPECT_GE(p.at(100, 100)[1], 0xF8);
  gl_renderer_interpolation_diag(nullptr, nullptr, &history, nullptr, nullptr, nullptr);
  EXPECT_EQ(history, 2);

  gl_renderer_set_interpolation_suspended(1);
  gl_renderer_set_interpolation_suspended(0);
  gl_renderer_interpolation_diag(nullptr, nullptr, &history, nullptr, nullptr, nullptr);
  EXPECT_EQ(history, 0);
}

// The held frame after each present of a pillarboxed picture: the borders
// of a bezel give way to black once the bezel is gone, and a picture drawn
// again in the same place replaces the held one.
TEST_P(GlPresentOneTest, HeldFrameFollowsPicturesInOnePlace) {
  resize(160, 60);  // the 4:3 picture is x 40..119
  const std::vector<uint8_t> bezel(4 * 4 * 4, 0xFF);
  const struct {
    uint32_t fill;  // 24-bit BGR of the display area
    bool bezel;
    int channel;  // the picture's bright channel
  } steps[] = {{0x0000F8, true, 0}, {0x00F800, false, 1}, {0xF80000, false, 2}, {0x00F800, false, 1}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.channel);
    ASSERT_EQ(gl_renderer_set_bezel(s.bezel ? bezel.data() : nullptr, 4, 4), 1);
    fill(s.fill, 0, 0, 320, 240);
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    const GlPresentState& p = g_glpresent;
    ASSERT_EQ(p.hold_state, 1);
    ASSERT_EQ(p.hold_w, 160);
    uint8_t px[160 * 4];
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, p.hold_fbo);
    g_gl.ReadPixels(0, 30, 160, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int x : {0, 39, 120, 159}) {
      const uint8_t* q = px + x * 4;
      EXPECT_EQ(q[0] == 0xFF && q[1] == 0xFF && q[2] == 0xFF, s.bezel) << x;
      if (!s.bezel) EXPECT_TRUE(q[0] == 0 && q[1] == 0 && q[2] == 0) << x;
    }
    for (int x : {40, 80, 119}) EXPECT_GE(px[x * 4 + s.channel], 0xC0) << x;
  }
  gl_renderer_set_bezel(nullptr, 0, 0);
}

}  // namespace
