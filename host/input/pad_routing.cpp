// Per-frame pad routing (see pad_routing.h).
#include "host/input/pad_routing.h"

#include <SDL3/SDL.h>
#include <math.h>
#include <stdio.h>

#include "host/input/keybinds.h"
#include "state/replay/input_replay.h"
#include "state/selfcheck/selfcheck.h"

namespace {

// Turns host devices into console pads in stages: pick the configured mode (1 analog, 2 digital),
// read the sticks, let the port's policy change the mode, then build the button word for the mode
// that came out. The live functions poll SDL and the keyboard; the capture function works from a
// snapshot and maps it a second time when a policy is present. Button words are active-low
// throughout, so sources are combined with AND. Both roads consult the one hold-off window, and
// that check can itself disarm it. Port and slot indexes count from 0, while the player numbers
// given to the key bindings and the policy count from 1.
constexpr PsxNetPad kNeutral = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0};
// Up 0x10, right 0x20, down 0x40, left 0x80. Because words are active-low, the d-pad is idle when
// all four bits are still set, so tests compare the masked word with kDpadBits and not with zero.
constexpr uint16_t kDpadBits = 0x0010 | 0x0020 | 0x0040 | 0x0080;
// Row numbers 16..23 of the stick directions in a button mapping. They index the mapping directly,
// so they must stay in step with its row order.
enum { kLsUp = 16, kLsDown, kLsLeft, kLsRight, kRsUp, kRsDown, kRsLeft, kRsRight };

// Window limits in psx_input_ticks() time. Both fields are cleared together on disarming, and end
// alone decides whether the window is armed.
struct Holdoff {
  uint32_t start = 0, end = 0;  // end 0: disarmed
} s_holdoff;

// One reading of a gamepad, indexed by SDL's own button and axis numbers: axes 0..3 are the two
// sticks, 4 and 5 the triggers. Mapping entries are tested against this copy, so all rows see the
// same reading.
struct LivePad {
  uint8_t buttons[26] = {};
  int16_t axes[6] = {};
};

LivePad read_pad(SDL_Gamepad* pad) {
  LivePad p;
  for (int b = 0; b < 26; ++b) p.buttons[b] = SDL_GetGamepadButton(pad, (SDL_GamepadButton)b) ? 1 : 0;
  for (int a = 0; a < 6; ++a) p.axes[a] = SDL_GetGamepadAxis(pad, (SDL_GamepadAxis)a);
  return p;
}

// Kind 1 is a button, 2 the positive half of an axis, 3 the negative half; other kinds and
// out-of-range indexes count as not held. The threshold is exclusive: with 8000, an axis at 8000
// is idle and 8001 is active. ignore_sticks drops axes 0..3 but keeps the triggers.
bool source_active(const LivePad& p, const ControllerSource& s, int32_t threshold, bool ignore_sticks) {
  if (s.kind == 1) return s.index >= 0 && s.index <= 25 && p.buttons[s.index];
  if (s.kind != 2 && s.kind != 3) return false;
  if (s.index < 0 || s.index > 5 || (ignore_sticks && s.index <= 3)) return false;
  return s.kind == 2 ? p.axes[s.index] > threshold : p.axes[s.index] < -threshold;
}

bool entry_active(const LivePad& p, const PsxButtonMap& e, int32_t threshold) {
  for (const ControllerSource& s : e.sources)
    if (source_active(p, s, threshold, false)) return true;
  return false;
}

// A slot deadzone of 0 or less means "not set" and falls back to the global one.
int32_t slot_deadzone(const PsxPlayerInput& slot) {
  return slot.deadzone >= 1 ? slot.deadzone : psx_input_global_deadzone();
}

// Length in raw axis units, comparable with a deadzone. Doubles are needed: two axes at -32768
// give a sum of squares of 2147483648, one more than a 32-bit int holds.
double left_magnitude(SDL_Gamepad* pad) {
  double x = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX), y = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY);
  return sqrt(x * x + y * y);
}

bool multitap_digital(int port) { return sio_pad_on_multitap(port) && !sio_get_multitap_analog(); }

// The condition covers both tests before the ?, so a digital multitap port or a keyboard slot
// gives 2 whatever pad_mode says.
uint32_t configured_mode(int port, const PsxPlayerInput& slot) {
  return multitap_digital(port) || slot.source == PSX_INPUT_KEYBOARD ? 2 : slot.pad_mode;
}

// Every connected gamepad, opened when nobody has it open yet.
template <typename Fn>
bool any_gamepad(Fn&& fn) {
  // Stays 0 if the list cannot be read, so the loop is skipped and SDL_free gets a null pointer,
  // which it accepts. The callback returns true to stop the walk; callers that must visit every
  // pad return false. A pad opened here is left open, so the next walk finds it by its id.
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  bool hit = false;
  for (int i = 0; i < count && !hit; ++i) {
    if (!SDL_IsGamepad(ids[i])) continue;
    SDL_Gamepad* pad = SDL_GetGamepadFromID(ids[i]);
    if (!pad) pad = SDL_OpenGamepad(ids[i]);
    if (pad) hit = fn(pad, ids[i]);
  }
  SDL_free(ids);
  return hit;
}

const PsxButtonMapping& map_of(SDL_JoystickID id) {
  char guid[64];
  SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), guid, sizeof guid);
  return psx_input_button_map_for_guid(guid);
}

int32_t call_policy(const PsxControllerPolicy& policy, int player, int port, uint32_t mode, bool left_stick,
                    bool dpad, uint32_t buttons, const uint8_t sticks[4]) {
  PsxControllerPolicyRequest r;
  r.size = sizeof r;
  r.player = (uint32_t)player;
  r.port = (uint32_t)port;
  // Both mode fields get the same value, and anything other than 2 is presented as 1.
  r.mode = r.mode_again = mode == 2 ? 2 : 1;
  r.left_stick_active = left_stick;
  r.dpad_active = dpad;
  r.buttons = buttons & 0xFFFF;
  r.lx = sticks[0];
  r.ly = sticks[1];
  r.rx = sticks[2];
  r.ry = sticks[3];
  return policy.callback(&r);
}

// The policy's answer when it is 1 or 2, else the fallback (reported).
uint32_t policy_result(int32_t result, int player, uint32_t fallback) {
  // Other answers never reach the pad code, which tells analog from digital by comparing with 1.
  if (result == 1 || result == 2) return (uint32_t)result;
  fprintf(stderr, "corvane: mod controller policy returned invalid mode %u (player %u)\n", (unsigned)result,
          (unsigned)player);
  return fallback;
}

// True while the hold-off keeps this frame's pads released.
bool holdoff_blocks() {
  if (s_holdoff.end == 0) return false;
  uint32_t now = psx_input_ticks();
  // The signed difference keeps the test right when the tick counter wraps: with end 0xFFFFFFFE
  // and now 5 the difference is 7, so the window has expired.
  if ((int32_t)(now - s_holdoff.end) >= 0) {
    s_holdoff.start = s_holdoff.end = 0;
    return false;
  }
  // Before start the held test is not reached, so a key released early cannot disarm the window
  // from here. Armed at 1000, pads are blocked until 1090 regardless; from then to 1700 they are
  // blocked while something is held.
  return (int32_t)(now - s_holdoff.start) < 0 || psx_input_any_held();
}

void merge_sticks(uint8_t sticks[4], const uint8_t s[4]) {
  // Works on whole sticks: if either axis is off centre, both bytes are taken, so x and y come
  // from the same device. With several pads the last deflected one wins.
  for (int k = 0; k < 4; k += 2)
    if (s[k] != 0x80 || s[k + 1] != 0x80) sticks[k] = s[k], sticks[k + 1] = s[k + 1];
}

bool is_default_stick(const PsxButtonMapping& m, int up, int down, int left, int right, int x_axis, int y_axis) {
  auto one = [&](int e, int kind, int index) {
    return m[e].sources.size() == 1 && m[e].sources[0].kind == kind && m[e].sources[0].index == index;
  };
  // Each direction must have exactly one source, on its usual half axis (up and left negative,
  // down and right positive). An extra source on any of the four makes the stick count as
  // remapped.
  return one(up, 3, y_axis) && one(down, 2, y_axis) && one(left, 3, x_axis) && one(right, 2, x_axis);
}

}  // namespace

void psx_input_arm_holdoff() {
  uint32_t now = psx_input_ticks();
  s_holdoff.start = now + 90;
  s_holdoff.end = now + 700;
  if (s_holdoff.end == 0) s_holdoff.end = 1;  // 0 means disarmed
}

bool psx_input_holdoff_armed() { return s_holdoff.end != 0; }

bool psx_input_any_held() {
  const uint8_t* keys = psx_input_keyboard();
  // These four keys count even while input is captured; the player's bindings below do not.
  if (keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER] || keys[SDL_SCANCODE_SPACE] || keys[SDL_SCANCODE_L])
    return true;
  if (!psx_input_captured() && (psx_keybinds_pad_word(keys, 1) & 0xFFFF) != 0xFFFF) return true;
  bool held = any_gamepad([](SDL_Gamepad* pad, SDL_JoystickID) {
    for (int b = 0; b < 26; ++b)
      if (SDL_GetGamepadButton(pad, (SDL_GamepadButton)b)) return true;
    return false;
  });
  if (held) return true;
  // Nothing is held, so the window ends early: armed at 1000 with everything released at 1200,
  // pads come back at 1200 instead of 1700. Callers should expect this query to change state.
  s_holdoff.start = s_holdoff.end = 0;
  return false;
}

uint32_t psx_input_gamepad_button_word(const PsxButtonMapping& map, SDL_Gamepad* gamepad, bool analog,
                                       int32_t threshold) {
  // With an analog pad the sticks travel as stick bytes, so by default they must not press buttons
  // too. The same flag suppresses fallback_mask below, even for a row held through a button.
  const bool ignore = analog && !psx_input_sticks_drive_buttons();
  if (!gamepad) return 0xFFFF;
  const int32_t t = threshold >= 1 ? threshold : psx_input_global_deadzone();
  const LivePad p = read_pad(gamepad);
  // All bits start released and each active row clears its own. The word is 32 bits wide; the pad
  // uses the low 16.
  uint32_t word = 0xFFFFFFFFu;
  for (const PsxButtonMap& e : map) {
    bool active = false;
    for (const ControllerSource& s : e.sources)
      if ((active = source_active(p, s, t, ignore))) break;
    if (!active) continue;
    word &= ~(uint32_t)e.mask;
    if (!ignore) word &= ~(uint32_t)e.fallback_mask;
  }
  return word;
}

uint32_t psx_input_live_pad_word(int slot_index, int player, bool analog) {
  if (psx_input_captured()) return 0xFFFF;
  if (input_replay::active()) input_replay::note_mapping();
  const PsxPlayerInput* slot = psx_input_slot(slot_index);
  if (!slot) return 0xFFFF;
  if (slot->source == PSX_INPUT_KEYBOARD) return psx_keybinds_pad_word(psx_input_keyboard(), player);
  if (slot->source == PSX_INPUT_GAMEPAD) {
    if (!slot->gamepad) return 0xFFFF;
    // The slot's raw deadzone can be passed, since the callee replaces values below 1 with the
    // global one.
    return psx_input_gamepad_button_word(psx_input_button_map_for(slot_index), slot->gamepad, analog,
                                         slot->deadzone);
  }
  return 0xFFFF;
}

void psx_input_live_sticks(int slot_index, int player, uint8_t sticks[4]) {
  // Centred first, so every early return below leaves a neutral pair of sticks.
  sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80;
  const PsxPlayerInput* slot = psx_input_slot(slot_index);
  if (psx_input_captured() || !slot) return;
  if (slot->source == PSX_INPUT_KEYBOARD) {
    psx_keybinds_sticks(psx_input_keyboard(), player, &sticks[0], &sticks[1], &sticks[2], &sticks[3]);
    return;
  }
  if (slot->source != PSX_INPUT_GAMEPAD || !slot->gamepad) return;
  const PsxButtonMapping& m = psx_input_button_map_for(slot_index);
  const int32_t d = slot_deadzone(*slot);
  const LivePad p = read_pad(slot->gamepad);
  struct Stick {
    int up, down, left, right, x_axis, y_axis;
    uint8_t* x;
    uint8_t* y;
  } const kSticks[] = {{kLsUp, kLsDown, kLsLeft, kLsRight, 0, 1, &sticks[0], &sticks[1]},
                       {kRsUp, kRsDown, kRsLeft, kRsRight, 2, 3, &sticks[2], &sticks[3]}};
  for (const Stick& s : kSticks) {
    // An untouched stick keeps its proportional travel through the DualShock conversion.
    if (is_default_stick(m, s.up, s.down, s.left, s.right, s.x_axis, s.y_axis)) {
      psx_stick_to_dualshock(p.axes[s.x_axis], p.axes[s.y_axis], d, psx_input_anti_deadzone(), s.x, s.y);
      continue;
    }
    // A remapped stick is digital: its direction entries drive full throws.
    if (entry_active(p, m[s.left], d)) *s.x = 0x00;
    // Opposite directions do not cancel: the later test wins, so left with right gives 0xFF, and
    // up with down gives 0xFF.
    if (entry_active(p, m[s.right], d)) *s.x = 0xFF;
    if (entry_active(p, m[s.up], d)) *s.y = 0x00;
    if (entry_active(p, m[s.down], d)) *s.y = 0xFF;
  }
}

uint32_t psx_input_apply_controller_policy(int port, int player, uint32_t mode, bool has_source, bool read_keyboard,
                                           bool merge, int slot_index, uint32_t buttons, const uint8_t sticks[4]) {
  const PsxControllerPolicy* policy = psx_input_policy(port);
  if (!policy) return mode;
  const PsxPlayerInput* slot = psx_input_slot(slot_index);
  const bool own_pad = has_source && slot && slot->source == PSX_INPUT_GAMEPAD && slot->gamepad;
  // The test is radial: axes at 6000 and 8000 have length 10000 and pass a deadzone of 9000 that
  // neither axis exceeds alone. With merge, the other gamepads are tried against the global
  // deadzone.
  bool left_stick = own_pad && left_magnitude(slot->gamepad) > slot_deadzone(*slot);
  if (!left_stick && merge)
    left_stick = any_gamepad([](SDL_Gamepad* pad, SDL_JoystickID) {
      return left_magnitude(pad) > psx_input_global_deadzone();
    });
  // The word is built as analog so that a pushed stick is not reported as d-pad use, unless sticks
  // are set to drive buttons.
  bool dpad = own_pad && (psx_input_gamepad_button_word(psx_input_button_map_for(slot_index), slot->gamepad, true,
                                                        slot_deadzone(*slot)) &
                          kDpadBits) != kDpadBits;
  if (!dpad && merge)
    dpad = any_gamepad([](SDL_Gamepad* pad, SDL_JoystickID id) {
      return (psx_input_gamepad_button_word(map_of(id), pad, true, psx_input_global_deadzone()) & kDpadBits) !=
             kDpadBits;
    });
  if (!dpad && read_keyboard && !psx_input_captured())
    dpad = psx_keybinds_dpad_active(psx_input_keyboard(), player) != 0;
  return policy_result(call_policy(*policy, player, port, mode, left_stick, dpad, buttons, sticks), player, mode);
}

void psx_input_apply_pad(int port, const PsxNetPad& pad) {
  if (input_replay::active()) input_replay::note_sio();
  // A port on a digital multitap loses its config capability before the pad type is requested.
  if (multitap_digital(port)) sio_set_pad_config_capable(port, 0);
  sio_set_pad_state_slot(port, pad.buttons);
  sio_set_pad_sticks(port, pad.lx, pad.ly, pad.rx, pad.ry);
  sio_request_pad_type(port, pad.analog != 0);
  psx_selfcheck_note_pad(port, pad.buttons, pad.lx, pad.ly, pad.rx, pad.ry, pad.analog);
}

void psx_input_update_pads_live(void) {
  uint16_t mash;
  // The mash word replaces the whole frame; port 1 is not written.
  if (psx_selfcheck_mash_override(&mash)) {
    psx_input_apply_mash_word(mash);
    return;
  }
  const int ports = psx_input_player_count() >= 2 || psx_input_controller_ports_swapped() ? 2 : 1;
  for (int p = 0; p < ports; ++p) {
    const PsxPlayerInput& slot = *psx_input_slot(p);
    const int player = p + 1;
    if (input_replay::active()) input_replay::note_capture(p);
    const bool merge = psx_dev_input_enabled() && p == 0;
    // A port without a source is skipped entirely, so nothing is written to it this frame.
    if (!merge && slot.source == PSX_INPUT_NONE) continue;
    const bool has_source = slot.source != PSX_INPUT_NONE;
    const uint32_t mode = configured_mode(p, slot);
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    // A policy may turn a digital pad analog, so the sticks are read for it even in mode 2.
    if (mode == 1 || psx_input_policy(p)) psx_input_live_sticks(p, player, sticks);
    const uint32_t policy_buttons = has_source ? psx_input_live_pad_word(p, player, true) : 0xFFFF;
    const bool analog =
        psx_input_apply_controller_policy(p, player, mode, has_source, true, merge, p, policy_buttons, sticks) == 1;

    PsxNetPad pad = kNeutral;
    pad.analog = analog;
    pad.valid = 1;
    // The policy has already run, so a blocked frame still applies the right pad type, with
    // buttons released and sticks centred.
    if (!holdoff_blocks()) {
      const bool captured = psx_input_captured();
      const uint8_t* keys = psx_input_keyboard();
      uint32_t buttons = has_source ? psx_input_live_pad_word(p, player, analog) : 0xFFFF;
      // AND adds held buttons: 0xFFEF (up) with 0xFFBF (down) gives 0xFFAF. The bindings are added
      // for a gamepad slot as well.
      if (!captured) buttons &= psx_keybinds_pad_word(keys, player);
      if (merge)
        any_gamepad([&](SDL_Gamepad* pad_handle, SDL_JoystickID id) {
          buttons &= psx_input_gamepad_button_word(map_of(id), pad_handle, analog, psx_input_global_deadzone());
          return false;
        });
      if (analog) {
        // Held stick keys overwrite the slot's own bytes; a deflected merged pad then overwrites
        // those.
        if (!captured) psx_keybinds_sticks(keys, player, &sticks[0], &sticks[1], &sticks[2], &sticks[3]);
        if (merge)
          any_gamepad([&](SDL_Gamepad* pad_handle, SDL_JoystickID) {
            uint8_t s[4];
            const LivePad lp = read_pad(pad_handle);
            psx_stick_to_dualshock(lp.axes[0], lp.axes[1], psx_input_global_deadzone(), psx_input_anti_deadzone(),
                                   &s[0], &s[1]);
            psx_stick_to_dualshock(lp.axes[2], lp.axes[3], psx_input_global_deadzone(), psx_input_anti_deadzone(),
                                   &s[2], &s[3]);
            merge_sticks(sticks, s);
            return false;
          });
      } else {
        sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80;
      }
      pad.buttons = (uint16_t)buttons;
      pad.lx = sticks[0];
      pad.ly = sticks[1];
      pad.rx = sticks[2];
      pad.ry = sticks[3];
    }
    psx_input_apply_pad(p, pad);
  }
}

bool psx_input_build_live_pad(int player, PsxNetPad* out, int port) {
  if (!out) return false;
  *out = kNeutral;
  const PsxPlayerInput* slot = psx_input_slot(player);
  if (!slot || slot->source == PSX_INPUT_NONE) return false;
  // port selects the multitap test and the policy, while player selects the device and mapping, so
  // the two may differ.
  if (port < 0) port = player;
  const uint32_t mode = configured_mode(port, *slot);
  uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
  if (mode == 1 || psx_input_policy(port)) psx_input_live_sticks(player, player + 1, sticks);
  const uint32_t m = psx_input_apply_controller_policy(port, player + 1, mode, true, true, false, player,
                                                       psx_input_live_pad_word(player, player + 1, true), sticks);
  if (m == 1) {
    out->buttons = (uint16_t)psx_input_live_pad_word(player, player + 1, true);
    out->lx = sticks[0];
    out->ly = sticks[1];
    out->rx = sticks[2];
    out->ry = sticks[3];
    out->analog = 1;
  } else {
    // The buttons are read again as digital, which lets sticks press their mapped buttons; the
    // stick bytes keep the centre from kNeutral.
    out->buttons = (uint16_t)psx_input_live_pad_word(player, player + 1, false);
    out->analog = 0;
  }
  out->valid = 1;
  return true;
}

host_input::ButtonMap psx_input_snapshot_map() {
  const PsxButtonMapping& m = psx_input_default_button_map();
  host_input::ButtonMap out;
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].mask = m[i].mask;
    out[i].name = m[i].name;
    out[i].fallback_mask = m[i].fallback_mask;
    for (const ControllerSource& s : m[i].sources)
      out[i].sources.push_back(host_input::ControllerSource{(uint8_t)s.kind, s.index});
  }
  return out;
}

bool psx_input_capture_player_pad(const host_input::HostInputSnapshot& snapshot, int player, PsxNetPad* out) {
  const PsxPlayerInput* slot = psx_input_slot(player);
  if (!slot || !out) return false;
  if (input_replay::active()) input_replay::note_capture(player);
  const uint32_t mode = configured_mode(player, *slot);
  const PsxControllerPolicy* policy = psx_input_policy(player);
  host_input::PlayerRoute route;
  route.source = (uint8_t)slot->source;
  // With a policy, the first pass is forced to analog so the policy sees real stick bytes. The
  // second pass maps the same snapshot again in the chosen mode.
  route.pad_mode = policy ? 1 : mode;
  route.analog_latch = 0;
  route.controller_id = slot->instance_id;
  host_input::MappingOptions options;
  options.map = psx_input_snapshot_map();
  // Clamped to the positive range of an axis: -5 becomes 0 and 40000 becomes 32767.
  options.deadzone = (uint32_t)(slot->deadzone < 0 ? 0 : slot->deadzone > 32767 ? 32767 : slot->deadzone);
  options.keyboard_blocked = psx_input_captured();
  options.merge_all = psx_dev_input_enabled() && player == (psx_input_controller_ports_swapped() ? 1 : 0);
  options.sticks_drive_buttons = (uint8_t)psx_input_sticks_drive_buttons();
  bool ok = host_input::capture_pad_slot(snapshot, player, &route, options, out);
  if (ok && policy) {
    const uint8_t sticks[4] = {out->lx, out->ly, out->rx, out->ry};
    const bool left_stick = out->lx != 0x80 || out->ly != 0x80;
    const bool dpad = (out->buttons & kDpadBits) != kDpadBits;
    route.pad_mode =
        policy_result(call_policy(*policy, player + 1, player, mode, left_stick, dpad, out->buttons, sticks),
                      player + 1, mode);
    ok = host_input::capture_pad_slot(snapshot, player, &route, options, out);
  }
  if (ok) {
    // holdoff_blocks() comes first so that its expiry and disarming still run while the keyboard
    // is blocked. The analog and valid fields are kept.
    if (holdoff_blocks() || options.keyboard_blocked) {
      out->buttons = 0xFFFF;
      out->lx = out->ly = out->rx = out->ry = 0x80;
    }
    if (input_replay::active()) input_replay::note_mapping();
  }
  return ok;
}

void psx_input_apply_pads(const PsxNetPad& port0, const PsxNetPad& port1) {
  uint16_t mash;
  if (psx_selfcheck_mash_override(&mash)) {
    psx_input_apply_mash_word(mash);
    return;
  }
  if (port0.valid == 1) psx_input_apply_pad(0, port0);
  if (port1.valid == 1) psx_input_apply_pad(1, port1);
}

void psx_input_apply_mash_word(uint16_t word) {
  sio_set_pad_state_slot(0, word);
  const PsxPlayerInput& slot = *psx_input_slot(0);
  bool analog;
  if (slot.source == PSX_INPUT_NONE)
    analog = psx_dev_input_enabled() || slot.pad_mode == 1;
  else if (slot.source == PSX_INPUT_KEYBOARD)
    analog = false;
  else
    analog = slot.pad_mode == 1;
  // No stick is involved yet, so the policy gets centred bytes and an idle left stick; the d-pad
  // bits of the word are its sign of activity.
  if (const PsxControllerPolicy* policy = psx_input_policy(0)) {
    const uint8_t centre[4] = {0x80, 0x80, 0x80, 0x80};
    const bool dpad = (word & kDpadBits) != kDpadBits;
    const uint32_t mode = analog ? 1 : 2;
    analog = policy_result(call_policy(*policy, 1, 0, mode, false, dpad, word, centre), 1, mode) == 1;
  }
  uint8_t lx = 0x80, ly = 0x80;
  // In analog mode the d-pad bits also push the left stick fully: 0xFFCF (up and right) gives lx
  // 0xFF and ly 0x00. The button word sent above keeps those bits.
  if (analog) {
    if (!(word & 0x0080)) lx = 0x00;
    if (!(word & 0x0020)) lx = 0xFF;
    if (!(word & 0x0010)) ly = 0x00;
    if (!(word & 0x0040)) ly = 0xFF;
  }
  sio_set_pad_sticks(0, lx, ly, 0x80, 0x80);
  sio_request_pad_type(0, analog);
  psx_selfcheck_note_pad(0, word, lx, ly, 0x80, 0x80, analog);
}
