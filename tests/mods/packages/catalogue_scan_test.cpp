// The catalogue scan over mods roots made from the fixture package folders,
// and the migration of the legacy packages/ layout.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "manager_fixture.h"

namespace {

using namespace mod_test;

// Builds mods folders in temporary directories, runs ModPackageManager::scan over them and
// compares the outcome with an expected text. scan_outcome joins the result, the error and the
// manager_text of the manager, so one string comparison covers catalogue, selections, trust
// records and warnings together. The layout test is driven by a table whose placeholders
// replace_all fills in once the temporary root is known. The migration tests also look at the
// disk, because a legacy version may be moved, deleted or left where it was. The last test
// compares a manager switched to a second root with a new one.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains `from` is not
  // expanded again. `from` must not be empty: an empty string is found everywhere and the loop
  // would not end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string scan_outcome(ModPackageManager& m) {
  std::string error;
  // The scan must finish before manager_text is called, since that text shows the state the scan
  // leaves behind, also after a failure.
  const bool ok = m.scan(&error);
  return std::string(ok ? "ok" : "failed") + " [" + error + "]\n" + manager_text(m);
}

// One table row, filled by position, so the order of the members matters. A row may stop early;
// the members it leaves out are then empty.
struct Layout {
  const char* name;
  std::vector<std::pair<const char*, const char*>> places;  // where, fixture
  std::vector<const char*> folders;                          // plain folders to make
  std::vector<const char*> files;                            // plain files to make
  // A non-empty list sends the row through the unprivileged child.
  std::vector<const char*> blocked;  // folders whose listing cannot be opened
  const char* want;                  // "{root}" stands for the mods root
  std::vector<const char*> fifos;    // FIFOs that nobody writes to
};

TEST(CatalogueScan, LayoutsGiveTheirCatalogueAndWarnings) {
  // Stands behind "{m}" in the rows. It contains "{root}" itself, which fixes the order of the two
  // replacements below.
  const std::string broken = "{root}/installed/alpha/1.0.0/manifest.toml";
  // Two rows need a second look. Versions sort as text, so 1.10.0 comes before 1.9.0 because '1'
  // is less than '9'. With installed/locked the bundled package is still catalogued although the
  // scan fails, while with bundled/locked the installed package is missing from the result.
  const Layout layouts[] = {
      {"no trees", {}, {}, {}, {}, "ok []\n"},
      {"a manifest declaring another version",
       {{"installed/alpha/1.0.0", "alpha-1.0.1"}},
       {},
       {},
       {},
       "ok []\nwarning {root}/installed/alpha/1.0.0/manifest.toml: package path does not match manifest id/version\n"},
      {"the same id and version in both trees",
       {{"bundled/alpha/1.0.0", "alpha-1.0.0"}, {"installed/alpha/1.0.0", "alpha-1.0.0"}},
       {},
       {},
       {},
       "ok []\npackage alpha/1.0.0 installed installed/alpha/1.0.0\n"},
      {"a manifest that fails to read",
       {{"installed/alpha/1.0.0", "broken"}, {"bundled/beta/1.9.0", "beta-1.9.0"}},
       {},
       {},
       {},
       "ok []\npackage beta/1.9.0 bundled bundled/beta/1.9.0\nwarning {m}: {m}: unsupported format_version\n"},
      {"a manifest that is a folder",
       {},
       {"installed/alpha/1.0.0/manifest.toml"},
       {},
       {},
       "ok []\nwarning {m}: {m}: cannot read {m}: not a regular file\n"},
      {"a manifest that is a FIFO nobody writes to",
       {{"bundled/beta/1.9.0", "beta-1.9.0"}},
       {"installed/alpha/1.0.0"},
       {},
       {},
       "ok []\npackage beta/1.9.0 bundled bundled/beta/1.9.0\nwarning {m}: {m}: cannot read {m}: not a regular file\n",
       {"installed/alpha/1.0.0/manifest.toml"}},
      {"a version folder without a manifest, and entries that are not folders",
       {{"installed/beta/1.9.0", "beta-1.9.0"}},
       {"installed/alpha/1.0.0/payload"},
       {"installed/stray.txt", "installed/beta/notes.txt"},
       {},
       "ok []\npackage beta/1.9.0 installed installed/beta/1.9.0\n"},
      {"versions in text order",
       {{"installed/beta/1.9.0", "beta-1.9.0"}, {"installed/beta/1.10.0", "beta-1.10.0"}},
       {},
       {},
       {},
       "ok []\npackage beta/1.10.0 installed installed/beta/1.10.0\npackage beta/1.9.0 installed installed/beta/1.9.0\n"},
      {"an id folder under installed/ that cannot be listed",
       {{"bundled/beta/1.9.0", "beta-1.9.0"}},
       {"installed/locked"},
       {},
       {"installed/locked"},
       "failed [cannot scan packages: Permission denied]\npackage beta/1.9.0 bundled bundled/beta/1.9.0\n"},
      {"an id folder under bundled/ that cannot be listed",
       {{"installed/beta/1.9.0", "beta-1.9.0"}},
       {"bundled/locked"},
       {},
       {"bundled/locked"},
       "failed [cannot scan packages: Permission denied]\n"},
  };
  for (const Layout& l : layouts) {
    TempDir dir;
    const fs::path root = dir / "mods";
    fs::create_directories(root);
    for (const auto& [where, fixture] : l.places) place(root, where, fixture);
    // Folders come before FIFOs, because mkfifo does not make missing parents: the FIFO row lists
    // installed/alpha/1.0.0 here for that reason.
    for (const char* folder : l.folders) fs::create_directories(root / folder);
    for (const char* file : l.files) dir.write(std::string("mods/") + file, "not a package\n");
    for (const char* fifo : l.fifos) ASSERT_EQ(::mkfifo((root / fifo).c_str(), 0600), 0) << fifo;
    // "{m}" goes first, as its text brings in a new "{root}". In the other order that "{root}"
    // would stay in the expected text.
    std::string want = replace_all(replace_all(l.want, "{m}", broken), "{root}", root.string());
    ModPackageManager m(root);
    std::string got;
    if (l.blocked.empty()) {
      got = scan_outcome(m);
    } else {
      // Permission bits do not hold root back, so the scan runs in a child without those
      // privileges. The child is a fork whose changes to m do not reach the parent, so the text is
      // made inside it and returned.
      got = run_unprivileged(dir.path(), [&] {
        for (const char* b : l.blocked) fs::permissions(root / b, fs::perms::none);
        std::string text = scan_outcome(m);
        // Gives the access back so that the temporary folder can be cleared away afterwards.
        for (const char* b : l.blocked) fs::permissions(root / b, fs::perms::owner_all);
        return text;
      });
    }
    EXPECT_EQ(got, want) << l.name;
  }
}

// Covers a link in both positions: installed/beta is a linked id folder, installed/alpha/1.0.0 a
// linked version folder. The catalogue shows the path of the link, not of its target.
TEST(CatalogueScan, LinkedFoldersAreFollowed) {
  TempDir dir;
  const fs::path root = dir / "mods";
  place(dir.path(), "elsewhere/beta/1.9.0", "beta-1.9.0");
  place(dir.path(), "elsewhere/alpha-1.0.0", "alpha-1.0.0");
  fs::create_directories(root / "installed/alpha");
  fs::create_directory_symlink(dir / "elsewhere/beta", root / "installed/beta");
  fs::create_directory_symlink(dir / "elsewhere/alpha-1.0.0", root / "installed/alpha/1.0.0");
  ModPackageManager m(root);
  EXPECT_EQ(scan_outcome(m),
            "ok []\npackage alpha/1.0.0 installed installed/alpha/1.0.0\n"
            "package beta/1.9.0 installed installed/beta/1.9.0\n");
}

// ---- legacy migration ----

TEST(LegacyMigration, CountersAreDeletedAndTheRestMoved) {
  TempDir dir;
  const fs::path root = dir / "mods";
  place(root, "bundled/beta/1.9.0", "beta-1.9.0");
  place(root, "installed/alpha/1.0.0", "alpha-1.0.0");
  place(root, "packages/beta/1.9.0", "beta-1.9.0");
  place(root, "packages/alpha/1.0.0", "alpha-1.0.1");  // would warn if it replaced the installed copy
  place(root, "packages/beta/1.10.0", "beta-1.10.0");
  dir.write("mods/packages/notes.txt", "left over\n");
  // Taken before the scan, which moves this folder away.
  const std::string moved = tree_text(root / "packages/beta/1.10.0");

  ModPackageManager m(root);
  EXPECT_EQ(scan_outcome(m),
            "ok []\npackage alpha/1.0.0 installed installed/alpha/1.0.0\n"
            "package beta/1.10.0 installed installed/beta/1.10.0\n"
            "package beta/1.9.0 bundled bundled/beta/1.9.0\n");
  // The legacy folder goes as a whole, with notes.txt, which belongs to no package.
  EXPECT_FALSE(fs::exists(root / "packages"));
  EXPECT_EQ(tree_text(root / "installed/beta/1.10.0"), moved);
  EXPECT_EQ(tree_text(root / "installed/alpha/1.0.0"), tree_text(fixture_folder("alpha-1.0.0")));
}

TEST(LegacyMigration, OneFailureLeavesTheLegacyFolderAndOneWarning) {
  TempDir dir;
  const fs::path root = dir / "mods";
  place(root, "packages/alpha/1.0.0", "alpha-1.0.0");
  place(root, "packages/beta/1.9.0", "beta-1.9.0");
  // Blocks the move of alpha but not that of beta, so the test shows that one failure does not
  // stop the other versions and leaves the scan itself successful.
  dir.write("mods/installed/alpha", "a file where the id folder must be made\n");

  ModPackageManager m(root);
  EXPECT_EQ(scan_outcome(m), "ok []\npackage beta/1.9.0 installed installed/beta/1.9.0\nwarning " + root.string() +
                                 "/packages: could not migrate 1 package version(s) to " + root.string() +
                                 "/installed; the old catalog was left in place\n");
  EXPECT_TRUE(fs::exists(root / "packages/alpha/1.0.0/manifest.toml"));
  EXPECT_FALSE(fs::exists(root / "packages/beta/1.9.0"));
}

TEST(LegacyMigration, ACopyAcrossFileSystemsEndsCompleteOrAbsent) {
  struct stat shm, tmp;
  TempDir dir;
  // On one file system a rename would do, and the copy this test is about would not be needed.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "/dev/shm is not another file system here";
  // mkdtemp overwrites the six X characters in place, so it needs a writable string, and the path
  // must be built after the call.
  std::string templ = "/dev/shm/corvane-legacy-XXXXXX";
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const fs::path far(templ);
  const fs::path root = dir / "mods";
  fs::create_directories(root);
  place(far, "packages/alpha/1.0.0", "alpha-1.0.0");
  fs::create_symlink("readme.txt", far / "packages/alpha/1.0.0/link.txt");
  place(far, "packages/beta/1.9.0", "beta-1.9.0");
  // Gives the copy 64 files of 4096 bytes besides the pipe, so a failure can come with part of the
  // folder already written. The checks at the end want no trace of that part.
  for (int i = 0; i < 64; ++i) {
    std::ofstream(far / "packages/beta/1.9.0" / ("file" + std::to_string(i) + ".bin")) << std::string(4096, 'x');
  }
  ASSERT_EQ(::mkfifo((far / "packages/beta/1.9.0/pipe").c_str(), 0644), 0);  // no copy can take it
  // The link makes the legacy folder appear under the root while its files stay on the other file
  // system.
  fs::create_directory_symlink(far / "packages", root / "packages");
  const std::string alpha = tree_text(far / "packages/alpha/1.0.0");

  ModPackageManager m(root);
  EXPECT_EQ(scan_outcome(m), "ok []\npackage alpha/1.0.0 installed installed/alpha/1.0.0\nwarning " +
                                 root.string() + "/packages: could not migrate 1 package version(s) to " +
                                 root.string() + "/installed; the old catalog was left in place\n");
  EXPECT_EQ(tree_text(root / "installed/alpha/1.0.0"), alpha);
  EXPECT_FALSE(fs::exists(far / "packages/alpha/1.0.0"));
  EXPECT_FALSE(fs::exists(root / "installed/beta/1.9.0"));
  EXPECT_TRUE(fs::exists(far / "packages/beta/1.9.0/file63.bin"));
  // is_empty throws for a missing path, so this also requires that the staging folder exists.
  EXPECT_TRUE(fs::is_empty(root / ".staging"));
  // This folder lies outside TempDir, so the test has to delete it.
  fs::remove_all(far);
}

TEST(CatalogueScan, SetRootThenScanAndLoadEqualsAFreshManager) {
  TempDir dir;
  place(dir.path(), "one/installed/alpha/1.0.0", "alpha-1.0.0");
  place(dir.path(), "one/installed/alpha/2.0.0", "broken");
  dir.write("one/state.toml", "format_version = 2\n[[package]]\nid = \"alpha\"\nenabled = true\n");
  place(dir.path(), "two/installed/beta/1.9.0", "beta-1.9.0");
  // The reused manager scans first and migrates this version. The fresh one then finds it under
  // installed/, and both texts agree.
  place(dir.path(), "two/packages/alpha/1.0.1", "alpha-1.0.1");
  dir.write("two/installed/beta/1.10.0/manifest.toml", "not = [toml\n");
  dir.write("two/state.toml",
            "format_version = 2\n\n[[native_trust]]\nid = \"beta\"\nversion = \"1.9.0\"\ndigest = \"" +
                std::string(64, 'a') + "\"\n\n[[feature]]\npackage_id = \"beta\"\nid = \"speed\"\nenabled = false\n");

  ModPackageManager reused(dir / "one");
  ASSERT_TRUE(reused.scan());
  ASSERT_TRUE(reused.load_state());
  ASSERT_EQ(reused.warnings.size(), 1u);
  const std::string kept = reused.warnings[0];
  reused.set_root(dir / "two");
  // set_root drops the catalogue and the selections but keeps the warnings; the next scan replaces
  // them.
  EXPECT_EQ(manager_text(reused), "warning " + kept + "\n");
  ASSERT_TRUE(reused.scan());
  ASSERT_TRUE(reused.load_state());

  ModPackageManager fresh(dir / "two");
  ASSERT_TRUE(fresh.scan());
  ASSERT_TRUE(fresh.load_state());
  EXPECT_EQ(manager_text(reused), manager_text(fresh));
  // The counts make sure that the two equal texts are not both empty.
  EXPECT_EQ(fresh.warnings.size(), 1u);
  EXPECT_EQ(fresh.selections.size(), 1u);
  EXPECT_EQ(fresh.native_trust.size(), 1u);
}

}  // namespace
