// The aspect changed at run time over a windowed run of the widescreen guest
// program on the OpenGL road: 16:9 with native wide turns the widescreen
// layer to its wide mode, and the debug server's screenshot of the guest's
// frame, drawn after the change, is the wide picture, 426 columns at the
// render scale (2 here) and the display's height at that scale; 16:9
// without native wide squeezes instead (mode 1, the GTE scale 3/4) and the
// screenshot is the display's own 320 columns at scale 1.
#include <gtest/gtest.h>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#include <filesystem>
#include <string>

#include "debug_fixture.h"
#include "host/frame/present.h"
#include "host/guest_run/run_folder.h"
#include "host/guest_run/window_run.h"
#include "host/run/guest_run.h"
#include "host/runtime/runtime_settings.h"
#include "host/runtime/video_settings.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"

namespace {

namespace fs = std::filesystem;

struct Size {
  int w = 0, h = 0;
};

// The debug server's screenshot of the displayed frame, decoded.
Size screenshot(const std::string& name) {
  const std::string reply = debug_fixture::serve(R"({"cmd":"screenshot","id":1,"path":")" + name + "\"}").text;
  EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
  Size s;
  int n = 0;
  if (unsigned char* px = stbi_load(name.c_str(), &s.w, &s.h, &n, 3)) stbi_image_free(px);
  fs::remove(name);
  return s;
}

class AspectRun : public testing::TestWithParam<int> {};

TEST_P(AspectRun, TheRuntimeAspectReachesTheWidescreenLayerAndTheScreenshot) {
  const int native_wide = GetParam();
  const RunFolder folder("corvane_aspect_run_");
  PsxCpuContext ctx;
  HostStartupState state;
  psx_video_set_supersampling(2);  // the render scale the window starts with
  ASSERT_NO_FATAL_FAILURE(bring_up_window_run(ctx, state, folder.path()));
  host_runtime_settings().ws_configured = true;  // the game offers widescreen
  host_present_set_widescreen_live(1);
  gpu_ws_set_full_2d(1);  // every frame a wide candidate

  ASSERT_EQ(psx_video_set_aspect_runtime(16, 9, native_wide), 1);
  int32_t w = 0, h = 0, mode = -1;
  gpu_ws_configured(&w, &h, nullptr, nullptr, &mode);
  EXPECT_EQ(w * 9, h * 16);
  EXPECT_EQ(mode, native_wide ? 2 : 1);
  int32_t a = 0, b = 0;
  gte_get_display_aspect_scale(&a, &b);
  if (native_wide) EXPECT_EQ(a, b) << "the wide mode projects at 4:3";
  else EXPECT_EQ(a * 4, b * 3) << "the squeeze scales x by 3/4";

  // The guest draws its frame under the new aspect.
  ASSERT_EQ(host_run_guest(&state, nullptr), -1);
  ASSERT_EQ(gr_scale(), 2);
  const Size shot = screenshot("aspect_run_" + std::to_string(getpid()) + ".png");
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  // The wide picture at the render scale; without it the display's own
  // pixels at scale 1.
  const int scale = native_wide ? 2 : 1;
  EXPECT_EQ(shot.w, (native_wide ? 426 : 320) * scale);
  EXPECT_EQ(shot.h, d.height * scale);
  psx_video_set_aspect_runtime(4, 3, 0);
  psx_video_set_supersampling(1);
}

INSTANTIATE_TEST_SUITE_P(NativeWide, AspectRun, testing::Values(1, 0));

}  // namespace
