// BIOS profile reader: a full profile, the defaults, the program-table and
// image-key alternatives, the model-token fallback for a missing image with
// fixture folders, and every refusal message.
#include <gtest/gtest.h>

#include "config/bios_profile.h"
#include "temp_dir.h"

using namespace CorvaneV4;
namespace fs = std::filesystem;

namespace {

// A project folder (marked by .git) holding profiles/ and the given files.
class BiosProfileTest : public ::testing::Test {
 protected:
  // The .git folder makes the temporary folder the project root, so relative paths in a profile
  // resolve against it and not against profiles/.
  void SetUp() override { fs::create_directory(project_ / ".git"); }
  // Writes to the same file name on each call, so a second load in one test replaces the first
  // profile.
  BiosProfile load(const std::string& text) { return load_bios_config(project_.write("profiles/bios.toml", text)); }
  // Returns the exception text, or a fixed marker when the profile is accepted, so that Refusals
  // can print what it got in either case.
  std::string load_error(const std::string& text) {
    try {
      load(text);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }
  fs::path at(const std::string& rel) const { return project_ / rel; }

  TempDir project_;
};

// The keys a profile needs and no optional ones. It starts with a table header, so a test can put
// another table in front of it. The image it names is not created here.
const char* const kMinimal =
    "[program]\nname = \"SCPH-1001\"\nrom = \"bios/SCPH1001.BIN\"\nload_address = \"0xBFC00000\"\n"
    "text_size = \"80000\"\n[zudeduiler]\nseeds = \"seeds/scph1001.txt\"\n";

TEST_F(BiosProfileTest, FullProfile) {
  // The image has to exist, or the reader would go looking for another file with the same model
  // token.
  project_.write("bios/SCPH1001.BIN", "rom");
  // Sets nearly every key to something other than its default, so a key that is not read shows up.
  // Hex strings appear with and without the 0x prefix.
  BiosProfile p = load(
      "[program]\nname = \"SCPH-1001\"\nid = \"scph1001\"\nrom = \"bios/SCPH1001.BIN\"\n"
      "load_address = \"BFC00000\"\nentry_pc = \"0xBFC00100\"\ntext_size = \"0x80000\"\n"
      "[image]\nsha256 = \"ab12\"\nredistributable = true\n"
      "[zudeduiler]\nseeds = \"seeds/a.txt\"\nout_dir = \"/tmp/out\"\nstrict = false\nout_stem = \"scph\"\n"
      "[[zudeduiler.bios_vectors]]\nram_addr = \"A0\"\nindex_reg = 9\ntable_rom_addr = \"BFC10000\"\n"
      "table_count = 192\ntable_ram_addr = \"200\"\n"
      "[[zudeduiler.bios_aliases]]\nram_addr = \"B0\"\ntarget_key = \"BFC00B0\"\n"
      "[zudeduiler.address_model]\nnormalize_mask = \"0x1FFFFFFF\"\n"
      "[[zudeduiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"BFC10000\"\nrom_hi = \"BFC20000\"\n"
      "ram_lo = \"500\"\nruntime_base = \"80000500\"\ndispatch_key = \"ram\"\nkernel_bless = true\n"
      "[[zudeduiler.install_slots]]\nram_addr = \"80000080\"\nlen = \"20\"\nresume = \"fallthrough\"\n"
      "[[zudeduiler.install_slots]]\nram_addr = \"80000090\"\n"
      "[zudeduiler.runtime_exports]\nshell_entry_phys = \"30000\"\ndeliver_event_ret = \"1234\"\n");
  EXPECT_EQ(p.profile_path, at("profiles/bios.toml"));
  EXPECT_EQ(p.project_root, project_.path());
  EXPECT_EQ(p.name, "SCPH-1001");
  EXPECT_EQ(p.id, "scph1001");
  EXPECT_EQ(p.image_path, at("bios/SCPH1001.BIN"));
  EXPECT_EQ(p.load_address, 0xBFC00000u);
  EXPECT_EQ(p.entry_pc, 0xBFC00100u);
  EXPECT_EQ(p.text_size, 0x80000u);
  EXPECT_EQ(p.sha256, "ab12");
  EXPECT_TRUE(p.redistributable);
  EXPECT_EQ(p.seeds_path, at("seeds/a.txt"));
  // An absolute path is kept as it is, while the relative seeds path above is joined to the
  // project root.
  EXPECT_EQ(p.out_dir, fs::path("/tmp/out"));
  EXPECT_FALSE(p.strict);
  EXPECT_EQ(p.out_stem, "scph");
  ASSERT_EQ(p.bios_vectors.size(), 1u);
  EXPECT_EQ(p.bios_vectors[0].ram_addr, 0xA0u);
  // index_reg and table_count are plain TOML integers and so decimal, unlike the quoted addresses
  // around them.
  EXPECT_EQ(p.bios_vectors[0].index_reg, 9);
  EXPECT_EQ(p.bios_vectors[0].table_rom_addr, 0xBFC10000u);
  EXPECT_EQ(p.bios_vectors[0].table_count, 192);
  EXPECT_EQ(p.bios_vectors[0].table_ram_addr, 0x200u);
  ASSERT_EQ(p.bios_aliases.size(), 1u);
  // The text has seven digits, so the value is 0x0BFC00B0; nothing pads it to eight.
  EXPECT_EQ(p.bios_aliases[0].target_key, 0xBFC00B0u);
  ASSERT_EQ(p.copy_regions.size(), 1u);
  EXPECT_EQ(p.copy_regions[0].name, "kernel");
  EXPECT_EQ(p.copy_regions[0].rom_hi, 0xBFC20000u);
  EXPECT_EQ(p.copy_regions[0].runtime_base, 0x80000500u);
  // The reader turns the text "ram" into a flag; Refusals covers a spelling it does not take.
  EXPECT_TRUE(p.copy_regions[0].dispatch_from_ram);
  EXPECT_TRUE(p.copy_regions[0].kernel_bless);
  ASSERT_EQ(p.install_slots.size(), 2u);
  // Quoted lengths are hex too: "20" means 32 bytes.
  EXPECT_EQ(p.install_slots[0].len, 0x20u);
  EXPECT_EQ(p.install_slots[0].resume, kResumeFallthrough);
  // The second slot gives nothing but its address, so it shows the defaults for len and resume.
  EXPECT_EQ(p.install_slots[1].len, 0x10u);  // defaults
  EXPECT_EQ(p.install_slots[1].resume, kResumeJalr);
  EXPECT_EQ(p.shell_entry_phys, 0x30000u);
  EXPECT_EQ(p.deliver_event_ret, 0x1234u);
}

// Checks what the reader fills in when optional keys are absent: entry_pc follows load_address,
// and out_stem is the image file name without its extension.
TEST_F(BiosProfileTest, Defaults) {
  BiosProfile p = load(kMinimal);
  EXPECT_EQ(p.entry_pc, p.load_address);
  EXPECT_EQ(p.out_stem, "SCPH1001");
  EXPECT_TRUE(p.strict);
  EXPECT_EQ(p.out_dir, at("generated"));
  EXPECT_EQ(p.id, "");
  EXPECT_FALSE(p.redistributable);
  EXPECT_EQ(p.image_path, at("bios/SCPH1001.BIN"));  // missing and no token match: the resolved path
  EXPECT_EQ(p.shell_entry_phys, 0u);
}

TEST_F(BiosProfileTest, ProgramTableAndImageKeyAlternatives) {
  // The [game] table and the exe key stand in for [program] and rom.
  BiosProfile game = load(
      "[game]\nname = \"G\"\nexe = \"bin/Open.exe\"\nload_address = \"80010000\"\ntext_size = \"100\"\n"
      "[zudeduiler]\nseeds = \"s\"\n");
  EXPECT_EQ(game.name, "G");
  EXPECT_EQ(game.image_path, at("bin/Open.exe"));
  EXPECT_EQ(game.out_stem, "Open");

  // With both tables present [program] wins, although [game] comes first in the text.
  BiosProfile both = load(std::string("[game]\nname = \"other\"\n") + kMinimal);
  EXPECT_EQ(both.name, "SCPH-1001");
}

TEST_F(BiosProfileTest, MissingImageFoundByModelToken) {
  struct Case {
    const char* configured;
    std::vector<std::string> files;
    const char* expected;
  } cases[] = {
      {"roms/SCPH-1001.BIN", {"roms/psx-1001.rom"}, "roms/psx-1001.rom"},
      {"roms/SCPH-1001.BIN", {"roms/bios/scph1001x.bin", "roms/bios/ps-1001.Bin"}, "roms/bios/ps-1001.Bin"},
      {"roms/SCPH-1001.BIN", {"roms/a-1001.txt", "roms/b-7001.bin"}, "roms/SCPH-1001.BIN"},
      {"roms/OpenBIOS.BIN", {"roms/bios/openbios.rom"}, "roms/bios/openbios.rom"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so that an image from an earlier case cannot satisfy a later
    // search.
    TempDir project;
    fs::create_directory(project / ".git");
    for (const auto& f : c.files) project.write(f, "rom");
    BiosProfile p = load_bios_config(project.write(
        "bios.toml", std::string("[program]\nname = \"x\"\nrom = \"") + c.configured +
                         "\"\nload_address = \"0\"\ntext_size = \"0\"\n[zudeduiler]\nseeds = \"s\"\n"));
    EXPECT_EQ(p.image_path, project / c.expected) << c.configured;
  }
}

// Each case spoils one thing in an otherwise sufficient profile, or stops early enough that the
// first missing piece is the one reported. Structural errors start with the profile path, while
// bad hex values name the field instead.
TEST_F(BiosProfileTest, Refusals) {
  const std::string where = at("profiles/bios.toml").string();
  // Complete on its own except for the [zudeduiler] block, which z adds. r.bin does not exist, and
  // the cases still expect their own message and not one about the image.
  const std::string program = "[program]\nname = \"x\"\nrom = \"r.bin\"\nload_address = \"0\"\ntext_size = \"0\"\n";
  const std::string z = "[zudeduiler]\nseeds = \"s\"\n";
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"runtime = 1\n" + program + z, where + ": a BIOS profile has no [runtime] block \xe2\x80\x94 it describes"},
      {"[image]\nsha256 = \"x\"\n", where + ": missing [program] (or [game]) block"},
      {"[program]\nname = \"x\"\n", where + ": [program] missing 'rom' or 'exe' field"},
      {program, where + ": missing [zudeduiler] block"},
      {program + "[zudeduiler]\nout_dir = \"o\"\n", where + ": [zudeduiler] missing 'seeds' field"},
      {program + z + "[zudeduiler.address_model]\nnormalize_mask = \"FFFFFFFF\"\n",
       where + ": address_model.normalize_mask must be 0x1FFFFFFF"},
      {program + z +
           "[[zudeduiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"0\"\nrom_hi = \"0\"\nram_lo = \"0\"\n"
           "runtime_base = \"0\"\ndispatch_key = \"RAM\"\n",
       where + ": address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
      {program + z + "[[zudeduiler.install_slots]]\nram_addr = \"80000080\"\nresume = \"jump\"\n",
       where + ": install_slots 0x80000080: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'jump'"},
      {"[program]\nname = \"x\"\nrom = \"r\"\nload_address = \"xyz\"\ntext_size = \"0\"\n" + z,
       "config field 'program.load_address': expected hex string, got 'xyz' (stoul)"},
      {program + z + "[[zudeduiler.bios_aliases]]\nram_addr = \"B0\"\ntarget_key = \"-\"\n",
       "config field 'bios_aliases.target_key': expected hex string, got '-' (stoul)"},
      {"[program]\nname = \"x\"\nrom = \"r\"\ntext_size = \"0\"\n" + z, "load_address"},
      {"[program]\nname = 5\nrom = \"r\"\n" + z, "name"},
      {program + z + "[zudeduiler.runtime_exports]\nshell_entry_phys = 196608\n", "shell_entry_phys"},
      {program + "[zudeduiler\n", "bios.toml"},
  };
  for (const auto& c : cases) {
    std::string error = load_error(c.text);
    // A substring match, because the last cases list just a field or file name. An accepted
    // profile yields "(no error)" and fails here with both texts shown.
    EXPECT_NE(error.find(c.message), std::string::npos) << "expected: " << c.message << "\ngot: " << error;
  }
}

TEST(BiosProfile, MissingFile) {
  TempDir dir;
  try {
    load_bios_config(dir / "none.toml");
    // Reached when the load returns, so a missing file that is accepted quietly also fails the
    // test.
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "config file not found: " + (dir / "none.toml").string());
  }
}

}  // namespace
