// The guest run as main drives it, headless: the test ROM's shell starts a
// program that draws a frame and counts 120 VBlank interrupts; the device
// bring-up, the VBlank callback with its host frame, the run and the exit
// trace carry it to its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "guest_harness.h"
#include "host/guest_run/run_folder.h"
#include "host/run/device_bringup.h"
#include "host/run/guest_run.h"
#include "host/run/shutdown.h"
#include "runtime/core/host_frame.h"
#include "runtime/devices/pad.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(HeadlessGuestRun, ProgramRunsItsVblanksAndLeavesTheExitTrace) {
  const RunFolder folder("corvane_guest_run_");
  const fs::path& dir = folder.path();

  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;

  HostStartupState state;
  state.headless = 1;
  g_host_headless = 1;
  state.memcard_dir = dir.string();
  ASSERT_EQ(host_bring_up_devices(&state), -1);
  ASSERT_EQ(host_bring_up_window(&state, nullptr), -1);  // headless: nothing
  ASSERT_EQ(host_run_guest(&state, nullptr), -1);

  EXPECT_GE(psx_core::host_frame_count(), 120u);
  EXPECT_LT(psx_core::host_frame_count(), 200u);
  EXPECT_NE(guest::console().find("PASS frames\n"), std::string::npos) << guest::console();
  EXPECT_NE(guest::console().find("shell: exit 00000000\n"), std::string::npos) << guest::console();
  // Headless pads are released.
  EXPECT_EQ(sio_get_pad_buttons_slot(0) & 0xFFFF, 0xFFFFu);

  const std::string trace = slurp(dir / "psx_cps_exit_trace.json");
  EXPECT_NE(trace.find("\"final_pc\": \"0x00000000\""), std::string::npos) << trace;
  const size_t at = trace.find("\"fntrace_seq\": ");
  ASSERT_NE(at, std::string::npos) << trace;
  const unsigned long long seq = std::stoull(trace.substr(at + 15));
  EXPECT_EQ(count(trace, "{\"seq\":"), seq < 128 ? seq : 128);
  EXPECT_EQ(count(trace, "{\"addr\":"), 40u);
  EXPECT_NE(trace.find("  ],\n  \"dispatch\": {\"text_guard_armed\":"), std::string::npos) << trace;
  EXPECT_EQ(trace.substr(trace.size() - 4), "}\n}\n");

  EXPECT_EQ(host_finish_run(), 0);
}

}  // namespace
