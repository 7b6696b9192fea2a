// What the host's shutdown sequence (run_shutdown_sequence) leaves of the
// overlay capture store, on the capture tests' machine: it takes the capture
// steps in their order (the tool-chain child, automatic capture, the
// writers, the final capture), recorded by link-time wrappers that go on to
// the steps themselves, and a periodic capture whose write failed is on disk
// after it. The sequence runs once a process: this program holds this one
// test.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/run/shutdown.h"
#include "overlay_capture_fixture.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/overlays/overlay_capture.h"

using namespace capture_test;

namespace {

std::vector<std::string> s_steps;

}  // namespace

extern "C" {
void __real_autocompile_shutdown(void);
void __real_overlay_autocapture_shutdown(void);
void __real_overlay_capture_wait_pending(void);
uint64_t __real_overlay_capture_write_json(void);
void __wrap_autocompile_shutdown(void) {
  s_steps.push_back("tool-chain child");
  __real_autocompile_shutdown();
}
void __wrap_overlay_autocapture_shutdown(void) {
  s_steps.push_back("automatic capture");
  __real_overlay_autocapture_shutdown();
}
void __wrap_overlay_capture_wait_pending(void) {
  s_steps.push_back("writers");
  __real_overlay_capture_wait_pending();
}
uint64_t __wrap_overlay_capture_write_json(void) {
  s_steps.push_back("final capture");
  return __real_overlay_capture_write_json();
}
}

namespace {

TEST_F(OverlayCapture, ShutdownStillWritesAPeriodicCaptureThatFailed) {
  const std::string later = dir + "/later";
  const std::string moved = later + "/overlay_captures.json";
  ASSERT_EQ(overlay_capture_set_path(moved.c_str()), 1);
  overlay_autocapture_set_clock(fake_ms);
  overlay_autocapture_set_enabled(1);
  s_frame_count = 50000;
  g_ms = 5000000;
  executed(0xA0000, 5, true);
  g_dirty_window_dispatches += 1000;
  overlay_autocapture_tick();
  uint32_t state = 0;
  for (int i = 0; i < 5000 && state != 2; ++i) {
    overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
    if (state != 2) usleep(1000);
  }
  ASSERT_EQ(state, 2u);
  ASSERT_EQ(access(moved.c_str(), F_OK), -1) << "the periodic write failed";

  ASSERT_EQ(mkdir(later.c_str(), 0755), 0);
  s_steps.clear();
  run_shutdown_sequence();
  EXPECT_EQ(s_steps, (std::vector<std::string>{"tool-chain child", "automatic capture", "writers", "final capture"}));
  ASSERT_EQ(access(moved.c_str(), F_OK), 0) << "the final capture";
  EXPECT_EQ(count_files(moved + ".d", ".json"), 2) << "the periodic capture and the final one";
  EXPECT_EQ(slurp(moved).find("\"0x800A0000\""), std::string::npos) << "the final capture is the newest";
  bool kept = false;
  if (DIR* d = opendir((moved + ".d").c_str())) {
    while (dirent* e = readdir(d)) kept |= slurp(moved + ".d/" + e->d_name).find("\"0x800A0000\"") != std::string::npos;
    closedir(d);
  }
  EXPECT_TRUE(kept) << "the periodic capture's evidence is on disk";
  ASSERT_EQ(overlay_capture_set_path(store.c_str()), 1);  // the writer again, for TearDown
}

}  // namespace
