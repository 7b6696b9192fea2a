// Shared set-up of the OpenGL renderer tests: a context made the way the
// host makes it (SDL, a hidden OpenGL 3.3 core window with double buffering
// and an 8-bit stencil) on SDL's offscreen driver, which needs no X server,
// and the GPU core initialised on the "opengl" table at scale 1 or 2.
//
// Mesa keeps memory until the process exits, so these processes run with
// leak detection off.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

struct SDL_Window;
struct GrPresentRequest;

namespace gl_test {

// SDL's video on the named driver ("offscreen" by default) and the hidden
// window of w x h pixels; null with the reason on failure.
SDL_Window* open_window(const char* driver, std::string* error, int w = 320, int h = 240);
void close_window(SDL_Window* window);

// The window, the renderer's context, the opengl table selected, the GPU
// initialised on it and the raster at `scale`. The offscreen driver's
// surface keeps the size the window was created with, so a test that needs
// another window size starts again with it.
bool start(int scale, std::string* error, int window_w = 320, int window_h = 240, const char* driver = nullptr);
void stop();

// The GPU initialised afresh on a table (GR_BACKEND_SOFTWARE or
// GR_BACKEND_OPENGL) drawing at `scale`, and the whole of VRAM as that table
// holds it (OpenGL's target read back into the CPU copy first).
void restart_on(int backend, int scale);
std::vector<uint16_t> vram_words();

// The scaled target as VRAM words: the top-left sample of each S x S block
// of the rectangle (channels >> 3, alpha as bit 15), batches and queued
// uploads flushed first.
std::vector<uint16_t> target_words(int x, int y, int w, int h);
uint16_t target_word(int x, int y);
// All S x S samples of a rectangle, RGBA8, rows in VRAM order.
std::vector<uint8_t> target_rgba(int x, int y, int w, int h);
// The same two readings of any framebuffer of the raster's scale (a wide
// surface, a phase target), without flushing.
std::vector<uint16_t> framebuffer_words(uint32_t fbo, int x, int y, int w, int h);
std::vector<uint8_t> framebuffer_rgba(uint32_t fbo, int x, int y, int w, int h);

// A texture of w x h RGBA8 pixels (rows bottom-up as GL stores them),
// nearest, clamped.
uint32_t make_texture(int w, int h, const std::vector<uint8_t>& rgba);
// The window's back buffer (the default framebuffer) as RGBA8, rows from
// the bottom.
std::vector<uint8_t> read_window(int x, int y, int w, int h);

// The request to present the VRAM display from (x, 0), width x 240, at the
// raster's scale, as a committed transaction presents it.
GrPresentRequest display_request(int x = 0, int width = 320);

// VRAM colours.
inline uint16_t rgb15(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }
// GP0 words straight to the GPU.
void gp0(std::initializer_list<uint32_t> words);

}  // namespace gl_test

// A started renderer per test at the scale the fixture names.
class GlTest : public ::testing::Test {
 protected:
  explicit GlTest(int scale = 1) : scale_(scale) {}
  void SetUp() override;
  void TearDown() override;
  int scale_;
};

// The same case at scales 1 and 2.
class GlScaleTest : public GlTest, public ::testing::WithParamInterface<int> {
 protected:
  GlScaleTest() : GlTest(GetParam()) {}
};
