// Input sources and the capture state machine (see launcher_capture.h).
#include "launcher/core/launcher_capture.h"

#include <string.h>

#include "launcher/core/launcher_files.h"

// Each of the 24 rows appears exactly once, so a full run visits every binding one time. The index
// is the map-all step and the value is the button row to capture: step 4 captures row 16, and step
// 8 captures row 6. An edit has to keep this a permutation of 0 to 23, or a row is asked twice and
// another not at all.
const int kLauncherMapAllRows[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Upper bound for starting a capture. It comes from the profile alone, not from the player's pad
// mode, which is checked later when the input is stored.
int begin_count(const LauncherModel* m) {
  if (!m->platform_info) return 12;
  return m->platform_info->button_count > 24 ? 24 : int(m->platform_info->button_count);
}

bool pad_modes_offered(const LauncherModel* m) { return m->input_sources_offered && m->pad_mode_selectable; }

bool has_mode_table(const LauncherModel* m) {
  return m->platform_info && m->platform_info->pad_modes && m->platform_info->pad_mode_count > 0;
}

// A keyboard player plays the D-pad, a gamepad player the analog sticks.
void follow_source(LauncherModel* m, int p) {
  // With a mode table the valid ids belong to the profile, so the fixed values 1 and 2 below must
  // not be written. Source 0 matches neither branch and leaves the mode as it was.
  if (!pad_modes_offered(m) || has_mode_table(m)) return;
  const int32_t source = m->settings_block.source_kind[p];
  if (source == 1) m->settings_block.pad_mode[p] = 2;
  else if (source == 2) m->settings_block.pad_mode[p] = 1;
}

// Clears the assist, hotkey and camera flags so that the next input has one target. The map-all
// flags are deliberately not touched, because a map-all run starts each of its rows through here.
void start_button_capture(LauncherModel* m, int button, int slot, bool pad) {
  m->capture_active = 1;
  m->capture_button = button;
  m->capture_slot = slot == 1 ? 1 : 0;
  m->capture_mouse_ok = 1;
  m->capture_is_pad = pad;
  m->camera_capture_active = 0;
  m->capture_assist = 0;
  m->hk_capture_active = 0;
}

// The capture of one map-all row: a pad capture for a gamepad player with
// a GUID, else a key capture; a row beyond the player's buttons keeps the
// running capture.
void capture_map_all_row(LauncherModel* m, bool pad_flag_follows) {
  // Chosen again for every row from the player's current source, so a source change during the run
  // takes effect at the next row. The first row passes false and leaves capture_map_all_pad at 0;
  // later rows set it for a gamepad player.
  const bool pad = launcher_model_gamepad_player(m, launcher_player_slot(m->capture_player));
  const int row = kLauncherMapAllRows[m->capture_map_all_step];
  m->capture_map_all_pad = pad_flag_follows && pad;
  if (pad) launcher_model_begin_pad_capture(m, row);
  else launcher_model_begin_capture(m, row);
}

}  // namespace

bool launcher_model_gamepad_player(const LauncherModel* m, int p) {
  return m && p >= 0 && p < VALETH_LAUNCHER_PLAYERS && m->settings_block.source_kind[p] == 2 &&
         m->settings_block.pad_guid[p][0];
}

// The numeric source is clamped first, so 5 is stored as 2 and takes the gamepad branch. A gamepad
// without a GUID is accepted, but launcher_model_gamepad_player then answers false and map-all
// captures keys for that player. The pad mode is adjusted last because it reads the source just
// stored.
void launcher_model_set_source(LauncherModel* m, int player, int source, int gamepad_id, const char* name,
                               const char* guid) {
  if (!m) return;
  const int p = launcher_player_slot(player);
  ValethLauncherCSettings& s = m->settings_block;
  s.source_kind[p] = clamp(source, 0, 2);
  if (s.source_kind[p] == 2) {
    m->pad_instance[p] = uint32_t(gamepad_id);
    launcher_copy_text(m->pad_name[p], sizeof m->pad_name[p], name ? name : "Gamepad");
    launcher_copy_text(s.pad_guid[p], sizeof s.pad_guid[p], guid);
  } else {
    m->pad_instance[p] = 0;
    m->pad_name[p][0] = '\0';
    s.pad_guid[p][0] = '\0';
  }
  follow_source(m, p);
}

// The stored value is clamped before the step, so an out-of-range 7 counts as 2 and wraps to 0.
// Unlike launcher_model_set_source, this leaves the pad id, name and GUID in place, so cycling
// round to gamepad finds the same identity again.
int launcher_model_cycle_player_src(LauncherModel* m, int player) {
  if (!m) return 0;
  const int p = launcher_player_slot(player);
  int32_t& source = m->settings_block.source_kind[p];
  source = (clamp(source, 0, 2) + 1) % 3;
  follow_source(m, p);
  return source;
}

void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode) {
  if (!m || !pad_modes_offered(m)) return;
  const int p = player <= 0 ? 0 : 1;
  ValethLauncherCSettings& s = m->settings_block;
  // With a table, only an id listed there is stored; any other request leaves the current mode
  // unchanged.
  if (has_mode_table(m)) {
    const LauncherPlatformProfile* info = m->platform_info;
    for (int i = 0; i < info->pad_mode_count; ++i)
      if (info->pad_modes[i].id == mode) s.pad_mode[p] = mode;
    return;
  }
  // Without a table a keyboard player can only have mode 2, the value follow_source gives that
  // source. Other players are clamped to 1 or 2, so a request for 0 stores 1.
  if (s.source_kind[p] == 1) {
    if (mode == 2) s.pad_mode[p] = 2;
    return;
  }
  s.pad_mode[p] = clamp(mode, 1, 2);
}

// Also the limit captured_binding applies when input is stored. A mode id that the table lacks
// gives 0, so no button of that player can be bound until a listed mode is set. A table entry of
// 30 buttons counts as 24.
int launcher_model_active_button_count(const LauncherModel* m, int player) {
  if (!m || !m->platform_info) return 12;
  const LauncherPlatformProfile* info = m->platform_info;
  if (!has_mode_table(m)) return clamp(int(info->button_count > 24 ? 24 : info->button_count), 0, 24);
  const int32_t mode = m->settings_block.pad_mode[player <= 0 ? 0 : 1];
  for (int i = 0; i < info->pad_mode_count; ++i)
    if (info->pad_modes[i].id == mode) return clamp(info->pad_modes[i].buttons, 0, 24);
  return 0;
}

void launcher_model_set_deadzone(LauncherModel* m, int player, int value) {
  if (m) m->settings_block.pad_deadzone[launcher_player_slot(player)] = clamp(value, 0, 100);
}

void launcher_model_deadzone_delta(LauncherModel* m, int player, int delta) {
  // The sum is clamped by the setter: 95 with a delta of 10 ends at 100.
  if (m) launcher_model_set_deadzone(m, player, m->settings_block.pad_deadzone[launcher_player_slot(player)] + delta);
}

void launcher_model_set_mouse_source(LauncherModel* m, int on) {
  if (!m || !m->mouse_available) return;
  // Done for both on and off, so switching the mouse off also leaves player 1 on the keyboard and
  // drops a gamepad's id, name and GUID.
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  m->settings_block.mouse_enabled = on != 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value) {
  if (m) m->settings_block.mouse_sensitivity = clampf(value, 0.01f, 0.5f);
}

int launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
  if (!m) return 0;
  return m->settings_block.mouse_invert_x = !m->settings_block.mouse_invert_x;
}

int launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
  if (!m) return 0;
  return m->settings_block.mouse_invert_y = !m->settings_block.mouse_invert_y;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int button, int pad_button) {
  if (!m || button < 0 || button > 2) return;
  m->settings_block.mouse_binds[button] = pad_button < 0 ? -1 : pad_button;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value) {
  if (m && m->gyro_offered) m->settings_block.gyro_sensitivity = clampf(value, 0.25f, 4.0f);
}

// The return value tells whether the setting changed now. On 0 the setting is still off and only
// the pending flag is raised; launcher_model_skip_confirm or launcher_model_skip_cancel has to
// settle it.
int launcher_model_request_skip_toggle(LauncherModel* m) {
  if (!m) return 0;
  if (m->settings_block.skip_launcher) {
    m->settings_block.skip_launcher = 0;
    return 1;
  }
  m->skip_confirm_pending = 1;
  return 0;
}

void launcher_model_skip_confirm(LauncherModel* m) {
  if (!m) return;
  m->settings_block.skip_launcher = 1;
  m->skip_confirm_pending = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
  if (m) m->skip_confirm_pending = 0;
}

void launcher_model_begin_capture(LauncherModel* m, int button) { launcher_model_begin_capture_slot(m, button, 0); }

void launcher_model_begin_capture_slot(LauncherModel* m, int button, int slot) {
  if (!m || button < 0 || button >= begin_count(m)) return;
  start_button_capture(m, button, slot, false);
}

void launcher_model_begin_pad_capture(LauncherModel* m, int button) {
  if (!m) return;
  if (button < 0 || button >= begin_count(m)) {
    // Only the device changes here; the button and slot of the running capture stay. With no
    // capture running the call has no effect.
    if (m->capture_active) m->capture_is_pad = 1;
    return;
  }
  start_button_capture(m, button, 0, true);
}

void launcher_model_begin_map_all(LauncherModel* m) {
  // The row table holds PlayStation rows, so another platform code, or no profile, starts nothing.
  if (!m || !m->platform_info || strcmp(m->platform_info->code, "psx") != 0) return;
  m->capture_map_all = 1;
  m->capture_map_all_pad = 0;
  m->capture_map_all_step = 0;
  capture_map_all_row(m, false);
}

void launcher_model_map_all_advance(LauncherModel* m) {
  if (!m || !m->capture_map_all) return;
  // The step is raised before the test: from 22 it becomes 23 and the last row is captured, from
  // 23 it becomes 24 and the run ends with all capture flags cleared.
  if (++m->capture_map_all_step > 23) {
    launcher_model_cancel_capture(m);
    return;
  }
  capture_map_all_row(m, true);
}

void launcher_model_begin_assist_capture(LauncherModel* m, int shortcut, int pad) {
  // Requires hotkeys_offered to be exactly 1, while the reset functions below accept any non-zero
  // value.
  if (!m || m->hotkeys_offered != 1 || shortcut < 0 || shortcut >= m->assist_count) return;
  m->capture_active = 1;
  m->capture_assist = 1;
  m->hk_capture_active = 0;
  m->capture_is_pad = pad != 0;
  m->capture_button = shortcut;
  m->capture_slot = 0;
}

namespace {

// The binding the running capture fills: a host shortcut's, or the
// selected player's button; null when the index is out of range.
int32_t* captured_binding(LauncherModel* m, bool pad) {
  // capture_button has two meanings: a shortcut index when capture_assist is set, else a button
  // row. The range is checked again at this point because the pad mode may show fewer buttons than
  // the profile allowed at the start: with 24 in the profile and 14 in the mode, a capture of row
  // 20 starts but stores nothing.
  const int i = m->capture_button;
  ValethLauncherCSettings& s = m->settings_block;
  if (m->capture_assist) {
    if (i < 0 || i >= m->assist_count || i >= VALETH_LAUNCHER_HOTKEYS) return nullptr;
    return pad ? &s.assist_pads[i] : &s.assist_keys[i];
  }
  const int p = launcher_player_slot(m->capture_player);
  if (i < 0 || i >= launcher_model_active_button_count(m, p)) return nullptr;
  return pad ? &s.pad_binds[p][i] : &s.key_binds[p][i];
}

}  // namespace

// Input from the wrong device is ignored, so a key press cannot fill a pad capture. Storing does
// not end the capture: the caller follows with launcher_model_map_all_advance or
// launcher_model_cancel_capture.
void launcher_model_set_captured_key(LauncherModel* m, int key) {
  if (!m || !m->capture_active || m->capture_is_pad) return;
  if (int32_t* b = captured_binding(m, false)) *b = key;
}

void launcher_model_set_captured_pad(LauncherModel* m, int pad) {
  if (!m || !m->capture_active || !m->capture_is_pad) return;
  if (int32_t* b = captured_binding(m, true)) *b = pad;
}

// Ends a button, shortcut or map-all capture. Hotkey and camera captures have their own flags and
// cancel functions and are not affected.
void launcher_model_cancel_capture(LauncherModel* m) {
  if (!m) return;
  m->capture_active = m->capture_assist = m->capture_is_pad = 0;
  m->capture_map_all = m->capture_map_all_pad = 0;
  m->capture_map_all_step = 0;
}

void launcher_model_reset_player_bindings(LauncherModel* m, int player) {
  // defaults_available guards the copy, so bindings are not replaced when the host gave no
  // defaults. The copy takes the player's whole key and pad arrays, including rows the current pad
  // mode does not show.
  if (!m || !m->hotkeys_offered || !m->defaults_available) return;
  const int p = launcher_player_slot(player);
  memcpy(m->settings_block.key_binds[p], m->default_settings.key_binds[p], sizeof m->settings_block.key_binds[p]);
  memcpy(m->settings_block.pad_binds[p], m->default_settings.pad_binds[p], sizeof m->settings_block.pad_binds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
  if (!m || !m->hotkeys_offered) return;
  memcpy(m->settings_block.assist_keys, m->default_assist_keys, sizeof m->settings_block.assist_keys);
  memcpy(m->settings_block.assist_pads, m->default_assist_pads, sizeof m->settings_block.assist_pads);
}

void launcher_model_begin_hk_capture(LauncherModel* m, int index) {
  if (!m || index < 0 || index > 15) return;
  // Clearing capture_active makes launcher_model_set_captured_key and
  // launcher_model_set_captured_pad ignore input while the hotkey waits for its key.
  m->capture_active = 0;
  m->camera_capture_active = 0;
  m->hk_capture_active = 1;
  m->hk_capture_index = index;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
  if (m) m->hk_capture_active = 0;
}

// Takes over from a button or hotkey capture in the same way, so the next key belongs to the
// camera control alone.
void launcher_model_begin_camera_capture(LauncherModel* m, int index) {
  if (!m || index < 0 || index > 11) return;
  m->capture_active = 0;
  m->capture_is_pad = 0;
  m->hk_capture_active = 0;
  m->camera_capture_active = 1;
  m->camera_capture_action = index;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
  if (m) m->camera_capture_active = 0;
}
