// The manifest reader on the fixture packages, on broken manifests made by a
// small edit of a fixture, and on the format-version gates.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/temp_dir.h"
#include "mods/packages/mod_package_manager.h"
#include "package_compare.h"
#include "package_folder.h"

namespace {

using namespace CorvaneV4;
namespace fs = std::filesystem;

using mod_test::edit;
// Returns the text rather than a path, so a test can edit it and write it to its own folder
// without touching the fixture.
std::string fixture(const std::string& name) { return mod_test::manifest_fixture(name); }

// ok has no initial value, so it means nothing until read() has assigned it.
struct Read {
  bool ok;
  std::string error;
  ModPackage package;
};

// GoogleTest builds a new fixture object for each test, so each one gets its own directory. Within
// a test the helpers share one manifest path, and the latest text written is the one that counts.
class ManifestTest : public ::testing::Test {
 protected:
  // The fixed place under pkg is what lets the expected records name dir_ / "pkg" as their root
  // and lets message_of rebuild the error prefix.
  fs::path write(const std::string& text) { return dir_.write("pkg/manifest.toml", text); }
  // Writes the text and reads it back through the public entry point. A refusal is returned, not
  // asserted, so callers that go straight to the package have to notice it from a wrong member.
  Read read(const std::string& text) {
    Read r;
    r.ok = ModPackageManager::read_manifest(write(text), r.package, &r.error);
    return r;
  }
  // The error text of a refused manifest without its "path: " prefix.
  std::string message_of(const std::string& text) {
    const Read r = read(text);
    EXPECT_FALSE(r.ok);
    const std::string prefix = (dir_ / "pkg/manifest.toml").string() + ": ";
    // rfind with position 0 can match only at the start, which makes this a starts-with test.
    EXPECT_EQ(r.error.rfind(prefix, 0), 0u) << r.error;
    // The clamp matters when the expectations above have already failed: substr throws if its
    // start lies beyond the end. With an empty error the start becomes 0 and the result is "", so
    // the test reports a failure and carries on.
    return r.error.substr(std::min(prefix.size(), r.error.size()));
  }
  TempDir dir_;
};

TEST_F(ManifestTest, LegacyPackageReadsIntoItsRecord) {
  const Read r = read(fixture("legacy.toml"));
  ASSERT_TRUE(r.ok) << r.error;

  // Members not set below are expected at their defaults, so the comparison also catches a reader
  // that fills in something extra.
  ModPackage want;
  want.format_version = 5;
  want.id = "faster-text";
  want.version = "1.2.0-beta.1";
  want.name = "Faster text";
  want.author = "Ilse Varg";
  want.author_links = {{"Home", "https://example.org"}, {"Mirror", "http://mirror.example.org"}};
  want.description = "Text boxes fill at once.";
  want.license = "MIT";
  want.source_name = "Project page";
  want.source_url = "https://example.org/faster-text";
  want.save_compatibility = "isolated";
  want.channel = ModChannel::Experimental;
  // The root is the folder that holds the manifest, not the manifest itself.
  want.root = dir_ / "pkg";
  want.targets = {{"orvandale", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", ""},
                  {"orvandale-pal", "", "DEADBEEF"}};
  // One dependency id may come twice and both entries are kept in order. Conflicts differ: a
  // repeated id there is refused.
  want.dependencies = {{"core-fixes", ">=1.0.0"}, {"core-fixes", "*"}};
  want.conflicts = {"slow-text", "text.classic"};
  // The manifest declares no feature, so the reader makes this one, with the id "legacy" and the
  // name, author, description and channel of the package. The options and resources below are
  // attached to it.
  ModFeature legacy;
  legacy.id = "legacy";
  legacy.name = "Faster text";
  legacy.author = "Ilse Varg";
  legacy.description = "Text boxes fill at once.";
  legacy.channel = ModChannel::Experimental;
  legacy.legacy = true;
  want.features = {legacy};
  ModOption instant;
  instant.feature = "legacy";
  instant.id = "instant";
  instant.label = "Instant";
  // Defaults are held as text whatever the option's type, so a boolean is "true" or "false" and
  // the integer below is "5".
  instant.default_value = "true";
  ModOption speed;
  speed.feature = "legacy";
  speed.id = "speed";
  speed.label = "Speed";
  speed.description = "Characters per frame.";
  speed.group = "Timing";
  speed.type = ModOptionType::Integer;
  speed.default_value = "5";
  speed.min = 1;
  speed.max = 9;
  // The default has to lie on the grid that starts at min: with min 1 and step 2 the values are 1,
  // 3, 5, 7 and 9, so 5 is valid.
  speed.step = 2;
  ModOption sound;  // a TOML boolean default counts as absent
  sound.feature = "legacy";
  sound.id = "sound";
  sound.label = "Sound";
  sound.default_value = "false";
  want.options = {instant, speed, sound};
  ModResource font;
  font.feature = "legacy";
  font.id = "font";
  font.label = "Font file";
  want.resources = {font};
  mod_test::expect_same(r.package, want);
}

TEST_F(ManifestTest, FeatureStylePackageReadsIntoItsRecord) {
  const Read r = read(fixture("features.toml"));
  ASSERT_TRUE(r.ok) << r.error;

  ModPackage want;
  want.format_version = 6;
  want.id = "battle.tuning";
  want.version = "2.0.0";
  want.name = "Battle tuning";
  want.resolver = "builtin:battle";
  want.root = dir_ / "pkg";
  want.targets = {{"orvandale", "", ""}};
  ModFeature speed_f;
  speed_f.id = "speed";
  speed_f.name = "Battle speed";
  speed_f.group = "Battle";
  speed_f.default_enabled = true;  // hidden = "yes" is not a boolean: false
  ModFeature camera_f;
  camera_f.id = "camera";
  camera_f.name = "Camera";
  camera_f.author = "Ren";
  camera_f.description = "A wider camera.";
  // A channel on a single feature needs format version 6, the version this fixture declares.
  camera_f.channel = ModChannel::Developer;
  camera_f.hidden = true;  // default_enabled = "true" is not a boolean: false
  want.features = {speed_f, camera_f};

  ModOption fast;
  fast.feature = "speed";
  fast.id = "fast";
  fast.label = "Fast";
  fast.default_value = "false";
  ModOption low;
  low.feature = "speed";
  low.id = "low";
  low.label = "Low";
  low.type = ModOptionType::Integer;
  low.default_value = "-2";
  low.min = -10;
  low.max = 10;
  low.disabled_by = "fast";
  // Copied from low to share the feature, type and bounds. Whatever differs has to be overwritten,
  // including disabled_by, which would otherwise carry over "fast".
  ModOption high = low;
  high.id = "high";
  high.label = "High";
  high.default_value = "4";
  // The grid starts at min, not at zero: from -10 in steps of 2, the default 4 is the seventh
  // step.
  high.step = 2;
  high.disabled_by = "";
  ModOption mode;
  mode.feature = "camera";
  mode.id = "mode";
  mode.label = "Mode";
  mode.type = ModOptionType::Choice;
  // The default names a choice by its value, the first of the pair, not by its label: "Wide" is
  // refused.
  mode.default_value = "wide";
  mode.choices = {{"narrow", "Narrow"}, {"wide", "Wide"}};
  want.options = {fast, low, high, mode};

  ModResource tables;
  tables.feature = "camera";
  tables.id = "mode";  // an option of the same feature has this id too
  tables.label = "Mode tables";
  tables.file_patterns = "*.bin";
  tables.file_description = "Camera tables";
  tables.required = true;
  ModResource shots;
  shots.feature = "camera";
  shots.id = "shots";
  shots.label = "Screenshot folder";
  shots.format = "directory";
  ModResource music;
  music.feature = "speed";
  music.id = "music";
  music.label = "Music folder";
  // "folder" is accepted next to "directory", and the record keeps the word as written instead of
  // turning one into the other.
  music.format = "folder";
  // The camera resources stand before the speed one although speed is the first feature, so the
  // list is not sorted by feature.
  want.resources = {tables, shots, music};

  // Kind and direction stay at their defaults, which therefore have to mean ordered_integer and
  // nondecreasing. The option defaults satisfy the rule, as -2 is not above 4.
  ModConstraint order;
  order.feature = "speed";
  order.options = {"low", "high"};
  ModConstraint needs;
  needs.feature = "camera";
  needs.kind = ModConstraintKind::RequiresFeature;
  needs.requires_feature = "speed";
  needs.requires_option = "fast";
  // The required value is text like the option defaults. It has to be a value the named option can
  // take, so "False" would be refused.
  needs.requires_value = "false";
  want.constraints = {order, needs};
  mod_test::expect_same(r.package, want);
}

// Accepted edits of the fixtures whose effect shows in one member.
TEST_F(ManifestTest, AcceptedEdits) {
  const std::string legacy = fixture("legacy.toml"), features = fixture("features.toml");
  // The reads below don't look at ok. A refused edit shows up as a member without the expected
  // value.
  ModPackage p;

  p = read(edit(legacy, "format_version = 5", "format_version = 9")).package;
  EXPECT_EQ(p.format_version, 9u);
  // An empty part between two dots of the suffix is taken, while a character such as "/" is
  // refused.
  p = read(edit(legacy, "1.2.0-beta.1", "1.0.0-a..b")).package;
  EXPECT_EQ(p.version, "1.0.0-a..b");
  p = read(edit(legacy, "https://example.org/faster-text", "http://")).package;
  EXPECT_EQ(p.source_url, "http://");
  // TOML forbids a repeated key in a table, so the fixture can't have a source_name of its own
  // here. The "Project page" in its record is the reader's fill-in, and a given name replaces it.
  p = read(edit(legacy, "source_url =", "source_name = \"Code\"\nsource_url =")).package;
  EXPECT_EQ(p.source_name, "Code");
  p = read(edit(features, "builtin:battle", "builtin:")).package;
  EXPECT_EQ(p.resolver, "builtin:");
  // The name is tested for being empty, not for being blank, so a single space passes and is kept
  // untrimmed.
  p = read(edit(features, "name = \"Battle tuning\"", "name = \" \"")).package;
  EXPECT_EQ(p.name, " ");
  // Options of two features may share an id.
  p = read(edit(edit(edit(features, "id = \"fast\"", "id = \"mode\""), "disabled_by = \"fast\"", "disabled_by = \"mode\""),
                "requires_option = \"fast\"", "requires_option = \"mode\""))
          .package;
  // All three edits belong together: renaming "fast" alone would leave disabled_by and
  // requires_option naming an option that is gone.
  ASSERT_NE(p.find_option("speed", "mode"), nullptr);
  // The camera option is still the choice and not the renamed boolean, which shows that lookup
  // goes by feature and id together.
  EXPECT_EQ(p.find_option("camera", "mode")->type, ModOptionType::Choice);
  // disabled_by may name an option that comes after it.
  p = read(edit(features, "default = 4\n", "default = 4\ndisabled_by = \"fast2\"\n") +
           "\n[[option]]\nfeature = \"speed\"\nid = \"fast2\"\nlabel = \"F\"\ntype = \"boolean\"\n")
          .package;
  // The target is appended at the very end of the file, so the reference can't be checked until
  // all options have been read.
  EXPECT_EQ(p.find_option("speed", "high")->disabled_by, "fast2");
  // A requires_feature constraint may name its own feature.
  p = read(edit(features, "requires_feature = \"speed\"\nrequires_option = \"fast\"\nrequires_value = \"false\"",
                "requires_feature = \"camera\""))
          .package;
  // Fatal because the next line indexes the second constraint.
  ASSERT_EQ(p.constraints.size(), 2u);
  EXPECT_EQ(p.constraints[1].requires_feature, "camera");
}

struct Broken {
  const char* base;
  // Applied in order, each to the result of the one before. Rows with two edits, or one edit that
  // breaks two things, show which check runs first: a repeated option id is reported before the
  // unknown type "float", and a constraint's unknown feature before its unknown kind.
  std::vector<std::pair<std::string, std::string>> edits;
  // Compared whole, without the path prefix. "stoll" is the text of the standard library's own
  // exception for a number beyond 64 bits, so that row depends on the library in use.
  std::string message;
};

TEST_F(ManifestTest, BrokenManifestsReportTheFirstBrokenRule) {
  const char* L = "legacy.toml";
  const char* F = "features.toml";
  const std::vector<Broken> cases = {
      {L, {{"format_version = 5", "format_version = 0"}}, "unsupported format_version"},
      {L, {{"format_version = 5", "format_version = 10"}}, "unsupported format_version"},
      {L, {{"id = \"faster-text\"", "id = \"Faster\""}}, "invalid package id"},
      {L, {{"1.2.0-beta.1", "1.2"}}, "invalid semantic version"},
      {L, {{"1.2.0-beta.1", "1.0.0-a/b"}}, "invalid semantic version"},
      {L, {{"1.2.0-beta.1", "1.0.0-a\\u0000b"}}, "invalid semantic version"},
      {L, {{"1.2.0-beta.1", "99999999999999999999.0.0"}}, "stoll"},
      {L, {{"name = \"Faster text\"", "name = \"\""}}, "package name is empty"},
      {L, {{"name = \"Mirror\"", "name = \"Home\""}}, "empty or duplicate author link name"},
      {L, {{"name = \"Mirror\"", "name = \"\""}}, "empty or duplicate author link name"},
      {L, {{"http://mirror", "ftp://mirror"}}, "author link URL must use http or https"},
      {L, {{"https://example.org/faster-text", "HTTPS://example.org"}}, "source URL must use http or https"},
      {F, {{"builtin:battle", "Builtin:battle"}}, "resolver must be declarative or builtin:<id>"},
      {L, {{"\"isolated\"", "\"private\""}}, "save_compatibility must be shared or isolated"},
      {L, {{"\"experimental\"", "\"Experimental\""}}, "channel must be stable, experimental or developer"},
      {L, {{"[[target]]", "[[targets]]"}}, "package has no [[target]] entries"},
      {L, {{"game_id = \"orvandale-pal\"", "game_id = \"\""}}, "target game_id is empty"},
      {L, {{"id = \"core-fixes\"\nversion", "id = \"Core\"\nversion"}}, "invalid dependency id"},
      {L, {{"\"text.classic\"", "\"faster-text\""}}, "invalid, self-referential, or duplicate conflict id"},
      {L, {{"\"text.classic\"", "\"slow-text\""}}, "invalid, self-referential, or duplicate conflict id"},
      {L, {{"\"text.classic\"", "\".classic\""}}, "invalid, self-referential, or duplicate conflict id"},
      // Features.
      {L, {{"conflicts =", "feature = []\nconflicts ="}}, "package has no [[feature]] entries"},
      {F, {{"format_version = 6", "format_version = 5"}}, "per-feature channel requires format_version 6"},
      {F, {{"\"developer\"", "\"dev\""}}, "channel must be stable, experimental or developer"},
      {F, {{"id = \"camera\"\nname", "id = \"speed\"\nname"}}, "invalid or duplicate feature id"},
      {F, {{"id = \"camera\"\nname", "id = \"Camera\"\nname"}}, "invalid or duplicate feature id"},
      {F, {{"name = \"Camera\"", "name = \"\""}}, "feature name is empty"},
      // Options.
      {F, {{"feature = \"camera\"\nid = \"mode\"\nlabel = \"Mode\"", "feature = \"lens\"\nid = \"mode\"\nlabel = \"Mode\""}},
       "option references unknown feature"},
      {F, {{"id = \"high\"", "id = \"low\""}, {"type = \"integer\"\nmin = -10\nmax = 10\nstep", "type = \"float\"\nmin = -10\nmax = 10\nstep"}},
       "invalid or duplicate option id"},
      {F, {{"id = \"fast\"", "id = \"fast!\""}}, "invalid or duplicate option id"},
      {F, {{"type = \"choice\"", "type = \"Choice\""}}, "unknown option type"},
      {L, {{"default = \"true\"", "default = \"yes\""}}, "boolean default must be true or false"},
      {L, {{"default = 5", "default = 10"}}, "invalid integer bounds/default"},  // above max
      {L, {{"default = 5", "default = 4"}}, "invalid integer bounds/default"},   // off the step
      {L, {{"step = 2", "step = 0"}}, "invalid integer bounds/default"},
      {L, {{"min = 1\nmax = 9", "min = 5\nmax = 4"}}, "invalid integer bounds/default"},
      {F, {{"default = \"wide\"", "default = \"Wide\""}}, "choice default is not declared"},
      {F, {{"disabled_by = \"fast\"", "disabled_by = \"low\""}}, "option disabled_by references itself"},
      {F, {{"disabled_by = \"fast\"", "disabled_by = \"high\""}}, "option disabled_by must name a boolean option in the same feature"},
      {F, {{"disabled_by = \"fast\"", "disabled_by = \"gone\""}}, "option disabled_by must name a boolean option in the same feature"},
      // Resources: the gate comes before the (broken) entry is looked at.
      {L, {{"format_version = 5", "format_version = 4"}, {"label = \"Font file\"", ""}}, "resources require format_version 5"},
      {F, {{"feature = \"speed\"\nid = \"music\"", "feature = \"sound\"\nid = \"music\""}}, "resource references unknown feature"},
      {F, {{"id = \"shots\"", "id = \"mode\""}}, "invalid or duplicate resource id"},
      {F, {{"label = \"Music folder\"", "label = \"\""}}, "resource label is empty"},
      {F, {{"format = \"folder\"", "format = \"dir\""}}, "resource format must be file or directory"},
      // Constraints.
      {F, {{"feature = \"camera\"\nkind = \"requires_feature\"", "feature = \"lens\"\nkind = \"needs\""}},
       "constraint references unknown feature"},
      {F, {{"kind = \"requires_feature\"", "kind = \"needs\""}}, "unknown constraint kind"},
      {F, {{"requires_feature = \"speed\"", "requires_feature = \"lens\""}}, "requires_feature references unknown feature"},
      {F, {{"requires_value = \"false\"", ""}}, "requires_feature option constraint requires both requires_option and requires_value"},
      {F, {{"requires_option = \"fast\"", ""}}, "requires_feature option constraint requires both requires_option and requires_value"},
      {F, {{"requires_option = \"fast\"", "requires_option = \"mode\""}}, "requires_feature references unknown option"},
      {F, {{"requires_value = \"false\"", "requires_value = \"False\""}}, "requires_feature references invalid option value"},
      {F, {{"requires_option = \"fast\"\nrequires_value = \"false\"", "requires_option = \"high\"\nrequires_value = \"5\""}},
       "requires_feature references invalid option value"},
      {F, {{"\"nondecreasing\"", "\"ascending\""}}, "ordered_integer direction must be nondecreasing or nonincreasing"},
      {F, {{"[\"low\", \"high\"]", "[\"low\"]"}}, "ordered_integer requires at least two options"},
      {F, {{"[\"low\", \"high\"]", "[\"low\", \"fast\"]"}}, "ordered_integer must reference same-feature integer options"},
      {F, {{"[\"low\", \"high\"]", "[\"low\", \"mode\"]"}}, "ordered_integer must reference same-feature integer options"},
      {F, {{"[\"low\", \"high\"]", "[\"low\", \"high\", \"low\"]"}}, "ordered_integer contains a duplicate option"},
      {F, {{"\"nondecreasing\"", "\"nonincreasing\""}}, "constraint defaults are invalid: Low must be greater than or equal to High"},
      {F, {{"default = -2", "default = 6"}}, "constraint defaults are invalid: Low must be less than or equal to High"},
  };
  for (const Broken& c : cases) {
    std::string text = fixture(c.base);
    for (const auto& [from, to] : c.edits) text = edit(text, from, to);
    // Not fatal, so one run reports all rows that differ, each with the edited manifest in full.
    EXPECT_EQ(message_of(text), c.message) << c.base << " edited to\n" << text;
  }
}

// Library messages: only the wrapping is ours.
TEST_F(ManifestTest, TomlLibraryMessagesAreWrapped) {
  const std::string legacy = fixture("legacy.toml"), features = fixture("features.toml");
  // Strings are strict: author = 5 is refused, while the features fixture's hidden = "yes" quietly
  // reads as false. In the array row [[target]] is renamed first, because target = 3 beside it
  // would be a syntax error before the type was ever looked at.
  const struct {
    std::string text;
    const char* contains;
  } cases[] = {
      {edit(legacy, "author = \"Ilse Varg\"", "author = 5"), "bad_cast to string"},            // strict key
      {edit(features, "group = \"Battle\"", "group = true"), "bad_cast to string"},            // strict feature key
      {edit(legacy, "format_version = 5", "format_version = \"5\""), "bad_cast to integer"},  // required key
      {edit(legacy, "format_version = 5\n", ""), "key \"format_version\" not found"},                            // missing key
      {edit(features, "feature = \"speed\"\nid = \"fast\"", "id = \"fast\""), "feature"},      // feature-style option
      {edit(edit(legacy, "[[target]]", "[[x]]"), "conflicts =", "target = 3\nconflicts ="), "bad_cast to array"},
      {edit(legacy, "game_id = \"orvandale\"\n", "game_id = \"orvandale\"\ngame_id = 1\n"), ""},  // syntax
      {edit(legacy, "[\"slow-text\", \"text.classic\"]", "[1]"), "bad_cast to string"},
  };
  for (const auto& c : cases) {
    const std::string m = message_of(c.text);
    // An empty "contains" is found in any text, so the syntax row checks just the refusal and the
    // prefix that message_of tests.
    EXPECT_NE(m.find(c.contains), std::string::npos) << m;
  }
}

TEST_F(ManifestTest, UnreadableFilesAreReportedWithThePathAsGiven) {
  ModPackage p;
  std::string error;
  // The detour through ".." is there to show that the path is reported as the caller spelled it,
  // not normalised.
  const fs::path missing = dir_ / "none/../none/manifest.toml";
  EXPECT_FALSE(ModPackageManager::read_manifest(missing, p, &error));
  // The path comes twice: once as the prefix given to all errors and once inside the message about
  // the file.
  EXPECT_EQ(error, missing.string() + ": cannot open " + missing.string());
  fs::create_directories(dir_ / "folder");
  EXPECT_FALSE(ModPackageManager::read_manifest(dir_ / "folder", p, &error));
  EXPECT_EQ(error,
            (dir_ / "folder").string() + ": cannot read " + (dir_ / "folder").string() + ": not a regular file");
  // The error pointer is optional, and a caller who passes null still gets the false result.
  EXPECT_FALSE(ModPackageManager::read_manifest(missing, p, nullptr));
}

// Each gate at its minimum is accepted and one below is refused.
TEST_F(ManifestTest, FormatVersionGates) {
  // "@" stands for the format version and is replaced before each read. "#channel" is a plain TOML
  // comment until a gate swaps it for a real key, and its place inside the [[feature]] table is
  // what makes that key the feature's. The options default to 1 and 2, so the nondecreasing
  // constraint holds.
  const std::string base =
      "format_version = @\nid = \"g\"\nversion = \"1.0.0\"\nname = \"G\"\n"
      "[[target]]\ngame_id = \"x\"\n"
      "[[feature]]\nid = \"f\"\nname = \"F\"\n#channel\n"
      "[[option]]\nfeature = \"f\"\nid = \"a\"\nlabel = \"A\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n"
      "[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 2\n";
  const struct {
    uint32_t minimum;
    // Text to append at the end, or, with a leading "!", a line to put in place of "#channel". A
    // key needs this second way because at the end of the file it would belong to the last option.
    std::string section;
    std::string message;
  } gates[] = {
      {3, "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"a\", \"b\"]\n",
       "constraints require format_version 3"},
      {4, "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"f\"\n",
       "requires_feature constraints require format_version 4"},
      {5, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n", "resources require format_version 5"},
      {6, "!channel = \"experimental\"", "per-feature channel requires format_version 6"},
  };
  for (const auto& g : gates) {
    std::string text = base;
    if (g.section[0] == '!') text = edit(text, "#channel", g.section.substr(1));
    else text += g.section;
    const Read at_minimum = read(edit(text, "@", std::to_string(g.minimum)));
    EXPECT_TRUE(at_minimum.ok) << at_minimum.error;
    // For the constraint gate this reads version 3 as accepted and version 2 as refused. Since the
    // section is identical in both, the version alone decides.
    EXPECT_EQ(message_of(edit(text, "@", std::to_string(g.minimum - 1))), g.message);
  }
  EXPECT_EQ(message_of(edit(base, "@", "0")), "unsupported format_version");
  EXPECT_EQ(message_of(edit(base, "@", "10")), "unsupported format_version");
  // The base has features and options, so these two reads also show that neither needs more than
  // version 1.
  EXPECT_TRUE(read(edit(base, "@", "1")).ok);
  EXPECT_TRUE(read(edit(base, "@", "9")).ok);
}

TEST_F(ManifestTest, LegacyFeatureTakesThePackageTexts) {
  const Read r = read(fixture("legacy.toml"));
  ASSERT_TRUE(r.ok);
  // Points into r.package, so r has to stay alive while it is used.
  const ModFeature* f = r.package.find_feature("legacy");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(mod_is_legacy_package(r.package));
  // The package has a "speed" option, but under the feature "legacy". Even in a legacy package the
  // feature id is not ignored in the lookup.
  EXPECT_EQ(r.package.find_option("ignored", "speed"), nullptr);
  const Read s = read(fixture("features.toml"));
  ASSERT_TRUE(s.ok);
  EXPECT_FALSE(mod_is_legacy_package(s.package));
  EXPECT_EQ(s.package.find_feature("legacy"), nullptr);
}

// A second read into a used record starts from a fresh one.
TEST_F(ManifestTest, ReadResetsTheRecord) {
  Read first = read(fixture("features.toml"));
  ASSERT_TRUE(first.ok);
  // Set to something other than the value a read gives, so that an origin left over from before
  // would be seen below.
  first.package.origin = ModPackageOrigin::Bundled;
  std::string error;
  ASSERT_TRUE(ModPackageManager::read_manifest(write(fixture("legacy.toml")), first.package, &error)) << error;
  EXPECT_EQ(first.package.origin, ModPackageOrigin::Installed);
  // The first manifest had two features and two constraints. Appending would give three features
  // here, and a missed reset would leave the two constraints, since the legacy manifest has none
  // to replace them.
  EXPECT_EQ(first.package.features.size(), 1u);
  EXPECT_EQ(first.package.constraints.size(), 0u);
}

}  // namespace
