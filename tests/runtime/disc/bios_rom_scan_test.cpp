// Model tokens of BIOS file names, and the search beside a path that is a
// directory rather than a file.
#include <gtest/gtest.h>

#include "config/temp_dir.h"
#include "runtime/disc/bios/bios_rom_scan.h"

using CorvaneV4::bios_model_token;
using CorvaneV4::resolve_bios_rom;

namespace {

TEST(BiosModelToken, FileNames) {
  struct Case {
    const char* path;
    const char* token;
  } cases[] = {
      {"SCPH-1001.BIN", "1001"}, {"/x/scph-1001.rom", "1001"}, {"psx-1001.bin", "1001"},
      {"OpenBIOS.BIN", "OPENBIOS"}, {"a-b-7502.bin", "7502"}, {"scph-.bin", ""},
      {"bios/", ""}, {"scph1001", "SCPH1001"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(bios_model_token(c.path), c.token) << c.path;
}

TEST(ResolveBiosRom, PathsAndDirectories) {
  TempDir dir;
  auto file = dir.write("roms/SCPH-1001.BIN", "x");
  dir.write("roms/bios/other-1001.rom", "x");
  EXPECT_EQ(resolve_bios_rom(""), std::filesystem::path());
  EXPECT_EQ(resolve_bios_rom(file), file);  // an existing file is taken as it is
  // A directory whose name carries the token is searched for beside it.
  std::filesystem::create_directories(dir / "roms/x-1001.bin");
  EXPECT_EQ(resolve_bios_rom(dir / "roms/x-1001.bin"), file);
  EXPECT_EQ(resolve_bios_rom(dir / "roms/none-9.bin"), dir / "roms/none-9.bin");
}

}  // namespace
