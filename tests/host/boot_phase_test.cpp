// Run preparation with the program's own BIOS registry (the test ROM ships
// with the program): the shipped image found beside the program, the boot
// and the rematch boot that follow, the mod policies and the replay rules.
#include <gtest/gtest.h>

#include <fstream>

#include "game/authority/boundaries/boundaries.h"
#include "game/native_render/presentation/presentation_state.h"
#include "host/runtime/mod_policy.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/boot/bios_selection.h"
#include "host/startup/boot/boot_phase.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_capture.h"
#include "state/replay/input_replay.h"
#include "startup_fixture.h"

using namespace startup_test;

namespace {

// How often the presentation timeline was invalidated for the reason.
uint64_t timeline_invalidations(uint32_t reason) {
  // Value-initialised, so the counters start at zero before the call fills them in.
  PresentationDiagnostics d{};
  od_render_semantic_presentation_diagnostics(&d);
  return d.invalidations_by_reason[reason];
}

// Adds the image up as little-endian 32-bit words, wrapping modulo 2^32, to compare with the
// checksum that memory reports after a boot. Bytes 01 02 00 00 give 0x201.
uint32_t word_sum(const std::string& rom) {
  uint32_t sum = 0;
  // Written as i + 4 <= size, so a text shorter than four bytes gives 0 and a tail of one to three
  // bytes is left out. The uint8_t casts below keep bytes of 0x80 and above from being
  // sign-extended.
  for (size_t i = 0; i + 4 <= rom.size(); i += 4)
    sum += uint32_t(uint8_t(rom[i])) | uint32_t(uint8_t(rom[i + 1])) << 8 | uint32_t(uint8_t(rom[i + 2])) << 16 |
           uint32_t(uint8_t(rom[i + 3])) << 24;
  return sum;
}

TEST(BootPhase, ShippedImageBesideTheProgram) {
  ScratchDir dir;
  const std::string rom = read_file(TESTROM_IMAGE);
  // The "other CRC" row uses the same length, so that row differs from the real image in its
  // contents alone.
  ASSERT_EQ(rom.size(), 524288u);
  const std::string program = (dir / "bin/corvane").string();
  dir.write("elsewhere/rom.bin", rom);
  // bios.cfg names a good copy of the image. If the selection followed it, the "missing" row would
  // return that path instead of nothing.
  dir.write("bin/bios.cfg", (dir / "elsewhere/rom.bin").string() + "\n");
  struct Case {
    const char* name;
    std::string beside;  // bytes of bin/bios/openbios.bin; empty: no file
    std::string value;   // the BIOS text given, empty: none
    std::string want;
  } cases[] = {
      // Nothing is selectable: bios.cfg does not count, only the shipped
      // image's own place.
      {"missing", "", "", ""},
      {"other CRC", std::string(524288, 'x'), "", ""},
      {"present", rom, "", (dir / "bin/bios/openbios.bin").string()},
      {"given explicitly", "", (dir / "elsewhere/rom.bin").string(), (dir / "elsewhere/rom.bin").string()},
      {"given but missing", "", (dir / "elsewhere/none.bin").string(), ""},
  };
  for (const Case& c : cases) {
    // The rows share one directory, so the file of the row before has to go, or "given explicitly"
    // would also find an image beside the program. Removing a file that does not exist is no error
    // here.
    fs::remove(dir / "bin/bios/openbios.bin");
    if (!c.beside.empty()) dir.write("bin/bios/openbios.bin", c.beside);
    HostBiosRequest request;
    request.value = c.value;
    request.given = !c.value.empty();
    // Only the pointer is handed over, so the string is declared outside the loop and outlives the
    // request.
    request.program_path = program.c_str();
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_select_bios_file(request), c.want) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.want.empty()) {
      // The place it looked: the given path, else beside the program.
      const std::string tried = c.value.empty() ? (dir / "bin/bios/openbios.bin").string() : c.value;
      EXPECT_EQ(err, "Bundled BIOS Missing: This build ships its own BIOS (TESTROM), but the bundled image is missing "
                     "or does not match.\n\nExpected at:\n" + tried + "\n\nReinstall or rebuild.\n")
          << c.name;
    } else {
      EXPECT_EQ(err, "") << c.name;
    }
  }
}

TEST(BootPhase, BootAndRematchBoot) {
  ScratchDir dir;
  const std::string rom = read_file(TESTROM_IMAGE);
  const fs::path file = dir.write("rom.bin", rom);
  // Tests run earlier in the same process may already have booted, so the expected text depends on
  // the count instead of assuming a first boot.
  const uint32_t first = host_boot_count();

  testing::internal::CaptureStdout();
  ASSERT_EQ(host_boot_bios(file.string()), -1);
  std::string out = testing::internal::GetCapturedStdout();
  const char* suffix = first >= 1 ? " (rematch)" : "";
  // Only the first line is compared, because a boot that is already a rematch prints its report
  // after it. Without any newline, npos + 1 wraps to 0, the left side is empty and the check
  // fails.
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), "corvane runtime: loading BIOS from " + file.string() + suffix + "\n");
  // Asserted, not just expected, because the following lines read through this pointer.
  ASSERT_NE(psx_bios_active, nullptr);
  EXPECT_STREQ(psx_bios_active->image->image_id, "TESTROM");
  EXPECT_EQ(memory_get_bios_checksum(), word_sum(rom));

  // The second boot in the process: guest RAM is cleared again, the render
  // timeline is invalidated and the activation is reported.
  memory_get_ram_ptr()[0x1234] = 0x77;
  // Read after the first boot, so the increase of one checked below belongs to the second boot
  // alone.
  const uint64_t invalidations = timeline_invalidations(3);
  testing::internal::CaptureStdout();
  ASSERT_EQ(host_boot_bios(file.string()), -1);
  out = testing::internal::GetCapturedStdout();
  char report[160];
  // Built after the boot from the image now active, so the two addresses are not fixed in the
  // test.
  std::snprintf(report, sizeof report,
                "corvane: rematch BIOS activated id=TESTROM bundled=1 deliver_event_ret=0x%x shell_entry=0x%x\n",
                psx_bios_active->image->deliver_event_ret, psx_bios_active->image->shell_entry_phys);
  // The whole output is compared, so the second boot must print exactly these two lines in this
  // order.
  EXPECT_EQ(out, "corvane runtime: loading BIOS from " + file.string() + " (rematch)\n" + report);
  EXPECT_EQ(memory_get_ram_ptr()[0x1234], 0);
  EXPECT_EQ(timeline_invalidations(3), invalidations + 1);

  // A file that is no compiled-in image is refused before guest memory is touched.
  const fs::path junk = dir.write("junk.bin", std::string(524288, 'j'));
  // A new non-zero mark: if the refused boot cleared guest RAM first, the last check would read 0
  // instead of 0x55.
  memory_get_ram_ptr()[0x1234] = 0x55;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The result 1 marks the refusal, where the two accepted boots gave -1.
  EXPECT_EQ(host_boot_bios(junk.string()), 1);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("BIOS Mismatch: "), std::string::npos);
  EXPECT_NE(err.find("corvane: BIOS activate failed for " + junk.string() + " (rematch)\n"), std::string::npos);
  EXPECT_EQ(memory_get_ram_ptr()[0x1234], 0x55);
}

// A factor of -1 means that no mod chose anything: no line is printed and the settings stay at 0
// and 6 release frames. Factor 0 is a real choice, uncapped loading, and turns turbo on as 4 does,
// while 1 leaves turbo off.
TEST(BootPhase, ModPolicies) {
  struct Case {
    int32_t factor, release, pad_override;
    bool turbo;
    int32_t applied, applied_release;
    const char* line;
  } cases[] = {
      {-1, -1, -1, false, 0, 6, ""},
      {1, 12, -1, false, 1, 12, "corvane: mod selected 1x load acceleration (12 release frames)\n"},
      {4, 8, 2, true, 4, 8, "corvane: mod selected 4x load acceleration (8 release frames)\n"},
      {0, 20, -1, true, 0, 20, "corvane: mod selected uncapped load acceleration (20 release frames)\n"},
  };
  for (const Case& c : cases) {
    // Settings and policy outlive a row, so without the reset the second row's 12 release frames
    // could show up in a later one.
    reset_process_state();
    HostStartupState state;
    HostModPolicy& policy = host_mod_policy();
    policy.load_accel_factor = c.factor;
    policy.release_frames = c.release;
    policy.pad_type_override[1] = c.pad_override;
    testing::internal::CaptureStdout();
    host_take_mod_policies(&state);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    const HostRuntimeSettings& rt = host_runtime_settings();
    EXPECT_EQ(rt.turbo_loads, c.turbo) << c.factor;
    EXPECT_EQ(rt.turbo_audio_sink, c.turbo) << c.factor;
    EXPECT_EQ(rt.load_accel, c.applied) << c.factor;
    EXPECT_EQ(rt.load_accel_release_frames, c.applied_release) << c.factor;
    // An override of 0 or more replaces the second pad's mode, as 2 does in the third row; -1
    // leaves the mode at 1.
    EXPECT_EQ(state.session.pad_mode[1], c.pad_override >= 0 ? c.pad_override : 1);
  }
}

TEST(BootPhase, ReplayKeepsCaptureOnlyWhenAskedExactly) {
  ScratchDir dir;
  std::ofstream f(dir / "r.replay");
  f << "schema = \"orvandale.native-render-replay/v3\"\ncomplete = true\nvblank_budget = 1\n"
       "record_on_close = true\n\n[[vblank]]\nrepeat = 1\n";
  // Writes the same full set of fields for both pads: connection, mode, buttons and six axes at
  // rest.
  for (const char* p : {"p1", "p2"}) {
    f << p << "_connected = true\n" << p << "_mode = \"digital\"\n" << p << "_buttons = []\n";
    for (const char* axis : {"left_x", "left_y", "right_x", "right_y", "trigger_left", "trigger_right"})
      f << p << "_" << axis << " = 0\n";
  }
  // Closing flushes the text to disk; the loader opens the file by its path and could otherwise
  // read only part of it.
  f.close();
  std::string error;
  ASSERT_TRUE(input_replay::load((dir / "r.replay").c_str(), &error)) << error;

  // Only the exact text "1" keeps the capture; "true" does not count as a yes.
  for (const auto& [value, kept] : {std::pair{"1", 1}, {"true", 0}, {"", 0}}) {
    reset_process_state();
    // Both settings are switched on first, so the off values checked at the end can only come from
    // the restrictions.
    host_runtime_settings().turbo_loads = true;
    host_runtime_settings().frame_interpolation = 1;
    overlay_capture_set_enabled(1);
    overlay_autocapture_set_enabled(1);
    ScopedEnv env({{"PSX_OVERLAY_CAPTURE_REPLAY", value}});
    host_apply_replay_restrictions();
    // 9 is neither of the expected values, so a status call that leaves the variable alone fails
    // the test.
    uint32_t autocapture = 9;
    overlay_autocapture_get_status(&autocapture, nullptr, nullptr);
    EXPECT_EQ(overlay_capture_enabled(), kept) << value;
    EXPECT_EQ(int(autocapture), kept) << value;
    // Turbo loading and interpolation go off in all three rows, also where the capture is kept.
    EXPECT_FALSE(host_runtime_settings().turbo_loads);
    EXPECT_EQ(host_runtime_settings().frame_interpolation, 0);
  }
}

}  // namespace
