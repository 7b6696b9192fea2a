// Native-wide end to end on the software renderer: a frame of GP0 lists in
// guest RAM (a texture upload, a full-screen quad, a tagged backdrop repeat
// rectangle, a tagged black reveal and HUD quads tagged left and right)
// walked by DMA channel 2 in mode 2 at 16:9. The wide picture is 426 x 240
// with the margins the widescreen layer predicts; its digest is frozen and
// it is written as native_wide.png in the working folder for a person to
// look at. The same frame at scale 2 goes through the software presentation
// road into a window on SDL's offscreen driver, and the screenshot is the
// whole 852-pixel picture.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <SDL3/SDL.h>

#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "host/frame/present.h"
#include "host/osd/osd.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/screenshot_handshake.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_state.h"
#include "zero_bios.h"

extern "C" {
uint64_t s_frame_count = 0;  // the host frame counter, which this program has no host shell to advance
}

namespace {

constexpr int kW = 426, kH = 240, kMargin = 53;
constexpr uint32_t kList = 0x00010000;

uint32_t xy(int32_t x, int32_t y) { return uint32_t(y & 0x7FF) << 16 | uint32_t(x & 0x7FF); }

void poke(uint32_t a, uint32_t v) { memcpy(memory_get_ram_ptr() + (a & 0x1FFFFC), &v, 4); }

// The 16 x 16 backdrop tile: a checker with a diagonal, so that a repeat
// that slips shows.
uint16_t tile(int x, int y) { return x == y ? 0x7FFF : ((x ^ y) & 4) ? 0x03FF : 0x7C1F; }

// Nodes of an ordering table, each linked to the next as it is added.
struct Frame {
  uint32_t at = kList, last_header = 0, last_size = 0;
  // A node of packets; returns its header's address (the tag link).
  uint32_t node(const std::vector<uint32_t>& words) {
    const uint32_t header = at;
    if (last_header) poke(last_header, last_size << 24 | header);
    poke(header, uint32_t(words.size()) << 24 | 0xFFFFFF);
    at += 4;
    for (uint32_t w : words) poke(at, w), at += 4;
    last_header = header;
    last_size = uint32_t(words.size());
    return header;
  }
};

std::vector<uint32_t> quad(uint32_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return {0x28000000u | colour, xy(x0, y0), xy(x1, y0), xy(x0, y1), xy(x1, y1)};
}

// Builds the frame in guest RAM, tags its packets and walks it by DMA. The
// texture window repeats the tile every 16 texels.
void draw_frame() {
  Frame f;
  std::vector<uint32_t> setup = {0xE100010A, 0xE20003DE, 0xE3000000, 0xE403BD3F, 0xE5000000,
                                 0xA0000000, xy(640, 0),  0x00100010};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; x += 2) setup.push_back(uint32_t(tile(x, y)) | uint32_t(tile(x + 1, y)) << 16);
  f.node(setup);
  f.node(quad(0x602010, 0, 0, 320, 240));  // full screen: stretched over the margins
  // The backdrop row: one tagged 16-pixel tile, repeated into the margins
  // with a period of 16, and the rest of the row drawn plainly.
  const uint32_t repeat = f.node({0x64808080, xy(0, 0), 0, 0x00400010});
  f.node({0x64808080, xy(16, 0), 16, 0x00400100, 0x64808080, xy(272, 0), 16, 0x00400030});
  const uint32_t reveal = f.node({0x64808080, xy(0, 160), 0, 0x00100000u | 320});
  const uint32_t left = f.node(quad(0x0000FF, 8, 200, 40, 230));
  const uint32_t right = f.node(quad(0x00FF00, 280, 200, 312, 230));
  gpu_ws_tag_repeat_rect(repeat, 16);
  gpu_ws_tag_black_reveal_rect(reveal);
  gpu_ws_tag_hud_prim(left, -1);
  gpu_ws_tag_hud_prim(right, 1);

  psx_write_word(0x1F8010F0, 0x0FEDCBA9);  // every channel enabled
  gpu_write_gp1(0x04000002);               // DMA to GP0
  psx_write_word(0x1F8010A0, kList);
  psx_write_word(0x1F8010A4, 0);
  psx_write_word(0x1F8010A8, 0x01000401);  // linked list from RAM, busy
  for (int i = 0; i < 100000 && (psx_read_word(0x1F8010A8) & 0x01000000); ++i) dma_advance(1);
  ASSERT_FALSE(psx_read_word(0x1F8010A8) & 0x01000000) << "the walk ended";
}

void set_up_console(int scale) {
  gr_set_backend(0);
  gr_set_scale(scale);
  gpu_init();
  dma_init();
  gpu_ws_init();
  gpu_write_gp1(0x08000001);  // 320 x 240, 15-bit
  gpu_write_gp1(0x06000000 | 608 | 3168 << 12);
  gpu_write_gp1(0x07000000 | 16 | 256 << 10);
  gpu_write_gp1(0x05000000);
  gpu_write_gp1(0x03000000);
  gpu_ws_configure(16, 9, 0, 0, 2);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_nw_backdrop(1);
}

std::vector<uint32_t> wide_picture(int scale) {
  std::vector<uint32_t> p(size_t(kW) * kH * scale * scale);
  EXPECT_GT(gr_render_wide_display(p.data(), kW * scale * 4, 0, 0, kH), 0);
  return p;
}

uint32_t argb(uint16_t p) {
  uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
  return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
}
uint32_t argb888(uint32_t c) { return argb(uint16_t((c & 0xFF) >> 3 | ((c >> 11) & 31) << 5 | ((c >> 19) & 31) << 10)); }

uint64_t digest(const std::vector<uint32_t>& pixels) {
  uint64_t d = 0x14650FB0739D0383ull;
  for (uint32_t p : pixels)
    for (int k = 0; k < 4; ++k) d = (d ^ ((p >> (8 * k)) & 0xFF)) * 0x100000001B3ull;
  return d;
}

void write_png(const char* path, const std::vector<uint32_t>& argb, int w, int h) {
  std::vector<uint8_t> rgb(argb.size() * 3);
  for (size_t i = 0; i < argb.size(); ++i) {
    rgb[i * 3 + 0] = uint8_t(argb[i] >> 16);
    rgb[i * 3 + 1] = uint8_t(argb[i] >> 8);
    rgb[i * 3 + 2] = uint8_t(argb[i]);
  }
  stbi_write_png(path, w, h, 3, rgb.data(), w * 3);
}

}  // namespace

class NativeWide : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_init(zero_bios_path().c_str());
    s_frame_count = 100;
  }
  void TearDown() override {
    gpu_ws_init();
    gr_set_scale(1);
  }
};

TEST_F(NativeWide, TheFrameFillsTheMarginsAsPredicted) {
  set_up_console(1);
  draw_frame();
  const std::vector<uint32_t> p = wide_picture(1);
  write_png("native_wide.png", p, kW, kH);
  const auto at = [&](int x, int y) { return p[size_t(y) * kW + size_t(x)]; };

  const uint32_t blue = argb888(0x602010), black = argb(0);
  for (int x = 0; x < kW; ++x) {
    const int dx = x - kMargin;  // display x
    const int u = ((dx % 16) + 16) % 16;
    for (int y = 0; y < 64; y += 5) ASSERT_EQ(at(x, y), argb(tile(u, y % 16))) << "backdrop repeat " << x << "," << y;
    ASSERT_EQ(at(x, 100), blue) << "full-screen quad " << x;
    const bool margin = dx < 0 || dx >= 320;
    if (margin) ASSERT_EQ(at(x, 165), black) << "black reveal " << x;
    else ASSERT_EQ(at(x, 165), argb(tile(u, 165 % 16))) << "reveal rectangle " << x;
    const bool red = dx >= 8 - kMargin && dx < 40 - kMargin, green = dx >= 280 + kMargin && dx < 312 + kMargin;
    ASSERT_EQ(at(x, 210), red ? argb888(0x0000FF) : green ? argb888(0x00FF00) : blue) << "HUD row " << x;
  }
  EXPECT_EQ(digest(p), 0xbdf7c879799d28e3ull) << "golden of native_wide.png";
}

TEST_F(NativeWide, TheWindowShowsTheWholeWidePicture) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  set_up_console(2);
  draw_frame();
  const std::vector<uint32_t> want = wide_picture(2);

  // A window as wide as the picture: the logical width follows the display
  // aspect, 71:40 of 480 rows being 852.
  HostPresentationSettings& s = g_host_presentation;
  const HostPresentationSettings saved = s;
  s.display_aspect_num = 71;
  s.display_aspect_den = 40;
  s.supersampling = 1;
  s.antialiasing_mode = 0;
  SDL_Window* window = SDL_CreateWindow("native-wide", 2 * kW, 2 * kH, 0);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  g_host_present_target.window = window;
  host_osd_init();
  host_present_reset_for_boot();
  host_present_set_widescreen_live(1);
  const std::string shot = testing::TempDir() + "/native_wide_" + std::to_string(getpid()) + ".png";
  ASSERT_EQ(present_shot_request(shot.c_str()), 1);
  ASSERT_EQ(host_present_frame(), 1);
  ASSERT_EQ(present_shot_ok(), 1);

  int w = 0, h = 0, comp = 0;
  unsigned char* png = stbi_load(shot.c_str(), &w, &h, &comp, 3);
  ASSERT_NE(png, nullptr) << stbi_failure_reason();
  EXPECT_EQ(w, 2 * kW);
  EXPECT_EQ(h, 2 * kH);
  size_t differing = 0;
  for (int y = 0; y < h && y < 2 * kH; ++y)
    for (int x = 0; x < w && x < 2 * kW; ++x) {
      const unsigned char* q = png + (size_t(y) * size_t(w) + size_t(x)) * 3;
      const uint32_t got = 0xFF000000u | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
      differing += got != want[size_t(y) * 2 * kW + size_t(x)];
    }
  EXPECT_EQ(differing, 0u) << "every pixel of the 852 x 480 picture, the right margin included";
  stbi_image_free(png);
  unlink(shot.c_str());

  host_osd_release_textures();
  HostPresentTarget& t = g_host_present_target;
  if (t.texture) SDL_DestroyTexture(t.texture);
  if (t.renderer) SDL_DestroyRenderer(t.renderer);
  SDL_free(t.staging);
  t = HostPresentTarget{};
  SDL_DestroyWindow(window);
  s = saved;
  SDL_Quit();
}
