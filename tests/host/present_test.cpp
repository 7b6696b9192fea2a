// The CPU and software presentation roads without a window: SDL's software
// renderer draws into a surface, the GPU's display is set up through GP1
// and a test pattern is written into VRAM. Checks the staging buffer pixel
// by pixel, a screenshot of the software road decoded back to the pattern,
// the 24-bit copy, the blank display shown once, the staging bound, the
// adaptive aspect and the widescreen application.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL3/SDL.h>

#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "host/frame/present.h"
#include "host/frame/screenshot_png.h"
#include "host/frame/runtime_diag.h"
#include "host/osd/osd.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/screenshot_handshake.h"
#include "host/startup/startup_state.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen/ws_aspect.h"

namespace {

// A 320 x 240 NTSC display at VRAM (0, 0), 15-bit or 24-bit.
void set_display(bool depth24) {
  // The GP1 reset comes first because it returns the display settings to their defaults and
  // switches the display off; enabling it comes last. The horizontal range is 3168 - 608 = 2560
  // clocks, at 8 clocks per pixel 320 pixels, and the vertical range is 256 - 16 = 240 lines. Bit
  // 4 of the mode word selects 24-bit colour.
  gpu_init();
  gpu_write_gp1(0x00000000);
  gpu_write_gp1(0x08000001 | (depth24 ? 0x10 : 0));
  gpu_write_gp1(0x06000000 | 608 | 3168 << 12);
  gpu_write_gp1(0x07000000 | 16 | 256 << 10);
  gpu_write_gp1(0x05000000);
  gpu_write_gp1(0x03000000);  // display on
}

// Red follows x, green follows y, and blue steps every 8 pixels along the diagonal, so a shifted
// or swapped picture shows. At (33, 2) red is 1, green 2 and blue 35 >> 3 = 4, which packs to
// 0x1041.
uint16_t pattern15(int x, int y) { return uint16_t((x & 31) | ((y & 31) << 5) | (((x + y) >> 3 & 31) << 10)); }
// Each 5-bit channel moves to the top of its byte with the low three bits left 0, so 31 becomes
// 248 and not 255. 0x1041 becomes 0xFF081020.
uint32_t argb15(uint16_t p) {
  return 0xFF000000u | uint32_t(p & 31) << 19 | uint32_t((p >> 5) & 31) << 11 | uint32_t((p >> 10) & 31) << 3;
}

// The staging buffer is followed by a guard region of known words that the
// presentation must never touch.
constexpr size_t kGuardWords = 4096;
constexpr uint32_t kGuardWord = 0x5AFEC0DEu;

// Stands in for the window by filling the global present target, which then points into this
// object's staging vector. Only one may live at a time, and a frame may be presented only while it
// does. staging_bytes leaves out the guard words, so the presentation is told of the usable part
// alone.
struct Window {
  SDL_Surface* surface;
  std::vector<uint32_t> staging;
  size_t staging_pixels;
  Window(int w, int h, size_t pixels = 640 * 576) : staging(pixels + kGuardWords, kGuardWord), staging_pixels(pixels) {
    surface = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
    HostPresentTarget& t = g_host_present_target;
    t.renderer = SDL_CreateSoftwareRenderer(surface);
    t.texture = SDL_CreateTexture(t.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 640, 576);
    t.staging = staging.data();
    t.staging_bytes = pixels * 4;
  }
  // The first guard word that changed, or -1.
  long guard_hit() const {
    for (size_t i = staging_pixels; i < staging.size(); ++i)
      if (staging[i] != kGuardWord) return long(i - staging_pixels);
    return -1;
  }
  ~Window() {
    HostPresentTarget& t = g_host_present_target;
    // Destroying an SDL renderer also frees its textures, so the OSD's textures and the target's
    // own go first, then the renderer, and last the surface it draws into.
    host_osd_release_textures();
    SDL_DestroyTexture(t.texture);
    SDL_DestroyRenderer(t.renderer);
    SDL_DestroySurface(surface);
    t = HostPresentTarget{};
  }
  // pitch counts bytes and may include row padding, so the row step in pixels is pitch / 4 rather
  // than the width.
  uint32_t at(int x, int y) const { return static_cast<const uint32_t*>(surface->pixels)[y * (surface->pitch / 4) + x]; }
  void fill(uint32_t argb) { SDL_FillSurfaceRect(surface, nullptr, argb); }
};

class Present : public ::testing::Test {
 protected:
  // The settings are globals that the tests change, such as the supersampling of 4 and the
  // antialiasing mode of 1, so each test starts from these values.
  void SetUp() override {
    host_osd_init();
    host_present_reset_for_boot();
    host_present_set_widescreen_live(1);
    g_host_presentation.antialiasing_mode = 0;
    g_host_presentation.supersampling = 1;
    g_host_presentation.sdl_logical_width = 640;
  }
};

TEST_F(Present, SoftwareRoadScreenshotDecodesToTheTestPattern) {
  set_display(false);
  uint16_t* vram = gpu_get_vram_ptr();
  // VRAM rows are 1024 16-bit pixels apart, whatever the width of the display.
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) vram[y * 1024 + x] = pattern15(x, y);
  Window win(640, 480);
  const std::string shot = testing::TempDir() + "/present_shot_" + std::to_string(getpid()) + ".png";
  uint32_t seq = present_shot_seq();
  // The request only leaves a path behind; the next presented frame takes it and writes the file,
  // so it has to come before host_present_frame().
  ASSERT_EQ(present_shot_request(shot.c_str()), 1);
  ASSERT_EQ(host_present_frame(), 1);

  // Staging rows are packed at the picture's width of 320, not at the texture's 640.
  for (int y = 0; y < 240; y += 7)
    for (int x = 0; x < 320; x += 5) ASSERT_EQ(win.staging[y * 320 + x], argb15(pattern15(x, y))) << x << "," << y;
  EXPECT_EQ(present_shot_seq(), seq + 1);
  ASSERT_EQ(present_shot_ok(), 1);

  int w = 0, h = 0, comp = 0;
  unsigned char* png = stbi_load(shot.c_str(), &w, &h, &comp, 3);
  ASSERT_NE(png, nullptr) << stbi_failure_reason();
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  // A 4:3 picture drawn 2x with nearest scaling: every window pixel is the
  // VRAM pixel it came from.
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      uint32_t want = argb15(pattern15(x / 2, y / 2));
      const unsigned char* p = png + (size_t(y) * 640 + size_t(x)) * 3;
      ASSERT_EQ(0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], want) << x << "," << y;
    }
  }
  stbi_image_free(png);
  unlink(shot.c_str());
  EXPECT_EQ(present_shot_take(nullptr, 0), 0);
}

TEST(ScreenshotHandshake, RefusesWhatNothingWouldTake) {
  char path[8];
  EXPECT_EQ(present_shot_request(""), 0);
  EXPECT_EQ(present_shot_request(nullptr), 0);
  g_host_headless = 1;
  EXPECT_EQ(present_shot_request("/tmp/a.png"), 0) << "a headless run presents nothing";
  // Put back at once, since the requests below must be accepted and the flag is shared by the
  // whole process.
  g_host_headless = 0;
  // A path of exactly HOST_SHOT_PATH_MAX characters is accepted; one character more is refused
  // rather than shortened.
  const std::string longest(HOST_SHOT_PATH_MAX, 'a');
  EXPECT_EQ(present_shot_request((longest + "b").c_str()), 0) << "a cut path would name another file";
  ASSERT_EQ(present_shot_request(longest.c_str()), 1);
  ASSERT_EQ(present_shot_request("/tmp/first.png"), 1);
  ASSERT_EQ(present_shot_request("/tmp/second.png"), 1);  // replaces the path not yet taken
  // The 8-byte buffer holds seven characters and the terminator. Getting the second path also
  // shows that the latest request won.
  ASSERT_EQ(present_shot_take(path, sizeof path), 1);
  EXPECT_STREQ(path, "/tmp/se") << "cut to the buffer";
  EXPECT_EQ(present_shot_take(path, sizeof path), 0) << "one request, taken once";
}

TEST_F(Present, Depth24PicturesAreCopiedRowByRowAndScaledNearest) {
  set_display(true);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(gpu_get_vram_ptr());
  // In 24-bit mode VRAM is read as bytes: a row is 2048 bytes long and the picture uses the first
  // 960 of them.
  for (int y = 0; y < 240; ++y)
    for (int i = 0; i < 320 * 3; ++i) bytes[y * 2048 + i] = uint8_t(i * 7 + y);
  g_host_presentation.antialiasing_mode = 1;  // 24-bit pictures are scaled nearest anyway
  Window win(640, 480);
  ASSERT_EQ(host_present_frame(), 1);
  for (int y = 0; y < 240; y += 13) {
    for (int x = 0; x < 320; x += 3) {
      const uint8_t* p = bytes + y * 2048 + x * 3;
      ASSERT_EQ(win.staging[y * 320 + x], 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
  }
  // Starts at the value the test does not want, so a query that fails cannot pass for nearest
  // scaling.
  SDL_ScaleMode mode = SDL_SCALEMODE_LINEAR;
  SDL_GetTextureScaleMode(g_host_present_target.texture, &mode);
  EXPECT_EQ(mode, SDL_SCALEMODE_NEAREST);
  // Window pixel (121, 201) halves to picture pixel (60, 100), whose three bytes start at 100 *
  // 2048 + 180.
  const uint8_t* p = bytes + 100 * 2048 + 60 * 3;
  EXPECT_EQ(win.at(121, 201), 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
}

TEST_F(Present, ADisabledDisplayIsShownBlankOnceAndAgainAfterALoad) {
  set_display(false);
  Window win(320, 240);
  // The ring's total runs on across tests, so entries are addressed relative to this starting
  // value.
  const uint64_t first = present_ring_total();
  ASSERT_EQ(host_present_frame(), 1);  // a picture first
  gpu_write_gp1(0x03000001);           // display off
  // The red fill tells a drawn blank from no drawing at all: black means that the frame was
  // presented, red that the window was left alone.
  win.fill(0xFFFF0000u);
  EXPECT_EQ(host_present_frame(), 1);
  EXPECT_EQ(win.at(10, 10), 0xFF000000u) << "one blank picture";
  win.fill(0xFFFF0000u);
  EXPECT_EQ(host_present_frame(), 1);
  EXPECT_EQ(win.at(10, 10), 0xFFFF0000u) << "not one per frame";
  // One ring entry per present step, the blank ones included.
  ASSERT_EQ(present_ring_total(), first + 3);
  PresentRingEntry e;
  ASSERT_EQ(present_ring_get(first, &e), 1);
  EXPECT_EQ(e.kind, 3);  // the standard route
  EXPECT_EQ(e.display_width, 320);
  EXPECT_EQ(e.picture_height, 240);
  EXPECT_EQ(e.present_width, 320);
  ASSERT_EQ(present_ring_get(first + 2, &e), 1);
  EXPECT_EQ(e.kind, 0);
  host_present_arm_after_load();
  EXPECT_EQ(host_present_frame(), 1);
  EXPECT_EQ(win.at(10, 10), 0xFF000000u) << "one more after a savestate load";
}

TEST_F(Present, TheFillStaysInsideASmallStagingBuffer) {
  set_display(false);
  // Room for 100 rows of the 320-pixel picture only: nothing lands in the
  // guard words after it, at scale 1 or 4.
  Window win(640, 480, 320 * 100);
  // The whole picture needs 320 * 240 = 76,800 pixels and the buffer has 32,000. The 4096 guard
  // words cover nearly 13 further rows, so a fill that ran on past row 100 would hit them.
  EXPECT_EQ(host_present_frame(), 1);
  EXPECT_EQ(win.guard_hit(), -1);
  g_host_presentation.supersampling = 4;
  EXPECT_EQ(host_present_frame(), 1);
  EXPECT_EQ(win.guard_hit(), -1);
}

TEST(AdaptiveAspect, FollowsTheWindowBetween4to3AndTheMaximum) {
  // 1000x720 lies between the limits and reduces to 25:18. 2560x1080 is wider than 16:9 and is
  // held there. 961x720 is one pixel wider than 4:3 and still gives 4:3, as does a window without
  // a size.
  struct Case {
    int32_t w, h, num, den;
  } cases[] = {
      {1280, 720, 16, 9}, {1000, 720, 25, 18}, {961, 720, 4, 3}, {2560, 1080, 16, 9}, {640, 480, 4, 3}, {0, 0, 4, 3},
  };
  for (const Case& c : cases) {
    int32_t n = 0, d = 0;
    host_adaptive_aspect(c.w, c.h, 16, 9, &n, &d);
    EXPECT_EQ(n, c.num) << c.w << "x" << c.h;
    EXPECT_EQ(d, c.den) << c.w << "x" << c.h;
  }
}

TEST_F(Present, WidescreenIsReappliedOnlyWhenTheAspectOrModeChanges) {
  struct Case {
    int32_t num, den, native_wide, mode, gte_num, gte_den;
  } cases[] = {
      {4, 3, 1, 0, 1, 1},
      {16, 9, 0, 1, 3, 4},  // the GTE scales X by (4 x 9)/(3 x 16) = 3/4
      {16, 9, 1, 2, 1, 1},
      {21, 9, 0, 1, 4, 7},
  };
  g_host_presentation.ws_margin = 12;
  // Each row differs from the one before in aspect or in native_wide, so each reapply has a change
  // to act on; rows two and three differ in native_wide alone.
  for (const Case& c : cases) {
    g_host_presentation.display_aspect_num = c.num;
    g_host_presentation.display_aspect_den = c.den;
    g_host_presentation.native_wide = c.native_wide;
    psx_widescreen_reapply();
    int32_t n, m, margin, mode, gn, gd;
    gpu_ws_configured(&n, &m, &margin, nullptr, &mode);
    gte_get_display_aspect_scale(&gn, &gd);
    EXPECT_EQ(mode, c.mode) << c.num << ":" << c.den;
    // Cross-multiplied, so the ratio may be stored reduced or as given: 21:9 and 7:3 both pass.
    EXPECT_EQ(n * c.den, m * c.num);
    EXPECT_EQ(margin, 12);
    EXPECT_EQ(gn, c.gte_num) << c.num << ":" << c.den;
    EXPECT_EQ(gd, c.gte_den) << c.num << ":" << c.den;
  }
  // Plants a configuration behind the reapply's back. The settings still say 21:9 without
  // native_wide, so applying them would turn mode 0 into 1; a mode left at 0 proves that nothing
  // was applied.
  gpu_ws_configure(5, 4, 0, 0, 0);
  psx_widescreen_reapply();
  int32_t mode = -1;
  gpu_ws_configured(nullptr, nullptr, nullptr, nullptr, &mode);
  EXPECT_EQ(mode, 0) << "unchanged: not applied again";
  host_present_forget_widescreen();
  psx_widescreen_reapply();
  gpu_ws_configured(nullptr, nullptr, nullptr, nullptr, &mode);
  EXPECT_EQ(mode, 1) << "forgotten: applied again";

  host_present_set_widescreen_live(0);
  // Forgetting removes the "unchanged" reason for doing nothing, so only the live switch can hold
  // the reapply back here.
  host_present_forget_widescreen();
  gpu_ws_configure(5, 4, 0, 0, 0);
  psx_widescreen_reapply();
  gpu_ws_configured(nullptr, nullptr, nullptr, nullptr, &mode);
  EXPECT_EQ(mode, 0) << "nothing applies before the game starts";
  // The fixture's SetUp does not touch these four fields, so the test puts them back itself for
  // the tests after it.
  g_host_presentation.display_aspect_num = 4;
  g_host_presentation.display_aspect_den = 3;
  g_host_presentation.native_wide = 1;
  g_host_presentation.ws_margin = 0;
}

TEST(PngWriter, RefusesBadArgumentsAndUnwritablePaths) {
  // Twelve bytes are a 2 x 2 picture at three bytes per pixel, so the first two calls can fail
  // only because of their path and the last only because of its zero width.
  uint8_t rgb[12] = {};
  EXPECT_EQ(host_png_write_rgb(nullptr, rgb, 2, 2), 0);
  EXPECT_EQ(host_png_write_rgb("/nonexistent-dir/x.png", rgb, 2, 2), 0);
  EXPECT_EQ(host_png_write_rgb("/tmp/x.png", rgb, 0, 2), 0);
}

}  // namespace
