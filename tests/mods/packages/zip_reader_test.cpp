// The ZIP reader over archives made by the tests' writer: every edge case
// and failure text, each a good archive with one field changed.
#include <gtest/gtest.h>

#include <functional>

#include "config/temp_dir.h"
#include "manager_fixture.h"
#include "mods/packages/archive/zip_reader.h"
#include "zip_writer.h"

namespace {

using namespace CorvaneV4;
using namespace zip_test;
namespace fs = std::filesystem;

// Checks the reader by building archives in memory, changing single fields and comparing the
// results as text. A row of the case table makes its archive with file and zip_build, passes it
// through edit when a field has to change, and hands it to run, which lists the directory,
// extracts into a new folder and reports the files left behind. Unsafe names and a destination
// that cannot be made have tests of their own. The last test turns to the writer and has unzip
// check an unedited archive.
ZipFile file(const std::string& name, const std::string& data, bool deflate = false) {
  ZipFile f;
  f.name = name;
  f.data = data;
  f.deflate = deflate;
  return f;
}

// A dynamic Huffman block with one distance code length, 0, holding the
// literal 'A' only: literal/length code lengths 1 for 'A' and end-of-block,
// written with a code-length code of 18 (1 bit), 0 and 1 (2 bits each).
std::string dynamic_block_without_distances() {
  DeflateBits bits;
  bits.put(1, 1);   // final block
  bits.put(2, 2);   // dynamic Huffman
  bits.put(0, 5);   // HLIT: 257 literal/length lengths
  bits.put(0, 5);   // HDIST: 1 distance length
  bits.put(14, 4);  // HCLEN: 18 code-length code lengths
  // Deflate stores these lengths in this fixed order, with symbol 15 last. Symbol 1 is eighteenth,
  // so 18 lengths have to be written.
  const int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
  for (int symbol : order) bits.put(symbol == 18 ? 1 : symbol == 0 || symbol == 1 ? 2 : 0, 3);
  // n has to lie in 11 to 138, since seven bits hold n - 11: 138 is written as 127. The 190 unused
  // symbols between 'A' and end-of-block therefore take two runs, 138 and 52.
  const auto zeros = [&](int n) {  // symbol 18: 11 to 138 zeros
    bits.put_code(0, 1);
    bits.put(static_cast<uint32_t>(n - 11), 7);
  };
  // Canonical codes go by length, then by symbol: 18 gets 0, symbol 0 gets binary 10 and symbol 1
  // gets binary 11, the 3 written here.
  const auto length_one = [&] { bits.put_code(3, 2); };
  zeros(65);          // symbols 0..64
  length_one();       // 'A'
  zeros(138);         // 66..203
  zeros(52);          // 204..255
  length_one();       // end of block
  // The lengths so far are 65 + 1 + 138 + 52 + 1 = 257, as HLIT announced, so the next one belongs
  // to the distance code.
  bits.put_code(2, 2);  // the one distance length: 0
  bits.put_code(0, 1);  // 'A'
  bits.put_code(1, 1);  // end of block
  return bits.bytes;
}

// A good archive with one change.
std::vector<uint8_t> edit(Zip zip, const std::function<void(Zip&)>& change) {
  // The change works on a copy and finds its field by the positions noted in the Zip. No size,
  // count or checksum is worked out again, so the field stays in conflict with the rest.
  change(zip);
  return zip.bytes;
}

struct Outcome {
  std::string listing;  // "ok: name, dir/, ..." or the error
  std::string extraction;  // "ok" or the error; "-" when not tried
  std::string tree;        // the destination's files afterwards
};

// Extraction works from the entries the directory gave, so it is not tried when the listing fails.
// Folders get "(dir)" added: a.txt and dir/ are listed as "ok: a.txt dir/(dir)".
Outcome run(const std::vector<uint8_t>& archive, bool extract) {
  Outcome o;
  std::vector<ModZipEntry> entries;
  std::string error;
  if (!mod_zip_read_directory(archive, entries, &error)) {
    o.listing = error;
    o.extraction = "-";
    return o;
  }
  o.listing = "ok:";
  for (const ModZipEntry& e : entries) o.listing += " " + e.name + (e.is_directory ? "(dir)" : "");
  if (!extract) {
    o.extraction = "-";
    return o;
  }
  TempDir dir;
  const fs::path destination = dir / "out";
  o.extraction = mod_zip_extract(archive, entries, destination, &error) ? "ok" : error;
  if (fs::exists(destination)) o.tree = mod_test::tree_text(destination);
  return o;
}

// The archive is a function, so it is built only when its row runs. Rows with extract set to false
// check the listing alone: thousands of empty files, or declared sizes with no data behind them.
struct Case {
  const char* name;
  std::function<std::vector<uint8_t>()> archive;
  Outcome want;
  bool extract = true;
};

TEST(ZipReader, EdgeCasesAndFailures) {
  const std::string text = "package text, package text, package text";
  // Returns the Zip and not its bytes, since edit needs the record positions. It holds text by
  // reference even where a row copies the lambda, so text has to outlive the loop below.
  const auto one = [&](bool deflate) { return zip_build({file("a.txt", text, deflate)}); };
  std::string many = "ok:";
  for (int i = 0; i < 4096; ++i) many += " f" + std::to_string(i);

  const std::vector<Case> cases = {
      {"21 bytes", [] { return std::vector<uint8_t>(21, 0); }, {"not a ZIP archive", "-", ""}},
      {"a stored and a deflate entry",
       [=] { return zip_build({file("a.txt", text), file("b/c.txt", text, true)}).bytes; },
       {"ok: a.txt b/c.txt", "ok", "a.txt: " + text + "\nb/\nb/c.txt: " + text + "\n"}},
      {"a 65,535-byte comment", [=] { return zip_build({file("a.txt", text)}, std::string(65535, 'c')).bytes; },
       {"ok: a.txt", "ok", "a.txt: " + text + "\n"}},
      {"65,536 bytes after the end record",
       [=] {
         auto b = one(false).bytes;
         // A comment's 16-bit length allows 65,535 bytes. One byte more puts the end record out of
         // reach of the longest comment, and the reader is expected not to find it.
         b.insert(b.end(), 65536, 'c');
         return b;
       },
       {"ZIP end record is missing", "-", ""}},
      {"4,096 entries",
       [] {
         // 4,096 entries are accepted. The next row only raises the count of a one-entry archive
         // to 4,097 and still expects the limit's error, so the count has to be checked before the
         // records run out.
         std::vector<ZipFile> files;
         for (int i = 0; i < 4096; ++i) {
           std::string name = "f";
           files.push_back(file(name += std::to_string(i), ""));
         }
         return zip_build(files).bytes;
       },
       {many, "-", ""},
       false},
      {"4,097 entries", [=] { return edit(one(false), [](Zip& z) { z.put16(z.end + kEndCount, 4097); }); },
       {"ZIP archive has more than 4096 entries", "-", ""}},
      {"a directory past the end",
       [=] { return edit(one(false), [](Zip& z) { z.put32(z.end + kEndSize, z.get32(z.end + kEndSize) + 1000); }); },
       {"ZIP central directory is invalid", "-", ""}},
      {"an empty archive", [] { return zip_build({}).bytes; }, {"ok:", "ok", ""}},
      {"a backslash", [=] { return zip_build({file("a\\b.txt", text)}).bytes; },
       {"ok: a/b.txt", "ok", "a/\na/b.txt: " + text + "\n"}},
      {"a folder entry", [] { return zip_build({file("dir/", "")}).bytes; }, {"ok: dir/(dir)", "ok", "dir/\n"}},
      {"dot components, written at their normal form",
       [=] { return zip_build({file("a/./b", "1"), file("a/../b", "2")}).bytes; },
       {"ok: a/./b a/../b", "ok", "a/\na/b: 1\nb: 2\n"}},
      {"one entry more than the directory holds",
       [=] { return edit(one(false), [](Zip& z) { z.put16(z.end + kEndCount, 2); }); },
       {"ZIP entry record is invalid", "-", ""}},
      {"an entry signature", [=] { return edit(one(false), [](Zip& z) { z.put32(z.central[0], 0x02014B51); }); },
       {"ZIP entry record is invalid", "-", ""}},
      {"an encrypted entry", [=] { return edit(one(false), [](Zip& z) { z.put16(z.central[0] + kCentralFlags, 1); }); },
       {"encrypted ZIP entries are not supported", "-", ""}},
      {"method 12", [=] { return edit(one(false), [](Zip& z) { z.put16(z.central[0] + kCentralMethod, 12); }); },
       {"ZIP compression method is not supported", "-", ""}},
      {"a name past the end",
       [=] { return edit(one(false), [](Zip& z) { z.put16(z.central[0] + kCentralCommentLength, 200); }); },
       {"ZIP entry name is truncated", "-", ""}},
      {"sizes summing to the limit",
       [=] {
         // Twice 134,217,728 is 268,435,456 bytes, the largest sum accepted. Declared sizes are
         // what counts: these entries are empty, and one byte more in the next row already fails
         // the listing.
         return edit(zip_build({file("a", ""), file("b", "")}), [](Zip& z) {
           z.put32(z.central[0] + kCentralUncompressed, 134217728);
           z.put32(z.central[1] + kCentralUncompressed, 134217728);
         });
       },
       {"ok: a b", "-", ""},
       false},
      {"sizes one byte past the limit",
       [=] {
         return edit(zip_build({file("a", ""), file("b", "")}), [](Zip& z) {
           z.put32(z.central[0] + kCentralUncompressed, 134217728);
           z.put32(z.central[1] + kCentralUncompressed, 134217729);
         });
       },
       {"expanded archive exceeds the size limit", "-", ""}},
      {"inflating to one byte more than declared",
       [=] {
         // The text has 40 bytes, so 39 are declared. The CRC still fits the whole text, which
         // leaves the size as the reason for the failure; the next row declares 41.
         return edit(one(true), [=](Zip& z) { z.put32(z.central[0] + kCentralUncompressed, uint32_t(text.size() - 1)); });
       },
       {"ok: a.txt", "cannot inflate ZIP entry: a.txt", ""}},
      {"inflating to one byte less than declared",
       [=] {
         return edit(one(true), [=](Zip& z) { z.put32(z.central[0] + kCentralUncompressed, uint32_t(text.size() + 1)); });
       },
       {"ok: a.txt", "cannot inflate ZIP entry: a.txt", ""}},
      {"broken deflate data",
       [=] {
         ZipFile f = file("a.txt", text, true);
         // Read from the lowest bit, the first byte announces a final block of type 3, which
         // deflate does not define, so inflating fails at the block header.
         f.compressed = "\xff\xff\xff";
         return zip_build({f}).bytes;
       },
       {"ok: a.txt", "cannot inflate ZIP entry: a.txt", ""}},
      {"input after the final block",
       [=] {
         ZipFile f = file("a.txt", text, true);
         // The eight added bytes count in the compressed size. Inflating ends at the final block
         // with the size and CRC right, and the rest is passed over.
         f.compressed = zip_deflate(text) + "trailing";
         return zip_build({f}).bytes;
       },
       {"ok: a.txt", "ok", "a.txt: " + text + "\n"}},
      {"a checksum", [=] { return edit(one(true), [](Zip& z) { z.put32(z.central[0] + kCentralCrc, 1); }); },
       {"ok: a.txt", "ZIP entry checksum failed: a.txt", ""}},
      {"a stored entry of 10 against 11",
       [] { return edit(zip_build({file("a", "0123456789")}), [](Zip& z) { z.put32(z.central[0] + kCentralUncompressed, 11); }); },
       {"ok: a", "stored ZIP entry has inconsistent size", ""}},
      {"a data descriptor",
       [=] {
         ZipFile f = file("a.txt", text, true);
         // The local header now holds 0 for the CRC and both sizes; the true values are in the
         // central record.
         f.descriptor = true;
         return zip_build({f, file("b", "x")}).bytes;
       },
       {"ok: a.txt b", "ok", "a.txt: " + text + "\nb: x\n"}},
      {"a local header past the end",
       [=] { return edit(one(false), [](Zip& z) { z.put32(z.central[0] + kCentralLocalOffset, 0x7FFFFFF0); }); },
       {"ok: a.txt", "ZIP local entry is invalid", ""}},
      {"a local signature", [=] { return edit(one(false), [](Zip& z) { z.put32(z.local[0], 0); }); },
       {"ok: a.txt", "ZIP local entry is invalid", ""}},
      {"data past the end",
       [=] { return edit(one(false), [](Zip& z) { z.put16(z.local[0] + kLocalExtraLength, 60000); }); },
       {"ok: a.txt", "ZIP entry payload is invalid", ""}},
      {"two entries of one name", [] { return zip_build({file("a", "first"), file("a", "second")}).bytes; },
       {"ZIP archive names one path twice: a", "-", ""}},
      {"one path in two spellings", [] { return zip_build({file("d/a", "first"), file("d/./a", "second")}).bytes; },
       {"ZIP archive names one path twice: d/./a", "-", ""}},
      {"the first failure stops the extraction",
       [] {
         // Entries are written in order: a is on disk when b fails, and c is not reached. The
         // local CRC stays right, so the central one is what the reader checks.
         return edit(zip_build({file("a", "1"), file("b", "2"), file("c", "3")}),
                     [](Zip& z) { z.put32(z.central[1] + kCentralCrc, 0); });
       },
       {"ok: a b c", "ZIP entry checksum failed: b", "a: 1\n"}},
      {"a stored symbolic link",
       [] {
         // The upper half of the external attributes is a Unix mode, here a symbolic link with
         // permissions 0777. The entry's data is the link's target, expected as the content of an
         // ordinary file.
         return edit(zip_build({file("link", "target.txt")}),
                     [](Zip& z) { z.put32(z.central[0] + kCentralExternal, 0120777u << 16); });
       },
       {"ok: link", "ok", "link: target.txt\n"}},
      {"a folder where a file stands", [] { return zip_build({file("x", "1"), file("x/", "")}).bytes; },
       {"ZIP archive names one path twice: x/", "-", ""}},
      {"a file where a deeper entry implies a folder",
       [] { return zip_build({file("a", "1"), file("a/b.txt", "2")}).bytes; },
       {"ZIP archive names one path twice: a", "-", ""}},
      {"a folder implied before the file", [] { return zip_build({file("a/b.txt", "2"), file("a", "1")}).bytes; },
       {"ZIP archive names one path twice: a", "-", ""}},
      {"a folder entry two levels below a file",
       [] { return zip_build({file("d/a", "1"), file("d/./a/b/", "")}).bytes; },
       {"ZIP archive names one path twice: d/a", "-", ""}},
      {"a folder entry and the same folder implied",
       [] { return zip_build({file("a/b.txt", "2"), file("a/", "")}).bytes; },
       {"ok: a/b.txt a/(dir)", "ok", "a/\na/b.txt: 2\n"}},
      {"a file where a folder stands", [] { return zip_build({file("d/", ""), file("d", "2")}).bytes; },
       {"ZIP archive names one path twice: d", "-", ""}},
      {"the dynamic block without distance codes",
       [] {
         ZipFile f = file("a", "A", true);
         f.compressed = dynamic_block_without_distances();
         return zip_build({f}).bytes;
       },
       // zlib accepts a distance code without lengths as long as no
       // distance is read.
       {"ok: a", "ok", "a: A\n"}},
  };
  for (const Case& c : cases) {
    const Outcome got = run(c.archive(), c.extract);
    EXPECT_EQ(got.listing, c.want.listing) << c.name;
    EXPECT_EQ(got.extraction, c.want.extraction) << c.name;
    EXPECT_EQ(got.tree, c.want.tree) << c.name;
  }
}

TEST(ZipReader, UnsafeNames) {
  // 513 bytes is one more than the limit. The name with a NUL is given its length, as a plain
  // literal would end at the NUL.
  const std::string names[] = {"../x", "/x", "C:x", "a/..", ".", std::string(513, 'n'), std::string("a\0b", 3),
                               "a\\..\\..\\x", "", "/", "a/./"};
  for (const std::string& name : names) {
    std::string listed = name;
    // The error carries the path with slashes: a\..\..\x is reported as a/../../x.
    std::replace(listed.begin(), listed.end(), '\\', '/');
    const Zip zip = zip_build({file(name, "x")});
    std::vector<ModZipEntry> entries;
    std::string error;
    EXPECT_FALSE(mod_zip_read_directory(zip.bytes, entries, &error)) << name;
    EXPECT_EQ(error, "unsafe ZIP path: " + listed);
  }
  // A folder name of 512 bytes with its '/' is safe.
  const Zip zip = zip_build({file(std::string(512, 'n') + "/", "")});
  std::vector<ModZipEntry> entries;
  // With its slash the name has 513 bytes, as many as the file name refused above, so the limit
  // leaves out the trailing slash.
  EXPECT_TRUE(mod_zip_read_directory(zip.bytes, entries));
}

// A folder cannot be made below a regular file. With no entries to write, the error has to come
// from the destination itself. The system's message is looked up because its wording varies by
// platform.
TEST(ZipReader, DestinationThatCannotBeMade) {
  TempDir dir;
  const fs::path blocker = dir.write("file", "x");
  std::string error;
  EXPECT_FALSE(mod_zip_extract(zip_build({}).bytes, {}, blocker / "out", &error));
  EXPECT_EQ(error, "cannot create staging directory: " + std::make_error_code(std::errc::not_a_directory).message());
}

// The writer's good archives pass Info-ZIP's own test.
TEST(ZipWriter, GoodArchivesPassUnzip) {
  TempDir dir;
  ZipFile descriptor = file("d.txt", std::string(5000, 'd'), true);
  descriptor.descriptor = true;
  ZipFile extra = file("e.txt", "extra", false);
  extra.extra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
  extra.comment = "an entry comment";
  const Zip zip = zip_build({file("a.txt", "stored"), file("dir/", ""), file("dir/b.txt", std::string(3000, 'b'), true),
                             descriptor, extra},
                            "an archive comment");
  const fs::path path = dir / "good.zip";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // unzip opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.bytes.data()),
                                              static_cast<std::streamsize>(zip.bytes.size()));
  // unzip -t inflates the entries without writing files and compares their CRCs. A machine without
  // unzip fails here too.
  EXPECT_EQ(std::system(("unzip -tqq " + path.string() + " >/dev/null 2>&1").c_str()), 0);
}

}  // namespace
