// The test ROM boots a disc through the CD-ROM drive: hello on a disc of
// its own must run from the ROM's reset vector with nothing placed in RAM,
// its text read by the drive's commands and DMA channel 3, and discs the
// boot cannot use must stop it with the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest_harness.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/core/time/timers.h"

namespace {

std::string disc(const char* name) { return std::string(DISC_DIR) + "/" + name + ".cue"; }

// The commands the drive executed, in order.
std::string executed_commands() {
  std::vector<CdromCommandEntry> history(CDROM_COMMAND_HISTORY);
  uint64_t total = cdrom_debug_get_command_history(history.data());
  std::string out;
  for (uint64_t n = total > CDROM_COMMAND_HISTORY ? total - CDROM_COMMAND_HISTORY : 0; n < total; ++n) {
    const CdromCommandEntry& e = history[n % CDROM_COMMAND_HISTORY];
    if ((e.command_kind & 0xFF) == 'C') out += char(e.command_kind >> 8);
  }
  return out;
}

TEST(CdBoot, BootsTheProgramNamedBySystemCnf) {
  struct Case {
    const char* disc;
    const char* file;
  } cases[] = {
      {"hello_cd", "HELLO.EXE"},      // BOOT = cdrom:\HELLO.EXE;1, as the build writes it
      {"cdboot_lower", "hello.exe"},  // lower case, no separator, no version
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disc);
    PsxCpuContext ctx;
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
    ASSERT_TRUE(guest::insert_disc(disc(c.disc).c_str(), error)) << error;
    guest::run_from_reset(ctx);

    const std::string text = guest::console();
    EXPECT_NE(text.find("boot: cd-rom\nboot: " + std::string(c.file) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PASS hello"), std::string::npos) << text;
    EXPECT_NE(text.find("boot: exit 00000000\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("FAIL"), std::string::npos) << text;

    // GetStat, Init, Setmode, then Setloc / ReadN / Pause for the volume
    // descriptor, the root directory, SYSTEM.CNF, the EXE header and its text.
    std::string want = "\x01\x0A\x0E";
    for (int read = 0; read < 5; ++read) want += "\x02\x06\x09";
    EXPECT_EQ(executed_commands(), want);

    // The text reached its load address through channel 3, sector by sector.
    uint64_t transfers = cd_dma_log_get_total();
    ASSERT_GE(transfers, 5u);
    int32_t lba = 0;
    uint32_t address = 0, length = 0;
    cd_dma_log_get_entry(transfers - 1, &lba, &address, &length);
    EXPECT_GE(address, 0x10000u);
    EXPECT_EQ(length, 2048u);
  }
}

TEST(CdBoot, StopsWithTheReasonOnDiscsItCannotBoot) {
  struct Case {
    const char* disc;
    const char* line;
  } cases[] = {
      {"cdboot_nocnf", "boot: no boot file named in SYSTEM.CNF"},
      {"cdboot_subdir", "boot: the boot file is not in the root directory"},
      {"cdboot_notexe", "boot: the boot file is not a PS-X EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disc);
    PsxCpuContext ctx;
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
    gpu_init();
    spu_init();
    dma_init();
    timers_init();
    cdrom_init(disc(c.disc).c_str());
    ASSERT_TRUE(cdrom_has_disc());
    guest::run_from_reset(ctx);
    EXPECT_EQ(guest::console_lines().back(), c.line) << guest::console();
  }
}

}  // namespace
