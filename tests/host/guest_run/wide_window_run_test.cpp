// The frames program's windowed run on the software road, then one frame at
// 32:9 with native wide on: a full-screen blue quad and a red square in the
// middle of the 320-pixel display, which the wide route renders 854 pixels
// wide (the full-screen quad stretched over both margins, the square moved
// right by the left margin). The window's screenshot is the whole wide
// render over the letterboxed logical width, pixel for pixel where the
// render is flat: a streaming texture narrower than the render cuts off its
// right part and stretches the rest over the window. And at supersampling 2
// with a 640-pixel display, the 3,412-pixel wide picture: the row under it
// in the streaming texture is black across its whole width, so linear
// filtering at its lower edge picks up nothing a taller picture left there.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "guest_harness.h"
#include "host/frame/present.h"
#include "host/guest_run/run_folder.h"
#include "host/guest_run/window_run.h"
#include "host/run/guest_run.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/runtime_settings.h"
#include "host/runtime/screenshot_handshake.h"
#include "host/runtime/video_settings.h"
#include "host/startup/startup_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"

namespace {

// The drawing area and offset of the whole display, a flat blue quad over
// it and a red square in its middle.
void draw_frame() {
  const uint32_t words[] = {0xE1000000, 0xE3000000, 0xE4000000 | 239u << 10 | 319u, 0xE5000000,
                            0x28602010, 0x00000000, 0x00000140, 0x00F00000, 0x00F00140,
                            0x280000F0, 0x00380060, 0x003800E0, 0x00B80060, 0x00B800E0};
  for (uint32_t w : words) gpu_write_gp0(w);
}

bool near(uint32_t argb, const unsigned char* rgb) {
  const int want[3] = {int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF)};
  for (int k = 0; k < 3; ++k)
    if (std::abs(want[k] - rgb[k]) > 12) return false;
  return true;
}

// The windowed run on the software road at a supersampling factor, started,
// then native wide at 32:9.
class WideWindowRun : public ::testing::Test {
 protected:
  void wide_run(int supersampling) {
    host_runtime_settings().renderer = HOST_RENDERER_SOFTWARE;
    g_host_presentation.supersampling = supersampling;
    ASSERT_NO_FATAL_FAILURE(bring_up_window_run(ctx_, state_, folder_.path()));
    ASSERT_NE(g_host_present_target.texture, nullptr) << "the software road";
    ASSERT_EQ(host_run_guest(&state_, nullptr), -1);
    host_runtime_settings().ws_configured = true;  // the game offers widescreen
    host_present_set_widescreen_live(1);
    gpu_ws_set_full_2d(1);  // every frame a wide candidate
    ASSERT_EQ(psx_video_set_aspect_runtime(32, 9, 1), 1);
  }
  void TearDown() override { psx_video_set_aspect_runtime(4, 3, 0); }

  const RunFolder folder_{"corvane_wide_window_run_"};
  PsxCpuContext ctx_;
  HostStartupState state_;
};

TEST_F(WideWindowRun, TheSoftwareRoadShowsTheWholeNativeWidePicture) {
  ASSERT_NO_FATAL_FAILURE(wide_run(1));
  draw_frame();
  const std::string shot = (folder_.path() / "shot.png").string();
  ASSERT_EQ(present_shot_request(shot.c_str()), 1);
  ASSERT_EQ(host_present_frame(), 1);
  ASSERT_EQ(present_shot_ok(), 1);

  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const int W = d.width + ws_nw_extra(), H = d.height;
  ASSERT_EQ(W, 854);
  std::vector<uint32_t> wide(size_t(W) * H);
  ASSERT_GT(gr_render_wide_display(wide.data(), W * 4, d.vram_x, d.vram_y, H), 0);
  const auto at = [&](int x, int y) { return wide[size_t(y) * W + x]; };

  int w = 0, h = 0, n = 0;
  unsigned char* img = stbi_load(shot.c_str(), &w, &h, &n, 3);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(w * 9, h * 32) << "the window follows the aspect";
  // Every screenshot pixel of two rows (through the square and above it)
  // against the render's pixel it maps to, where the render is flat around
  // it.
  int compared = 0, differing = 0;
  for (int y : {h / 2, h / 8})
    for (int x = 0; x < w; ++x) {
      const int c = x * W / w, r = y * H / h;
      bool flat = true;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const int cx = c + dx, ry = r + dy;
          if (cx >= 0 && cx < W && ry >= 0 && ry < H && at(cx, ry) != at(c, r)) flat = false;
        }
      if (!flat) continue;
      ++compared;
      differing += !near(at(c, r), img + (size_t(y) * w + x) * 3);
    }
  stbi_image_free(img);
  EXPECT_GT(compared, w * 3 / 2);
  EXPECT_EQ(differing, 0) << "of " << compared << " pixels";
  EXPECT_GT(at(W / 2, H / 2) >> 16 & 0xFF, 0xC0u) << "the square in the middle of the wide render";
}

// A flat quad of a 24-bit colour over a 640-pixel display of `lines` PAL
// lines.
void draw_wide_display(uint32_t colour, uint32_t lines) {
  gpu_write_gp1(0x0800000B);                             // 640 pixels, PAL
  gpu_write_gp1(0x07000000 | (20 + lines) << 10 | 20);  // `lines` lines
  const uint32_t words[] = {0xE1000000, 0xE3000000, 0xE4000000 | (lines - 1) << 10 | 639u, 0xE5000000,
                            0x28000000 | colour, 0x00000000, 0x00000280, lines << 16, lines << 16 | 0x280};
  for (uint32_t w : words) gpu_write_gp0(w);
}

// Row y of the streaming texture, read through a render target.
std::vector<uint32_t> texture_row(int y) {
  HostPresentTarget& t = g_host_present_target;
  float w = 0, h = 0;
  SDL_GetTextureSize(t.texture, &w, &h);
  SDL_Texture* target = SDL_CreateTexture(t.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, int(w), 1);
  EXPECT_NE(target, nullptr) << SDL_GetError();
  std::vector<uint32_t> row;
  if (!target) return row;
  SDL_SetRenderTarget(t.renderer, target);
  SDL_SetTextureScaleMode(t.texture, SDL_SCALEMODE_NEAREST);
  const SDL_FRect src = {0, float(y), w, 1}, dst = {0, 0, w, 1};
  SDL_RenderTexture(t.renderer, t.texture, &src, &dst);
  if (SDL_Surface* read = SDL_RenderReadPixels(t.renderer, nullptr)) {
    if (SDL_Surface* argb = SDL_ConvertSurface(read, SDL_PIXELFORMAT_ARGB8888)) {
      const uint32_t* p = static_cast<const uint32_t*>(argb->pixels);
      row.assign(p, p + argb->w);
      SDL_DestroySurface(argb);
    }
    SDL_DestroySurface(read);
  }
  SDL_SetRenderTarget(t.renderer, nullptr);
  SDL_DestroyTexture(target);
  return row;
}

TEST_F(WideWindowRun, TheRowUnderAWideSupersampledPictureIsBlackAcrossIt) {
  ASSERT_NO_FATAL_FAILURE(wide_run(2));
  draw_wide_display(0xFFFFFF, 256);  // white down to texture row 511
  ASSERT_EQ(host_present_frame(), 1);
  draw_wide_display(0xFF0000, 240);  // blue down to row 479
  ASSERT_EQ(host_present_frame(), 1);

  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const int W = 2 * (d.width + ws_nw_extra());
  ASSERT_GT(W, 2560);
  const std::vector<uint32_t> picture = texture_row(479), under = texture_row(480), stale = texture_row(481);
  ASSERT_GE(int(under.size()), W);
  EXPECT_EQ(picture[W - 1] & 0xFFFFFF, 0x0000FFu) << "the picture's last row, to its right edge";
  EXPECT_EQ(stale[W - 1] & 0xFFFFFF, 0xFFFFFFu) << "the taller picture's rows below";
  int first_stale = -1;
  for (int x = 0; x < W && first_stale < 0; ++x)
    if ((under[x] & 0xFFFFFF) != 0) first_stale = x;
  EXPECT_EQ(first_stale, -1) << "the first column of the row under the picture that is not black";
}

}  // namespace
