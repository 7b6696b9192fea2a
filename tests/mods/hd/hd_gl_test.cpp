// HD replacement under the OpenGL renderer, on SDL's offscreen driver and
// once under Xvfb: the guest uploads a 4-bit texture and its CLUT and draws
// a quad; once the decoder has the pack's PNG the quad shows the PNG's
// pixels, and with replacement switched off the guest's texels again. With
// HD_TEST_PICTURES naming a folder, both pictures are written there as PNGs.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "gl_test_context.h"
#include "host/run/device_bringup.h"
#include "mods/hd/hd_fixture.h"
#include "mods/runtime/hd/hd_runtime.h"
#include "render/gl/gl_state.h"
#include "runtime/gpu/render/gr_backend.h"
#include "state/savestate/boot_state.h"
#include "support/xvfb.h"

namespace {

constexpr int kQuadX = 16, kQuadY = 16, kSide = 64;

void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const std::vector<uint16_t>& px) {
  gl_test::gp0({0xA0000000, y << 16 | x, h << 16 | w});
  for (size_t i = 0; i < px.size(); i += 2) gl_test::gp0({px[i] | uint32_t(px[i + 1]) << 16});
}

// A raw textured quad reading u, v 0..63 of the 4-bit page at column 640
// through the CLUT at (0, 480).
void draw_quad() {
  const uint32_t x0 = kQuadX, y0 = kQuadY, x1 = kQuadX + kSide, y1 = kQuadY + kSide;
  gl_test::gp0({0x2D000000, y0 << 16 | x0, (480u << 6) << 16 | 0x0000, y0 << 16 | x1, 10u << 16 | 0x003F,
                y1 << 16 | x0, 0x3F00, y1 << 16 | x1, 0x3F3F});
}

std::vector<uint8_t> quad_pixels() { return gl_test::target_rgba(kQuadX, kQuadY, kSide, kSide); }

void keep_picture(const char* name, const std::vector<uint8_t>& rgba) {
  const char* folder = getenv("HD_TEST_PICTURES");
  if (!folder || !*folder) return;
  hd_write_rgba_png(std::filesystem::path(folder) / name, kSide, kSide, rgba);
}

void end_scene() {
  hd_texture_runtime_configure(nullptr, 0, nullptr, 0);
  hd_texture_runtime_set_enabled(1);
  gr_set_vram_observer(nullptr);
  boot_state_set_hd_texture_hooks(nullptr);
}

// On a started renderer.
void run_scene(const std::filesystem::path& folder) {
  host_install_hd_texture_hooks();
  std::vector<uint16_t> clut, texture;
  for (int i = 0; i < 16; ++i) clut.push_back(uint16_t(0x8000 | (i * 2) * 0x421));
  for (int i = 0; i < 64 * 64; ++i) texture.push_back(uint16_t(i * 0x1111 + 7));
  const uint32_t hash = hd_texture_crc32_words_le(texture.data(), texture.size());
  const uint32_t palette = hd_texture_crc32_words_le(clut.data(), clut.size());
  hd_write_png(folder / hd_key_name(hash, palette), 256, 64, 200);  // texel (u, v) is {u, v, 200}
  const std::string root = folder.string();
  const char* roots[] = {root.c_str()};
  char error[256];
  ASSERT_EQ(hd_texture_runtime_configure(roots, 1, error, sizeof error), 1) << error;
  gl_test::gp0({0xE3000000, 0xE4000000 | 511 << 10 | 1023, 0xE5000000, 0xE1000000 | 10});
  upload(0, 480, 16, 1, clut);
  upload(640, 0, 64, 64, texture);
  // The upload queued the decode already; the guest's own picture first.
  hd_texture_runtime_set_enabled(0);
  draw_quad();
  const std::vector<uint8_t> guest = quad_pixels();
  hd_texture_runtime_set_enabled(1);
  ASSERT_EQ(hd_wait_decoded(hd_texture_runtime_pack(), hash, palette), 1);

  std::vector<uint8_t> hd;
  for (int frame = 0; frame < 3; ++frame) {
    draw_quad();
    hd = quad_pixels();
  }
  keep_picture("hd.png", hd);
  int far = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const uint8_t* p = &hd[(size_t(y) * kSide + x) * 4];
      far += abs(p[0] - x) > 8 || abs(p[1] - y) > 8 || abs(p[2] - 200) > 8;
    }
  EXPECT_LE(far, kSide) << "the quad shows the PNG (u, v, 200), edges aside";

  hd_texture_runtime_set_enabled(0);
  draw_quad();
  const std::vector<uint8_t> again = quad_pixels();
  keep_picture("guest.png", again);
  EXPECT_EQ(again, guest);
  EXPECT_NE(again, hd);
}

struct HdGl : GlTest {
  HdTempDir dir;
  void TearDown() override {
    end_scene();
    GlTest::TearDown();
  }
};

TEST_F(HdGl, QuadShowsThePngOnceDecoded) { run_scene(dir.path); }

TEST(HdGlXvfb, QuadShowsThePngOnceDecoded) {
  if (!test_support::Xvfb::available()) GTEST_SKIP() << "no Xvfb at " << test_support::Xvfb::program();
  test_support::Xvfb x;
  ASSERT_TRUE(x.start("640x480x24")) << "Xvfb did not start";
  SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "DISPLAY", x.display().c_str(), true);
  setenv("DISPLAY", x.display().c_str(), 1);
  std::string error;
  ASSERT_TRUE(gl_test::start(1, &error, 320, 240, "x11")) << error;
  HdTempDir dir;
  run_scene(dir.path);
  end_scene();
  gl_test::stop();
}

}  // namespace
