// Pack folders: where the images are found, the name rule, Hashes.ini (and
// something other than a file in its place), several roots, creation errors and the probe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "mods/hd/hd_fixture.h"
#include "mods/runtime/hd/hd_scan.h"
#include "support/special_files.h"

namespace fs = std::filesystem;

namespace {

// A tiny real PNG, for tests where just the file's name and place count.
void touch_png(const fs::path& path) { hd_write_png(path, 2, 2, 0); }

// One scan's result with its error text. root is meaningful when ok is set, error when it is not.
struct Scan {
  bool ok;
  ScannedRoot root;
  std::string error;
};

Scan scan(const fs::path& root) {
  Scan s;
  s.ok = hd_texture_pack_scan_root(root.string().c_str(), s.root, s.error);
  return s;
}

TEST(HdScan, WhereImagesAreFound) {
  struct Case {
    const char* name;
    // A lambda without captures, given a fresh empty root to fill or, for the missing root, to
    // remove.
    void (*make)(const fs::path& root);
    const char* folder;  // relative to the root ("." itself), or null for a failure
    const char* error;
  } cases[] = {
      {"an image in the root beside a replacements folder",
       [](const fs::path& r) {
         // An image directly in the root wins, and the replacements folder beside it is not used.
         touch_png(r / "1-2.png");
         fs::create_directory(r / "x-texture-replacements");
         touch_png(r / "x-texture-replacements" / "3-4.png");
       },
       ".", ""},
      {"one replacements folder",
       [](const fs::path& r) {
         // The folder's suffix is compared without regard to case.
         fs::create_directory(r / "b-TEXTURE-REPLACEMENTS");
         touch_png(r / "b-TEXTURE-REPLACEMENTS" / "3-4.png");
       },
       "b-TEXTURE-REPLACEMENTS", ""},
      {"a folder named exactly so",
       [](const fs::path& r) {
         fs::create_directory(r / "-texture-replacements");
         touch_png(r / "-texture-replacements" / "3-4.png");
       },
       "-texture-replacements", ""},
      {"two replacements folders",
       [](const fs::path& r) {
         // Two candidates are an error even though both are empty: the scan does not choose
         // between them.
         fs::create_directory(r / "A-texture-replacements");
         fs::create_directory(r / "b-TEXTURE-REPLACEMENTS");
       },
       nullptr, "folder holds several *-texture-replacements folders; pick one"},
      {"a plain file named like a replacements folder",
       [](const fs::path& r) { hd_write_text(r / "x-texture-replacements", "file"); }, nullptr,
       "no <hash>-<palette>.png textures or *-texture-replacements folder found"},
      {"an empty replacements folder",
       [](const fs::path& r) { fs::create_directory(r / "x-texture-replacements"); }, nullptr,
       "replacement directory has no <hash>-<palette>.png textures"},
      {"a missing root", [](const fs::path& r) { fs::remove(r); }, nullptr, "not a directory"},
  };
  for (const Case& c : cases) {
    HdTempDir dir;
    // One level below the temporary folder, so that a case can remove the root while the HdTempDir
    // stays in place.
    const fs::path root = dir.path / "pack";
    fs::create_directory(root);
    c.make(root);
    const Scan s = scan(root);
    EXPECT_EQ(s.ok, c.folder != nullptr) << c.name;
    if (c.folder) {
      // The root itself is compared as it is, because root / "." would give a different string.
      const fs::path want = std::string(c.folder) == "." ? root : root / c.folder;
      EXPECT_EQ(s.root.folder, want.string()) << c.name;
    } else {
      EXPECT_EQ(s.error, c.error) << c.name;
    }
  }
}

TEST(HdScan, ImageNames) {
  struct Case {
    const char* name;
    // A name is an image when it has one to eight hex digits, a single dash, again one to eight
    // hex digits, and .png in either case. Leading zeros do not matter, while a ninth digit, a
    // second dash or a blank refuses it.
    bool image;
    uint32_t texture, palette;
  } cases[] = {
      {"12-34.png", true, 0x12, 0x34},         {"12-34.PNG", true, 0x12, 0x34},
      {"0000abcd-ABCD.png", true, 0xABCD, 0xABCD}, {"ffffffff-0.png", true, 0xFFFFFFFF, 0},
      {"123456789-1.png", false, 0, 0},        {"12-34-56.png", false, 0, 0},
      {"-1.png", false, 0, 0},                 {"12-.png", false, 0, 0},
      {"12-34.jpg", false, 0, 0},              {"12-34.png.bak", false, 0, 0},
      {"1g-2.png", false, 0, 0},               {"12 -34.png", false, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t t = 0, p = 0;
    EXPECT_EQ(hd_texture_parse_file_name(c.name, &t, &p), c.image) << c.name;
    if (c.image) {
      EXPECT_TRUE(t == c.texture && p == c.palette) << c.name;
    }
  }
}

TEST(HdScan, AmbiguousPairAndHashesIni) {
  HdTempDir dir;
  // These two names differ in case alone and parse to the same key, which makes the entry
  // ambiguous. The test needs a file system that keeps them apart.
  touch_png(dir.path / "abcd-1234.png");
  touch_png(dir.path / "ABCD-1234.png");
  touch_png(dir.path / "1-2.png");
  // Blanks and the carriage return around a name are trimmed. The comment, the section and the
  // lines without a valid key are skipped, 1-2 has an empty name and counts for nothing, and the
  // later 5-6 replaces the earlier one.
  hd_write_text(dir.path / "Hashes.ini",
                "# names\r\n[section]\n  abcd-1234 =  Sky  \r\n1-2=\n5-6 = Old\n5-6 = New\nnot a key = x\nplain\n");
  const Scan s = scan(dir.path);
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(s.root.image_count, 3u);
  EXPECT_EQ(s.root.entries.size(), 2u);
  // 5-6 counts as named although no image has that key.
  EXPECT_EQ(s.root.named_count, 2u);  // abcd-1234 and 5-6
  const HdTextureEntry& e = s.root.entries.at(hd_texture_key(0xABCD, 0x1234));
  EXPECT_TRUE(e.ambiguous);
  EXPECT_EQ(e.path, (dir.path / "ABCD-1234.png").string()) << "uppercase sorts first";
  EXPECT_EQ(e.name, "Sky");
  EXPECT_EQ(s.root.entries.at(hd_texture_key(1, 2)).name, "");

  std::unordered_map<uint64_t, std::string> names;
  hd_texture_read_hashes_ini((dir.path / "Hashes.ini").string(), names);
  EXPECT_EQ(names.at(hd_texture_key(5, 6)), "New");
  // A missing file leaves the map as it was, still with its two names.
  hd_texture_read_hashes_ini((dir.path / "missing.ini").string(), names);
  EXPECT_EQ(names.size(), 2u);

  // Something other than a file in its place names nothing, at once; a read
  // that waited on the FIFO would hang the test, so an alarm ends it.
  alarm(60);
  for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
    SCOPED_TRACE(k.what);
    // The ordinary file from above has to go before the first special one can take its place; in
    // later rounds there is nothing left to remove.
    fs::remove(dir.path / "Hashes.ini");
    ASSERT_TRUE(k.make(dir.path / "Hashes.ini"));
    names.clear();
    hd_texture_read_hashes_ini((dir.path / "Hashes.ini").string(), names);
    EXPECT_TRUE(names.empty());
    // The images are still found, so a bad Hashes.ini costs the names and not the pack.
    const Scan again = scan(dir.path);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.root.named_count, 0u);
    // remove_all copes with whatever kind was made, a directory with contents included.
    fs::remove_all(dir.path / "Hashes.ini");
  }
  // Cancels the pending alarm, which would otherwise end the process during a later test.
  alarm(0);
}

TEST(HdScan, HashesIniBesideTheRoot) {
  HdTempDir dir;
  fs::create_directory(dir.path / "pack");
  touch_png(dir.path / "pack" / "1-2.png");
  // The file lies in the root's parent, and its names still reach the entries.
  hd_write_text(dir.path / "Hashes.ini", "1-2 = Parent\n");
  const Scan s = scan(dir.path / "pack");
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.root.entries.at(hd_texture_key(1, 2)).name, "Parent");
}

TEST(HdScan, PacksFromRoots) {
  HdTempDir a, b;
  touch_png(a.path / "1-2.png");
  touch_png(b.path / "1-2.png");
  touch_png(b.path / "3-4.png");
  touch_png(b.path / "3-4.PNG");
  const std::string sa = a.path.string(), sb = b.path.string();
  const char* roots[] = {sa.c_str(), sb.c_str()};
  HdTexturePack* pack = nullptr;
  char error[256];
  ASSERT_EQ(hd_texture_pack_create_multi(roots, 2, &pack, error, sizeof error), 1) << error;
  // Takes ownership here, so the calls below can reuse the pack variable without losing this one.
  HdPackPtr owned(pack);
  EXPECT_EQ(pack->root, sa);
  // Files are counted, not keys: one from the first root and three from the second, with 1-2
  // counted twice.
  EXPECT_EQ(pack->image_count, 4u);
  EXPECT_EQ(pack->entries.at(hd_texture_key(1, 2)).path, (a.path / "1-2.png").string()) << "the first root wins";
  // Just 3-4 is ambiguous, having two files in the same root. The same key in two different roots
  // is not.
  EXPECT_EQ(pack->ambiguous_count, 1u);
  EXPECT_EQ(pack->palettes_by_texture.at(3), std::vector<uint32_t>{4});

  const char* with_empty[] = {sa.c_str(), ""};
  // A junk pointer shows that a failed create sets the output to null.
  pack = reinterpret_cast<HdTexturePack*>(1);
  EXPECT_EQ(hd_texture_pack_create_multi(with_empty, 2, &pack, error, sizeof error), 0);
  // The message is the root, a colon and the reason; for an empty root both sides are empty.
  EXPECT_STREQ(error, ": ");
  EXPECT_EQ(pack, nullptr);
  const std::string missing = (a.path / "missing").string();
  const char* bad[] = {missing.c_str()};
  EXPECT_EQ(hd_texture_pack_create_multi(bad, 1, &pack, error, sizeof error), 0);
  EXPECT_EQ(std::string(error), missing + ": not a directory");
  EXPECT_EQ(hd_texture_pack_create_multi(roots, 0, &pack, error, sizeof error), 0);
  EXPECT_STREQ(error, "no HD asset roots");
  EXPECT_EQ(hd_texture_pack_create_multi(roots, 1, nullptr, error, sizeof error), 0);
  EXPECT_STREQ(error, "out_pack is null");
  // Room for three characters and the terminator, so the message is cut to fit and still ends
  // properly.
  char small[4];
  EXPECT_EQ(hd_texture_pack_create_multi(roots, 0, &pack, small, sizeof small), 0);
  EXPECT_STREQ(small, "no ");

  // Cleared first so that the caller's environment cannot decide the result. A null root, and an
  // empty one further down, fall back to this variable.
  unsetenv("CORVANE_HD_TEXTURE_ROOT");
  EXPECT_EQ(hd_texture_pack_create(nullptr, &pack, error, sizeof error), 0);
  EXPECT_STREQ(error, "HD asset root is unset (CORVANE_HD_TEXTURE_ROOT)");
  setenv("CORVANE_HD_TEXTURE_ROOT", sb.c_str(), 1);
  ASSERT_EQ(hd_texture_pack_create("", &pack, error, sizeof error), 1);
  EXPECT_EQ(pack->image_count, 3u);
  // This pack was never given to a HdPackPtr, so it is destroyed by hand.
  hd_texture_pack_destroy(pack);
  unsetenv("CORVANE_HD_TEXTURE_ROOT");
}

TEST(HdScan, Probe) {
  HdTempDir dir;
  fs::create_directory(dir.path / "z-texture-replacements");
  touch_png(dir.path / "z-texture-replacements" / "1-2.png");
  // The count and both texts start with junk, so the first probe shows that an empty root clears
  // them and reports no error text.
  uint64_t count = 9;
  char folder[512] = "x", error[256] = "x";
  EXPECT_EQ(hd_texture_pack_probe("", &count, folder, sizeof folder, error, sizeof error), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_STREQ(error, "");
  EXPECT_STREQ(folder, "");
  ASSERT_EQ(hd_texture_pack_probe(dir.path.string().c_str(), &count, folder, sizeof folder, error, sizeof error), 1);
  EXPECT_EQ(count, 1u);
  // The probe reports the folder that holds the images, not the root it was given.
  EXPECT_EQ(std::string(folder), (dir.path / "z-texture-replacements").string());
  // The count and folder outputs may be null. Unlike the create calls, the probe gives the reason
  // without the path in front.
  EXPECT_EQ(hd_texture_pack_probe((dir.path / "none").string().c_str(), nullptr, nullptr, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "not a directory");
}

}  // namespace
