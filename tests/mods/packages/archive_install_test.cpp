// Inspection and installation of package archives made by Info-ZIP at build
// time (make_zips.sh), trust of native code from the archive to the plan, and
// what each failure leaves behind.
#include <gtest/gtest.h>

#include "manager_fixture.h"
#include "mods/packages/mod_files.h"
#include "package_folder.h"
#include "runtime/core/util/checksum.h"
#include "zip_writer.h"

namespace {

using namespace mod_test;

const fs::path kZips = MOD_ZIPS;
// The two refusals differ in cause: this one is for a native archive installed with no digest
// given, the next for a given digest that is not the archive's.
const char* kUntrusted = "native code requires explicit trust for this exact archive";
const char* kChanged = "the archive changed after it was inspected; install it again to review it";
// Compared whole, so the package id in front and the space at the end are part of the text.
const std::string kNativeMessage =
    "native-pack: native content changed or has not been explicitly trusted; reinstall through the launcher. ";

// Uses EXPECT because a function returning a value cannot contain ASSERT; after a failed read the
// test goes on with whatever bytes there are.
std::vector<uint8_t> bytes_of(const fs::path& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(mod_read_file(path, bytes, nullptr)) << path;
  return bytes;
}

// Computes the digest from the bytes directly, without asking the manager, so the tests can hold
// the manager's own result against it.
std::string sha256_of(const std::vector<uint8_t>& bytes) {
  uint8_t digest[32];
  psx_sha256_compute(bytes.data(), bytes.size(), digest);
  return mod_hex_bytes(ModBytes(digest, digest + 32));
}

std::string upper(std::string text) {
  // The cast to unsigned char is needed since toupper is undefined for negative values other than
  // EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Everything under a folder, one relative path a line; empty for a folder
// that is missing or empty.
std::string listing(const fs::path& folder) {
  // The iterator would throw on a missing folder. As missing and empty look the same here, a test
  // that cares about the difference checks fs::exists itself.
  if (!fs::exists(folder)) return "";
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    lines.push_back(e.path().lexically_relative(folder).string());
  // Iteration order is unspecified; sorting makes the text comparable.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Resolves afresh and joins the errors, one a line, to explain a failed assertion.
std::string resolve_errors(const ModPackageManager& m) {
  const ModResolution plan = m.resolve("orvandale", "", "");
  std::string out;
  for (const std::string& e : plan.errors) out += e + "\n";
  return out;
}

TEST(ArchiveInstall, NativeTrustFromArchiveToPlan) {
  TempDir dir;
  const fs::path archive = kZips / "native.zip";
  const std::string digest = sha256_of(bytes_of(archive));
  ModPackageManager m(dir / "mods");

  ModArchiveInspection seen;
  // Filled beforehand to show that inspection overwrites what the caller's object held.
  seen.id = "stale";
  std::string error;
  ASSERT_TRUE(m.inspect_archive(archive, seen, &error)) << error;
  EXPECT_EQ(seen.id, "native-pack");
  EXPECT_EQ(seen.version, "1.2.0");
  EXPECT_EQ(seen.name, "Native pack");
  EXPECT_EQ(seen.author, "Corvane tests");
  EXPECT_EQ(seen.archive_sha256, digest);
  EXPECT_TRUE(seen.has_native_code);
  // Inspection unpacks into the staging folder and has to leave nothing there.
  EXPECT_EQ(listing(dir / "mods/.staging"), "");

  // The digest is compared as exact text: the same digits in upper case, or with a space after
  // them, count as a different archive, and giving none counts as no trust at all.
  const std::pair<std::string, const char*> refused[] = {
      {std::string(), kUntrusted}, {upper(digest), kChanged}, {digest + " ", kChanged}};
  for (const auto& [trusted, text] : refused) {
    // A refused installation must not write to its output parameters; the marker text would be
    // lost if it did.
    std::string id = "untouched";
    EXPECT_FALSE(m.install_archive(archive, &id, nullptr, &error, trusted)) << trusted;
    EXPECT_EQ(error, text) << trusted;
    EXPECT_EQ(id, "untouched");
    EXPECT_EQ(listing(dir / "mods/installed"), "");
    EXPECT_EQ(listing(dir / "mods/.staging"), "");
    // Neither the package nor any trust may be remembered after a refusal.
    EXPECT_TRUE(m.catalogue.empty() && m.native_trust.empty());
  }

  std::string id, version;
  ASSERT_TRUE(m.install_archive(archive, &id, &version, &error, digest)) << error;
  EXPECT_EQ(id + "@" + version, "native-pack@1.2.0");
  // A reference into the catalogue; its root is used down to the end of the test, so the entry has
  // to stay in place until then.
  const ModPackage& installed = m.catalogue.at("native-pack").at("1.2.0");
  EXPECT_EQ(installed.origin, ModPackageOrigin::Installed);
  EXPECT_EQ(installed.root, dir / "mods/installed/native-pack/1.2.0");
  EXPECT_EQ(installed.native_modules.at(0).file, installed.root / "native/hooks-linux.so");
  ASSERT_EQ(installed.native_digest.size(), 64u);
  // Two digests are at work: the archive's, which the player confirms at installation, and the
  // package's native digest, which is recorded and checked again for each plan.
  EXPECT_NE(installed.native_digest, digest);
  // Trust is kept per package id and version, so trusting 1.2.0 says nothing about another
  // version.
  const ModTrustMap trusted{{{"native-pack", "1.2.0"}, installed.native_digest}};
  EXPECT_EQ(m.native_trust, trusted);
  // A second manager on the same folder sees just what was written to disk, unlike m, which has
  // the record in memory.
  ModPackageManager reloaded(dir / "mods");
  ASSERT_TRUE(reloaded.load_state(&error)) << error;
  EXPECT_EQ(reloaded.native_trust, trusted) << "saved at once";
  EXPECT_EQ(listing(dir / "mods/.staging"), "");

  // The plan takes the variant of this platform; "level" is switched off by
  // "safe" and arrives as its default until "safe" is off.
  ASSERT_TRUE(m.set_feature_option("native-pack", "hooks", "level", "7", &error)) << error;
  ModResolution plan = m.resolve("orvandale", "", "");
  ASSERT_TRUE(plan.ok) << resolve_errors(m);
  ASSERT_EQ(plan.native_modules.size(), 1u);
  EXPECT_EQ(plan.native_modules[0].module.platform, "linux-x86_64");
  EXPECT_EQ(plan.native_modules[0].package_id, "native-pack");
  EXPECT_EQ(map_text(plan.native_modules[0].options), "{level=2,safe=true}");
  // Shows that the 7 set earlier was stored all along although the plan above carried the default
  // 2.
  ASSERT_TRUE(m.set_feature_option("native-pack", "hooks", "safe", "false", &error)) << error;
  plan = m.resolve("orvandale", "", "");
  ASSERT_TRUE(plan.ok) << resolve_errors(m);
  EXPECT_EQ(map_text(plan.native_modules.at(0).options), "{level=7,safe=false}");

  // One byte of a comment changes the native digest: no module, one message,
  // also while the module's feature is off.
  const fs::path manifest = installed.root / "manifest.toml";
  std::string text = read_file(manifest);
  // Changes one letter's case within a comment, so length and meaning of the manifest stay the
  // same and only the bytes differ.
  text[text.find("native code")] = 'N';
  dir.write("mods/installed/native-pack/1.2.0/manifest.toml", text);
  // The test calls no scan() after the edit, yet the plan must notice it. Switching the feature
  // off does not avoid the refusal either: the whole plan fails in both rounds.
  for (const bool hooks_on : {true, false}) {
    ASSERT_TRUE(m.set_feature_enabled("native-pack", "hooks", hooks_on, &error)) << error;
    plan = m.resolve("orvandale", "", "");
    EXPECT_FALSE(plan.ok);
    EXPECT_TRUE(plan.native_modules.empty());
    // Comparing the whole vector also proves that the message comes once and that no other error
    // joins it.
    EXPECT_EQ(plan.errors, std::vector<std::string>{kNativeMessage}) << hooks_on;
  }
}

TEST(ArchiveInstall, NativePackagesWithoutTrustRecord) {
  // Copied into place without install_archive, so no trust was ever recorded. A bundled package
  // gets no exemption.
  for (const char* where : {"installed/native-pack/1.2.0", "bundled/native-pack/1.2.0"}) {
    TempDir dir;
    place(dir / "mods", where, "native-pack");
    ModPackageManager m(dir / "mods");
    ASSERT_TRUE(m.scan());
    // Scanning accepts the package without a warning; the refusal comes later, from resolve().
    ASSERT_TRUE(m.warnings.empty());
    const ModResolution plan = m.resolve("orvandale", "", "");
    EXPECT_FALSE(plan.ok) << where;
    EXPECT_TRUE(plan.native_modules.empty());
    EXPECT_EQ(plan.errors, std::vector<std::string>{kNativeMessage}) << where;
  }
}

TEST(ArchiveInstall, PlainPackagesAndRefusals) {
  TempDir dir;
  const fs::path mods = dir / "mods";
  ModPackageManager m(mods);
  std::string error, id, version;

  // A trusted digest given is the archive's own even without native code:
  // a plain archive put in the place of the native one the player trusted
  // is refused before anything is unpacked.
  const std::string native_digest = sha256_of(bytes_of(kZips / "native.zip"));
  EXPECT_FALSE(m.install_archive(kZips / "stored.zip", &id, &version, &error, native_digest));
  EXPECT_EQ(error, kChanged);
  EXPECT_TRUE(id.empty() && m.catalogue.empty());
  // Not even the mods root has been created, so the digest is checked before any folder is made.
  EXPECT_FALSE(fs::exists(mods));
  // With its own digest it installs, and without native code no state file
  // is written.
  ASSERT_TRUE(m.install_archive(kZips / "stored.zip", &id, &version, &error, sha256_of(bytes_of(kZips / "stored.zip"))))
      << error;
  EXPECT_EQ(id + "@" + version, "alpha@1.0.0");
  EXPECT_TRUE(m.native_trust.empty());
  EXPECT_FALSE(fs::exists(mods / "state.toml"));
  // Compares the installed tree with the source folder beside the archives.
  EXPECT_EQ(tree_text(mods / "installed/alpha/1.0.0"), tree_text(kZips / "source"));
  // Without native code no digest is needed, so this call gets past the trust check and fails
  // because the version is there already.
  EXPECT_FALSE(m.install_archive(kZips / "stored.zip", nullptr, nullptr, &error));
  EXPECT_EQ(error, "package version is already installed");
  EXPECT_EQ(listing(mods / ".staging"), "");

  // A leftover of an interrupted installation of the same archive stays.
  const std::vector<uint8_t> deflated = bytes_of(kZips / "deflated.zip");
  // The staging folder's name is "install-" and the archive's CRC-32 in decimal. The same archive
  // therefore always meets its own leftover, which the test imitates by computing that name.
  const fs::path leftover = mods / ".staging" / ("install-" + std::to_string(crc32_compute(deflated.data(), deflated.size())));
  // The inner folder makes a partial cleanup visible: both names must still be listed after the
  // refusal.
  fs::create_directories(leftover / "part");
  EXPECT_FALSE(m.install_archive(kZips / "deflated.zip", nullptr, nullptr, &error));
  EXPECT_EQ(error, "install staging path already exists; remove " + leftover.string());
  EXPECT_EQ(listing(mods / ".staging"), leftover.filename().string() + "\n" + leftover.filename().string() + "/part\n");

  // The manifest one folder down: refused before any folder is made.
  TempDir other;
  ModPackageManager fresh(other / "mods");
  // Uses a root that does not exist yet, since only that can show that no folder was made.
  EXPECT_FALSE(fresh.install_archive(kZips / "nested.zip", nullptr, nullptr, &error));
  EXPECT_EQ(error, "archive root does not contain manifest.toml");
  EXPECT_FALSE(fs::exists(other / "mods"));
  ModArchiveInspection seen;
  EXPECT_FALSE(fresh.inspect_archive(kZips / "nested.zip", seen, &error));
  // Inspection words this failure in its own way, so only the file's name is looked for.
  EXPECT_NE(error.find("manifest.toml"), std::string::npos) << error;
  EXPECT_EQ(listing(other / "mods/.staging"), "");
}

zip_test::ZipFile zip_file(const std::string& name, const std::string& data) {
  zip_test::ZipFile f;
  f.name = name;
  f.data = data;
  return f;
}

// One archive, the state of the mods folder before it, and the texts expected from installing and
// from inspecting it.
struct RefusalCase {
  const char* name;
  // Left empty, the archive is a file of plain text instead of a ZIP.
  std::vector<zip_test::ZipFile> files;
  // Runs when the mods folder exists and before the manager is made, so it can put a file where a
  // folder is expected.
  std::function<void(const fs::path& mods)> prepare;
  // A text that ends in a space or contains "[error]" is compared as a prefix, any other in full.
  std::string install_error;  // "<archive>" stands for the archive's path
  std::string inspect_error;  // the same; empty: not tried
};

TEST(ArchiveInstall, FailureTexts) {
  const std::string alpha = read_file(fixture_folder("alpha-1.0.0") / "manifest.toml");
  const std::vector<zip_test::ZipFile> good = {zip_file("manifest.toml", alpha)};
  const auto nothing = [](const fs::path&) {};
  std::vector<zip_test::ZipFile> too_many = good;
  // Together with the manifest this makes 4,097 entries, one above the limit of 4,096.
  for (int i = 0; i < 4096; ++i) too_many.push_back(zip_file("f" + std::to_string(i), ""));
  // The filler alone is 16 << 20 = 16,777,216 bytes, exactly 16 MiB, so the manifest in front of
  // it takes the entry over the limit.
  zip_test::ZipFile huge = zip_file("manifest.toml", alpha + std::string(16u << 20, '#'));
  // Compressed, the long run of one character makes a small archive; the limit has to hold for the
  // unpacked size.
  huge.deflate = true;
  // Complete apart from its payload: data/none.bin is named but not packed, so reading gets as far
  // as opening that file.
  const std::string missing_payload =
      "format_version = 9\nid = \"alpha\"\nversion = \"1.0.0\"\nname = \"A\"\n[[target]]\ngame_id = \"orvandale\"\n"
      "disc_sha256 = \"" + std::string(64, 'd') + "\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n"
      "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"data/none.bin\"\n"
      "sha256 = \"" + std::string(64, 'a') + "\"\n";
  // The failures come at different stages. Some are found in the archive's list of entries, some
  // while the manifest is read in staging, and "installed/ is a file" only when the unpacked
  // package is moved to its place, which makes it the case where staging has most to clean up.
  const std::vector<RefusalCase> cases = {
      {"not an archive", {}, nothing, "not a ZIP archive", "not a ZIP archive"},
      // The texts of a manifest read in the staging folder name the archive
      // and its entries.
      {"a manifest that does not read", {zip_file("manifest.toml", "id = \"x\"\n")}, nothing,
       "<archive>: manifest.toml: [error] toml::value::at: key \"format_version\" not found",
       "<archive>: manifest.toml: [error] toml::value::at: key \"format_version\" not found"},
      {"a manifest naming a payload the archive lacks", {zip_file("manifest.toml", missing_payload)}, nothing,
       "<archive>: manifest.toml: cannot open data/none.bin", "<archive>: manifest.toml: cannot open data/none.bin"},
      {"a manifest of more than 16 MiB", {huge}, nothing, "<archive>: manifest.toml: manifest is larger than 16 MiB",
       "<archive>: manifest.toml: manifest is larger than 16 MiB"},
      {"two manifests", {good[0], zip_file("manifest.toml", "format_version = 1\n")}, nothing,
       "ZIP archive names one path twice: manifest.toml", "ZIP archive names one path twice: manifest.toml"},
      {"4,097 entries", too_many, nothing, "ZIP archive has more than 4096 entries",
       "ZIP archive has more than 4096 entries"},
      {"a folder named manifest.toml", {zip_file("manifest.toml/", "")}, nothing,
       "archive root does not contain manifest.toml", ""},
      {"the mods root is a file", good, [](const fs::path& mods) { fs::remove(mods); std::ofstream(mods) << "x"; },
       "cannot create install staging root: Not a directory", "cannot create inspection staging directory"},
      {"installed/ is a file", good,
       [](const fs::path& mods) { std::ofstream(mods / "installed") << "x"; },
       "cannot create package directory: ", ""},
  };
  for (const RefusalCase& c : cases) {
    // A new folder for each case, because prepare may leave the mods root unusable.
    TempDir dir;
    const fs::path mods = dir / "mods";
    fs::create_directories(mods);
    c.prepare(mods);
    fs::path archive = dir / "a.zip";
    if (c.files.empty()) {
      dir.write("a.zip", "no archive here");
    } else {
      const zip_test::Zip zip = zip_test::zip_build(c.files);
      dir.write("a.zip", std::string(zip.bytes.begin(), zip.bytes.end()));
    }
    ModPackageManager m(mods);
    std::string error;
    EXPECT_FALSE(m.install_archive(archive, nullptr, nullptr, &error)) << c.name;
    // Takes its text by value since it replaces the placeholder in it. The error is captured by
    // reference, so the second use sees the text from the inspection.
    const auto expect_text = [&](std::string want) {
      if (want.rfind("<archive>", 0) == 0) want = edit(want, "<archive>", archive.string());
      // The library's own text goes on over lines of its own; a text ending
      // in a space is followed by the system's words.
      if (want.back() == ' ' || want.find("[error]") != std::string::npos)
        EXPECT_EQ(error.rfind(want, 0), 0u) << c.name << ": " << error;
      else
        EXPECT_EQ(error, want) << c.name;
      // The staging folder is removed after a failure, so a path into it would mean nothing to the
      // player.
      EXPECT_EQ(error.find(".staging"), std::string::npos) << c.name << ": " << error;
    };
    expect_text(c.install_error);
    if (!c.inspect_error.empty()) {
      ModArchiveInspection seen;
      EXPECT_FALSE(m.inspect_archive(archive, seen, &error)) << c.name;
      expect_text(c.inspect_error);
    }
    // In one case the root is a file and has nothing below it to check.
    if (fs::is_directory(mods)) {
      EXPECT_EQ(listing(mods / ".staging"), "") << c.name;
      // Also holds where installed/ is a file: a path below a file simply does not exist.
      EXPECT_FALSE(fs::exists(mods / "installed/alpha")) << c.name;
    }
    EXPECT_TRUE(m.catalogue.empty()) << c.name;
  }
}

TEST(ArchiveInstall, AFailedTrustSaveUndoesThePublishing) {
  const fs::path archive = kZips / "native.zip";
  const std::string digest = sha256_of(bytes_of(archive));
  // Starts once without a record and once with an older, different digest for the same version.
  // The second shows that undoing restores the earlier record instead of just erasing the entry.
  for (const ModTrustMap& before : {ModTrustMap{}, ModTrustMap{{{"native-pack", "1.2.0"}, std::string(64, 'e')}}}) {
    TempDir dir;
    // A folder under the temporary file's name makes saving the state fail, at a point where the
    // package has already been published.
    fs::create_directories(dir / "mods/state.toml.tmp");
    ModPackageManager m(dir / "mods");
    m.native_trust = before;
    std::string error;
    EXPECT_FALSE(m.install_archive(archive, nullptr, nullptr, &error, digest));
    EXPECT_EQ(error, "cannot write " + (dir / "mods/state.toml.tmp").string());
    EXPECT_EQ(m.native_trust, before);
    EXPECT_TRUE(m.catalogue.empty());
    // Publishing is undone completely: not even an empty folder with the package's id stays
    // behind.
    EXPECT_EQ(listing(dir / "mods/installed"), "");
    EXPECT_EQ(listing(dir / "mods/.staging"), "");
    // The state is written to the temporary name first, so a failed save leaves no state file.
    EXPECT_FALSE(fs::exists(dir / "mods/state.toml"));
  }
}

}  // namespace
