// The shape check in front of the TOML library: the texts on which the
// library's error recovery never ended (or recursed until the stack ran out)
// are refused with one line that names the place, by every reader (the mod
// manifest reader among them); valid
// texts with the shapes the check follows pass it and parse. The test runs
// under a short timeout, so a recovery loop that comes back fails it.
#include "config/toml_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "config/game_config_stages.h"
#include "config/toml_file.h"
#include "config/toml_read.h"
#include "config/user_settings.h"
#include "game_toml_fixture.h"
#include "mods/packages/mod_package_manager.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using CorvaneV4::toml_read::toml_shape_problem;

struct Refusal {
  const char* name;
  std::string text;
  std::string problem;  // after "<file>:"
};

const Refusal kRefusals[] = {
    {"bad byte in a comment", "# caf\xE9\n# more\n", "1: a comment holds bytes that are not UTF-8 text"},
    {"NUL in a comment", std::string("#\xFB\n#\x00\n", 6), "1: a comment holds bytes that are not UTF-8 text"},
    {"control byte in a comment", "k = 1 # ring\x07\n", "1: a comment holds a control character"},
    {"pair inside a broken array", "e=[[\"\"[\n\"\"[=\n", "1: ',' or ']' expected in the array opened on line 1"},
    {"nested broken arrays", "e=[[s][" + std::string(40, '[') + "\"2\"[ = \n",
     "1: ',' or ']' expected in the array opened on line 1"},
    {"array open before a table header", "a = [1, 2\n[t]\nb = 1\n",
     "2: ',' or ']' expected in the array opened on line 1"},
    {"comment at the end inside an array", "a = [1, # c", "1: this array is never closed"},
    {"missing comma before an array with a comment", "a = [[1 [2, # c\n 3]]]\n",
     "1: ',' or ']' expected in the array opened on line 1"},
    {"missing comma before a table with one", "a = [[1 {b = [2, # c\n 3]}]]\n",
     "1: ',' or ']' expected in the array opened on line 1"},
    {"key/value pair in an array", "a = [1,\nb = 2]\n",
     "2: a key/value pair in the array opened on line 1 (is a ']' missing?)"},
    {"inline table open before a table header", "a = {b = 1\n[t]\n", "1: this inline table is not closed on its line"},
    {"multi-line string never closed", "a = \"\"\"x\n[t]\n", "1: this multi-line string is never closed"},
    {"arrays nested past the stack", "a = " + std::string(20000, '[') + std::string(20000, ']') + "\n",
     "1: arrays and inline tables nest deeper than 64 levels"},
};

TEST(TomlShape, RecoveryLoopsAreRefusedWithOneLine) {
  TempDir dir;
  for (const Refusal& c : kRefusals) {
    EXPECT_EQ(toml_shape_problem(c.text, "f.toml"), "f.toml:" + c.problem) << c.name;

    const std::string game = (dir / "game.toml").string();
    try {
      CorvaneV4::game_toml::load_game_config_text(c.text, game, dir.path());
      ADD_FAILURE() << c.name << ": game.toml loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "TOML syntax error in " + game + ": " + game + ":" + c.problem) << c.name;
    }

    const auto file = dir.write("settings.toml", c.text);
    try {
      CorvaneV4::parse_toml_file(file);
      ADD_FAILURE() << c.name << ": settings.toml parsed";
    } catch (const toml::syntax_error& e) {
      EXPECT_EQ(std::string(e.what()), file.string() + ":" + c.problem) << c.name;
    }
  }
}

// Table headers and dotted keys of many parts: the library (and the
// manifest reader's own walk) recurse once per part, so the nesting limit
// holds for them as for brackets. Every reader answers a text past the limit
// with one line that names the file and the place, settings.toml's reader
// by parse_failed (so start-up sets the file aside), and reads a text at
// the limit.
TEST(TomlShape, DeepKeysAreRefusedByEveryReader) {
  const auto parts = [](const std::string& separator, int n) {
    std::string text = "k";
    for (int i = 1; i < n; ++i) text += separator;
    return text;
  };
  const struct {
    const char* name;
    std::string text;
    std::string problem;  // empty: read
  } cases[] = {
      {"a header of 64 parts", "[" + parts(".k", 64) + "]\n", ""},
      {"a header of 65 parts", "[" + parts(".k", 65) + "]\n", "table headers nest deeper than 64 levels"},
      {"an array-of-tables header of 20,000 parts", "[[" + parts(" . k", 20000) + "]]\n",
       "table headers nest deeper than 64 levels"},
      {"a dotted key of 65 parts", parts(".k", 65) + " = 1\n", ""},
      {"a dotted key of 50,000 parts", parts(".k", 50000) + " = 1\n", "dotted keys nest deeper than 64 levels"},
      {"a dotted key of 33 parts holding 33 arrays",
       parts(".k", 33) + " = " + std::string(33, '[') + std::string(33, ']') + "\n",
       "arrays and inline tables nest deeper than 64 levels"},
      {"inline tables whose dotted keys pass the limit",
       "t = {" + parts(".k", 40) + " = {" + parts(".k", 40) + " = 1}}\n", "dotted keys nest deeper than 64 levels"},
  };
  const std::string manifest_head =
      "format_version = 1\nid = \"deep\"\nversion = \"1.0.0\"\nname = \"Deep\"\n[[target]]\ngame_id = \"g\"\n";
  const std::string game_head = corvane_test::game_toml("[extra]\n");
  const auto line_after = [](const std::string& head) {
    return std::to_string(std::count(head.begin(), head.end(), '\n') + 1);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write(".gitignore", "");

    const fs::path manifest = dir.write("pkg/manifest.toml", manifest_head + c.text);
    CorvaneV4::ModPackage package;
    std::string error;
    const bool read = CorvaneV4::ModPackageManager::read_manifest(manifest, package, &error);
    EXPECT_EQ(read, c.problem.empty()) << error;
    if (!read)
      EXPECT_EQ(error,
                manifest.string() + ": " + manifest.string() + ":" + line_after(manifest_head) + ": " + c.problem);

    const fs::path game = dir.write("game.toml", game_head + c.text);
    try {
      CorvaneV4::load_game_config(game);
      EXPECT_TRUE(c.problem.empty()) << "game.toml loaded";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "TOML syntax error in " + game.string() + ": " + game.string() + ":" +
                                           line_after(game_head) + ": " + c.problem);
    }

    const fs::path settings = dir.write("settings.toml", "[video]\nrenderer = \"software\"\n" + c.text);
    EXPECT_EQ(CorvaneV4::load_user_settings(settings).parse_failed, !c.problem.empty());
    try {
      CorvaneV4::parse_toml_file(settings);
      EXPECT_TRUE(c.problem.empty()) << "settings.toml parsed";
    } catch (const toml::syntax_error& e) {
      EXPECT_EQ(std::string(e.what()), settings.string() + ":3: " + c.problem);
    }
  }
}

TEST(TomlShape, ValidShapesPassAndParse) {
  const std::string texts[] = {
      "a = 1979-05-27 07:32:00Z\nb = [1979-05-27 07:32:00, 1979-05-27]\nx = inf\ny = -nan\nz = +1_000\n",
      "s = \"\"\"a\"\"\"\"\"\nt = '''b'''''\n",  // quotes ending the content
      "s = \"\"\"x \\\n  y \\\"\"\" [#\"\"\"\nq = \"a\\\"[#\"\nl = 'C:\\x[#'\n",
      "a = [\n  1, # one\n  [2, 3], # caf\xC3\xA9\n  [{x = 4}, {y = [5, 6]}],\n]\n",
      "\xEF\xBB\xBF# bom\r\nk = 1\r\n[t] # c\r\n\"q k\".b = {c = 'd', e = [], f = {}}\n[[arr]]\n",
      "a . b = 1\n\"c\" . 'd' = 2\n",
      "deep = " + std::string(64, '[') + std::string(64, ']') + "\n",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(toml_shape_problem(text, "f.toml"), "") << text;
    EXPECT_NO_THROW(CorvaneV4::toml_read::parse(text, "f.toml")) << text;
  }
}

TEST(TomlShape, WellFormedUtf8) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"", true},
      {"plain \t\x01", true},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
      {"\xc0\xaf", false},          // overlong
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xe2\x82", false},          // cut short
      {"\xff\xfe", false},
      {"a\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CorvaneV4::toml_read::utf8_well_formed(c.text), c.ok) << c.text;
}

}  // namespace
