// The input replay: a replay file read at start-up drives one or two SDL
// virtual gamepads, one VBlank per host frame, so the host's ordinary input
// path reads the replayed pads exactly as it reads a physical gamepad. A
// trace file latches one entry per VBlank; a v1 script holds each action's
// pads until its condition (polls of the game, a requested module, a scene
// change, a VBlank bound) moves it on. The replay decides when the run
// stops: 1 checkpoint reached, 2 failure (with a latch failure code), 3
// trace complete; 4 when the run was stopped before any of those. It also
// arms the render authority's cold path, the producer family and the
// render baseline on the first live scene.
// Main thread only.
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_joystick.h>

#include <cstdlib>
#include <cstring>

#include "game/authority/boundaries/replay_baseline.h"
#include "runtime/core/memory/memory.h"
#include "runtime/disc/game_identity.h"
#include "state/replay/replay_internal.h"

namespace input_replay {
namespace {

// The module state lives with the observation record, which the debug
// server's status line reads without the replay engine.
ReplayState& s_replay = replay_state();

constexpr int kVirtualButtons = 26, kVirtualAxes = 6;

// A trigger recorded as 0..32767 reaches the joystick's -32768..32767 range;
// full pull stays full.
int16_t trigger_axis(int16_t v) { return v == 32767 ? int16_t(32767) : int16_t((v < 0 ? 0 : v) * 2 - 32768); }

bool apply_replay_pad(SDL_Gamepad* gamepad, const ReplayPadState& pad) {
  SDL_Joystick* joystick = SDL_GetGamepadJoystick(gamepad);
  if (!joystick) return false;
  for (int b = 0; b < kVirtualButtons; ++b) SDL_SetJoystickVirtualButton(joystick, b, false);
  for (const std::string& name : pad.buttons) {
    const SDL_GamepadButton b = SDL_GetGamepadButtonFromString(name.c_str());
    if (b == SDL_GAMEPAD_BUTTON_INVALID || !SDL_SetJoystickVirtualButton(joystick, b, true)) return false;
  }
  for (int a = 0; a < kVirtualAxes; ++a) {
    const int16_t v = a < 4 ? pad.axes[a] : trigger_axis(pad.axes[a]);
    if (!SDL_SetJoystickVirtualAxis(joystick, a, v)) return false;
  }
  return true;
}

bool stop(uint32_t reason, uint8_t failure) {
  s_replay.stop_reason = reason;
  s_replay.latch_failure = failure;
  return false;
}

void advance_action() {
  ++s_replay.action_index;
  s_replay.action_polls = 0;
  s_replay.action_vblanks = 0;
}

bool lifecycle_ready() { return s_replay.lifecycle_stage == 4 && s_replay.lifecycle_neutral_polls > 11; }

bool next_action_exists() { return s_replay.action_index + 1 < s_replay.file.actions.size(); }

bool digital_slot0_poll(const SioReceipt& r, uint16_t word) {
  const uint16_t buttons = uint16_t(r.buttons_low | r.buttons_high << 8);
  return r.slot == 0 && r.id == 0x41 && r.ack == 0x5A && !r.analog && buttons == word;
}

// The cold path, the producer family and the baseline, once the game's first
// live scene is seen.
void arm_on_live_scene(const Snapshot& s) {
  if (!s.context_valid || s.scene_word == 0) return;
  if (!s_replay.cold_enabled) {
    psx_od_render_auth_cold_enable(1);
    s_replay.cold_enabled = true;
  }
  if (s_replay.family_requested && !s_replay.family_enabled) {
    psx_od_render_auth_producer_family_enable(1);
    s_replay.family_enabled = true;
  }
  if (!s_replay.file.baseline_requested || s_replay.baseline_armed) return;
  uint32_t entry = 0;
  if (psx_od_render_auth_authenticated_producer_entry(&entry)) s_replay.baseline_config.producer_entry = entry;
  if (s_replay.baseline_config.producer_entry == 0 || !native_render_baseline_arm(&s_replay.baseline_config)) return;
  s_replay.baseline_armed = true;
  native_render_baseline_set_auto_finalize_vblanks(600);
  const uint8_t* ram = memory_get_ram_ptr();
  const OdNativeRenderBaselineResult sample = od_native_render_baseline_sample(ram, ram ? 0x200000u : 0u);
  if (sample.ok) native_render_baseline_note_camera_actor_digest(sample.digest);
}

void step_lifecycle(const Snapshot& s) {
  switch (s_replay.lifecycle_stage) {
    case 0:
      if (s.requested_module == 1) s_replay.lifecycle_stage = 1;
      break;
    case 1:
      if (s.active_module == 1) s_replay.lifecycle_stage = 2;
      break;
    case 2:
      if (s.requested_module == 0 && s.active_module == 0xFFFFFFFFu) s_replay.lifecycle_stage = 3;
      break;
    case 3:
      if (s.context_valid) s_replay.lifecycle_stage = 4;
      break;
    default:
      break;
  }
}

void try_change_rule(const Snapshot& s) {
  if (!next_action_exists()) return;
  const ReplayAction& a = s_replay.file.actions[s_replay.action_index];
  if (!a.until_change || !s_replay.change_armed || !scene_differs(s, s_replay.change_reference)) return;
  ++s_replay.completed_cycles;
  if (a.repeat_cycles != 0 && a.repeat_cycles > s_replay.completed_cycles) {
    // Another cycle of the same action: the lifecycle starts over.
    s_replay.change_armed = false;
    s_replay.lifecycle_neutral_polls = 0;
    s_replay.lifecycle_stage = s.requested_module == 1 ? 1 : 0;
    s_replay.action_polls = 0;
    s_replay.action_vblanks = 0;
    return;
  }
  advance_action();
}

}  // namespace

bool load(const char* path, std::string* error) {
  s_replay = ReplayState{};
  native_render_baseline_reset();
  const char* family = std::getenv("PSX_NATIVE_RENDER_PRODUCER_FAMILY");
  s_replay.family_requested = family && std::strcmp(family, "1") == 0;
  psx_od_render_auth_producer_family_enable(0);
  if (!read_replay_file(path, &s_replay.file, error)) return false;
  if (s_replay.file.baseline_requested) {
    // A refused configuration leaves the request empty: the baseline then
    // never arms, and the load still succeeds.
    od_native_render_baseline_configure(reinterpret_cast<const uint8_t*>(psx_game_identity_runtime()),
                                        uint32_t(s_replay.file.vblank_budget), &s_replay.baseline_config);
  }
  s_replay.active = true;
  return true;
}

bool active() { return s_replay.active; }

bool attach(SDL_Gamepad* slots[2], std::string* error) {
  int count = 1;
  if (s_replay.file.full_state) {
    for (const ReplayVBlank& v : s_replay.file.trace) {
      if (v.player[1].connected) {
        count = 2;
        break;
      }
    }
  }
  for (int i = 0; i < count; ++i) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = kVirtualAxes;
    desc.nbuttons = kVirtualButtons;
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    SDL_Gamepad* gamepad = id ? SDL_OpenGamepad(id) : nullptr;
    s_replay.virtual_joystick_ids[i] = id;
    if (!gamepad) {
      if (error) *error = SDL_GetError();
      detach(slots);
      return false;
    }
    slots[i] = s_replay.controllers[i] = gamepad;
  }
  return true;
}

void detach(SDL_Gamepad* slots[2]) {
  for (int i = 0; i < 2; ++i) {
    if (slots && slots[i]) SDL_CloseGamepad(slots[i]);
    if (slots) slots[i] = nullptr;
    if (s_replay.virtual_joystick_ids[i]) SDL_DetachVirtualJoystick(s_replay.virtual_joystick_ids[i]);
    s_replay.virtual_joystick_ids[i] = 0;
    s_replay.controllers[i] = nullptr;
  }
}

bool latch_vblank() {
  ReplayState& r = s_replay;
  const ReplayFile& f = r.file;
  if (r.trace_index >= f.vblank_budget) {
    if (f.close_trace && f.actions.empty() && r.trace_index == f.vblank_budget && r.trace_index == f.trace.size())
      return stop(3, 0);
    return stop(2, 1);
  }
  const bool scripted = !f.actions.empty();
  bool counts = true;
  const ReplayPadState neutral;  // no buttons, axes 0, disconnected, digital
  const ReplayPadState* p1 = &neutral;
  const ReplayPadState* p2 = nullptr;
  if (scripted) {
    if (r.action_index >= f.actions.size()) return stop(2, 1);
    const ReplayAction& a = f.actions[r.action_index];
    if (a.after_lifecycle && !lifecycle_ready()) {
      counts = false;  // held neutral until the boot lifecycle is done
    } else if (r.observed.last_media.fmv_active && a.until_request == 0 && !a.after_lifecycle) {
      // a movie runs: neutral pads, but the VBlank counts
    } else {
      p1 = &a.player[0];
      if (a.after_lifecycle && !r.change_armed) {
        r.change_reference = r.observed.last_snapshot;
        r.change_armed = true;
      }
    }
  } else {
    if (r.trace_index >= f.trace.size()) return stop(2, 1);
    const ReplayVBlank& v = f.trace[r.trace_index];
    p1 = &v.player[0];
    p2 = v.player[1].connected ? &v.player[1] : &neutral;
  }
  if (!r.controllers[0] || !apply_replay_pad(r.controllers[0], *p1)) return stop(2, 2);
  if (p2 && r.controllers[1] && !apply_replay_pad(r.controllers[1], *p2)) return stop(2, 3);
  ++r.observed.counters.provider_updates;
  SDL_UpdateGamepads();
  ++r.trace_index;
  ++r.observed.counters.vblank_latches;
  ++r.observed.counters.trace_state_latches;
  if (scripted && counts) {
    const ReplayAction& a = f.actions[r.action_index];
    if (a.max_vblanks != 0 && ++r.action_vblanks >= a.max_vblanks) advance_action();
  }
  return true;
}

bool current_pad_config(int player, bool* connected, PadMode* mode) {
  const ReplayState& r = s_replay;
  if (!r.active || !r.file.full_state || (player != 0 && player != 1) || r.trace_index < 1 ||
      r.trace_index > r.file.trace.size())
    return false;
  const ReplayPadState& pad = r.file.trace[r.trace_index - 1].player[player];
  if (connected) *connected = pad.connected;
  if (mode) *mode = PadMode(pad.mode);
  return true;
}

SDL_Gamepad* controller(int player) { return player == 0 || player == 1 ? s_replay.controllers[player] : nullptr; }

bool checkpoint(uint32_t* address, uint16_t* value) {
  if (!s_replay.active || !s_replay.file.checkpoint_present) return false;
  if (address) *address = s_replay.file.checkpoint_address;
  if (value) *value = s_replay.file.checkpoint_equals;
  return true;
}

void observe_checkpoint(uint16_t value) {
  ReplayState& r = s_replay;
  if (!r.file.checkpoint_present) return;
  if (r.file.schema == 1) {
    if (value == r.file.checkpoint_equals) r.stop_reason = 1;
    return;
  }
  if (value == r.file.checkpoint_equals && !r.checkpoint_seen) {
    r.checkpoint_seen = true;
    r.checkpoint_seen_vblank = r.trace_index;
    r.checkpoint_snapshot = r.observed.last_snapshot;
  }
  // A recorded checkpoint trace succeeds once its whole trace is latched.
  if (r.checkpoint_seen && r.trace_index >= r.file.trace.size()) r.stop_reason = 1;
}

bool finished() { return s_replay.stop_reason != 0; }
void stop_before_end() {
  if (s_replay.active && s_replay.stop_reason == 0) s_replay.stop_reason = kStoppedBeforeEnd;
}
uint32_t stop_reason() { return s_replay.stop_reason; }
uint8_t latch_failure() { return s_replay.latch_failure; }

void replay_on_snapshot(const Snapshot& s) {
  ReplayState& r = s_replay;
  if (!r.active) return;  // a record notes the scene too
  arm_on_live_scene(s);
  step_lifecycle(s);
  if (!next_action_exists()) return;
  const ReplayAction& a = r.file.actions[r.action_index];
  if (a.until_request != 0 && r.action_polls >= a.min_polls && s.requested_module == a.until_request)
    advance_action();
  try_change_rule(s);
}

void replay_on_new_receipt(const SioReceipt& receipt) {
  ReplayState& r = s_replay;
  if (!r.active) return;
  if (r.lifecycle_stage == 4 && digital_slot0_poll(receipt, 0xFFFF)) ++r.lifecycle_neutral_polls;
  if (!next_action_exists()) return;
  const ReplayAction& a = r.file.actions[r.action_index];
  if (r.observed.last_media.fmv_active && a.request_word != 0xFFFF && a.until_request == 0 && !a.after_lifecycle)
    return;
  if (!digital_slot0_poll(receipt, a.request_word)) return;
  ++r.action_polls;
  if (a.until_request == 0 && !a.until_change && r.action_polls >= a.min_polls) advance_action();
}

}  // namespace input_replay
