// Finding, reading and applying game.toml (see game_config_phase.h). Every
// exception of the reader or of a hand-off ends start-up with one line naming
// the file; the TOML library's own messages span several lines with a source
// excerpt, which are folded so the report stays one line.
#include "host/startup/game_config/game_config_phase.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "config/game_config.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/game_config/game_config_apply.h"
#include "host/startup/settings/paths.h"
#include "runtime/disc/boot/boot_media.h"

namespace fs = std::filesystem;


namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string host_fold_message(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (!is_blank(text[i])) {
      out += text[i++];
      continue;
    }
    size_t j = i;
    bool line_break = false;
    while (j < text.size() && is_blank(text[j])) {
      if (text[j] == '\n' || text[j] == '\r') line_break = true;
      ++j;
    }
    if (j == text.size()) break;  // trailing white space goes
    if (line_break) out += ' ';
    else out.append(text, i, j - i);
    i = j;
  }
  return out;
}

bool host_load_game_config(HostStartupState* state, const char* program_path, std::string* error) {
  state->game_arg_given = state->game_config_path != nullptr;
  CorvaneV4::BootMediaFacts facts;
  facts.program_path = program_path ? program_path : "";
  facts.headless = state->headless != 0;
  CorvaneV4::boot_media_set_facts(facts);

  fs::path path;
  if (state->game_config_path && fs::path(state->game_config_path).is_absolute()) {
    path = state->game_config_path;
  } else {
    path = psx_resolve_user_path(state->game_config_path ? state->game_config_path : "game.toml", program_path);
  }
  if (path.empty()) {
    // No game configuration: the defaults, with no fast boot, BIOS HLE or
    // kept intro, and nothing handed to any owner.
    g_active_config_path = nullptr;
    host_keep_game_values(CorvaneV4::GameConfig{}, &state->game);
    state->game.fast_boot = state->game.bios_hle = state->game.keep_intro = false;
    state->game.players = 1;
    state->game.multitap_analog = true;
    host_runtime_settings().players = 1;
    return true;
  }
  state->argument_store.push_back(path.string());
  state->game_config_path = state->argument_store.back().c_str();
  g_active_config_path = state->game_config_path;

  try {
    const CorvaneV4::GameConfig config = CorvaneV4::load_game_config(path);
    host_apply_game_config(config, state, program_path);
    std::printf("corvane: loaded game config %s (%s, %s)\n", state->game_config_path, config.name.c_str(),
                config.id.c_str());
  } catch (const std::exception& e) {
    if (error) {
      *error = host_fold_message(std::string("corvane: failed to load --game ") + state->game_config_path + ": " +
                                 e.what());
    }
    return false;
  }
  return true;
}
