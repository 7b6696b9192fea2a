// The plan commit over mods roots and state files the tests write, with the
// fixture discs built in this tree: the executable named by SYSTEM.CNF, the
// stock bytes under overlays, indexed files composed into a virtual disc,
// the launcher's short cut, native modules, the failures that leave the
// previous plan in force, and the launcher's commit and netplay clearing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "mods/packages/mod_files.h"
#include "mods/packages/mod_registries.h"
#include "launcher/core/launcher_mod_provider.h"
#include "mods/runtime/disc_identity.h"
#include "mods/runtime/disc_sectors.h"
#include "mods/runtime/hd/hd_runtime.h"
#include "mods/runtime/hd/texture_pack_registry.h"
#include "mods/runtime/mod_commit.h"
#include "mods/runtime/mod_host.h"
#include "mods/runtime/mod_state.h"
#include "mods/runtime/native/native_session.h"
#include "mods/runtime/virtual_disc.h"
#include "runtime/disc/image/iso_access.h"
#include "runtime/disc/image/iso_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvaneV4;

// Hex digest of a string's bytes, used both to fill in manifests and to work out expected values.
std::string sha_text(const std::string& bytes) {
  return mod_sha256_hex(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The expected contents of DATA/IDENTITY.TXT on the fixture discs: a phrase of 22 characters
// repeated 300 times, 6600 bytes, which reaches into a fourth sector of 2048. The overlay ranges
// inside the first two sectors therefore lie on known text.
const std::string kIdentityText = [] {
  std::string t;
  for (int i = 0; i < 300; ++i) t += "mounted disc identity ";
  return t;
}();

// First sector of the identity file. Overlay offsets are built from it: sector times 2048 for user
// data, sector times 2352 for raw bytes.
uint32_t identity_lba() {
  PS1::ISOReader r;
  PS1::ISOFileEntry f;
  EXPECT_TRUE(r.Open(MOD_IDENTITY_CUE) && r.FindFile("DATA/IDENTITY.TXT", f));
  return f.lba;
}

// A package of one default feature "main" with the given content sections,
// its payload files beside it.
struct Package {
  // Serves as the folder name, the manifest id and the display name alike, which is why error
  // texts show it unchanged.
  std::string id;
  std::string sections;
  std::vector<std::pair<std::string, std::string>> files;  // name -> bytes
  // A test sets another game here to make the resolution of the package fail.
  std::string game = "orvandale";
  std::string disc;  // the target's disc_sha256, for disc changes
};

// The mounted-disc identity of a fixture disc.
std::string identity_of(const fs::path& disc) {
  static std::map<fs::path, std::string> known;
  // try_emplace tells whether the path is new, so each disc is hashed once per test process
  // however many cases name it.
  auto [it, fresh] = known.try_emplace(disc);
  if (fresh) {
    std::string error;
    EXPECT_TRUE(mod_runtime_compute_disc_sha256(disc, it->second, &error)) << error;
  }
  return it->second;
}
std::string identity_disc() { return identity_of(MOD_IDENTITY_CUE); }

// Fixture over the global runtime. A test calls start to write a mods root and initialize from it,
// then commit with a disc; a second start replaces the whole root.
class Commit : public testing::Test {
 protected:
  // Puts the global state back, as it would otherwise carry a plan, a disc or a loaded module into
  // the next test. It runs before the members are destroyed, so dir_ still exists while modules
  // are being reset.
  void TearDown() override {
    mod_native_reset();
    ModRuntimeState& s = mod_runtime_state();
    s.initialized = false;
    s.active = ModResolution{};
    s.verified_disc.reset();
    s.virtual_disc = ModVirtualDisc{};
    s.virtual_disc_active = s.launcher_committed = false;
    // A test's handler captures its local variables by reference, so it must not stay registered
    // once that test has ended.
    mod_indexed_file_handlers().erase("testfmt");
    // Some tests point TMPDIR into dir_, which is about to be deleted.
    unsetenv("TMPDIR");
  }
  fs::path mods() const { return dir_ / "mods"; }
  // Writes the packages, enables them and starts the runtime.
  void start(const std::vector<Package>& packages, const std::string& extra_state = "") {
    // Removes only the mods folder, so a start after another begins without old packages or state,
    // while local.exe and other files in dir_ remain.
    fs::remove_all(mods());
    std::string state = "format_version = 2\n";
    for (const Package& p : packages) {
      const std::string folder = "mods/bundled/" + p.id + "/1.0.0/";
      dir_.write(folder + "manifest.toml", "format_version = 9\nid = \"" + p.id + "\"\nversion = \"1.0.0\"\nname = \"" +
                                               p.id + "\"\n\n[[target]]\ngame_id = \"" + p.game + "\"\n" +
                                               (p.disc.empty() ? "" : "disc_sha256 = \"" + p.disc + "\"\n") +
                                               "\n[[feature]]\nid = \"main\"\nname = \"Main\"\n"
                                               "default_enabled = true\n\n" + p.sections);
      for (const auto& [name, bytes] : p.files) dir_.write(folder + name, bytes);
      // Each package is enabled explicitly, and its feature "main" is on by default, so its
      // sections take part in the plan without further switches.
      state += "\n[[package]]\nid = \"" + p.id + "\"\nversion = \"1.0.0\"\nenabled = true\n";
    }
    // extra_state goes after the package tables; the native tests use it to append a trust record.
    dir_.write("mods/state.toml", state + extra_state);
    std::string error;
    testing::internal::CaptureStderr();
    const bool ok = mod_runtime_initialize(mods(), "orvandale", 0x80010000, exe_, &error);
    const std::string err = testing::internal::GetCapturedStderr();
    // A fatal failure here leaves only this helper, not the test that called it.
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(err, "") << "every manifest is read";
  }
  // Keeps stderr out of the test log and doesn't check it; tests judge the outcome by the result
  // and the error text.
  bool commit(const fs::path& disc, std::string& error) {
    testing::internal::CaptureStderr();
    const bool ok = mod_runtime_commit(disc, &error);
    testing::internal::GetCapturedStderr();
    return ok;
  }

  TempDir dir_;
  // Written while the fixture is built, so it has to be declared after dir_. Its contents are the
  // fallback that the boot executable test looks for.
  fs::path exe_ = dir_.write("local.exe", "the local executable");
};

// One overlay table for the feature "main". Its payload is expected at payload/o.bin in the
// package, and an empty expected digest means the stock bytes aren't checked.
std::string overlay(const std::string& target, uint64_t offset, const std::string& payload_sha,
                    const std::string& expected) {
  return "[[overlay]]\nfeature = \"main\"\ntarget = \"" + target + "\"\noffset = " + std::to_string(offset) +
         "\nfile = \"payload/o.bin\"\nsha256 = \"" + payload_sha + "\"\nexpected_sha256 = \"" + expected + "\"\n\n";
}

TEST_F(Commit, AnInertRuntimeCommitsNothing) {
  // An uninitialized runtime makes the commit succeed without doing anything: no plan is made and
  // the caller's error string isn't even cleared.
  mod_runtime_state().initialized = false;
  std::string error = "untouched";
  EXPECT_TRUE(mod_runtime_commit(MOD_IDENTITY_CUE, &error));
  EXPECT_FALSE(mod_runtime_state().active.ok);
  EXPECT_EQ(error, "untouched");
}

// The executable digest the plan is resolved for: the disc's boot file when
// SYSTEM.CNF names one that can be read whole, else the local executable.
TEST_F(Commit, TheBootExecutableOfSystemCnf) {
  // The boot file as it should be on both discs that name it properly; comparing digests shows
  // that the whole file was read from the disc.
  const std::string boot = read_file(BOOT_EXE_FILE);
  ASSERT_FALSE(boot.empty());
  // The first two differ in spacing, letter case, kind of slash and the ";1" version suffix, and
  // both must find the file. The last three fall back to the local executable, and the commit
  // still succeeds.
  const struct {
    const char* name;
    fs::path disc;
    bool from_disc;
  } cases[] = {
      {"BOOT = cdrom:\\NAME.EXT;1", BOOT_BACKSLASH_CUE, true},
      {"BOOT=CDROM:/DIR/NAME.EXT", BOOT_SLASH_CUE, true},
      {"no cdrom: marker", BOOT_NO_MARKER_CUE, false},
      {"a boot file over 8 MiB", BOOT_LARGE_CUE, false},
      {"no SYSTEM.CNF", MOD_IDENTITY_CUE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start({});
    std::string error;
    ASSERT_TRUE(commit(c.disc, error)) << error;
    EXPECT_EQ(mod_runtime_state().exe_sha256, c.from_disc ? sha_text(boot) : sha_text("the local executable"));
  }
}

TEST_F(Commit, StockBytesUnderOverlays) {
  const uint32_t lba = identity_lba();
  // The payload and the stock range are both 100 bytes. The range starts 10 bytes into the file,
  // so the offset isn't on a sector boundary.
  const std::string payload(100, 'P'), stock = kIdentityText.substr(10, 100);
  const uint64_t user_at = uint64_t(lba) * 2048 + 10;
  // Ties the package to the identity of the given disc. The CHD cases keep the cue's identity, so
  // they also need both images to yield the same one, while the 2048-byte image has its own and
  // passes it in.
  const auto with_overlay = [&](const std::string& target, uint64_t offset, const std::string& expected,
                                const fs::path& disc = MOD_IDENTITY_CUE) {
    return Package{"over", overlay(target, offset, sha_text(payload), expected), {{"payload/o.bin", payload}},
                   "orvandale", identity_of(disc)};
  };
  const std::string checksum = "over/main: stock overlay range checksum failed";
  // The raw case uses 24 + 10 within a 2352-byte sector, which is the same text as byte 10 of the
  // user data. Moving the offset by one byte is enough to fail the checksum. An offset of 1 GiB
  // lies past the image and fails when the stock bytes must be read, yet passes when no digest is
  // expected.
  const struct {
    const char* name;
    Package package;
    fs::path disc;
    std::string error;  // empty: the commit succeeds
  } cases[] = {
      {"user data of a raw cue/bin", with_overlay("disc_user", user_at, sha_text(stock)), MOD_IDENTITY_CUE, ""},
      {"user data of a 2048-byte image", with_overlay("disc_user", user_at, sha_text(stock), MOD_IDENTITY_ISO),
       MOD_IDENTITY_ISO, ""},
      {"user data of a CHD", with_overlay("disc_user", user_at, sha_text(stock)), MOD_IDENTITY_CHD, ""},
      {"raw bytes of a CHD", with_overlay("disc_raw", uint64_t(lba) * 2352 + 24 + 10, sha_text(stock)),
       MOD_IDENTITY_CHD, ""},
      {"other stock bytes", with_overlay("disc_user", user_at + 1, sha_text(stock)), MOD_IDENTITY_CUE, checksum},
      {"beyond the image", with_overlay("disc_user", 1ull << 30, sha_text(stock), MOD_IDENTITY_ISO), MOD_IDENTITY_ISO,
       "overlay expected range exceeds stock image"},
      {"beyond the CHD", with_overlay("disc_raw", 1ull << 30, sha_text(stock)), MOD_IDENTITY_CHD,
       "overlay expected range exceeds stock CHD"},
      {"no expected digest", with_overlay("disc_user", 1ull << 30, "", MOD_IDENTITY_ISO), MOD_IDENTITY_ISO, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start({c.package});
    std::string error;
    EXPECT_EQ(commit(c.disc, error), c.error.empty()) << error;
    EXPECT_EQ(error, c.error);
    // Start initializes the runtime anew for each case, so ok has to follow this case's outcome
    // and not a success before it.
    EXPECT_EQ(mod_runtime_state().active.ok, c.error.empty());
  }
  // The overlay is indexed under the two sectors it touches.
  start({with_overlay("disc_user", uint64_t(lba) * 2048 + 2000, "")});
  std::string error;
  ASSERT_TRUE(commit(MOD_IDENTITY_CUE, error)) << error;
  const auto& index = mod_runtime_state().user_overlay_index;
  EXPECT_EQ(index.size(), 2u);
  EXPECT_TRUE(index.contains(lba) && index.contains(lba + 1));
  // Overlays on user data and on raw sectors are indexed apart, so this one must not appear among
  // the raw ones.
  EXPECT_TRUE(mod_runtime_state().raw_overlay_index.empty());
  // The launcher's preview holds the plan's payload, not a copy of it.
  ASSERT_EQ(mod_runtime_state().preview.overlays.size(), 1u);
  EXPECT_TRUE(mod_runtime_state().preview.overlays[0].payload.shares(mod_runtime_state().active.overlays[0].payload));
}

TEST_F(Commit, PlanEdgeCases) {
  // An indexed file that is valid in itself, so the error expected below can only come from
  // combining it with the raw patch.
  const std::string indexed = "[[indexed_file]]\nfeature = \"main\"\nformat = \"testfmt\"\nindex = 1\nfile = "
                              "\"payload/i.bin\"\nsha256 = \"" + sha_text("entry") + "\"\nexpected_sha256 = \"" +
                              std::string(64, 'e') + "\"\n\n";
  const std::string raw_patch = "[[patch]]\nfeature = \"main\"\ntarget = \"disc_raw\"\noffset = 100\nexpected = "
                                "\"00\"\nreplace = \"01\"\n\n";
  // Makes the format name known before start reads the manifests. No handler is put in, as the
  // expected failure is about the combination and not about composing a disc.
  mod_indexed_file_format_register("testfmt");
  // An empty path is no error, and the plan is resolved without a disc. With two packages that
  // fail, both messages are reported, joined by a line break in the order of the packages.
  const struct {
    const char* name;
    std::vector<Package> packages;
    fs::path disc;
    std::string error;
  } cases[] = {
      {"an empty disc path", {}, "", ""},
      {"indexed files with a disc_raw write",
       {{"idx", indexed + raw_patch, {{"payload/i.bin", "entry"}}, "orvandale", identity_disc()}},
       MOD_IDENTITY_CUE, "indexed-file plans cannot be combined with disc patches, overlays, or derived discs"},
      {"two failed resolutions", {{"a", "", {}, "other"}, {"b", "", {}, "other"}}, MOD_IDENTITY_CUE,
       "package does not target this game/image: a\npackage does not target this game/image: b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.packages);
    std::string error;
    EXPECT_EQ(commit(c.disc, error), c.error.empty()) << error;
    EXPECT_EQ(error, c.error);
    // The runtime keeps the same text as the caller receives, and it is empty after a success.
    EXPECT_EQ(mod_runtime_state().last_error, c.error);
    EXPECT_EQ(mod_runtime_state().active.ok, c.error.empty());
    if (c.disc.empty()) {
      EXPECT_EQ(mod_runtime_state().disc_sha256, "") << "no disc, no identity";
    }
  }
}

// An indexed-file plan through a registered handler: the virtual disc, the
// composed fingerprint and the verified reader that iso_open receives.
TEST_F(Commit, IndexedFilesComposeAVirtualDisc) {
  const uint32_t lba = identity_lba();
  mod_indexed_file_format_register("testfmt");
  int calls = 0;
  // Stands in for a real format. It gets the stock disc, the plan's files of this format with
  // their payloads still loaded, and the stock sector count, and it fills in the virtual disc.
  mod_indexed_file_handlers()["testfmt"] = [&](PS1::ISOReader& stock, const std::vector<ModResolution::IndexedFile>& files,
                                               uint32_t sectors, ModVirtualDisc& out, std::string*) {
    ++calls;
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(std::string(files[0].payload.begin(), files[0].payload.end()), "entry");
    RawSector sector{};
    EXPECT_TRUE(stock.ReadRawSector(lba, sector.data()));
    // User data starts 24 bytes into a raw sector, after sync, header and subheader, so the word
    // shows up at the start of the 2048 bytes read later.
    std::memcpy(sector.data() + 24, "VIRTUAL", 7);
    out.sector_count = sectors;
    // Only changed sectors are stored, keyed by their sector number; the count above keeps the
    // size of the stock disc.
    out.replaced_sectors[lba] = sector;
    return true;
  };
  start({{"idx",
          "[[indexed_file]]\nfeature = \"main\"\nformat = \"testfmt\"\nindex = 1\nfile = \"payload/i.bin\"\n"
          "sha256 = \"" + sha_text("entry") + "\"\nexpected_sha256 = \"" + std::string(64, 'e') + "\"\n",
          {{"payload/i.bin", "entry"}},
          "orvandale",
          identity_disc()}});
  ModRuntimeState& s = mod_runtime_state();
  std::string identity, error;
  ASSERT_TRUE(mod_runtime_compute_disc_sha256(MOD_IDENTITY_CUE, identity, &error)) << error;
  // Resolves with the same game, executable digest and disc identity as the commit will use. This
  // gives the plan's digest before a virtual disc is mixed in, from which the final one is worked
  // out below.
  const ModResolution plain = s.manager.resolve("orvandale", s.exe_sha256, identity);
  ASSERT_TRUE(plain.ok);
  ASSERT_TRUE(commit(MOD_IDENTITY_CUE, error)) << error;
  EXPECT_EQ(calls, 1);
  // The plan's digest has to cover the composed sectors too, so plans whose handlers produce
  // different discs can be told apart.
  EXPECT_EQ(s.active.digest, mod_virtual_disc_identity(plain.digest, s.virtual_disc));
  EXPECT_EQ(s.preview.digest, s.active.digest);
  EXPECT_TRUE(s.active.indexed_files[0].payload.empty()) << "payloads are released";
  EXPECT_TRUE(mod_runtime_requires_verified_disc());

  IsoReader* reader = iso_open(MOD_IDENTITY_CUE);
  ASSERT_NE(reader, nullptr);
  // iso_open lends out the reader that the commit checked instead of opening the file a second
  // time.
  EXPECT_EQ(reader, s.lent_disc) << "the verified reader";
  uint8_t user[2048];
  ASSERT_EQ(iso_read_sector(reader, lba, user, sizeof user), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(user), 7), "VIRTUAL");
  iso_close(reader);
  // Closing gives the lent reader back to the runtime instead of destroying it, so it can be lent
  // again.
  EXPECT_TRUE(s.verified_disc);

  // A handler that throws ends the commit with its text, the plan staying.
  const std::string before = s.active.digest;
  // Replaces the handler for a second commit of the same disc. The exception must not leave the
  // commit; it becomes an error text with a prefix.
  mod_indexed_file_handlers()["testfmt"] = [](PS1::ISOReader&, const std::vector<ModResolution::IndexedFile>&,
                                              uint32_t, ModVirtualDisc&, std::string*) -> bool {
    throw std::runtime_error("handler broke");
  };
  EXPECT_FALSE(commit(MOD_IDENTITY_CUE, error));
  EXPECT_EQ(error, "cannot commit mod plan: handler broke");
  EXPECT_EQ(s.active.digest, before);
}

TEST_F(Commit, TheLauncherShortCut) {
  // A private copy, since the test moves the file away and the shared fixture must stay where it
  // is.
  const fs::path x = dir_.write("x.iso", read_file(MOD_IDENTITY_ISO));
  start({});
  ModRuntimeState& s = mod_runtime_state();
  ASSERT_TRUE(mod_runtime_commit_from_launcher(x.c_str())) << s.last_error;
  EXPECT_TRUE(s.launcher_committed);
  fs::rename(x, dir_ / "gone.iso");  // a full commit of X would fail now
  // The short cut has to clear old error text as a full commit does.
  std::string error = "stale";
  EXPECT_TRUE(commit(x, error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(s.launcher_committed);
  // The flag was used up by the commit above, so this one really opens the file, which is gone.
  EXPECT_FALSE(commit(x, error)) << "the short cut is used once";

  // The launcher commits one image and the host then asks for another, so the launcher's plan must
  // not be reused.
  ASSERT_TRUE(mod_runtime_commit_from_launcher(MOD_IDENTITY_ISO)) << s.last_error;
  EXPECT_TRUE(commit(MOD_IDENTITY_CUE, error)) << error;
  EXPECT_EQ(s.disc_path, fs::path(MOD_IDENTITY_CUE)) << "another disc: a full commit";
}

// A start that changes no selection leaves state.toml as it was, its time
// included; a changed selection is saved at the next commit.
TEST_F(Commit, AStartThatChangesNothingLeavesTheStateFileAlone) {
  start({{"plain", ""}});
  std::string error;
  ASSERT_TRUE(commit(MOD_IDENTITY_CUE, error)) << error;
  const fs::path state = mods() / "state.toml";
  const std::string saved = read_file(state);
  // Sets the time far back, so that a rewrite would show even on a file system with coarse
  // timestamps.
  const fs::file_time_type an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(state, an_hour_ago);

  // The next start reads the same file and commits the same disc.
  ASSERT_TRUE(mod_runtime_initialize(mods(), "orvandale", 0x80010000, exe_, &error)) << error;
  ASSERT_TRUE(commit(MOD_IDENTITY_CUE, error)) << error;
  EXPECT_EQ(fs::last_write_time(state), an_hour_ago);
  EXPECT_EQ(read_file(state), saved);

  // Changes the selection in the manager itself, with no provider slot that might save it, so the
  // write seen below comes from the commit.
  mod_runtime_state().manager.selections["plain"].features["main"].enabled = false;
  ASSERT_TRUE(commit(MOD_IDENTITY_CUE, error)) << error;
  EXPECT_NE(fs::last_write_time(state), an_hour_ago);
  EXPECT_NE(read_file(state).find("enabled = false"), std::string::npos) << read_file(state);
}

// A netplay run clears whatever plan a commit put in force.
TEST_F(Commit, NetplayClearsThePlanInForce) {
  const uint32_t lba = identity_lba();
  // A one-byte payload at the start of the file, with no check of the stock bytes.
  start({{"over", overlay("disc_user", uint64_t(lba) * 2048, sha_text("P"), ""), {{"payload/o.bin", "P"}},
          "orvandale", identity_disc()}});
  std::string error;
  // Uses the launcher's commit rather than the plain one, so that launcher_committed is set as
  // well and can be seen to clear.
  ASSERT_TRUE(mod_runtime_commit_from_launcher(MOD_IDENTITY_CUE)) << mod_runtime_state().last_error;
  ModRuntimeState& s = mod_runtime_state();
  ASSERT_TRUE(s.active.ok && !s.user_overlay_index.empty());
  // Set by hand so that its clearing is visible.
  s.disc_patches_enabled = true;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: mods cleared for netplay (vanilla session)\n");
  EXPECT_FALSE(s.active.ok);
  EXPECT_TRUE(s.active.overlays.empty() && s.user_overlay_index.empty());
  EXPECT_FALSE(s.disc_patches_enabled || s.launcher_committed || mod_runtime_requires_verified_disc());
  EXPECT_EQ(s.disc_path, fs::path(MOD_IDENTITY_CUE)) << "the disc stays";
  // The runtime stays initialized after clearing; only the plan and its flags go.
  EXPECT_TRUE(s.initialized);
}

// A trusted package's native module is started by the commit; a module that
// refuses to start fails the commit after state.toml was saved, the previous
// plan staying in force.
TEST_F(Commit, NativeModulesOfTrustedPackages) {
  fs::create_directory(dir_ / "tmp");
  setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  // Packs one of the built modules under the same package and file name, so the two starts of this
  // test differ only in the module's bytes and its digest.
  const auto native = [&](const std::string& fixture) {
    const std::string bytes = read_file(fs::path(NATIVE_FIXTURE_DIR) / (fixture + ".so"));
    return Package{"nat",
                   "[[native_module]]\nid = \"probe\"\nfeature = \"main\"\nplatform = \"linux-x86_64\"\nfile = "
                   "\"native/probe.so\"\nsha256 = \"" + sha_text(bytes) + "\"\n",
                   {{"native/probe.so", bytes}}};
  };
  // The trust record needs the digest that the runtime works out while reading the package. The
  // first start is only there to learn it; the second writes the same package again and adds the
  // record.
  const auto trusted_start = [&](const Package& p) {
    start({p});
    const std::string digest = mod_runtime_state().manager.catalogue.at("nat").at("1.0.0").native_digest;
    start({p}, "\n[[native_trust]]\nid = \"nat\"\nversion = \"1.0.0\"\ndigest = \"" + digest + "\"\n");
  };
  trusted_start(native("native_probe"));
  std::string error;
  ASSERT_TRUE(commit(MOD_IDENTITY_CUE, error)) << error;
  ASSERT_NE(mod_native_active_session(), nullptr);
  ASSERT_EQ(mod_native_active_session()->modules.size(), 1u);
  EXPECT_TRUE(mod_native_active_session()->modules[0]->started);
  // Kept to compare with after the failed commit, since the next start initializes the state anew.
  const std::string in_force = mod_runtime_state().active.digest;

  // The same runtime, now with a module that rejects its startup.
  trusted_start(native("native_probe_reject"));
  mod_runtime_state().active.digest = in_force;  // as the earlier commit left it
  mod_runtime_state().active.ok = true;
  // With the file gone beforehand, finding it after the failed commit proves that this commit
  // wrote it.
  fs::remove(mods() / "state.toml");
  EXPECT_FALSE(commit(MOD_IDENTITY_CUE, error));
  // The text begins with the package id, so the user can see which package refused.
  EXPECT_EQ(error, "nat: native mod rejected startup");
  EXPECT_EQ(mod_runtime_state().active.digest, in_force);
  EXPECT_TRUE(fs::exists(mods() / "state.toml")) << "saved before the modules were loaded";
}

// The launcher's commit (slot 12) over a plan with a disc overlay, a native
// module, a conflicting pair of writes and a texture pack: the failed plan's
// diagnostic reaches the feature rows and slots 20 and 21, the host's
// start-up commit of the same disc reads nothing, another disc commits in
// full, and the netplay clearing undoes all of it.
TEST_F(Commit, TheLauncherCommitAndTheNetplayClearing) {
  fs::create_directory(dir_ / "tmp");
  setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  // The probe module records its startup and shutdown in this file, which is how the test sees
  // both from outside.
  const fs::path events = dir_ / "events";
  setenv("CORVANE_NATIVE_EVENTS", events.c_str(), 1);
  const uint32_t lba = identity_lba();
  const std::string module = read_file(fs::path(NATIVE_FIXTURE_DIR) / "native_probe.so");
  // Both patches write the same bytes to the same address but expect different stock bytes there,
  // and that alone makes them conflict.
  const auto patch = [](const char* expected) {
    return std::string("[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"") +
           expected + "\"\nreplace = \"11111111\"\n";
  };
  const std::vector<Package> packages = {
      {"over", overlay("disc_user", uint64_t(lba) * 2048, sha_text("P"), ""), {{"payload/o.bin", "P"}}, "orvandale",
       identity_disc()},
      {"nat",
       "[[native_module]]\nid = \"probe\"\nfeature = \"main\"\nplatform = \"linux-x86_64\"\nfile = "
       "\"native/probe.so\"\nsha256 = \"" + sha_text(module) + "\"\n",
       {{"native/probe.so", module}}},
      {"w1", patch("00000000")},
      {"w2", patch("01000000")},
  };
  // As in the native test above, the first start yields the module's digest and the second adds
  // the trust record for it.
  start(packages);
  const std::string digest = mod_runtime_state().manager.catalogue.at("nat").at("1.0.0").native_digest;
  start(packages, "\n[[native_trust]]\nid = \"nat\"\nversion = \"1.0.0\"\ndigest = \"" + digest + "\"\n");
  // Comes after the last start, which deletes the mods folder the registry is loaded from.
  hd_texture_packs_load(mods());
  dir_.write("pack/00000001-00000002.png", "x");
  const ValethLauncherCModProvider* p = mod_runtime_launcher_provider();
  ASSERT_EQ(p->add_texture_pack(nullptr, (dir_ / "pack").c_str()), 1) << p->last_error_text(nullptr);
  ModRuntimeState& s = mod_runtime_state();

  // The conflicting pair fails the commit; the launcher's preview shows why,
  // on the dropped write's feature row and in both features' notices.
  const uint64_t opens = mod_disc_open_count();
  EXPECT_EQ(p->commit_selection(nullptr, MOD_IDENTITY_CUE), 0);
  ASSERT_EQ(s.preview.diagnostics.size(), 1u);
  // A copy, because the next commit replaces the preview that holds the diagnostic.
  const ModResolution::Diagnostic d = s.preview.diagnostics[0];
  EXPECT_STREQ(p->last_error_text(nullptr), d.message.c_str());
  EXPECT_EQ(d.package_id, "w2");
  ValethLauncherCModFeature f{};
  // Leaves f at the row of the package named by the diagnostic, which the checks after the loop
  // then read.
  for (int i = 0; i < p->feature_count(nullptr); ++i) {
    ASSERT_EQ(p->feature_at(nullptr, i, &f), 1);
    if (std::string(f.package_id) == d.package_id) break;
  }
  EXPECT_STREQ(f.note, d.message.c_str());
  EXPECT_EQ(f.note_is_warning, 1u);
  // Each of the two features has one notice with the same message and subject, but its package id
  // names the opposite party: w2 when asked for w1, and w1 when asked for w2.
  for (const std::string& package : {d.package_id, d.other_package_id}) {
    ASSERT_EQ(p->feature_notice_count(nullptr, package.c_str(), "main"), 1) << package;
    ValethLauncherCModNotice n{};
    ASSERT_EQ(p->feature_notice_at(nullptr, package.c_str(), "main", 0, &n), 1);
    EXPECT_STREQ(n.message, d.message.c_str());
    EXPECT_STREQ(n.subject, d.subject.c_str());
    EXPECT_EQ(n.severity, 2u);
    EXPECT_EQ(n.package_id, package == "w1" ? std::string("w2") : std::string("w1")) << "the other party";
    EXPECT_EQ(p->feature_notice_at(nullptr, package.c_str(), "main", 1, &n), 0);
  }
  // Features that take no part in the conflict get no notice, even though the whole plan failed.
  EXPECT_EQ(p->feature_notice_count(nullptr, "over", "main"), 0);
  // With w2 off, w1 is the only writer of that address, so the conflict is gone.
  ASSERT_EQ(p->enable_feature(nullptr, "w2", "main", 0), 1) << p->last_error_text(nullptr);

  // The capture covers just the call and ends before the check, so a failure message still reaches
  // the log.
  testing::internal::CaptureStdout();
  const int committed = p->commit_selection(nullptr, MOD_IDENTITY_CUE);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(committed, 1) << p->last_error_text(nullptr);
  // One open for the failed commit and one for this one; each full commit opens the disc once.
  EXPECT_EQ(mod_disc_open_count(), opens + 2);
  EXPECT_TRUE(s.launcher_committed);
  EXPECT_TRUE(hd_texture_runtime_active());

  // The host's start-up commit of the launcher's disc reads nothing; another disc commits in full.
  std::string error;
  EXPECT_TRUE(commit(MOD_IDENTITY_CUE, error)) << error;
  EXPECT_EQ(mod_disc_open_count(), opens + 2);
  // The start-up commit above used up the flag, so the launcher commits again to set it before
  // another disc is tried.
  ASSERT_EQ(p->commit_selection(nullptr, MOD_IDENTITY_CUE), 1) << p->last_error_text(nullptr);
  // "over" is tied to the cue's identity, so it can't be resolved for the ISO. Had the launcher's
  // plan been reused, this would have succeeded.
  EXPECT_FALSE(commit(MOD_IDENTITY_ISO, error)) << "resolved for the other disc";
  EXPECT_EQ(error, "package does not target this game/image: over");
  // Two more opens, one for the launcher's commit and one for the failed commit of the ISO.
  EXPECT_EQ(mod_disc_open_count(), opens + 4);
  ASSERT_EQ(p->commit_selection(nullptr, MOD_IDENTITY_CUE), 1) << p->last_error_text(nullptr);

  // The overlay is in force, the module started.
  mod_runtime_enable_disc_patches();
  IsoReader* reader = iso_open(MOD_IDENTITY_CUE);
  ASSERT_NE(reader, nullptr);
  uint8_t sector[2048];
  ASSERT_EQ(iso_read_sector(reader, lba, sector, 2048), 1);
  EXPECT_EQ(sector[0], 'P');
  EXPECT_NE(read_file(events).find("startup"), std::string::npos);

  testing::internal::CaptureStdout();
  const int cleared = p->clear_mods_for_netplay(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: mods cleared for netplay (vanilla session)\n");
  ASSERT_EQ(cleared, 1);
  EXPECT_FALSE(mod_runtime_requires_verified_disc());
  // The same reader, opened before the clearing, now has to return stock bytes. Comparing one
  // whole phrase of 22 characters covers the first byte, which the overlay had replaced.
  ASSERT_EQ(iso_read_sector(reader, lba, sector, 2048), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sector), 22), kIdentityText.substr(0, 22)) << "read back stock";
  iso_close(reader);
  // Clearing has to shut the module down, not merely drop the plan that named it.
  EXPECT_NE(read_file(events).find("shutdown"), std::string::npos);
  EXPECT_FALSE(hd_texture_runtime_active());
  EXPECT_FALSE(s.launcher_committed);
  // TearDown unsets TMPDIR but not this variable, so the test does it itself.
  unsetenv("CORVANE_NATIVE_EVENTS");
  hd_texture_packs_load(dir_ / "no-mods");  // an empty registry for the next tests
}

}  // namespace
