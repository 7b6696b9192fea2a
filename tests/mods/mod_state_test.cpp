// The mod runtime's state record: start-up over mods roots the tests write,
// the same-file test, text copies, the lending of the verified reader, and
// guarded memory writes' stores on guest memory set up from the test ROM.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "mods/packages/mod_files.h"
#include "mods/runtime/disc_identity.h"
#include "mods/runtime/hd/texture_pack_registry.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_state.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/memory/memory.h"
#include "runtime/disc/image/iso_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvaneV4;

// Exercises the mod runtime's single state record through start-up, disc lending, guarded memory
// writes and savestate restores. The start-up tests build a mods tree in a temporary directory,
// start the runtime over it through one helper, and read the outcome through the reference that
// mod_runtime_state() returns. The lending and restore tests fill the record by hand instead, and
// clear fields at their end because the record outlives each test. Tests on guest memory call
// memory_init first and then reach RAM by offset, so guest address 0x80020000 is ram + 0x20000.
const fs::path kFixtures = MOD_PACKAGE_FIXTURES;

// Initialises over `mods`, returning the result and what went to stderr.
bool initialize(const fs::path& mods, uint32_t entry, const fs::path& exe, std::string& error, std::string& err) {
  // The capture spans just this one call, and the result is kept until it is closed. An assertion
  // that fails in the caller therefore can't leave it open; googletest aborts if a second stderr
  // capture starts while one is running.
  testing::internal::CaptureStderr();
  const bool ok = mod_runtime_initialize(mods, "orvandale", entry, exe, &error);
  err = testing::internal::GetCapturedStderr();
  return ok;
}

// bundled/ with one valid package, installed/ with one that the scan
// rejects, and a state file selecting the valid one.
fs::path make_mods_root(const TempDir& dir) {
  const fs::path mods = dir / "mods";
  // The recursive copy below creates only the last directory, 1.0.0, so its parent has to exist
  // first.
  fs::create_directories(mods / "bundled/alpha");
  fs::copy(kFixtures / "alpha-1.0.0", mods / "bundled/alpha/1.0.0", fs::copy_options::recursive);
  // This manifest has an id and nothing else, which is enough for the scan to skip it while
  // start-up still succeeds.
  dir.write("mods/installed/bad/1.0.0/manifest.toml", "id = \"bad\"\n");
  dir.write("mods/state.toml", "format_version = 2\n\n[[package]]\nid = \"alpha\"\nversion = \"1.0.0\"\nenabled = true\n");
  return mods;
}

TEST(ModRuntimeStart, CataloguesPackagesAndDigestsTheExecutable) {
  TempDir dir;
  const fs::path mods = make_mods_root(dir);
  const fs::path exe = dir.write("game.exe", "PS-X EXE and some code");
  std::string error, err;
  ASSERT_TRUE(initialize(mods, 0x80010000, exe, error, err)) << error;
  // The reference stays bound to the same record, so the checks after the later starts in this
  // test see the new values without fetching it again.
  const ModRuntimeState& s = mod_runtime_state();
  // One line for the manifest the scan skipped (the reader's text goes on
  // over lines of its own).
  const std::string ignored = "corvane: mod manifest ignored: ";
  // rfind with position 0 can match only at index 0, which makes this a "starts with" test:
  // nothing may be printed ahead of the message.
  EXPECT_EQ(err.rfind(ignored + (mods / "installed/bad/1.0.0/manifest.toml").string() + ": ", 0), 0u) << err;
  // Searching from index 1 steps over the message just matched, so any hit would be a second
  // ignored manifest.
  EXPECT_EQ(err.find(ignored, 1), std::string::npos) << err;
  EXPECT_TRUE(s.initialized);
  EXPECT_EQ(s.game_id, "orvandale");
  // 0x80010000 is a KSEG0 address; without its segment bits it is physical 0x00010000, the form
  // the record keeps.
  EXPECT_EQ(s.entry_address, 0x00010000u);
  EXPECT_EQ(s.manager.root, mods);
  EXPECT_EQ(s.manager.catalogue.size(), 1u);
  EXPECT_EQ(s.manager.selections.at("alpha").version, "1.0.0");
  EXPECT_EQ(hd_texture_packs_directory(), mods);
  // Start-up reads the catalogue and the selections but puts no plan in force, so the fingerprint
  // is empty too.
  EXPECT_FALSE(s.active.ok);
  EXPECT_TRUE(s.active.writes.empty() && s.active.errors.empty() && mod_runtime_fingerprint().empty());
  const std::string code = "PS-X EXE and some code";
  // The expected digest is computed from the same text that was written to the file, so it covers
  // the file's exact bytes with no terminator or newline added.
  EXPECT_EQ(s.exe_sha256, mod_sha256_hex(std::span(reinterpret_cast<const uint8_t*>(code.data()), code.size())));

  // KSEG1 form too; a missing executable leaves the digest empty and start-up goes on.
  ASSERT_TRUE(initialize(mods, 0xA0010000, dir / "missing.exe", error, err)) << error;
  EXPECT_EQ(s.entry_address, 0x00010000u);
  EXPECT_EQ(s.exe_sha256, "");
  EXPECT_EQ(s.last_error, "");
  ASSERT_TRUE(initialize(mods, 0x00010000, "", error, err)) << error;
  EXPECT_EQ(s.exe_sha256, "");
}

TEST(ModRuntimeStart, AMalformedStateFileLeavesTheRuntimeInert) {
  TempDir dir;
  const fs::path mods = make_mods_root(dir);
  // Overwrites the valid state file and leaves the packages as they were, so the version number
  // alone makes the start fail.
  dir.write("mods/state.toml", "format_version = 99\n");
  std::string error, err;
  EXPECT_FALSE(initialize(mods, 0x80010000, "", error, err));
  EXPECT_NE(error.find("unsupported state format_version"), std::string::npos) << error;
  // The caller's string and the record must carry the same message.
  EXPECT_EQ(mod_runtime_state().last_error, error);
  EXPECT_FALSE(mod_runtime_state().initialized);
}

TEST(ModRuntimeStart, ASecondStartDropsThePlanInForce) {
  TempDir dir;
  const fs::path mods = make_mods_root(dir);
  std::string error, err;
  ASSERT_TRUE(initialize(mods, 0x80010000, "", error, err)) << error;
  ModRuntimeState& s = mod_runtime_state();
  // The fields are set by hand to stand for a plan in force, which spares the test from resolving
  // packages or opening a disc.
  s.active.ok = true;
  s.active.digest = std::string(64, 'a');
  s.virtual_disc.sector_count = 20;
  s.virtual_disc_active = true;
  s.verified_disc = std::make_unique<PS1::ISOReader>();
  s.raw_patch_index[3] = {0};
  s.feature_overrides[{"alpha", "legacy"}] = false;
  s.writes_decided = s.disc_patches_enabled = true;
  // Checked before the restart so that the matching EXPECT_FALSE below proves a change and not a
  // condition that never held.
  ASSERT_TRUE(mod_runtime_requires_verified_disc());

  // The arguments are those of the first start: even an identical restart has to drop the plan,
  // the held reader and the per-plan flags.
  ASSERT_TRUE(initialize(mods, 0x80010000, "", error, err)) << error;
  EXPECT_FALSE(s.active.ok);
  EXPECT_EQ(mod_runtime_fingerprint(), "");
  EXPECT_EQ(s.virtual_disc.sector_count, 0u);
  EXPECT_FALSE(mod_runtime_requires_verified_disc());
  EXPECT_FALSE(s.verified_disc);
  EXPECT_TRUE(s.raw_patch_index.empty() && s.feature_overrides.empty());
  EXPECT_FALSE(s.writes_decided || s.disc_patches_enabled);
}

TEST(ModSameDiscFile, Cases) {
  TempDir dir;
  const fs::path a = dir.write("a.bin", "a"), b = dir.write("b.bin", "b");
  // Hard and symbolic links give one file several names, so comparing path text alone would call
  // them different.
  fs::create_hard_link(a, dir / "hard.bin");
  fs::create_symlink(a, dir / "link.bin");
  // Files that don't exist have no identity to compare, so the first two rows can be decided only
  // by the normalised paths. In the last row "sub" is never created, so the ".." has to be folded
  // in the text before the file can be found.
  const struct {
    fs::path x, y;
    bool same;
  } cases[] = {
      {dir / "missing.bin", dir / "." / "missing.bin", true},
      {dir / "missing.bin", dir / "other.bin", false},
      {a, dir / "hard.bin", true},
      {dir / "link.bin", a, true},
      {a, b, false},
      {a, dir / "sub" / ".." / "a.bin", true},
  };
  for (const auto& c : cases) EXPECT_EQ(mod_same_disc_file(c.x, c.y), c.same) << c.x << " " << c.y;
}

TEST(ModCopyText, TruncatesAndTerminates) {
  // The size counts the terminator: size 3 leaves room for "ab" and a NUL, and size 1 for the NUL
  // alone.
  const struct {
    size_t size;
    const char* text;
    std::string want;
  } cases[] = {{1, "abc", ""}, {3, "abc", "ab"}, {4, "abc", "abc"}, {8, "", ""}};
  for (const auto& c : cases) {
    char buffer[8];
    // Filling with 'x' makes a missing terminator show up as extra characters in the comparison.
    std::memset(buffer, 'x', sizeof buffer);
    mod_copy_text(buffer, c.size, c.text);
    EXPECT_EQ(std::string(buffer), c.want) << c.size;
  }
  // With size 0 there is no room even for a terminator, so the byte must stay as it was.
  char untouched = 'x';
  mod_copy_text(&untouched, 0, "abc");
  EXPECT_EQ(untouched, 'x');
}

TEST(ModVerifiedDisc, LendingAndReturn) {
  TempDir dir;
  // Four raw sectors of 2352 bytes. The reader below never opens either image; the test concerns
  // paths and who owns the pointer.
  const fs::path image = dir.write("disc.bin", std::string(4 * 2352, '\x5a'));
  const fs::path other = dir.write("other.bin", std::string(4 * 2352, '\x5b'));
  ModRuntimeState& s = mod_runtime_state();
  s.verified_disc = std::make_unique<PS1::ISOReader>();
  // Kept as a raw pointer so that identity can still be compared once the unique_ptr has let go.
  PS1::ISOReader* const held = s.verified_disc.get();
  s.verified_disc_path = image;
  s.virtual_disc_active = false;
  EXPECT_EQ(mod_runtime_take_verified_disc(image), nullptr) << "no virtual disc in force";
  s.virtual_disc_active = true;
  EXPECT_EQ(mod_runtime_take_verified_disc(other), nullptr);
  EXPECT_EQ(s.verified_disc.get(), held);
  // The path is spelled differently from the stored one, so lending has to go by the same file and
  // not the same text.
  PS1::ISOReader* const lent = mod_runtime_take_verified_disc(dir / "." / "disc.bin");
  ASSERT_EQ(lent, held);
  // While the reader is out, the record keeps only this non-owning pointer, by which it recognises
  // the reader on its return.
  EXPECT_EQ(s.lent_disc, held);
  EXPECT_FALSE(s.verified_disc);
  EXPECT_EQ(mod_runtime_take_verified_disc(image), nullptr) << "already lent";

  PS1::ISOReader stranger;
  // The stranger lives on the stack; if the record adopted it, the unique_ptr would later delete
  // an object that was never on the heap.
  EXPECT_FALSE(mod_runtime_return_verified_disc(&stranger));
  EXPECT_FALSE(mod_runtime_return_verified_disc(nullptr));
  EXPECT_TRUE(mod_runtime_return_verified_disc(lent));
  EXPECT_EQ(s.verified_disc.get(), held);
  EXPECT_EQ(s.lent_disc, nullptr);
  // The first return cleared lent_disc, so the pointer no longer matches and can't be adopted
  // twice.
  EXPECT_FALSE(mod_runtime_return_verified_disc(lent)) << "a second return";
  s.verified_disc.reset();
  s.virtual_disc_active = false;
}

TEST(ModMemoryWrite, StoresTheReplacementOrTheFields) {
  memory_init(TESTROM_ROM);
  uint8_t* ram = memory_get_ram_ptr();
  ASSERT_NE(ram, nullptr);
  dirty_ram_reset_for_boot();
  // Filling through the raw pointer leaves the pages unmarked, as the check before the writes
  // confirms. The range ends at 0x25000 and so covers all three targets.
  std::memset(ram + 0x20000, 0xEE, 0x5000);

  ModResolution::Write whole;
  whole.target = ModPatchTarget::MainExe;
  whole.address = 0x80020000;
  whole.expected = {0xEE, 0xEE, 0xEE, 0xEE};
  whole.replacement = {1, 2, 3, 4};
  ModResolution::Write sparse;
  sparse.target = ModPatchTarget::MainExe;
  sparse.address = 0xA0021FFE;  // the second field lies on the next page
  sparse.expected = std::vector<uint8_t>(8, 0xEE);
  // Field offsets count from the write's address, 0x21FFE in RAM: offset 0 stores 9 there, and
  // offset 4 stores 7 and 8 at 0x22002 and 0x22003. The bytes between keep 0xEE.
  sparse.fields = {{0, {9}}, {4, {7, 8}}};
  ModResolution::Write disc = whole;
  disc.target = ModPatchTarget::DiscUser;
  disc.address = 0x80024000;

  EXPECT_FALSE(dirty_ram_is_dirty(0x20000));
  mod_apply_memory_write(whole);
  mod_apply_memory_write(sparse);
  mod_apply_memory_write(disc);
  // Two bytes more than the replacement are read, to show that the store stops at its end.
  EXPECT_EQ(std::vector<uint8_t>(ram + 0x20000, ram + 0x20006), (std::vector<uint8_t>{1, 2, 3, 4, 0xEE, 0xEE}));
  EXPECT_EQ(std::vector<uint8_t>(ram + 0x21FFE, ram + 0x22005),
            (std::vector<uint8_t>{9, 0xEE, 0xEE, 0xEE, 7, 8, 0xEE}));
  EXPECT_EQ(ram[0x24000], 0xEE) << "a disc write is not stored in memory";
  EXPECT_TRUE(dirty_ram_is_dirty(0x20000));
  EXPECT_TRUE(dirty_ram_is_dirty(0x21FFE));
  // Marking only the page of the start address would miss this one, since 0x22000 begins a new 4
  // KiB page.
  EXPECT_TRUE(dirty_ram_is_dirty(0x22002));
  EXPECT_FALSE(dirty_ram_is_dirty(0x24000));
}

// After a restore the plan's writes are made again; a plan not yet applied
// is applied only when the restored bytes are the expected ones or its own.
TEST(ModRestore, ReappliesOrChecksTheGuards) {
  memory_init(TESTROM_ROM);
  uint8_t* ram = memory_get_ram_ptr();
  ASSERT_NE(ram, nullptr);
  ModResolution::Write w;
  w.target = ModPatchTarget::MainExe;
  w.address = 0x80020000;
  w.expected = {0xEE, 0xEE, 0xEE, 0xEE};
  w.replacement = {1, 2, 3, 4};
  ModResolution::Write on_disc = w;
  on_disc.target = ModPatchTarget::DiscUser;
  on_disc.expected = {0x55};  // not a memory guard: never checked against RAM

  struct Case {
    const char* name;
    bool initialized, applied;
    std::vector<uint8_t> restored, after;
    bool applied_after;
    const char* out;
    const char* err;
  };
  // The third set differs from the replacement only at offset 2, which is why the rejection names
  // 0x80020002.
  const std::vector<uint8_t> old = {0xEE, 0xEE, 0xEE, 0xEE}, mine = {1, 2, 3, 4}, other = {1, 2, 0xAA, 4};
  const Case cases[] = {
      {"applied, older RAM", true, true, old, mine, true, "reapplied mod plan", ""},
      {"pending, expected bytes", true, false, old, mine, true, "reapplied mod plan", ""},
      {"pending, the plan's own bytes", true, false, mine, mine, true, "reapplied mod plan", ""},
      {"pending, a foreign byte", true, false, other, other, false, "",
       "rejected after savestate restore at 0x80020002 (expected-byte guard failed)"},
      {"applied, foreign bytes are overwritten", true, true, other, mine, true, "reapplied mod plan", ""},
      {"runtime not started", false, true, old, old, true, "", ""},
  };
  ModRuntimeState& s = mod_runtime_state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.initialized = c.initialized;
    s.active.ok = true;
    s.active.digest = "plan";
    // The disc write comes first, and no restored set begins with 0x55, so checking it against RAM
    // would reject the pending cases that must succeed.
    s.active.writes = {on_disc, w};
    // Each case sets the flags afresh because the call under test changes them: both true means
    // the plan was applied, both false that it is pending.
    s.writes_decided = s.writes_applied = c.applied;
    std::memcpy(ram + 0x20000, c.restored.data(), 4);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    mod_runtime_on_savestate_loaded();
    // Both captures are closed before any expectation runs, so failure messages reach the real
    // streams.
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::vector<uint8_t>(ram + 0x20000, ram + 0x20004), c.after);
    EXPECT_EQ(s.writes_applied, c.applied_after);
    // An empty expectation means nothing at all was printed.
    const auto says = [](const std::string& text, const char* part) {
      // An empty part must be handled apart, because find("") succeeds on any text.
      return part[0] ? text.find(part) != std::string::npos : text.empty();
    };
    EXPECT_TRUE(says(out, c.out)) << out;
    EXPECT_TRUE(says(err, c.err)) << err;
  }
  s.initialized = s.writes_decided = s.writes_applied = false;
  s.active = ModResolution{};
}

}  // namespace
