// The values start-up gathers for the run. main owns one HostStartupState
// for the whole run; the start-up phases fill it in order (command line and
// environment, game.toml, settings, launcher) and the run reads it. Text
// members point into argv or into the argument store, which lives as long as
// the state, so they stay valid for the whole run.
#pragma once

#include <stdint.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/user_settings.h"
#include "state/netplay/netplay_config.h"

// Renderer choices of --renderer (and of the settings).
enum HostRendererChoice {
  HOST_RENDERER_NOT_GIVEN = -1,
  HOST_RENDERER_SOFTWARE = 0,
  HOST_RENDERER_OPENGL = 1,
  HOST_RENDERER_VULKAN = 2,
};

// Exit statuses of the process.
enum HostExitStatus {
  HOST_EXIT_OK = 0,            // normal end, launcher or window closed, --disc-hash
  HOST_EXIT_FAILURE = 1,       // any start-up refusal or failure; saved card changes lost at exit
  HOST_EXIT_REPLAY_FAILED = 3, // an input record or replay failed
  HOST_EXIT_REPLAY_STOPPED = 4, // a stop request ended an input replay before its end
};

// What start-up keeps of game.toml once the record itself is gone. Without a
// game.toml these are the defaults, with fast boot, BIOS HLE and keep-intro
// off.
struct HostGameValues {
  bool configured = false;  // a game.toml was read
  std::filesystem::path project_root;
  std::string name, id, region;
  int32_t players = 1;
  bool has_disc_crc = false;
  uint32_t disc_crc = 0;
  std::vector<std::filesystem::path> discs;  // one slot per disc after the disc set is built
  std::vector<std::string> disc_serials;
  std::filesystem::path first_disc;          // the disc to boot by default (one-disc games)
  std::string window_title = "OrvandaleValeth";
  std::string language = "en";
  std::vector<CorvaneV4::RuntimeConfig::LanguageOption> languages;
  std::string device[2] = {"keyboard", "none"};  // controller device texts of ports 1 and 2
  int32_t pad_mode[2] = {1, 1};                  // default pad modes: 1 analog, 2 digital
  int32_t deadzone = -1;                         // -1: not set
  bool lock_mode = false, lock_device = false;
  bool multitap_analog = true;
  bool has_disc_speed = false;
  std::string disc_speed;
  int32_t instant_max_per_frame = 0;
  std::vector<CorvaneV4::RuntimeConfig::WarmCdRoute> warm_cd_routes;
  std::filesystem::path exe_path;
  uint32_t load_address = 0, entry_pc = 0;
  bool fast_boot = false, bios_hle = false, keep_intro = false;
  bool prefers_builtin_bios = true;  // [runtime] openbios
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;
  std::string render_mode = "original";
  bool offer_widescreen = true, offer_ultrawide = false, offer_vulkan = false;
};

// One display aspect the launcher offers.
struct HostAspectChoice {
  const char* label;
  int32_t num, den;
};

// What the settings phase settles: the directories of the run, the player's
// settings record as read, and the pad, disc and memory-card choices.
struct HostSessionValues {
  std::filesystem::path runtime_state_dir;  // empty without --runtime-state
  std::filesystem::path settings_path;
  std::filesystem::path writable_dir;       // memory cards and the game-options file
  CorvaneV4::UserSettings settings;         // settings.toml as read (launcher choices go here)
  bool skip_launcher = false;               // settings.toml [launcher] skip_launcher
  std::string player_name;
  std::string lobby_url;                    // for the launcher's netplay pages
  std::filesystem::path disc_path;          // the disc image to boot; empty until chosen
  int32_t disc_selected = 1;
  std::filesystem::path card_path[2];
  bool card_enabled[2] = {true, true};
  std::string device[2] = {"keyboard", "none"};
  int32_t pad_mode[2] = {1, 1};
  int32_t port_deadzone[2] = {3277, 3277};
  int32_t deadzone = 3277;
  bool multitap = true;
  bool multitap_analog = true;
  std::string language = "en";
  int32_t rewind_pad = 1272, fast_forward_pad = 1528, fast_forward_toggle_pad = 0;
  HostAspectChoice aspects[4] = {};
  int32_t aspect_count = 0;
};

struct HostStartupState {
  // Values rebuilt from several arguments; a deque keeps stored texts in place.
  std::deque<std::string> argument_store;

  const char* bios_path = "bios/OpenBIOS.BIN";
  bool bios_explicit = false;
  const char* game_config_path = nullptr;
  bool game_arg_given = false;  // --game named the file (else it was looked for)
  const char* disc_arg = nullptr;
  const char* disc_hash_path = nullptr;
  const char* memcard_dir_arg = nullptr;
  const char* runtime_state_arg = nullptr;
  const char* input_replay_path = nullptr;
  const char* evidence_path = nullptr;
  const char* input_record_path = nullptr;
  bool record_on_close = false;
  uint16_t record_stop_field = 0;
  uint64_t record_max_vblanks = 0;
  const char* render_mode = nullptr;
  int renderer = HOST_RENDERER_NOT_GIVEN;
  const char* window_title = nullptr;
  bool force_launcher = false;
  bool skip_launcher = false;
  int headless = 0;  // --headless or PSX_HEADLESS; published as g_host_headless
  PsxNetplayConfig netplay{};
  int exit_status = HOST_EXIT_OK;

  HostGameValues game;
  HostSessionValues session;

  // The run's media, settled by the boot phase for the device bring-up.
  std::string bios_file;
  std::string memcard_dir;
  std::string effective_disc;  // the image the CD-ROM mounts
  std::filesystem::path disc_checked;  // the disc the command line named, once checked
  bool disc_has_volume = true;  // the mounted disc holds an ISO9660 volume (or none is mounted)
};

// 1 when --headless or PSX_HEADLESS asked for a run without a window.
extern int g_host_headless;
// The evidence report path of an input replay or record, or null.
extern const char* g_input_evidence_path;
