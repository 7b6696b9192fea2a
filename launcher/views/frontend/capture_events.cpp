// Capture routing of the front-end loop (see capture_events.h). Key codes
// are SDL scancodes (0 clears, 513..517 mouse buttons 1..5); player pad
// inputs go to the bind store as a button (kind 1) or an axis direction
// (kind 2); host shortcuts take the model's pad codes (button + 1, 1000 +
// a chord's mask, 100 + 2 × axis + 1 for the positive direction).
#include "launcher/views/frontend/capture_events.h"
#include "launcher/views/frontend/frontend_globals.h"

#include <string.h>

#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/pages/text/ui_text.h"

namespace {

// The limit itself does not bind: 19999 and -19999 are ignored, 20000 and -20000 count.
constexpr int kAxisThreshold = 19999;  // an axis binds beyond this
constexpr int kDpadUp = SDL_GAMEPAD_BUTTON_DPAD_UP;  // up, down, left, right follow

bool platform_is(const LauncherModel* m, const char* code) {
  return m->platform_info && m->platform_info->code && strcmp(m->platform_info->code, code) == 0;
}

int key_slots(const LauncherModel* m) { return m->platform_info ? m->platform_info->key_slots : 1; }

bool key_or_pad_capture(const LauncherModel* m) { return m->capture_active; }

// Clamps to 0..7 for use as an array index: -1 becomes 0 and 9 becomes 7. The bind store counts
// players from 1, so its callers add 1.
int player_of(const LauncherModel* m) { return m->capture_player < 0 ? 0 : m->capture_player > 7 ? 7 : m->capture_player; }

// After a delivered or cleared binding: the next map-all row, or the end.
void advance_or_end(LauncherModel* m) {
  if (m->capture_map_all) launcher_model_map_all_advance(m);
  else launcher_model_cancel_capture(m);
}

// Key 0 clears. Platforms with several key slots other than "psx" store a kind and a value: key 4
// becomes (1, 4), and clearing becomes (0, -1).
void write_key(LauncherModel* m, int32_t key) {
  const int player = player_of(m) + 1, button = m->capture_button;
  if (key_slots(m) > 1 && platform_is(m, "psx"))
    launcher_binds_set_button_slot(m, player, button, m->capture_slot, key);
  else if (key_slots(m) > 1)
    launcher_binds_set_field(m, player, button, m->capture_slot, key ? 1 : 0, key ? key : -1);
  else
    launcher_binds_set_button(m, player, button, key);
  advance_or_end(m);
}

void deliver_key(LauncherModel* m, int32_t key) {
  if (m->capture_assist) {
    launcher_model_set_captured_key(m, key);
    launcher_model_cancel_capture(m);
  } else {
    write_key(m, key);
  }
}

// Tests the captures in the same order as route_key, camera, then hotkey, then button, so
// Backspace clears the binding that the next key would have set.
void clear_binding(LauncherModel* m) {
  if (m->camera_capture_active) {
    launcher_binds_set_camera(m, m->camera_capture_action, 0);
    launcher_model_cancel_camera_capture(m);
  } else if (m->hk_capture_active) {
    launcher_binds_set_hotkey(m, m->hk_capture_index, 0, 0);
    launcher_model_cancel_hk_capture(m);
  } else if (m->capture_active && m->capture_is_pad) {
    if (m->capture_assist) {
      launcher_model_set_captured_pad(m, 0);
      launcher_model_cancel_capture(m);
    } else {
      launcher_binds_set_pad_button(m, player_of(m) + 1, m->capture_button, 0, 0, 0);
      advance_or_end(m);
    }
  } else if (m->capture_active) {
    deliver_key(m, 0);
  }
}

void route_key(LauncherModel* m, const SDL_KeyboardEvent& k) {
  if (k.scancode == SDL_SCANCODE_ESCAPE) {
    g_auto_map_step = -1;  // Escape ends another platform's Auto Map run too
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
    return;
  }
  // Only the first press clears; with repeats, a held Backspace would wipe row after row during a
  // map-all run.
  if (k.scancode == SDL_SCANCODE_BACKSPACE && !k.repeat) {
    clear_binding(m);
    return;
  }
  if (m->camera_capture_active) {
    launcher_binds_set_camera(m, m->camera_capture_action, int32_t(k.scancode));
    launcher_model_cancel_camera_capture(m);
  } else if (m->hk_capture_active) {
    // A modifier alone keeps the capture waiting, so that Ctrl+S arrives as S with the Ctrl
    // modifier set. Hotkeys store the key code and modifiers, where the other captures store
    // scancodes.
    if (k.scancode >= SDL_SCANCODE_LCTRL && k.scancode <= SDL_SCANCODE_RGUI) return;  // modifiers alone
    launcher_binds_set_hotkey(m, m->hk_capture_index, int32_t(k.key), uint32_t(k.mod));
    launcher_model_cancel_hk_capture(m);
  } else if (m->capture_active && !m->capture_is_pad) {
    // In a map-all run the next row is already waiting, and a key still held would fill it by
    // repeating.
    if (m->capture_map_all && k.repeat) return;
    deliver_key(m, int32_t(k.scancode));
  }
}

void route_mouse(LauncherModel* m, const SDL_MouseButtonEvent& b) {
  if (!m->capture_active || m->capture_is_pad || m->hk_capture_active || m->camera_capture_active) return;
  if (key_slots(m) <= 1 || !m->capture_mouse_ok || b.button < 1 || b.button > 5) return;
  // SDL's left button 1 becomes 513 and its right button 3 becomes 515.
  const int32_t key = 512 + b.button;
  if (m->capture_assist) return deliver_key(m, key);  // a host shortcut's own key binding
  launcher_binds_set_button_slot(m, player_of(m) + 1, m->capture_button, m->capture_slot, key);
  advance_or_end(m);
}

void route_assist_pad(LauncherModel* m, const SDL_Event& e) {
  int code = 0;
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    uint32_t mask = launcher_input_gamepad_button_mask(e.gbutton.which);
    // Adds the button just pressed to those held; the bound keeps the shift within 32 bits.
    if (e.gbutton.button < 32) mask |= 1u << e.gbutton.button;
    // Non-zero only when more than one bit is set. Button 4 held while button 0 goes down gives
    // mask 17 and code 1017; button 3 alone gives code 4.
    if (mask & (mask - 1)) {
      code = 1000 + int(mask);
    } else {
      // "select" (the back button) opens the in-game menu: never a shortcut.
      if (strcmp(launcher_ui_gamepad_button_short_name(e.gbutton.button), "select") == 0) return;
      code = e.gbutton.button + 1;
    }
  } else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
    if (e.gaxis.value >= -kAxisThreshold && e.gaxis.value <= kAxisThreshold) return;
    // Axis 1 gives 102 in the negative direction and 103 in the positive.
    code = 100 + 2 * e.gaxis.axis + (e.gaxis.value > 0 ? 1 : 0);
  } else {
    return;
  }
  launcher_model_set_captured_pad(m, code);
  launcher_model_cancel_capture(m);
}

// The gamepad of the capturing player: its instance, else the first pad
// whose GUID is the player's; 0 when none.
uint32_t player_pad(const LauncherModel* m, const LauncherPadInfo* pads, int pad_count) {
  const int p = player_of(m);
  if (m->pad_instance[p]) return m->pad_instance[p];
  const char* guid = m->settings_block.pad_guid[p];
  // The GUID is used only for source kind 2 and when it is not empty.
  if (m->settings_block.source_kind[p] != 2 || !guid[0]) return 0;
  for (int i = 0; i < pad_count; ++i)
    if (strcmp(pads[i].guid, guid) == 0) return pads[i].instance_id;
  return 0;
}

void bind_pad(LauncherModel* m, int kind, int index, int direction) {
  launcher_binds_set_pad_button(m, player_of(m) + 1, m->capture_button, kind, index, direction);
  advance_or_end(m);
}

void route_player_pad(LauncherModel* m, const SDL_Event& e, const LauncherPadInfo* pads, int pad_count) {
  uint32_t which;
  // Button releases are let in because one may bring the pad to rest and end the wait below; they
  // never bind.
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_UP) which = e.gbutton.which;
  else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) which = e.gaxis.which;
  else return;
  const bool psx = platform_is(m, "psx");
  const uint32_t pad = player_pad(m, pads, pad_count);
  // With a known pad, events from others are ignored. Without one, "psx" and "n64" take no input,
  // while other platforms accept any pad.
  if (pad ? which != pad : psx || platform_is(m, "n64")) return;
  // Nothing binds until the pad is at rest; otherwise an input still held could be taken for this
  // row.
  if (m->capture_wait_release) {
    if (launcher_input_gamepad_at_rest(which)) m->capture_wait_release = 0;
    return;
  }
  const int row = m->capture_button;
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    const int button = e.gbutton.button;
    const bool dpad = button >= kDpadUp && button <= kDpadUp + 3;
    // On "psx", rows 0 to 3 take only their own D-pad direction, so row 2 accepts left alone, and
    // the other rows refuse the D-pad.
    if (psx && (row <= 3 ? button != kDpadUp + row : dpad)) return;
    bind_pad(m, 1, button, 0);
  } else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
    if (e.gaxis.value >= -kAxisThreshold && e.gaxis.value <= kAxisThreshold) return;
    const int axis = e.gaxis.axis;
    const bool trigger = axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
    // On "psx", rows 0 to 3 and 16 to 23 take any axis; the rest take only the triggers.
    if (psx && !(row <= 3 || (row >= 16 && row <= 23) || trigger)) return;
    bind_pad(m, 2, axis, e.gaxis.value < 0 ? -1 : 1);
  }
}

}  // namespace

bool launcher_capture_running(const LauncherModel* m) {
  return m->capture_active || m->hk_capture_active || m->camera_capture_active;
}

bool launcher_capture_route_event(LauncherModel* m, const SDL_Event& e, const LauncherPadInfo* pads, int pad_count) {
  if (!launcher_capture_running(m)) return true;
  switch (e.type) {
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_MOUSE_BUTTON_UP:
      return true;
    case SDL_EVENT_KEY_DOWN:
      route_key(m, e.key);
      return false;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
      route_mouse(m, e.button);
      return false;
    default:
      break;
  }
  // Every other event is kept from ImGui while a capture runs; only a pad capture goes on to look
  // at it.
  if (!key_or_pad_capture(m) || !m->capture_is_pad) return false;
  if (m->capture_assist) route_assist_pad(m, e);
  else route_player_pad(m, e, pads, pad_count);
  return false;
}

void launcher_capture_poll(LauncherModel* m, const LauncherPadInfo* pads, int pad_count) {
  if (!m->capture_active || !m->capture_is_pad || m->capture_assist) return;
  const uint32_t pad = player_pad(m, pads, pad_count);
  if (!pad) return;
  // Reads the pad's current state, so the wait can end even when no further event arrives.
  if (m->capture_wait_release && launcher_input_gamepad_at_rest(pad)) m->capture_wait_release = 0;
  const int row = m->capture_button;
  if (!platform_is(m, "psx") || m->capture_wait_release || row < 0 || row > 3) return;
  // Binds from the held state, so a direction already down when the wait ends counts without a new
  // press. Row 1 tests the bit of D-pad down.
  if (launcher_input_gamepad_button_mask(pad) & (1u << (kDpadUp + row))) bind_pad(m, 1, kDpadUp + row, 0);
}
