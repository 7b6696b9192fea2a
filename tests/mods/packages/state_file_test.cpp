// state.toml: the writer's exact text, round trips of every byte a value or
// path can hold, the reader's tolerances and failures, and saves that fail
// or are killed half-way without losing the old state.
#include <gtest/gtest.h>
#include <signal.h>

#include <random>

#include "manager_fixture.h"
#include "mods/packages/mod_state_file.h"

namespace {

using namespace mod_test;

// A digest is 64 lower-case hex digits. The reader refuses 63 digits or a capital letter, so a
// replacement must keep this form.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// leg: an installed legacy package; feat: a feature-style one whose feature
// "on" is on by default.
void add_catalogue(ModPackageManager& m) {
  // The catalogue matters to the writer as well: it decides whether a package's own switch and
  // values are written, and which default stands in for an unset feature switch.
  add(m, package("leg", "1.0.0"));
  add(m, package("feat", "2.0.0", {feature("on", "On", true), feature("off", "Off")}));
}

// The members are initialised in the order they are declared, and each path is built from the one
// before, so the order must stay. The mods folder does not exist at first; a save creates it.
struct StateFile : ::testing::Test {
  TempDir dir;
  fs::path root = dir / "mods";
  fs::path state = root / "state.toml";

  // Each call gives a new manager over the same folder, so a second one that loads what the first
  // saved stands for a restart of the program.
  ModPackageManager manager() {
    ModPackageManager m(root);
    add_catalogue(m);
    return m;
  }
  // Returns the bytes on disk and not a text built in memory, so the comparisons cover the whole
  // way through the temporary file to state.toml.
  std::string saved(const ModPackageManager& m) {
    std::string error;
    EXPECT_TRUE(m.save_state(&error)) << error;
    return read_file(state);
  }
  // A manager that loaded `text` as state.toml.
  ModPackageManager loaded(const std::string& text) {
    dir.write("mods/state.toml", text);
    ModPackageManager m = manager();
    std::string error;
    EXPECT_TRUE(m.load_state(&error)) << error;
    return m;
  }
};

TEST(StateText, QuotingAndKeys) {
  const struct {
    const char* text;
    const char* quoted;
  } quotes[] = {
      {"", "\"\""},
      {"plain é", "\"plain é\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t", "\"\\n\\r\t\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001F\\u007F\""},
  };
  for (const auto& q : quotes) EXPECT_EQ(mod_toml_quote(q.text), q.quoted) << q.text;
  // The length has to be given: built from the bare literal, the string would end before the NUL
  // and the case would test only the letter a.
  EXPECT_EQ(mod_toml_quote(std::string("a\0b", 3)), "\"a\\u0000b\"");

  const struct {
    const char* key;
    const char* written;
  } keys[] = {{"speed", "speed"}, {"A-z_09", "A-z_09"}, {"a.b", "\"a.b\""}, {"", "\"\""}, {"a b", "\"a b\""},
              {"é", "\"é\""}};
  // A key stays bare only when it consists of ASCII letters, digits, hyphens and underscores. A
  // dot must be quoted, since TOML would read a.b as a table a holding b, and so must the empty
  // key.
  for (const auto& k : keys) EXPECT_EQ(mod_toml_key(k.key), k.written) << k.key;
}

TEST_F(StateFile, TheEmptyStateIsOneLine) {
  // The manager has no catalogue and no mods folder yet, so this also shows that a save creates
  // the folder and leaves no temporary file behind.
  EXPECT_EQ(saved(ModPackageManager(root)), "format_version = 2\n");
  EXPECT_FALSE(fs::exists(root / "state.toml.tmp"));
}

TEST_F(StateFile, EveryByteOfValuesAndPathsReadsBackUnchanged) {
  // The explicit length keeps the NUL in the middle. The text has 19 bytes, é being two of them,
  // and the twentieth is the literal's own terminator, so a NUL at the very end is tried too.
  const std::string awkward = std::string("q\"b\\s\nl\rc\tt\x01\x1f\x7f\0z é", 20);
  ModPackageManager m = manager();
  m.selections["leg"] = ModSelection{true, "1.0.0", {{"plain", "x"}, {"a.b", awkward}, {"", "empty key"}, {"é", "ü"}}, {}};
  ModFeatureSelection& on = m.selections["feat"].features["on"];
  on.enabled = false;
  on.values = {{"v", awkward}, {"x.y", "1"}};
  on.resources = {{"tables", "/p\"a\\t\nh\t" + awkward}};
  m.selections["gone"].features["f"].enabled = true;  // not installed: kept as chosen
  m.native_trust[{"leg", "1.0.0"}] = kDigest;
  // This record tries the wider forms the reader must accept: dots, hyphens and underscores in an
  // id, and a version with a pre-release part.
  m.native_trust[{"a.b-c_d", "2.0.0-rc.1"}] = std::string(64, 'f');

  const std::string text = saved(m);
  EXPECT_NE(text.find("\n\"a.b\" = "), std::string::npos);
  EXPECT_NE(text.find("\n\"\" = \"empty key\"\n"), std::string::npos);
  ModPackageManager back = manager();
  std::string error;
  ASSERT_TRUE(back.load_state(&error)) << error;
  EXPECT_EQ(selections_text(back), selections_text(m));
  EXPECT_EQ(back.native_trust, m.native_trust);
  // Saving what was read must give the same bytes, so loading and saving without a change does not
  // alter the file.
  EXPECT_EQ(saved(back), text);
}

TEST_F(StateFile, WhatTheWriterLeavesOut) {
  ModPackageManager m = manager();
  // The package is feature-style, so its own switch and values mean nothing and are not written:
  // neither enabled nor ignored appears under feat below.
  m.selections["feat"] = ModSelection{true, "2.0.0", {{"ignored", "1"}}, {}};
  m.selections["feat"].features["off"].enabled = false;
  m.selections["feat"].features["on"].values["v"] = "1";  // its switch unset: the default, on, is written
  m.selections["gone"] = ModSelection{true, "", {{"speed", "5"}}, {}};  // a legacy package no longer installed
  m.selections["gone"].features["f"].values["v"] = "2";                 // unknown: written off
  // Package tables come before feature tables, and both are sorted by id, so off precedes on. An
  // empty version and empty resources leave no line at all.
  EXPECT_EQ(saved(m),
            "format_version = 2\n"
            "\n[[package]]\nid = \"feat\"\nversion = \"2.0.0\"\n"
            "\n[[package]]\nid = \"gone\"\n"
            "\n[[feature]]\npackage_id = \"feat\"\nid = \"off\"\nenabled = false\n"
            "\n[[feature]]\npackage_id = \"feat\"\nid = \"on\"\nenabled = true\n[feature.values]\nv = \"1\"\n"
            "\n[[feature]]\npackage_id = \"gone\"\nid = \"f\"\nenabled = false\n[feature.values]\nv = \"2\"\n");
  // The round trip is not an exact copy here: what was left out reads back as its default, so
  // enabled turns from 1 to 0 for both packages.
  ModPackageManager back = manager();
  ASSERT_TRUE(back.load_state());
  EXPECT_EQ(selections_text(back),
            "feat: enabled=0 version=2.0.0 values={} [off enabled=0 values={} resources={}] "
            "[on enabled=1 values={v=1} resources={}]\n"
            "gone: enabled=0 version= values={} [f enabled=0 values={v=2} resources={}]\n");

  // For an installed legacy package the switch and the values are the selection itself, so both
  // are written; only the empty version is left out.
  ModPackageManager legacy = manager();
  legacy.selections["leg"] = ModSelection{true, "", {{"speed", "5"}}, {}};
  EXPECT_EQ(saved(legacy), "format_version = 2\n\n[[package]]\nid = \"leg\"\nenabled = true\n[package.values]\n"
                           "speed = \"5\"\n");
}

TEST_F(StateFile, TheReaderTakesMoreThanTheWriterWrites) {
  const struct {
    const char* name;
    const char* text;
    const char* want;
  } cases[] = {
      {"scalars as values",
       "format_version = 2\n[[package]]\nid = \"leg\"\nenabled = true\nversion = 7\n[package.values]\n"
       "n = 5\nb = true\nm = -12\ns = \"x\"\n",
       "leg: enabled=1 version= values={b=true,m=-12,n=5,s=x}\n"},
      {"a package without enabled", "format_version = 2\n[[package]]\nid = \"leg\"\n",
       "leg: enabled=0 version= values={}\n"},
      {"enabled of another type", "format_version = 2\n[[package]]\nid = \"leg\"\nenabled = 1\n",
       "leg: enabled=0 version= values={}\n"},
      {"format 1 ignores features",
       "format_version = 1\n[[package]]\nid = \"leg\"\n[[feature]]\npackage_id = \"x\"\nid = \"y\"\nenabled = true\n",
       "leg: enabled=0 version= values={}\n"},
      {"the second table of an id wins whole",
       "format_version = 2\n[[package]]\nid = \"leg\"\nenabled = true\nversion = \"1.0.0\"\n[package.values]\n"
       "a = \"1\"\n[[package]]\nid = \"leg\"\n",
       "leg: enabled=0 version= values={}\n"},
      {"a feature before its package table",
       "format_version = 2\n[[feature]]\npackage_id = \"feat\"\nid = \"on\"\nenabled = false\n[feature.values]\n"
       "n = 3\n[feature.resources]\nr = \"/x\"\n[[package]]\nid = \"feat\"\nversion = \"2.0.0\"\n",
       "feat: enabled=0 version=2.0.0 values={} [on enabled=0 values={n=3} resources={r=/x}]\n"},
  };
  // Integers and booleans become text, as 5 and true do, and a version that is no string is
  // ignored. A later package table replaces the switch, version and values of an earlier one, but
  // it keeps features that were read before it.
  for (const auto& c : cases) EXPECT_EQ(selections_text(loaded(c.text)), c.want) << c.name;

  // Two records share one id and version but differ in digest. The later one must win, leaving a
  // single entry in the map.
  const std::string twice = "format_version = 2\n[[native_trust]]\nid = \"leg\"\nversion = \"1.0.0\"\ndigest = \"" +
                            std::string(64, 'a') + "\"\n[[native_trust]]\nid = \"leg\"\nversion = \"1.0.0\"\n"
                            "digest = \"" + kDigest + "\"\n";
  EXPECT_EQ(loaded(twice).native_trust, (ModTrustMap{{{"leg", "1.0.0"}, kDigest}}));
}

TEST_F(StateFile, LoadFailures) {
  // The text stops before the digest so that the cases can append a bad one; used as it is, it
  // makes the case of a missing digest.
  const std::string trust = "format_version = 2\n[[native_trust]]\nid = \"leg\"\nversion = \"1.0.0\"\n";
  // The text ends inside its feature table, so a [feature.values] or [feature.resources] appended
  // by a case belongs to that feature.
  const std::string feature = "format_version = 2\n[[feature]]\npackage_id = \"feat\"\nid = \"on\"\nenabled = true\n";
  const struct {
    const char* name;
    std::string text;
    const char* message;  // the exact message, or with a leading '~' a word of the TOML library's text
  } cases[] = {
      {"format 3", "format_version = 3\n", "unsupported state format_version"},
      {"format 0", "format_version = 0\n", "unsupported state format_version"},
      {"no format", "[[package]]\nid = \"leg\"\n", "~format_version"},
      {"a format of another type", "format_version = \"2\"\n", "~integer"},
      {"a syntax error", "format_version = [\n", "~"},
      {"a feature without enabled", "format_version = 2\n[[feature]]\npackage_id = \"feat\"\nid = \"on\"\n",
       "~enabled"},
      {"a float value", "format_version = 2\n[[package]]\nid = \"leg\"\n[package.values]\nv = 1.5\n",
       "state option values must be scalar"},
      {"an array value", "format_version = 2\n[[package]]\nid = \"leg\"\n[package.values]\nv = [1]\n",
       "state option values must be scalar"},
      {"values of another type", "format_version = 2\n[[package]]\nid = \"leg\"\nvalues = 1\n", "~table"},
      {"a float feature value", feature + "[feature.values]\nv = 2.0\n", "state feature option values must be scalar"},
      {"an uppercase digest", trust + "digest = \"" + std::string(63, 'a') + "A\"\n", "invalid native trust record"},
      {"a short digest", trust + "digest = \"" + std::string(63, 'a') + "\"\n", "invalid native trust record"},
      {"a trust id", "format_version = 2\n[[native_trust]]\nid = \"Leg\"\nversion = \"1.0.0\"\ndigest = \"" + kDigest +
                         "\"\n",
       "invalid native trust record"},
      {"a trust version", "format_version = 2\n[[native_trust]]\nid = \"leg\"\nversion = \"1.0\"\ndigest = \"" +
                              kDigest + "\"\n",
       "invalid native trust record"},
      {"a trust version beyond 64 bits",
       "format_version = 2\n[[native_trust]]\nid = \"leg\"\nversion = \"99999999999999999999.0.0\"\ndigest = \"" +
           kDigest + "\"\n",
       "stoll"},
      {"a trust record without its digest", trust, "~digest"},
      {"trust of another type", "format_version = 2\nnative_trust = 1\n", "~array"},
      {"a package id", "format_version = 2\n[[package]]\nid = \"Leg\"\n", "invalid state package id"},
      {"a package without an id", "format_version = 2\n[[package]]\nenabled = true\n", "~id"},
      {"a feature's package id", "format_version = 2\n[[feature]]\npackage_id = \".x\"\nid = \"on\"\nenabled = true\n",
       "invalid state feature identity"},
      {"a feature id", "format_version = 2\n[[feature]]\npackage_id = \"feat\"\nid = \"\"\nenabled = true\n",
       "invalid state feature identity"},
      {"a resource id", feature + "[feature.resources]\nBad = \"/x\"\n", "invalid state feature resource id"},
      {"a resource path of another type", feature + "[feature.resources]\nr = 5\n",
       "state feature resource paths must be strings"},
  };
  for (const auto& c : cases) {
    dir.write("mods/state.toml", c.text);
    ModPackageManager m = manager();
    std::string error;
    EXPECT_FALSE(m.load_state(&error)) << c.name;
    // Each message begins with the path of the state file, whether it comes from the reader's own
    // checks or from the TOML library. The prefix is cut off so that the table need not know the
    // temporary folder.
    const std::string prefix = state.string() + ": ";
    ASSERT_EQ(error.rfind(prefix, 0), 0u) << c.name << ": " << error;
    const std::string message = error.substr(prefix.size());
    // The library's wording may change, so only one word of it is looked for. A lone ~ searches
    // for the empty text, which is found in any message; the syntax error is then checked only for
    // failing with the right prefix.
    if (c.message[0] == '~') {
      EXPECT_NE(message.find(c.message + 1), std::string::npos) << c.name << ": " << message;
    } else {
      // One of the exact texts is stoll, which is what libstdc++ puts into its range exception, so
      // that case is tied to this standard library.
      EXPECT_EQ(message, c.message) << c.name;
    }
  }

  fs::remove(state);
  // A folder exists but is no regular file, so it must be an error and not be taken for a missing
  // state. The path appears twice because the read error names it again.
  fs::create_directories(state);
  ModPackageManager m = manager();
  std::string error;
  EXPECT_FALSE(m.load_state(&error));
  EXPECT_EQ(error, state.string() + ": cannot read " + state.string() + ": not a regular file");

  fs::remove(state);
  // The link points to itself, so looking up its type fails. That too must be reported and not be
  // read as no file, which would load as an empty state.
  fs::create_symlink("state.toml", state);  // a loop: its type cannot be read
  EXPECT_FALSE(m.load_state(&error));
  EXPECT_EQ(error, state.string() + ": " + std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
}

TEST_F(StateFile, NoFileLoadsAsNoState) {
  ModPackageManager m = manager();
  // Both maps are filled first to show that a load replaces what is in memory: with no file it
  // succeeds and empties them.
  m.selections["leg"].enabled = true;
  m.native_trust[{"leg", "1.0.0"}] = kDigest;
  ASSERT_TRUE(m.load_state());
  EXPECT_TRUE(m.selections.empty());
  EXPECT_TRUE(m.native_trust.empty());
}

TEST_F(StateFile, AFailedSaveLeavesTheOldFile) {
  ModPackageManager m = manager();
  m.selections["leg"].enabled = true;
  const std::string old = saved(m);
  m.selections["leg"].enabled = false;

  // A folder in the temporary file's place makes the very first write fail, before state.toml is
  // touched.
  fs::create_directories(root / "state.toml.tmp");
  std::string error;
  EXPECT_FALSE(m.save_state(&error));
  EXPECT_EQ(error, "cannot write " + (root / "state.toml.tmp").string());
  EXPECT_EQ(read_file(state), old);
  fs::remove(root / "state.toml.tmp");

  // Here the temporary file can be written, but a folder with something in it stands at the final
  // name, so the failure comes from the last step, the rename.
  fs::rename(state, root / "old.toml");
  dir.write("mods/state.toml/inside", "a folder where the file must go");
  EXPECT_FALSE(m.save_state(&error));
  EXPECT_EQ(error, "cannot publish state: " + std::make_error_code(std::errc::is_a_directory).message());
  EXPECT_TRUE(fs::exists(root / "state.toml/inside"));

  // The root lies below a regular file, so the folder cannot be created. Only the start of the
  // message is compared, because the system's own text follows it.
  ModPackageManager in_a_file(dir.write("file", "x") / "mods");
  EXPECT_FALSE(in_a_file.save_state(&error));
  EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;
}

// What a failed or killed save left beside the file goes at the next load;
// a folder of that name is not a save's and stays.
TEST_F(StateFile, ALoadRemovesTheTemporaryASaveLeft) {
  // The order matters: the first round's load removes the temporary file, which frees the name for
  // the folder of the second round.
  for (const bool folder : {false, true}) {
    if (folder) fs::create_directories(root / "state.toml.tmp");
    else dir.write("mods/state.toml.tmp", "format_version = 2\n\n[[pack");
    ModPackageManager m = manager();
    std::string error;
    // There is no state.toml in this test, so the clean-up must also happen when the load finds
    // nothing to read.
    ASSERT_TRUE(m.load_state(&error)) << error;
    EXPECT_EQ(fs::exists(root / "state.toml.tmp"), folder);
  }
}

// A child saves two large states in turn until it is killed at a random
// moment: whatever the moment, state.toml is one of the two, whole.
TEST_F(StateFile, AKilledSaveLeavesOneWholeState) {
  ModPackageManager a = manager(), b = manager();
  // The two states differ in keys, values and length and hold well over 100,000 bytes each, so a
  // save takes long enough to be interrupted, and a file cut short or mixed from both matches
  // neither text.
  for (int i = 0; i < 100; ++i) {
    const std::string id = "pkg-" + std::to_string(i);
    a.selections[id].features["f"].values["v"] = std::string(1000, 'a');
    b.selections[id].version = "1.0." + std::to_string(i);
    b.selections[id].features["g"].values["w"] = std::string(1200, 'b');
  }
  // These saves also put a whole state.toml in place before the first child starts, so there is a
  // file to read even if a child is killed before it finishes a save.
  const std::string text_a = saved(a), text_b = saved(b);
  std::random_device seed;
  std::mt19937 random(seed());
  // The delay runs from nothing to 20 milliseconds, so a kill can come before the first save, in
  // the middle of one or after several.
  std::uniform_int_distribution<int> delay_us(0, 20000);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    // The child must never leave this loop: if it returned, it would go on with the test and tear
    // down the folder that the parent still uses.
    if (child == 0) {
      for (;;) {
        a.save_state();
        b.save_state();
      }
    }
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been waited for by now, so nothing writes to the file any more and the text
    // read is final.
    const std::string text = read_file(state);
    ASSERT_TRUE(text == text_a || text == text_b) << "round " << round << ": " << text.size() << " bytes";
    // The load proves that the file can be parsed, and it also removes a temporary file that the
    // killed save left, so the next round starts without one.
    ModPackageManager reread = manager();
    std::string error;
    ASSERT_TRUE(reread.load_state(&error)) << error;
  }
}

}  // namespace
