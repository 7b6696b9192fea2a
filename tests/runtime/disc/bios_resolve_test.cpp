// BIOS selection: the text as given, a ROM of the same model beside it or in
// its "bios" folder, then the search upward from the program's directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include "disc_fixtures.h"
#include "runtime/disc/bios/bios_resolve.h"

using namespace disc_test;

namespace {

// Runs with the current directory in a scratch folder, restored afterwards.
class BiosResolve : public testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    fs::current_path(cwd_.path());
  }
  void TearDown() override { fs::current_path(old_cwd_); }

  fs::path touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    write_text(p, "rom");
    return p;
  }

  TempDir cwd_, tree_;
  fs::path old_cwd_;
};

TEST_F(BiosResolve, FindsTheFileNearTheTextOrAboveTheProgram) {
  const fs::path c = fs::canonical(cwd_.path());
  const fs::path t = tree_.path();
  touch(c / "bios/openbios.bin");
  touch(c / "roms/bios/scph-1001.rom");
  touch(c / "plain/scph1001.bin");
  touch(t / "app/bios/exact.bin");
  touch(t / "app/bios/psx-other.rom");
  touch(t / "corvane-v4/firm/deep.bin");
  fs::create_directories(t / "app/bin");
  fs::create_directories(c / "somedir");
  const std::string program = (t / "app/bin/corvane").string();

  struct Case {
    const char* text;
    fs::path expected;
  } cases[] = {
      {"bios/OpenBIOS.BIN", c / "bios/openbios.bin"},       // same model token beside the text
      {"roms/SCPH-1001.BIN", c / "roms/bios/scph-1001.rom"},  // in the "bios" folder beside it
      {"plain/SCPH-1001.BIN", "plain/SCPH-1001.BIN"},         // SCPH1001 is another token than 1001
      {"somedir", c / "somedir"},                             // a directory as it is
      {"bios/exact.bin", t / "app/bios/exact.bin"},           // an ancestor of the program holds it
      {"bios/OTHER.BIN", t / "app/bios/psx-other.rom"},      // ... by model token, walking upward
      {"firm/deep.bin", t / "corvane-v4/firm/deep.bin"},      // in corvane-v4 of an ancestor
      {"nowhere/x.bin", "nowhere/x.bin"},
      {"/nowhere/x.bin", "/nowhere/x.bin"},
      {"", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    const fs::path first = psx_resolve_bios_selection(k.text, program.c_str());
    EXPECT_EQ(first, k.expected);
    EXPECT_EQ(psx_resolve_bios_selection(k.text, program.c_str()), first);  // no state
  }
  const fs::path dir_abs = c / "somedir";
  EXPECT_EQ(psx_resolve_bios_selection(dir_abs.c_str(), program.c_str()), dir_abs);
  EXPECT_EQ(psx_resolve_bios_selection(nullptr, program.c_str()), fs::path());
}

}  // namespace
