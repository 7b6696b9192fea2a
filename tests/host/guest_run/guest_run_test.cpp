// The guest run as main drives it, headless: the test ROM's shell starts a
// program that draws a frame and counts 120 VBlank interrupts; the device
// bring-up, the VBlank callback with its host frame, the run and the exit
// trace carry it to its end. Precise slices are on here (the windowed run
// goes without them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "guest_harness.h"
#include "host/guest_run/run_folder.h"
#include "host/run/device_bringup.h"
#include "host/run/guest_run.h"
#include "host/run/shutdown.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/util/run_switches.h"
#include "runtime/devices/sio/pad.h"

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
  // Precise slices on, with a margin that makes blocks near an event run
  // in them: the program runs the same, and the run's slice line counts them.
  setenv("PSX_PRECISE_SLICE", "1", 1);
  setenv("PSX_PRECISE_MARGIN", "2000", 1);
  psx_precise_slice_init_from_env();
  psx_precise_slice_settings_reset();
  testing::internal::CaptureStdout();
  ASSERT_EQ(host_run_guest(&state, nullptr), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  g_psx_precise_slice = 0;
  unsetenv("PSX_PRECISE_SLICE");
  unsetenv("PSX_PRECISE_MARGIN");
  psx_precise_slice_settings_reset();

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

  const size_t diag = out.find("corvane runtime: [slice diag] slice_fired=");
  ASSERT_NE(diag, std::string::npos) << out;
  const std::string line = out.substr(diag, out.find('\n', diag) - diag);
  const auto field = [&](const char* name) { return std::stoull(line.substr(line.find(name) + strlen(name)), nullptr, 0); };
  EXPECT_GT(field("slice_fired="), 0u) << line;
  EXPECT_GT(field("dirty_insns="), 0u) << line;
  EXPECT_NE(field("exit_pc="), 0u) << line;
  EXPECT_EQ(field("reason="), 1u) << line;  // handed back to compiled code

  EXPECT_EQ(host_finish_run(), 0);
}

}  // namespace
