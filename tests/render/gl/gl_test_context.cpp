// Shared set-up of the OpenGL renderer tests (see gl_test_context.h).
#include "gl_test_context.h"

#include <SDL3/SDL.h>
#include <stdlib.h>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"

// Mesa's drivers hold allocations until exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace gl_test {

namespace {
// Set by start() and released by stop(), so one renderer window exists at a time.
SDL_Window* s_window = nullptr;
}

// On success the caller owns the window and one reference to SDL's video subsystem, both given
// back by close_window(). On failure nothing is left to release.
SDL_Window* open_window(const char* driver, std::string* error, int width, int height) {
  // A few rasteriser threads are plenty for these small scenes, and test
  // processes run side by side.
  setenv("LP_NUM_THREADS", "2", 0);
  // SDL reads this hint while the video subsystem starts, so it has to be set before the call
  // below.
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, driver ? driver : "offscreen");
  if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
    *error = std::string("SDL video: ") + SDL_GetError();
    return nullptr;
  }
  // These attributes must precede the window's creation, since the window's pixel format is chosen
  // from them.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_Window* w = SDL_CreateWindow("corvane gl test", width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!w) {
    *error = std::string("SDL window: ") + SDL_GetError();
    // Balances the successful initialisation above.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  return w;
}

void close_window(SDL_Window* window) {
  if (window) SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// After a failure past the window's creation the window stays in s_window, and stop() is what
// closes it.
bool start(int scale, std::string* error, int window_w, int window_h, const char* driver) {
  s_window = open_window(driver, error, window_w, window_h);
  if (!s_window) return false;
  if (!gl_renderer_init_context(s_window)) {
    *error = "gl_renderer_init_context failed";
    return false;
  }
  // The table is selected first so that the GPU core initialises on it.
  gr_set_backend(GR_BACKEND_OPENGL);
  gpu_init();
  gr_set_scale(scale);
  // gr_set_scale() leaves a request; the rebuild makes it the live scale. VRAM is staged
  // afterwards, into the rebuilt raster.
  gl_raster_rebuild();
  gl_renderer_restage_vram_after_savestate();
  // Requests are clamped, so a scale out of range shows up here instead of running the test at
  // another size.
  if (g_glr.scale != scale) {
    *error = "the raster did not reach scale " + std::to_string(scale);
    return false;
  }
  return true;
}

// The renderer goes while its window still exists, and the core is moved to the software table
// before the window closes.
void stop() {
  gl_renderer_shutdown();
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gpu_init();
  close_window(s_window);
  s_window = nullptr;
}

// Keeps the window and context of start(), so one test can go from table to table. The rebuild and
// the restaging concern the OpenGL table alone.
void restart_on(int backend, int scale) {
  gr_set_backend(backend);
  gr_set_scale(scale);
  if (backend == GR_BACKEND_OPENGL) gl_raster_rebuild();
  gpu_init();
  if (backend == GR_BACKEND_OPENGL) gl_renderer_restage_vram_after_savestate();
}

std::vector<uint16_t> vram_words() {
  if (gr_backend() == GR_BACKEND_OPENGL) gl_renderer_sync_cpu();
  // The words are copied out, so later drawing does not change a result already taken.
  const uint16_t* v = gpu_get_vram_ptr();
  return std::vector<uint16_t>(v, v + GPU_VRAM_PIXELS);
}

// The rectangle is in VRAM pixels and the result in samples: 4 x 3 pixels at scale 2 give 8 x 6
// samples of four bytes. The read binding is left at framebuffer 0.
std::vector<uint8_t> framebuffer_rgba(uint32_t fbo, int x, int y, int w, int h) {
  const int s = g_glr.scale;
  std::vector<uint8_t> out(size_t(w * s) * size_t(h * s) * 4);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  g_gl.ReadPixels(x * s, y * s, w * s, h * s, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return out;
}

std::vector<uint16_t> framebuffer_words(uint32_t fbo, int x, int y, int w, int h) {
  const int s = g_glr.scale;
  const std::vector<uint8_t> rgba = framebuffer_rgba(fbo, x, y, w, h);
  std::vector<uint16_t> out(size_t(w) * size_t(h));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      // At scale 2 with w = 4, pixel (1, 1) starts at sample 2 * 8 + 2 = 18, which is byte 72.
      const uint8_t* p = &rgba[(size_t(j * s) * size_t(w * s) + size_t(i * s)) * 4];
      out[size_t(j) * w + i] = uint16_t((p[0] >> 3) | (p[1] >> 3) << 5 | (p[2] >> 3) << 10 | (p[3] >= 128 ? 0x8000 : 0));
    }
  return out;
}

std::vector<uint8_t> target_rgba(int x, int y, int w, int h) {
  // framebuffer_rgba() reads the target as it stands, so pending work has to reach it first.
  gl_renderer_flush_cpu_uploads();
  return framebuffer_rgba(g_glraster.vram_fbo, x, y, w, h);
}

std::vector<uint16_t> target_words(int x, int y, int w, int h) {
  gl_renderer_flush_cpu_uploads();
  return framebuffer_words(g_glraster.vram_fbo, x, y, w, h);
}

uint16_t target_word(int x, int y) { return target_words(x, y, 1, 1)[0]; }

// x, width and height count VRAM pixels, while the source size counts samples: 2048 x 1024 at
// scale 2.
GrPresentRequest display_request(int x, int width) {
  GrPresentRequest q{};
  q.x = x;
  q.width = width;
  q.height = 240;
  q.scale = g_glr.scale;
  q.source_width = 1024 * q.scale;
  q.source_height = 512 * q.scale;
  return q;
}

// rgba must hold w * h * 4 bytes, as GL reads that many. The caller owns the returned name.
uint32_t make_texture(int w, int h, const std::vector<uint8_t>& rgba) {
  uint32_t t = gl_texture_name();
  g_gl.BindTexture(GL_TEXTURE_2D, t);
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
  return t;
}

// Takes window pixels, with no scale applied. Read before a swap, since the back buffer's contents
// are undefined after one.
std::vector<uint8_t> read_window(int x, int y, int w, int h) {
  std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  g_gl.ReadBuffer(GL_BACK);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  g_gl.ReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  return out;
}

void gp0(std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) gpu_write_gp0(w);
}

}  // namespace gl_test

void GlTest::SetUp() {
  std::string error;
  // A fatal failure here makes GoogleTest skip the test body but still run TearDown().
  ASSERT_TRUE(gl_test::start(scale_, &error)) << error;
}

void GlTest::TearDown() { gl_test::stop(); }
