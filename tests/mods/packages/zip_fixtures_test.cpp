// Archives made by Info-ZIP at build time (make_zips.sh) extract into trees
// equal, file for file and byte for byte, to the folders they were made from.
#include <gtest/gtest.h>

#include "manager_fixture.h"
#include "mods/packages/archive/zip_reader.h"
#include "mods/packages/mod_files.h"

namespace {

using namespace CorvaneV4;
namespace fs = std::filesystem;

// Unpacks each archive into a temporary folder of its own name and compares the trees as text.
// extract reads the file, lists the central directory, writes the entries and renders the result
// with tree_text, which also renders the source folder. Its checks are non-fatal, so a failed step
// is likely to show again in the comparison.
const fs::path kZips = MOD_ZIPS;

struct Extracted {
  std::vector<ModZipEntry> entries;
  std::string tree;
};

Extracted extract(const std::string& archive, const TempDir& dir) {
  Extracted out;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(mod_read_file(kZips / archive, bytes, &error)) << error;
  EXPECT_TRUE(mod_zip_read_directory(bytes, out.entries, &error)) << archive << ": " << error;
  EXPECT_TRUE(mod_zip_extract(bytes, out.entries, dir / archive, &error)) << archive << ": " << error;
  out.tree = mod_test::tree_text(dir / archive);
  return out;
}

TEST(ZipFixtures, InfoZipArchivesExtractToTheirSource) {
  TempDir dir;
  const std::string source = mod_test::tree_text(kZips / "source");
  // Without this, an empty source folder would match an extraction that wrote nothing.
  ASSERT_NE(source.find("payload/demo.exe: "), std::string::npos);
  for (const char* archive : {"stored.zip", "deflated.zip", "piped.zip"}) {
    const Extracted e = extract(archive, dir);
    EXPECT_TRUE(e.tree == source) << archive << " differs from its source";
    // The tree text cannot show this: a folder implied by a file's path looks the same as one with
    // its own entry.
    EXPECT_TRUE(std::any_of(e.entries.begin(), e.entries.end(), [](const ModZipEntry& x) { return x.is_directory; }))
        << archive;
  }
  const Extracted deflated = extract("deflated.zip", dir);
  EXPECT_TRUE(std::any_of(deflated.entries.begin(), deflated.entries.end(),
                          [](const ModZipEntry& x) { return x.method == 8; }));

  // Written through a pipe, every file entry has a data descriptor: the
  // local header holds no sizes.
  std::vector<uint8_t> piped;
  ASSERT_TRUE(mod_read_file(kZips / "piped.zip", piped, nullptr));
  const Extracted p = extract("piped.zip", dir);
  for (const ModZipEntry& x : p.entries) {
    if (!x.is_directory) {
      // The flags stand at offset 6, after the four-byte signature and the two-byte version; 8 is
      // bit 3.
      EXPECT_TRUE(piped[x.local_header_offset + 6] & 8) << x.name;
    }
  }
}

TEST(ZipFixtures, AStoredLinkBecomesAFileHoldingItsText) {
  TempDir dir;
  std::string want = mod_test::tree_text(kZips / "linked");
  const std::string link = "link.txt -> readme.txt\n";
  ASSERT_NE(want.find(link), std::string::npos);
  want.replace(want.find(link), link.size(), "link.txt: readme.txt\n");
  const Extracted e = extract("linked.zip", dir);
  EXPECT_TRUE(e.tree == want) << e.tree;
  // symlink_status does not follow links; is_regular_file on the path itself would also accept a
  // link to readme.txt.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "linked.zip/link.txt")));
}

}  // namespace
