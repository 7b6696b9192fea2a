// Overlay code provision at start-up, for a game.toml with overlay_cache on:
// the capture store and its history, the compiled-overlay cache of the game,
// the autocompile command and the code provider.
#pragma once

#include <filesystem>
#include <string>

#include "config/game_config.h"

// Throws std::runtime_error when the store path cannot be used at all or an
// autocompile command cannot be formed.
void host_setup_overlays(const CorvaneV4::GameConfig& config, const char* program_path);

// A value as one shell word: wrapped in single quotes, each quote inside
// written as '\''. Whatever the text holds, the shell sees it as data.
std::string host_shell_quote(const std::string& text);

// What the default autocompile command is made of.
struct HostAutocompileCommand {
  std::string interpreter = "python3";  // a path is quoted; "python3" is looked up on PATH
  std::filesystem::path script, zudeduiler, runtime_include, out_dir;
  std::filesystem::path captures, game_toml;  // an empty game_toml names "game.toml"
  std::string game_sha256, manifest_sha256;   // 64 hex digits each
  bool cps = false;
  bool tcc = false;                           // the compiler is tcc, else gcc
  std::filesystem::path compiler;
};

// The command line of the overlay tool-chain, every value quoted.
std::string host_autocompile_command(const HostAutocompileCommand& command);
