// Context creation: the log lines on SDL's offscreen driver and under Xvfb,
// a driver that lacks required entry points, the texture-barrier switch,
// the initial uniforms and the swap interval fallback.
#include <SDL3/SDL.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "gl_test_context.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "runtime/gpu/render/gr_backend.h"
#include "support/xvfb.h"

namespace {

// Only the start of the line is matched, because the text after the bracket is not fixed here.
constexpr const char* kCreated = "corvane: OpenGL context created (";
constexpr const char* kReady =
    "corvane: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture window, GPU copy/upload)\n";
constexpr const char* kFallback = "corvane: GL pipeline init failed \u2014 falling back to software renderer\n";

// Context creation on a driver, with its standard output.
struct InitRun {
  // Stays -1 when no window opened, which keeps that case apart from 0, a refused initialisation,
  // and 1, success.
  int result = -1;
  std::string out, error;
};

// Only gl_renderer_init_context runs under the stdout capture. Shutdown follows even when
// initialisation failed, and comes before the window is closed, so callers examine renderer
// globals as shutdown left them.
InitRun init_on(const char* driver) {
  InitRun r;
  SDL_Window* w = gl_test::open_window(driver, &r.error);
  if (!w) return r;
  testing::internal::CaptureStdout();
  r.result = gl_renderer_init_context(w);
  r.out = testing::internal::GetCapturedStdout();
  gl_renderer_shutdown();
  gl_test::close_window(w);
  return r;
}

const char* s_withheld[3] = {};
// Reports the names in s_withheld as absent and passes all others to SDL; null slots are skipped,
// so the list may be partly filled.
void* withholding_resolver(const char* name) {
  for (const char* n : s_withheld)
    if (n && strcmp(n, name) == 0) return nullptr;
  return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name));
}

}  // namespace

TEST(GlContext, OffscreenInitLogsTheContextAndThePipeline) {
  InitRun r = init_on("offscreen");
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.result, 1) << r.out;
  EXPECT_NE(r.out.find(kCreated), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kReady), std::string::npos) << r.out;
}

TEST(GlContext, InitUnderXvfb) {
  if (!test_support::Xvfb::available()) GTEST_SKIP() << "no Xvfb at " << test_support::Xvfb::program();
  test_support::Xvfb x;
  ASSERT_TRUE(x.start("640x480x24")) << "Xvfb did not start";
  // SDL keeps a copy of the environment; Xlib reads the process's.
  SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "DISPLAY", x.display().c_str(), true);
  setenv("DISPLAY", x.display().c_str(), 1);
  InitRun r = init_on("x11");
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.result, 1) << r.out;
  EXPECT_NE(r.out.find(kCreated), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kReady), std::string::npos) << r.out;
}

TEST(GlContext, MissingRequiredEntryPointsFallBackLeavingNothing) {
  s_withheld[0] = "glBindFragDataLocationIndexed";
  s_withheld[1] = "glFenceSync";
  s_withheld[2] = "glBlitFramebuffer";
  // The resolver has to be in place before init_on, since entry points are looked up while the
  // context is being initialised. It is reset straight afterwards because later tests create
  // contexts of their own.
  gl_loader_set_resolver(withholding_resolver);
  InitRun r = init_on("offscreen");
  gl_loader_set_resolver(nullptr);
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.result, 0);
  // The creation line is still expected: the context itself comes up, and it is the pipeline that
  // then gives up and logs the fallback.
  EXPECT_NE(r.out.find(kCreated), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kFallback), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("pipeline ready"), std::string::npos) << r.out;
  EXPECT_EQ(g_glctx.context, nullptr);
  EXPECT_EQ(g_glctx.present_mutex, nullptr);
  EXPECT_EQ(g_glr.raster_ready, 0);
}

TEST(GlContext, TextureBarrierSwitchedOffOnlyByZero) {
  // "00" starts with the switching value and "false" means the same to a reader, yet both must
  // leave the barrier on: the whole string has to be "0".
  const struct {
    const char* value;
    bool barrier;
  } cases[] = {{"0", false}, {"00", true}, {"false", true}, {"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Set before the context is created, and each case opens a new context so that its value takes
    // effect.
    setenv("PSX_GL_TEXTURE_BARRIER", c.value, 1);
    std::string error;
    SDL_Window* w = gl_test::open_window(nullptr, &error);
    ASSERT_NE(w, nullptr) << error;
    ASSERT_EQ(gl_renderer_init_context(w), 1);
    // Without the extension the pointer would be null whatever the variable says, and the "0" case
    // would pass for the wrong reason.
    ASSERT_TRUE(SDL_GL_ExtensionSupported("GL_ARB_texture_barrier")) << "the driver offers no barrier to switch";
    EXPECT_EQ(g_gl.TextureBarrier != nullptr, c.barrier);
    gl_renderer_shutdown();
    gl_test::close_window(w);
  }
  unsetenv("PSX_GL_TEXTURE_BARRIER");
}

TEST(GlContext, PixelCentreShiftFollowsTheScale) {
  std::string error;
  ASSERT_TRUE(gl_test::start(1, &error)) << error;
  // Fetched directly through SDL, after start has made a context for the lookup.
  auto get_uniform = reinterpret_cast<decltype(&glGetUniformfv)>(SDL_GL_GetProcAddress("glGetUniformfv"));
  const struct {
    int scale;
    // Both values equal 0.5 / scale - 1/64: at scale 1, 0.5 - 0.015625 = 0.484375; at scale 4,
    // 0.125 - 0.015625 = 0.109375. Floats hold them exactly, so the test compares without a
    // tolerance.
    float shift;
  } cases[] = {{1, 0.484375f}, {4, 0.109375f}};
  for (const auto& c : cases) {
    gl_set_scale(c.scale);
    gl_raster_rebuild();
    ASSERT_EQ(g_glr.scale, c.scale);
    // The list is built anew for each scale, after the rebuild, so it holds the programs in use at
    // that scale.
    for (uint32_t program : {g_glraster.flat_program, g_glraster.textured_program[kTexelNearest],
                             g_glraster.textured_program[kTexelBilinear], g_glraster.textured_program[kTexelHd],
                             g_glraster.copy_program}) {
      // Starts at 0, which matches neither expected shift, so a query that writes nothing fails
      // the test.
      float shift = 0;
      get_uniform(program, g_gl.GetUniformLocation(program, "u_shift"), &shift);
      EXPECT_EQ(shift, c.shift) << "scale " << c.scale;
    }
  }
  gl_test::stop();
}

TEST(GlContext, RefusedAdaptiveSwapIntervalBecomesOne) {
  // Requested before any context exists; -1 is SDL's adaptive vsync, and initialisation has to
  // settle on 1 when the driver refuses it.
  gl_renderer_set_swap_interval(-1);
  InitRun r = init_on("offscreen");
  ASSERT_EQ(r.result, 1) << r.error << r.out;
  EXPECT_EQ(gl_renderer_swap_interval(), 1);
  // The interval outlives the context, so it is put back explicitly for the tests that follow.
  gl_renderer_set_swap_interval(1);
}

TEST(GlContext, ASecondContextDrawsLikeTheFirst) {
  for (int run = 0; run < 2; ++run) {
    std::string error;
    ASSERT_TRUE(gl_test::start(1, &error)) << error;
    // Green follows the run, giving (31, 0, 0) and then (31, 1, 0), so a pixel left from the first
    // context could not pass in the second.
    gr_draw_flat_rect(0, 0, 4, 4, gl_test::rgb15(31, run, 0));
    // Uses the textured path in each context too; it starts at x = 8, clear of the pixel checked
    // at (1, 1).
    gr_draw_textured_rect(8, 0, 4, 4, 0, 0, 0, 0, 8 | 2 << 7);
    EXPECT_EQ(gl_test::target_word(1, 1), gl_test::rgb15(31, run, 0)) << "run " << run;
    gl_test::stop();
  }
}
