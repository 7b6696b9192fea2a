// The host frame's native stream route: its picture is the midpoint
// presenter's, and when that cannot present the run stops rather than
// show the CPU copy in its place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "game/native_render/bridge/native_stream.h"
#include "host/frame/present.h"
#include "host/runtime/presentation_settings.h"
#include "render/gl/raster/gl_pipeline.h"
#include "tests/runtime/gpu/native/native_gl_fixture.h"

namespace {

class NativeStreamPresentDeathTest : public NativeGlTest {
 protected:
  void SetUp() override {
    NativeGlTest::SetUp();
    saved_ = g_host_present_roads;
    g_host_present_roads = HostPresentRoads{};
    g_host_present_roads.gl_ready = 1;
    g_host_present_roads.netplay_dual_raster_allowed = 1;
    gpu_write_gp1(0x03000000);  // display on
  }
  void TearDown() override {
    guest_render_native_stream_set_enabled(false);
    g_host_present_roads = saved_;
    NativeGlTest::TearDown();
  }
  HostPresentRoads saved_{};
};

}  // namespace

TEST_F(NativeStreamPresentDeathTest, AMidpointPresentThatFailsHaltsTheRun) {
  // The child runs this test again from the start, with a context of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The halt writes its report and freeze dump into the working folder:
  // one of the test's own, removed afterwards.
  const std::filesystem::path folder = std::filesystem::absolute("native_stream_halt");
  std::filesystem::create_directories(folder);
  EXPECT_EXIT(
      {
        if (chdir(folder.c_str()) != 0) _exit(2);
        guest_render_native_stream_set_enabled(true);
        // The presenter without its phase-0 target refuses every present.
        g_glraster.phase_fbo[0] = 0;
        host_present_frame();
        _exit(0);
      },
      ::testing::ExitedWithCode(1), "Native canonical midpoint present failed; refusing CPU fallback");
  EXPECT_TRUE(std::filesystem::exists(folder / "psx_last_run_report.json"));
  std::filesystem::remove_all(folder);
}
