// game.toml fixtures: a temporary project directory (marked as a project root)
// holding one game.toml, and the smallest valid file to build cases from.
#pragma once

#include "config/game_config.h"
#include "config/temp_dir.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <string_view>

namespace corvane_test {

// The identity table with every address given, so no executable is needed.
inline constexpr std::string_view kGameTable = R"([game]
name = "Test Game"
exe = "main.exe"
load_address = "80010000"
entry_pc = "80010000"
text_size = "1000"
stack_base = "801FFFF0"
)";

// A whole file: the identity table (plus `game_keys`), then [zudeduiler] with
// its seeds; `rest` follows directly, so its first lines may still be keys of
// [zudeduiler] before it opens tables of its own.
inline std::string game_toml(std::string_view rest = "", std::string_view game_keys = "") {
  std::string text(kGameTable);
  text += game_keys;
  text += "\n[zudeduiler]\nseeds = \"seeds.txt\"\n";
  text += rest;
  return text;
}

class GameTomlTest : public ::testing::Test {
 protected:
  GameTomlTest() { dir_.write(".gitignore", ""); }

  std::filesystem::path write(std::string_view text) { return dir_.write("game.toml", std::string(text)); }
  CorvaneV4::GameConfig load(std::string_view text) { return CorvaneV4::load_game_config(write(text)); }

  // The text of the error the load throws, or "(loaded)".
  std::string error_of(std::string_view text) {
    try {
      CorvaneV4::load_game_config(write(text));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(loaded)";
  }

  // Checks a load's error: `expected` with "{file}" standing for the file's
  // path and "{dir}" for its folder; a leading '~' asks only that the error
  // contain the rest.
  void expect_error(std::string_view text, std::string expected) {
    const std::string file = (dir_ / "game.toml").string();
    for (size_t at = expected.find("{file}"); at != std::string::npos; at = expected.find("{file}")) {
      expected.replace(at, 6, file);
    }
    for (size_t at = expected.find("{dir}"); at != std::string::npos; at = expected.find("{dir}")) {
      expected.replace(at, 5, dir_.path().string());
    }
    const std::string actual = error_of(text);
    if (!expected.empty() && expected[0] == '~') {
      EXPECT_NE(actual.find(expected.substr(1)), std::string::npos) << actual;
    } else {
      EXPECT_EQ(actual, expected);
    }
  }

  TempDir dir_;
};

// One failing file and its error, for tables of cases.
struct ErrorCase {
  const char* name;
  std::string text;
  std::string error;
};

}  // namespace corvane_test
