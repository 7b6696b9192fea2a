// The stages of the game.toml reader, shared between its source files. The
// reader works through the file's tables in a fixed order; each stage reads
// its keys in a fixed order too, so the first bad key decides the error. A
// stage only fills the record; it never undoes what an earlier stage did,
// because a failure discards the whole record.
#pragma once

#include "config/game_config.h"
#include "config/toml_read.h"

#include <filesystem>
#include <string>

namespace CorvaneV4::game_toml {

using toml_read::Value;

struct Load {
  const Value& root;
  GameConfig& config;
  std::string file;      // the file's absolute path, as messages print it
  std::string exe_text;  // the identity table's exe (or rom) text, unresolved
};

// Parses game.toml text that was read from `config_path` (absolute) and
// returns the record; `project_root` is the directory relative paths use.
GameConfig load_game_config_text(const std::string& text, const std::filesystem::path& config_path,
                                 const std::filesystem::path& project_root);

// Identity table, discs and [netplay].
void read_identity(Load& load);
void read_discs(Load& load);
void read_netplay(Load& load);
// [zudeduiler], [video] offer_vulkan, data_shards, the translator's function
// lists and [load_accel.vsync_query].
void read_codegen(Load& load);
// [widescreen] and its sub-tables.
void read_widescreen(Load& load);
// localization, [runtime] and [lumetta_timing].
void read_runtime(Load& load);
// [video], [audio] and [controller].
void read_video_audio_controller(Load& load);

}  // namespace CorvaneV4::game_toml
