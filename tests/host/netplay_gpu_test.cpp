// The netplay GPU arrangement without OpenGL: the software set-up, with its
// present path made in a window on SDL's offscreen driver or failing without
// one, and a later call that only pins the scale.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "host/frame/present.h"
#include "host/runtime/netplay_gpu.h"
#include "host/runtime/presentation_settings.h"
#include "runtime/gpu/render/gr_backend.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

struct NetplayGpu : ::testing::Test {
  void SetUp() override {
    saved = g_host_present_roads;
    g_host_present_roads = HostPresentRoads{};
    // Dual raster and the scale start out unlike what the netplay set-up must leave, so a call
    // that changed nothing would fail the tests.
    g_host_present_roads.netplay_dual_raster_allowed = 1;
    g_host_presentation.supersampling = 3;
    gr_set_scale(2);
  }
  void TearDown() override { release(); }
  // Can run twice: the target is emptied at the end, so a second pass finds null pointers and only
  // restores the settings again. The texture goes before the renderer, because destroying a
  // renderer frees its textures too, and the renderer before its window.
  void release() {
    HostPresentTarget& t = g_host_present_target;
    if (t.texture) SDL_DestroyTexture(t.texture);
    if (t.renderer) SDL_DestroyRenderer(t.renderer);
    if (t.window) SDL_DestroyWindow(t.window);
    SDL_free(t.staging);
    t = HostPresentTarget{};
    g_host_present_roads = saved;
    g_host_presentation.supersampling = 1;
    gr_set_scale(1);
  }
  HostPresentRoads saved;
};

TEST_F(NetplayGpu, NotReadyWithoutAWindowFailsAndRetries) {
  CaptureStderr();
  psx_frontend_netplay_force_sw_gpu();
  const std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("corvane: netplay SW GPU forced but present path failed (expect black/empty window \u2014 will "
                     "retry)\n"),
            std::string::npos)
      << err;
  const HostPresentRoads& r = g_host_present_roads;
  // Forced but not ready: the choice of the software GPU stands and the scale is already 1, while
  // ready stays 0 for the retry that the message announces.
  EXPECT_EQ(r.netplay_gpu_ready, 0);
  EXPECT_EQ(r.netplay_gpu_forced, 1);
  EXPECT_EQ(r.netplay_dual_raster, 0);
  EXPECT_EQ(r.netplay_dual_raster_allowed, 0);
  EXPECT_EQ(gr_scale(), 1);
  EXPECT_EQ(gr_backend(), 0);
}

TEST_F(NetplayGpu, SoftwareSetUpInAWindowThenOnlyTheScale) {
  // The driver is chosen inside SDL_Init, so the hint has to come first; offscreen needs no
  // display.
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  g_host_present_target.window = SDL_CreateWindow("netplay", 64, 48, 0);
  ASSERT_NE(g_host_present_target.window, nullptr) << SDL_GetError();
  CaptureStderr();
  psx_frontend_netplay_force_sw_gpu();
  EXPECT_EQ(GetCapturedStderr(), "corvane: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
  EXPECT_EQ(g_host_present_roads.netplay_gpu_ready, 1);
  ASSERT_NE(g_host_present_target.renderer, nullptr);

  // Ready, the present path in place: the scale is pinned, nothing printed.
  gr_set_scale(2);
  // Cleared so that the check at the end sees the second call set it.
  g_host_present_roads.netplay_gpu_forced = 0;
  CaptureStderr();
  psx_frontend_netplay_force_sw_gpu();
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(gr_scale(), 1);
  EXPECT_EQ(g_host_present_roads.netplay_gpu_forced, 1);
  EXPECT_EQ(g_host_present_roads.netplay_gpu_ready, 1);
  // Done here and not left to TearDown, since the window and renderer must be gone before SDL_Quit
  // shuts video down. TearDown's own release then finds nothing to destroy.
  release();
  SDL_Quit();
}

}  // namespace
