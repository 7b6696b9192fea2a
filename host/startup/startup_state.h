// The values start-up gathers for the run. main owns one HostStartupState
// for the whole run; the start-up phases fill it in order (command line and
// environment, game.toml, settings, launcher) and the run reads it. Text
// members point into argv or into the argument store, which lives as long as
// the state, so they stay valid for the whole run.
#pragma once

#include <stdint.h>

#include <deque>
#include <string>

#include "state/netplay_config.h"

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
  HOST_EXIT_FAILURE = 1,       // any start-up refusal or failure
  HOST_EXIT_REPLAY_FAILED = 3, // an input record or replay failed
};

struct HostStartupState {
  // Values rebuilt from several arguments; a deque keeps stored texts in place.
  std::deque<std::string> argument_store;

  const char* bios_path = "bios/OpenBIOS.BIN";
  bool bios_explicit = false;
  const char* game_config_path = nullptr;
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
};

// 1 when --headless or PSX_HEADLESS asked for a run without a window.
extern int g_host_headless;
// The evidence report path of an input replay or record, or null.
extern const char* g_input_evidence_path;
