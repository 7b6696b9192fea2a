// Game options: settings that the game keeps in guest RAM, declared in
// game_options.toml beside game.toml (an array of [[option]] tables). The
// declarations feed the option store (game_options_store.h), which remembers
// their values across runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

struct GameOption {
  std::string name;
  uint32_t addr = 0;           // guest address of the value
  int32_t size = 1;            // 1 or 2 bytes, least significant first
  uint32_t init_store_pc = 0;  // guest code that stores the initial value; 0 none
  bool has_range = false;      // true when `max` was given
  int64_t min = 0;
  int64_t max = 0;
};

// The declarations in file order. An empty path, a path whose status cannot
// be read, a missing file or a file without `option` gives an empty list.
// Throws std::runtime_error for a bad declaration, and the TOML library's
// error for a syntax error, a missing key or a value of the wrong type.
std::vector<GameOption> load_game_options(const std::filesystem::path& path);

}  // namespace CorvaneV4
