// The pads of both ports (see pad_capture.h).
#include "host/run/pad_capture.h"

#include <optional>

#include "host/input/button_map.h"
#include "host/input/host_input.h"
#include "host/input/pad_routing.h"
#include "host/input/player_input.h"
#include "host/run/replay_frame.h"
#include "runtime/devices/sio/pad.h"
#include "state/replay/input_replay.h"

namespace {

// Feeds both controller ports once per host frame, and again on a recapture, by one of two routes.
// Normally the input module updates the pads live. While a replay or recording runs, one snapshot
// of host input is taken and kept, and both pads are built from it, so a recapture works from the
// same input that was recorded. The frame's capture therefore has to come before its recapture.
std::optional<host_input::HostInputSnapshot> s_frame_snapshot;

constexpr PsxNetPad kNeutral = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0};

bool snapshot_road() { return input_replay::active() || input_replay::recording(); }

// Negative means not set and takes the fallback; larger values stop at 32767, the top of a signed
// 16-bit axis.
int32_t clamped_deadzone(int32_t value, int32_t fallback) {
  if (value < 0) return fallback;
  return value > 32767 ? 32767 : value;
}

// While recording, the frame's first capture is the VBlank's snapshot.
void apply_snapshot_pads(const host_input::HostInputSnapshot& snapshot, bool record) {
  PsxNetPad pads[2];
  for (int p = 0; p < 2; ++p)
    if (!psx_input_capture_player_pad(snapshot, p, &pads[p])) pads[p] = kNeutral;
  // Comes after neutral pads have replaced failed captures, so the record gets the same two pads
  // as the ports.
  if (record) host_replay_frame_record(snapshot, pads[0], pads[1]);
  psx_input_apply_pads(pads[0], pads[1]);
}

}  // namespace

void host_pads_bring_up(const HostStartupState& state) {
  for (int port = 0; port < 2; ++port) {
    psx_input_configure_slot(port, state.session.device[port].c_str(), (uint32_t)state.session.pad_mode[port],
                             state.session.port_deadzone[port]);
    const PsxPlayerInput& slot = *psx_input_slot(port);
    const bool multitap_digital = sio_pad_on_multitap(port) && !sio_get_multitap_analog();
    // Mode 1 starts the port in analog, 2 makes it digital without configuration support, and
    // other values start digital but configurable. A keyboard, or a multitap with analog off, is
    // forced to 2.
    const uint32_t mode = multitap_digital || slot.source == PSX_INPUT_KEYBOARD ? 2 : slot.pad_mode;
    sio_set_pad_connected(port, slot.source != PSX_INPUT_NONE || (port == 0 && psx_dev_input_enabled()));
    sio_set_pad_analog(port, mode == 1, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_config_capable(port, mode != 2);
  }
}

void host_pads_load_mapping(const HostStartupState& state, const char* program_path) {
  if (input_replay::active())
    psx_input_reset_mappings();
  else
    psx_input_load_mapping(program_path ? program_path : "");
  // A port's own value wins over the session's, and that over 3277, about a tenth of full range.
  // With the session at 5000 and the ports at -1 and 8000, the slots get 5000 and 8000.
  const int32_t global = state.session.deadzone < 0 ? 3277 : clamped_deadzone(state.session.deadzone, 3277);
  for (int port = 0; port < 2; ++port) {
    PsxPlayerInput* slot = psx_input_slot(port);
    slot->deadzone = clamped_deadzone(state.session.port_deadzone[port], global);
  }
  psx_input_set_global_deadzone(psx_input_slot(0)->deadzone);
}

void host_frame_capture_pads() {
  if (!snapshot_road()) {
    s_frame_snapshot.reset();
    psx_input_update_pads_live();
    return;
  }
  s_frame_snapshot.reset();
  s_frame_snapshot.emplace(host_input::HostInputSnapshot::capture());
  apply_snapshot_pads(*s_frame_snapshot, true);
}

void host_frame_recapture_pads() {
  // Both tests are needed: a recording begun after the frame's capture has no snapshot yet, and
  // one that has ended may have left an old one behind.
  if (s_frame_snapshot && snapshot_road())
    apply_snapshot_pads(*s_frame_snapshot, false);
  else
    psx_input_update_pads_live();
}

SDL_Gamepad* host_pad_gamepad(int port) {
  const PsxPlayerInput* slot = psx_input_slot(port);
  return slot ? slot->gamepad : nullptr;
}

void host_pads_open_gamepads() { psx_input_open_player_gamepads(); }

void host_pads_close_gamepads() { psx_input_close_player_gamepads(); }

int host_pads_gamepad_removed(uint32_t instance_id) {
  if (psx_input_slot(0)->instance_id != instance_id && psx_input_slot(1)->instance_id != instance_id) return 0;
  // Zero is not a valid SDL instance id, so a slot that holds zero must not count as a match.
  if (instance_id == 0) return 0;
  psx_input_close_player_gamepads();
  psx_input_open_player_gamepads();
  return 1;
}
