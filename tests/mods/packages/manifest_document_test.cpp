// The quick manifest TOML reader against the TOML library: the texts it
// takes give the library's document, the texts it declines go to the
// library, and read_manifest gives the library's record or message either
// way.
#include <gtest/gtest.h>

#include <toml.hpp>

#include "config/temp_dir.h"
#include "document_compare.h"
#include "mods/packages/manifest/manifest_document.h"
#include "mods/packages/manifest/manifest_sections.h"
#include "mods/packages/mod_files.h"
#include "mods/packages/mod_package_manager.h"
#include "package_compare.h"
#include "package_folder.h"

namespace {

using namespace CorvaneV4;
namespace fs = std::filesystem;
using manifest::Value;

using mod_test::same_document;

// Both routes to a record fill one of these, so a comparison needs no knowledge of which route
// ran. On refusal the package may be half filled and means nothing.
struct Outcome {
  bool ok = false;
  std::string error;
  ModPackage package;
};

// The error goes straight into the outcome, which starts out empty. A success that still left a
// text there would fail the comparison, since the library route leaves its error empty when it
// succeeds.
Outcome through_read_manifest(const fs::path& path) {
  Outcome o;
  o.ok = ModPackageManager::read_manifest(path, o.package, &o.error);
  return o;
}

// The manifest as the reader made it before the quick reader: the library's
// document into the sections.
Outcome through_library(const fs::path& path) {
  Outcome o;
  try {
    std::vector<uint8_t> bytes;
    std::string error;
    // A file that can't be read has to leave through the same catch as a parse error, so that both
    // kinds of failure get the path prefix.
    if (!mod_read_file(path, bytes, &error)) manifest::fail(error);
    // The path goes along as the source name because the library quotes it when it reports a place
    // in the text. The view borrows from bytes, which therefore has to outlive the parse.
    const Value doc = toml_read::parse_plain(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path.string());
    // Set ok after this call, not before: the sections throw at a broken rule and may have written
    // part of the package by then.
    manifest::read_package({doc, path, bytes}, o.package);
    o.ok = true;
  } catch (const std::exception& e) {
    // The prefix has to match what read_manifest puts in front, character for character, because
    // the two errors are compared whole.
    o.error = path.string() + ": " + e.what();
  }
  return o;
}

// Runs both routes on one file and wants the same verdict, the same message and, when accepted,
// the same record. The file must not change between the two reads.
void expect_same_outcome(const fs::path& path) {
  const Outcome quick = through_read_manifest(path), library = through_library(path);
  // A fatal assertion in a helper returns from the helper alone, so the calling test goes on with
  // its next file. It also keeps a filled record from being compared with one that was refused.
  ASSERT_EQ(quick.ok, library.ok) << quick.error << " | " << library.error;
  EXPECT_EQ(quick.error, library.error);
  if (quick.ok) mod_test::expect_same(quick.package, library.package);
}

TEST(ManifestDocument, FixtureManifestsGiveTheLibrarysDocumentAndRecord) {
  const fs::path tests = fs::path(CORVANE_SOURCE_DIR) / "tests/mods/packages";
  std::vector<fs::path> manifests;
  for (const char* name : {"content.toml", "derived_disc.toml", "features.toml", "legacy.toml"})
    manifests.push_back(tests / "manifests" / name);
  // Each entry under fixtures is taken to be a folder with a manifest.toml, so a new fixture
  // package joins the test by being there. The order of iteration is unspecified, hence the trace
  // with the path below.
  for (const auto& folder : fs::directory_iterator(tests / "fixtures"))
    manifests.push_back(folder.path() / "manifest.toml");

  for (const fs::path& source : manifests) {
    SCOPED_TRACE(source.string());
    std::string text = read_file(source);
    // The demo's template writes its addresses bare.
    for (const char* bare : {"@ENTRY@", "@ENTRY_NEXT@", "@STREAM_OFFSET@"})
      if (text.find(bare) != std::string::npos) text = mod_test::edit(text, bare, "4096");
    const std::optional<Value> quick = manifest::read_document_subset(text);
    // Declining is allowed in general but not for these files: a nullopt here means that a real
    // manifest fell out of the quick subset. It must be fatal, as the next line dereferences the
    // result.
    ASSERT_TRUE(quick.has_value());
    EXPECT_TRUE(same_document(*quick, toml::parse_str(text)));
    // In the content fixture's folder, so the payloads it names are there.
    mod_test::PackageFolder folder;
    // Both routes read this written copy, so they see the text with the markers already replaced
    // rather than the source file.
    folder.scratch().write("pkg/manifest.toml", text);
    expect_same_outcome(folder.manifest());
  }
}

TEST(ManifestDocument, TakesItsSubsetAndDeclinesTheRest) {
  struct Case {
    const char* name;
    std::string text;
    bool taken;
  };
  // Builds a table header with the given number of key parts: header(3) gives "[k.k.k]" and a
  // newline. The loop starts at 1 because the first k is already in the text. 64 parts are taken
  // and 65 declined, which pins the limit from both sides.
  const auto header = [](int parts) {
    std::string text = "[k";
    for (int i = 1; i < parts; ++i) text += ".k";
    return text + "]\n";
  };
  // The integer rows sit on the edges of 64 bits: 9223372036854775807 and -9223372036854775808 are
  // taken, while positive 9223372036854775808 is declined, as is 0x8000000000000000, the same
  // number. The byte-order mark row is split into two literals because a hex escape swallows every
  // hex digit after it, so the "a" of the key would become part of \xbf.
  const Case cases[] = {
      // Taken: each gives the library's document.
      {"empty", "", true},
      {"comments and blank lines", "# top\n\n  a = 1 # after\n\t# indented\n", true},
      {"crlf lines", "a = 1\r\n[t]\r\nb = \"x\"\r\n", true},
      {"no final newline", "a = true", true},
      {"basic escapes", "a = \"q\\\"b\\\\t\\tn\\nr\\rf\\fb\\b\"\n", true},
      {"literal backslashes", "a = 'C:\\dir\\n'\n", true},
      {"non-ascii text", "a = \"caf\xc3\xa9 \xe2\x82\xac\"\n# \xf0\x9f\x8e\xae\n", true},
      {"integers", "a = 0\nb = -0\nc = +17\nd = 1_000\ne = 0xDEAD_beef\nf = 0o755\ng = 0b1010\n", true},
      {"integer limits", "a = 9223372036854775807\nb = -9223372036854775808\nc = 0x7fffffffffffffff\n", true},
      {"booleans", "a = true\nb = false\n", true},
      {"arrays", "a = []\nb = [1, \"x\", [true], {k = 2}]\nc = [\n  1, # one\n  2,\n]\n", true},
      {"inline tables", "a = {}\nb = { x = 1, \"y z\" = [2], i = { j = 'k' } }\n", true},
      {"quoted and empty keys", "\"a b\" = 1\n'c.d' = 2\n\"\" = 3\n", true},
      {"tables", "a = 1\n[t]\nb = 2\n[ t . u ]\nc = 3\n[v.w]\nd = 4\n[v.x]\n", true},
      {"arrays of tables", "[[o]]\nid = 1\n[[o.choice]]\nv = 1\n[[o.choice]]\nv = 2\n[o.sub]\nk = 1\n[[o]]\nid = 2\n",
       true},
      {"a header as deep as the nesting limit", header(64), true},
      // Declined: outside the subset, or not TOML at all.
      {"float", "a = 1.5\n", false},
      {"exponent", "a = 1e3\n", false},
      {"inf", "a = inf\n", false},
      {"date", "a = 1979-05-27\n", false},
      {"time", "a = 07:32:00\n", false},
      {"multi-line basic string", "a = \"\"\"x\"\"\"\n", false},
      {"multi-line literal string", "a = '''x'''\n", false},
      {"unicode escape", "a = \"\\u00e9\"\n", false},
      {"unknown escape", "a = \"\\e\"\n", false},
      {"escape in a key", "\"a\\tb\" = 1\n", false},
      {"dotted key", "a.b = 1\n", false},
      {"dotted key in an inline table", "a = { b.c = 1 }\n", false},
      {"duplicate key", "a = 1\na = 2\n", false},
      {"duplicate inline key", "a = { b = 1, b = 2 }\n", false},
      {"table named twice", "[t]\n[t]\n", false},
      {"table over a value", "t = 1\n[t]\n", false},
      {"super-table after its sub-table", "[a.b]\n[a]\n", false},
      {"table over an array of tables", "[[t]]\n[t]\n", false},
      {"array of tables over an array", "t = []\n[[t]]\n", false},
      {"header into an inline table", "t = { a = 1 }\n[t.b]\n", false},
      {"header into an array", "t = [1]\n[t.b]\n", false},
      {"integer beyond 64 bits", "a = 9223372036854775808\n", false},
      {"hex beyond 63 bits", "a = 0x8000000000000000\n", false},
      {"leading zero", "a = 01\n", false},
      {"underscore at the end", "a = 1_\n", false},
      {"double underscore", "a = 1__0\n", false},
      {"prefix without digits", "a = 0x\n", false},
      {"signed hex", "a = -0x1\n", false},
      {"trailing comma in an inline table", "a = { b = 1, }\n", false},
      {"newline in an inline table", "a = { b = 1,\n c = 2 }\n", false},
      {"missing comma in an array", "a = [1 2]\n", false},
      {"unterminated string", "a = \"x\n", false},
      {"control byte in a string", std::string("a = \"x\x01y\"\n"), false},
      {"delete byte in a comment", "# x\x7f\na = 1\n", false},
      {"lone carriage return", "a = 1\rb = 2\n", false},
      {"text after a value", "a = 1 b\n", false},
      {"word that starts like true", "a = truth\n", false},
      {"non-ascii bare key", "caf\xc3\xa9 = 1\n", false},
      {"byte-order mark", "\xef\xbb\xbf" "a = 1\n", false},
      {"malformed utf-8 in a string", "a = \"\xc3\x28\"\n", false},
      {"header with a space inside the brackets", "[[t] ]\n", false},
      {"missing value", "a =\n", false},
      // Its walk recurses once per level: deeper headers are the library's.
      {"a header one part deeper", header(65), false},
      {"a header of 20,000 parts", header(20000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Value> quick = manifest::read_document_subset(c.text);
    // Fatal on a mismatch, so the dereference below happens only when there is a document. It also
    // ends the loop, so rows after the first wrong one are not tried.
    ASSERT_EQ(quick.has_value(), c.taken);
    // Declined texts are not given to the library here, because some are valid TOML it would
    // accept and others would make it throw.
    if (c.taken) {
      EXPECT_TRUE(same_document(*quick, toml::parse_str(c.text)));
    }
  }
}

// Edits of a fixture that the quick reader declines, or whose quick document
// the sections refuse: the record or the message is the library's, places
// included.
TEST(ManifestDocument, ReadManifestGivesTheLibrarysOutcomeEitherWay) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* shows;  // a part of the message, when refused
  };
  const Case cases[] = {
      {"a multi-line string", "name = \"Camera\"", "name = \"\"\"Camera\"\"\"", ""},
      {"a unicode escape", "name = \"Camera\"", "name = \"Cam\\u00e9ra\"", ""},
      {"a dotted key", "resolver = \"builtin:battle\"", "resolver = \"builtin:battle\"\nextra.key = 1", ""},
      {"a float where the sections want an integer", "min = -10\nmax = 10\ndefault = -2",
       "min = -10.0\nmax = 10\ndefault = -2", "min = -10.0"},
      {"a type error", "name = \"Battle tuning\"", "name = 5", "name = 5"},
      {"a missing required key", "id = \"battle.tuning\"\n", "", "id"},
      {"a rule of the sections", "feature = \"speed\"\nkind = \"ordered_integer\"",
       "feature = \"nowhere\"\nkind = \"ordered_integer\"", ""},
      {"a duplicate key", "id = \"battle.tuning\"\n", "id = \"battle.tuning\"\nid = \"again\"\n", "id"},
      {"a syntax error", "game_id = \"orvandale\"", "game_id = \"orvandale", "is not closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mod_test::PackageFolder folder;
    folder.scratch().write("pkg/manifest.toml",
                           mod_test::edit(mod_test::manifest_fixture("features.toml"), c.from, c.to));
    expect_same_outcome(folder.manifest());
    // An empty "shows" skips the extra check and leaves the row to the comparison of the two
    // routes. The check is needed for refusals because two routes that were wrong in the same way
    // would still agree.
    if (*c.shows) {
      const Outcome o = through_read_manifest(folder.manifest());
      EXPECT_FALSE(o.ok);
      EXPECT_NE(o.error.find(c.shows), std::string::npos) << o.error;
    }
  }
}

}  // namespace
