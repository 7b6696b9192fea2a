/*
 * Turns a settings row, binding editor entry or dashboard entry into a small callable that changes
 * the launcher model when run. Settings rows go through one table: a label is looked up once, when
 * the action is built, and the callable keeps just the model pointer and the function it found.
 * The other actions capture the player, slot, button or index they serve, and work out the current
 * state when they run. Nothing here owns the model, so it has to outlive every callable built from
 * it. The antialiasing steps also share one saved factor between calls.
 */
#include "launcher/pages/ui/row_actions.h"

#include <math.h>
#include <string.h>

#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_jobs.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher/pages/dashboard/saves_page.h"

// One value for the whole process rather than one per model. step_aa_mode fills it and takes it
// back.
int launcher_ui_aa_factor_saved = 0;

namespace {

// (value + step) wrapped into 0..count-1.
int wrap(int value, int step, int count) { return ((value + step) % count + count) % count; }

void step_fullscreen(LauncherModel* m, int d) {
  // Stepping back from mode 0 gives (-1 % 3 + 3) % 3 = 2. The extra + count in wrap is needed
  // because % keeps the sign of a negative left operand in C++.
  launcher_model_set_fullscreen(m, wrap(m->settings_block.fullscreen_mode, d, 3));
}
void step_run_ahead(LauncherModel* m, int d) { launcher_model_set_run_ahead(m, wrap(m->settings_block.run_ahead, d, 5)); }
// Sends a change rather than a new value: one step is 5 units, so d = -2 asks for -10.
void step_volume(LauncherModel* m, int d) { launcher_model_volume_delta(m, d * 5); }
void step_fps(LauncherModel* m, int d) {
  const int count = launcher_model_fps_count();
  // The count check comes first because wrap divides by it.
  if (count > 0) launcher_model_set_fps(m, wrap(launcher_model_fps_index(m), d, count));
}
// VSync runs On (1), Off (2), Adaptive (3) and wraps; any other stored
// value counts as On.
void step_vsync(LauncherModel* m, int d) {
  static const int kModes[3] = {1, 2, 3};
  const int mode = m->settings_block.vsync_mode;
  // Turns the stored mode into its position in kModes, so that stepping works on positions. Mode 3
  // is position 2; one step forward wraps to position 0 and stores mode 1.
  const int at = mode == 2 ? 1 : mode == 3 ? 2 : 0;
  launcher_model_set_vsync(m, kModes[wrap(at, d, 3)]);
}
void step_renderer(LauncherModel* m, int d) {
  const int count = launcher_model_renderer_count(m);
  if (count > 0) launcher_model_set_renderer(m, wrap(m->settings_block.renderer_index, d, count));
}
void step_window_scale(LauncherModel* m, int d) {
  // Runs 1 to 6 and wraps at both ends: 6 + 1 = 7 gives 1, and 1 - 1 = 0 gives 6. A larger step
  // does not carry its remainder over, so 5 + 4 = 9 also gives 1.
  const int s = m->settings_block.ff_factor + d;
  launcher_model_set_scale(m, s <= 0 ? 6 : s <= 6 ? s : 1);
}

void step_aa_mode(LauncherModel* m, int d) {
  ValethLauncherCSettings& s = m->settings_block;
  // A stored mode outside 0..5 counts as 0, so stepping starts from a valid position.
  const int old = s.aa_mode >= 0 && s.aa_mode <= 5 ? s.aa_mode : 0;
  s.aa_mode = wrap(old, d, 6);
  // Mode 3 takes a factor of 4 at most. Stepping from mode 2 with factor 8 saves 8 and sets 4; the
  // next step, to mode 4, puts 8 back and clears the saved value. Entering with a factor of 4 or
  // less saves nothing, so leaving then keeps the factor as it is.
  if (s.aa_mode == 3 && s.aa_factor > 4) {
    launcher_ui_aa_factor_saved = s.aa_factor;
    s.aa_factor = 4;
  } else if (old == 3 && s.aa_mode != 3 && launcher_ui_aa_factor_saved > 0) {
    s.aa_factor = launcher_ui_aa_factor_saved;
    launcher_ui_aa_factor_saved = 0;
  }
}

void step_aa_factor(LauncherModel* m, int d) {
  int choices[5];
  const int n = launcher_ui_aa_factor_choices(m, choices);
  // A stored factor that is not among the current choices counts as the first one, so a single
  // step forward from it gives 2.
  int at = 0;
  for (int i = 0; i < n; ++i)
    if (choices[i] == m->settings_block.aa_factor) at = i;
  // The choices depend on the mode, so the same step can end differently: from 4 forward gives 1
  // in mode 3 (three choices) but 8 in the other modes.
  m->settings_block.aa_factor = choices[wrap(at, d, n)];
}

// Any nonzero stored value counts as on and becomes 0.
void flip_fast_map_load(LauncherModel* m) { m->settings_block.fast_map_load = m->settings_block.fast_map_load ? 0 : 1; }
// Supplies the second argument here, because an activate entry in the table takes the model alone.
void use_openbios(LauncherModel* m) { launcher_model_request_bios_path(m, ""); }
void request_skip_toggle(LauncherModel* m) { launcher_model_request_skip_toggle(m); }
void toggle_texture_filter(LauncherModel* m) { launcher_model_toggle_texture_filter(m); }
void toggle_sprite_filter(LauncherModel* m) { launcher_model_toggle_sprite_filter(m); }
void toggle_dithering(LauncherModel* m) { launcher_model_toggle_dithering(m); }
void toggle_spu_hq(LauncherModel* m) { launcher_model_toggle_spu_hq(m); }
void toggle_perspective(LauncherModel* m) { launcher_model_toggle_perspective_texturing(m); }
void toggle_skip_fmv(LauncherModel* m) { launcher_model_toggle_skip_fmv(m); }

// A row's action: activate, step, or both.
struct RowAction {
  // The lookup key, compared byte for byte, so it must match the caller's label exactly, including
  // the "…" character.
  const char* label;
  void (*activate)(LauncherModel*);
  // The int is the signed step; its size counts too, not just its direction.
  void (*step)(LauncherModel*, int);
};

// The order of rows does not matter, since they are found by label, and labels must be unique
// because the first match wins. Each row needs at least one non-null function: the action builders
// test one of the two and, if it is null, call the other unchecked.
const RowAction kRowActions[] = {
    {"Window size", launcher_model_cycle_window_size, nullptr},
    {"Fullscreen", nullptr, step_fullscreen},
    {"Aspect ratio", launcher_model_cycle_aspect, nullptr},
    {"Run-ahead", nullptr, step_run_ahead},
    {"Sample rate", launcher_model_cycle_freq, nullptr},
    {"Volume", nullptr, step_volume},
    {"Language", launcher_model_cycle_language, nullptr},
    {"Multitap", launcher_model_toggle_multitap, nullptr},
    {"Multitap analog (hack)", launcher_model_toggle_multitap_analog, nullptr},
    {"Virtual Stylus", launcher_model_toggle_virtual_stylus, nullptr},
    {"Use OpenBIOS", use_openbios, nullptr},
    {"Optimize FMV playback…", launcher_model_request_pgo_optimize, nullptr},
    {"Skip launcher on boot", request_skip_toggle, nullptr},
    {"Restore defaults…", launcher_model_request_restore_defaults, nullptr},
    {"Widescreen 16:9", launcher_model_toggle_widescreen, nullptr},
    {"FPS", nullptr, step_fps},
    {"VSync", nullptr, step_vsync},
    {"Renderer", nullptr, step_renderer},
    {"Screen model", launcher_model_cycle_screen_kind, nullptr},
    {"Skip FMVs", toggle_skip_fmv, nullptr},
    {"Fast map load", flip_fast_map_load, nullptr},
    {"Window scale", nullptr, step_window_scale},
    {"High-quality SPU", toggle_spu_hq, nullptr},
    {"Perspective textures", toggle_perspective, nullptr},
    {"Frame blending", launcher_model_toggle_frame_blend, nullptr},
    {"Dithering", toggle_dithering, nullptr},
    {"Sprite filtering", toggle_sprite_filter, nullptr},
    {"Scaling filter", launcher_model_cycle_scaling_filter, nullptr},
    {"Supersampling", launcher_model_cycle_supersampling, nullptr},
    {"Antialiasing", launcher_model_cycle_aa, step_aa_mode},
    {"AA multiplier", nullptr, step_aa_factor},
    {"Anisotropic filtering", launcher_model_cycle_anisotropic_filtering, nullptr},
    {"Texture filtering", toggle_texture_filter, nullptr},
    {"Rewind", launcher_model_toggle_rewind_enabled, nullptr},
    {"Rewind buffer", launcher_model_cycle_rewind_depth, nullptr},
    {"Rewind interval", launcher_model_cycle_rewind_interval, nullptr},
};

// Returns a pointer into the static table, which stays valid for the whole run, or null for a null
// or unlisted label.
const RowAction* row_action(const char* label) {
  if (!label) return nullptr;
  for (const RowAction& a : kRowActions)
    if (strcmp(a.label, label) == 0) return &a;
  return nullptr;
}


// A pad capture that starts while the pad is still held (the press that
// chose the row) waits for it to come to rest before it takes an input.
void hold_until_pad_rests(LauncherModel* m, int player) {
  // The player indexes the array directly, so callers pass it through launcher_player_slot first.
  // An instance of 0 counts as no pad, and then there is nothing to wait for.
  const uint32_t pad = m->pad_instance[player];
  if (m->capture_active && pad != 0 && !launcher_input_gamepad_at_rest(pad)) m->capture_wait_release = 1;
}


}  // namespace

// The model is checked here, once, so the returned callables use it without a test. An empty
// function comes back for an unknown label or a null model; calling that would throw, so callers
// have to test it first.
LauncherStepAction launcher_ui_settings_step_action(const char* label, LauncherModel* m) {
  const RowAction* a = row_action(label);
  if (!a || !m) return nullptr;
  if (a->step) return [m, step = a->step](int d) { step(m, d); };
  // The direction is dropped: a step back on such a row does the same as a step forward.
  return [m, activate = a->activate](int) { activate(m); };
}

LauncherPressAction launcher_ui_settings_press_action(const char* label, LauncherModel* m) {
  const RowAction* a = row_action(label);
  if (!a || !m) return nullptr;
  if (a->activate) return [m, activate = a->activate] { activate(m); };
  // A press counts as one step forward, so pressing "Volume" adds 5 and pressing "VSync" moves on
  // to the next mode, wrapping at the end.
  return [m, step = a->step] { step(m, 1); };
}

LauncherPressAction launcher_ui_hotkey_row_action(LauncherModel* m, int index) {
  return [m, index] { launcher_model_begin_hk_capture(m, index); };
}

// Writes the first n entries of out and leaves the rest untouched, so callers must stay within the
// returned count. A null model gets the full five.
int launcher_ui_aa_factor_choices(const LauncherModel* m, int out[5]) {
  static const int kFactors[5] = {1, 2, 4, 8, 16};
  const int n = m && m->settings_block.aa_mode == 3 ? 3 : 5;
  for (int i = 0; i < n; ++i) out[i] = kFactors[i];
  return n;
}

LauncherPressAction launcher_ui_invert_mouse_action(LauncherModel* m, bool y_axis) {
  if (y_axis) return [m] { launcher_model_toggle_mouse_invert_y(m); };
  return [m] { launcher_model_toggle_mouse_invert_x(m); };
}

LauncherPressAction launcher_ui_camera_capture_action(LauncherModel* m, int control) {
  return [m, control] { launcher_model_begin_camera_capture(m, control); };
}

LauncherPressAction launcher_ui_reset_camera_action(LauncherModel* m) {
  return [m] { launcher_binds_reset_camera(m); };
}

LauncherPressAction launcher_ui_key_capture_action(LauncherModel* m, int button, int slot) {
  return [m, button, slot] {
    if (!m) return;
    // Cleared before the capture begins, so that a single-key capture does not run with the flag
    // an earlier one left set.
    m->capture_map_all = 0;
    launcher_model_begin_capture_slot(m, button, slot);
  };
}

LauncherPressAction launcher_ui_pad_capture_action(LauncherModel* m, int player, int button) {
  return [m, player, button] {
    if (!m) return;
    m->capture_map_all = 0;
    // Start from no wait; hold_until_pad_rests below sets the flag again if the pad is still held.
    // It has to run after the capture has begun, because it does nothing unless capture_active is
    // set.
    m->capture_wait_release = 0;
    launcher_model_begin_pad_capture(m, button);
    hold_until_pad_rests(m, launcher_player_slot(player));
  };
}

LauncherPressAction launcher_ui_map_all_action(LauncherModel* m, int player, bool pad) {
  return [m, player, pad] {
    if (!m) return;
    launcher_model_begin_map_all(m);
    // A keyboard run does not look at the pad at all, so a held pad button does not delay it.
    if (pad) hold_until_pad_rests(m, launcher_player_slot(player));
  };
}

LauncherPressAction launcher_ui_shortcut_capture_action(LauncherModel* m, int shortcut, bool pad) {
  return [m, shortcut, pad] { launcher_model_begin_assist_capture(m, shortcut, pad ? 1 : 0); };
}

LauncherStepAction launcher_ui_mouse_sensitivity_action(LauncherModel* m) {
  return [m](int d) {
    if (!m) return;
    float v = m->settings_block.mouse_sensitivity + float(d) * 0.01f;
    // NaN needs its own test because every comparison with it is false, which would let it through
    // both limits. Otherwise the value stays within 0.01 to 0.5: 0.30 with d = -5 gives 0.25, and
    // 0.49 with d = 5 gives 0.5.
    v = isnan(v) ? 0.5f : v < 0.01f ? 0.01f : v > 0.5f ? 0.5f : v;
    launcher_model_set_mouse_sensitivity(m, v);
  };
}

// The dead zone stops at 50 on its way up from below, so a step past it
// lands there first; from above 50 it runs to 100.
LauncherStepAction launcher_ui_deadzone_action(LauncherModel* m, int player) {
  return [m, player](int d) {
    if (!m) return;
    const int p = launcher_player_slot(player);
    const int now = m->settings_block.pad_deadzone[p];
    const int c = now + d;
    int value;
    // From 48 a step of 5 makes 53 and is held at 50; from 98 it makes 103 and is held at 100.
    // Going down, 50 is no stop: 60 - 15 gives 45. Negative results become 0 below.
    if (now > 50) value = c > 99 ? 100 : c;
    else value = c > 49 ? 50 : c;
    launcher_model_set_deadzone(m, p, value < 0 ? 0 : value);
  };
}

// Both arrays need room for 8 entries, and only the returned number of them is filled. The labels
// are borrowed pointers, either the profile's own strings or literals, so the caller must not free
// them.
int launcher_ui_pad_mode_choices(const LauncherModel* m, int player, int out_modes[8], const char* out_labels[8]) {
  if (!m) return 0;
  const LauncherPlatformProfile* info = m->platform_info;
  // A profile that lists modes decides alone; the player's source is looked at only without such a
  // list.
  if (info && info->pad_modes && info->pad_mode_count > 0) {
    const int n = info->pad_mode_count < 8 ? info->pad_mode_count : 8;
    for (int i = 0; i < n; ++i) {
      out_modes[i] = info->pad_modes[i].id;
      out_labels[i] = info->pad_modes[i].label;
    }
    return n;
  }
  if (m->settings_block.source_kind[launcher_player_slot(player)] == 1) {
    out_modes[0] = 2;
    out_labels[0] = "D-Pad";
    return 1;
  }
  out_modes[0] = 1;
  out_labels[0] = "Analog";
  out_modes[1] = 2;
  out_labels[1] = "D-Pad";
  return 2;
}

LauncherStepAction launcher_ui_row_step_pad_mode(LauncherModel* m, int player) {
  return [m, player](int d) {
    int modes[8];
    const char* labels[8];
    const int n = launcher_ui_pad_mode_choices(m, player, modes, labels);
    // Covers a null model, for which the choices return 0, before the settings are read below, and
    // keeps wrap from dividing by zero.
    if (n <= 0) return;
    // The model keeps one pad mode for player 1 and one for the others.
    const int current = m->settings_block.pad_mode[player <= 0 ? 0 : 1];
    // A stored mode that is not on offer counts as the first choice, so one step forward from it
    // lands on the second, if there is one.
    int at = 0;
    for (int i = 0; i < n; ++i)
      if (modes[i] == current) at = i;
    launcher_model_set_pad_mode(m, player, modes[wrap(at, d, n)]);
  };
}

LauncherPressAction launcher_ui_row_open_setup(LauncherModel* m) {
  return [m] {
    // Only raises a request flag; while it is set, launcher_ui_nav_input reports no navigation
    // input.
    if (m) m->setup_requested = 1;
  };
}

LauncherStepAction launcher_ui_row_toggle_memcard(LauncherModel* m, int slot) {
  return [m, slot](int) { launcher_model_toggle_memcard(m, slot); };
}

LauncherPressAction launcher_ui_browse_memcard_action(LauncherModel* m, int slot) {
  return [m, slot] { launcher_ui_pick_memcard(m, slot); };
}

LauncherPressAction launcher_ui_create_memcard_action(LauncherModel* m, int slot) {
  return [m, slot] { launcher_ui_new_memcard(m, slot); };
}

LauncherStepAction launcher_ui_row_step_disc(LauncherModel* m) {
  return [m](int d) {
    const int count = launcher_model_disc_count(m);
    // With no discs nothing is selected. With three, a step back from disc 0 selects disc 2.
    if (count > 0) launcher_model_select_disc(m, wrap(launcher_model_disc_selected(m), d, count));
  };
}

// Kinds 0 and 1 name a source without a device, 2 and 3 switch the mouse source on and off, and
// any other kind is taken as a pad and stored as kind 2 with its instance, name and identifier.
void launcher_ui_apply_source_choice(LauncherModel* m, int player, const LauncherInputSourceChoice* c) {
  if (!m || !c) return;
  const int p = launcher_player_slot(player);
  switch (c->kind) {
    case 0:
    case 1:
      launcher_model_set_source(m, p, c->kind, 0, nullptr, nullptr);
      break;
    case 2:
    case 3:
      launcher_model_set_mouse_source(m, c->kind == 2 ? 1 : 0);
      // Leaves at once: the mouse setting does not depend on the player, and the bindings are not
      // refreshed for it.
      return;
    default:
      launcher_model_set_source(m, p, 2, int(c->instance_id), c->pad_name, c->guid);
      // Applied after the source is set and before the refresh below, so the refresh sees both
      // changes.
      if (launcher_model_is_psx(m)) launcher_binds_apply_psx_pad_profile(m, p);
      break;
  }
  if (launcher_model_is_psx(m)) launcher_binds_refresh(m);
}
