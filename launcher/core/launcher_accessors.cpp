// The settings accessors (see launcher_accessors.h). Each cycle names its
// order and the value a setting outside the order goes to; the guards are
// the host's "offered" flags copied into the model.
#include "launcher/core/launcher_accessors.h"

#include <stdio.h>
#include <string.h>

namespace {

// Steps, sets and names the launcher's settings, which live in the settings block of the model.
// Toggles, cycles and setters change a field in place, and the label functions turn the same field
// into text, mapping a value outside the known range to something that can be shown. Several
// cycles continue from what the label shows for such a value, so a cycle and its label have to be
// changed together. A label is a literal, a string held by the model or its platform profile, or a
// static buffer that the next call of the same function overwrites. A null model is accepted:
// changes do nothing and labels give a default.
const char* const kAspectNames[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char* const kAaModes[] = {"Off", "FXAA", "SMAA", "TAA", "MSAA", "SSAA"};
// Used when the platform brings no names of its own; screen_kind_count returns 4 for this table,
// so the two must agree.
const char* const kScreenKinds[] = {"Raw", "CRT", "Composite", "Trinitron"};
const char* const kFullscreenModes[] = {"Off", "Borderless", "Exclusive"};
// Serves as cycle order and as the list behind the index functions, which have the length 7
// written out. A new rate has to be counted there too.
const int32_t kFrameRates[] = {30, 60, 75, 120, 144, 165, 240};
const char* const kButtonNames[] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
const char* const kHotkeyNames[] = {"Fullscreen",   "Reset",          "Pause",          "Pause (dimmed)",
                                    "Fast-forward", "Window bigger",  "Window smaller", "Volume up",
                                    "Volume down",  "FPS readout",    "Toggle renderer", "Solar level up",
                                    "Solar level down", "Resume live solar", "Rewind", "Save states menu"};

// A range with hi below lo would give a useless result, so callers that pass a count minus 1 first
// make sure the count is positive.
int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The value after v in order (wrapping), or other when v is not in it.
template <size_t N>
int32_t next_in(const int32_t (&order)[N], int32_t v, int32_t other) {
  // The last value wraps by the remainder: in a list of six, index 5 leads to 6 % 6 = 0. Values
  // should be unique, since a repeated one is always found at its first place and the cycle would
  // never get past it.
  for (size_t i = 0; i < N; ++i)
    if (order[i] == v) return order[(i + 1) % N];
  return other;
}

template <size_t N>
bool in(const int32_t (&order)[N], int32_t v) {
  for (int32_t x : order)
    if (x == v) return true;
  return false;
}


// Any non-zero value becomes 0, so a setting of 5 is treated as on. Returns the new state, which
// callers pass on or test.
int32_t flip(int32_t& v) { return v = v ? 0 : 1; }

// Uses the same condition as screen_kind_name, so that count and names come from the same table.
int32_t screen_kind_count(const LauncherModel* m) {
  const LauncherPlatformProfile* p = m->platform_info;
  return p && p->screen_kind_names && p->screen_kind_count > 0 ? p->screen_kind_count : 4;
}

// Does not check i; the caller has to keep it below screen_kind_count.
const char* screen_kind_name(const LauncherModel* m, int32_t i) {
  const LauncherPlatformProfile* p = m->platform_info;
  return p && p->screen_kind_names && p->screen_kind_count > 0 ? p->screen_kind_names[i] : kScreenKinds[i];
}

bool has_host_renderers(const LauncherModel* m) { return m->renderer_names && m->renderer_count > 0; }

// The stored setting alone is not enough: it has no effect while the host does not offer the
// adaptive view.
bool adaptive_on(const LauncherModel* m) { return m->has_adaptive_view && m->settings_block.adaptive_view; }

}  // namespace

// --- Toggles -------------------------------------------------------------

void launcher_model_toggle_filter(LauncherModel* m) {
  if (!m) return;
  // Sharp fractional wins over linear in the label, so switching linear on has to clear it or the
  // change would not show. Switching linear off leaves it alone.
  if (flip(m->settings_block.linear_filter) && m->has_scaling_filter) m->settings_block.sharp_fractional = 0;
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
  if (m && m->has_affine_filter) flip(m->settings_block.affine_filter);
}
void launcher_model_toggle_frame_blend(LauncherModel* m) {
  if (m && m->has_frame_blend) flip(m->settings_block.frame_blend);
}
void launcher_model_toggle_widescreen(LauncherModel* m) {
  if (m && m->widescreen_capable) flip(m->settings_block.widescreen_on);
}
void launcher_model_toggle_adaptive_view(LauncherModel* m) {
  if (m && m->has_adaptive_view) flip(m->settings_block.adaptive_view);
}
// Like the other toggles that return a value, gives the new state; a null model reads as off.
int launcher_model_toggle_texture_filter(LauncherModel* m) { return m ? flip(m->settings_block.texture_filter) : 0; }
int launcher_model_toggle_sprite_filter(LauncherModel* m) { return m ? flip(m->settings_block.sprite_filter) : 0; }
int launcher_model_toggle_geometry_correction(LauncherModel* m) {
  return m ? flip(m->settings_block.geometry_correction) : 0;
}
int launcher_model_toggle_perspective_texturing(LauncherModel* m) {
  return m ? flip(m->settings_block.perspective_textures) : 0;
}
int launcher_model_toggle_dithering(LauncherModel* m) { return m ? flip(m->settings_block.dithering) : 0; }
int launcher_model_toggle_spu_hq(LauncherModel* m) { return m ? flip(m->settings_block.spu_hq) : 0; }
void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
  if (m && m->has_rewind) flip(m->settings_block.rewind_enabled);
}
int launcher_model_toggle_skip_fmv(LauncherModel* m) { return m ? flip(m->settings_block.skip_fmv) : 0; }
int launcher_model_toggle_turbo_loads(LauncherModel* m) { return m ? flip(m->settings_block.fast_map_load) : 0; }

void launcher_model_toggle_fullscreen(LauncherModel* m) {
  // Both Borderless and Exclusive go to Off. Switching on again gives Borderless, so an earlier
  // Exclusive is not restored.
  if (m) m->settings_block.fullscreen_mode = m->settings_block.fullscreen_mode == 0 ? 1 : 0;
}

void launcher_model_toggle_vsync(LauncherModel* m) {
  // Mode 2 is Off, so this switches between On and Off; Adaptive, mode 3, goes to Off.
  if (m && m->has_vsync) m->settings_block.vsync_mode = m->settings_block.vsync_mode == 2 ? 1 : 2;
}

void launcher_model_toggle_renderer(LauncherModel* m) {
  if (!m) return;
  int32_t& r = m->settings_block.renderer_index;
  // A negative index counts as the first renderer: with three renderers, -1 goes to 1 and 2 wraps
  // to 0. Without a host list there are just the two built-in ones.
  if (has_host_renderers(m)) r = ((r < 0 ? 0 : r) + 1) % m->renderer_count;
  else r = r ? 0 : 1;
}

// --- Cycles --------------------------------------------------------------

void launcher_model_cycle_scale(LauncherModel* m) {
  static const int32_t order[] = {1, 2, 3, 4, 5, 6};
  if (m) m->settings_block.ff_factor = next_in(order, m->settings_block.ff_factor, 1);
}

void launcher_model_cycle_scaling_filter(LauncherModel* m) {
  if (!m || !m->has_scaling_filter) return;
  ValethLauncherCSettings& s = m->settings_block;
  // Tested first because both flags can be set at once, and then the label shows sharp fractional.
  // Clearing both is what brings the cycle back to nearest.
  if (s.sharp_fractional) {
    s.linear_filter = s.sharp_fractional = 0;  // "Sharp fractional" -> "Nearest"
  } else if (s.linear_filter) {
    s.linear_filter = 0;  // "Linear" -> "Sharp fractional"
    s.sharp_fractional = 1;
  } else {
    s.linear_filter = 1;  // "Nearest" -> "Linear"
  }
}

void launcher_model_cycle_freq(LauncherModel* m) {
  // The order is not ascending: 48000 goes to 32040, and that to 32000.
  static const int32_t order[] = {32000, 44100, 48000, 32040};
  if (m) m->settings_block.output_frequency = next_in(order, m->settings_block.output_frequency, 32000);
}

void launcher_model_cycle_window_size(LauncherModel* m) {
  // An unlisted width goes to 1280, not to the first entry, which is also the step after the 960
  // shown for a width of 0 or less.
  static const int32_t order[] = {960, 1280, 1600, 1920};
  if (m) m->settings_block.window_width = next_in(order, m->settings_block.window_width, 1280);
}

void launcher_model_cycle_supersampling(LauncherModel* m) {
  if (!m) return;
  int32_t& n = m->settings_block.supersampling;
  // Zero and negative values are shown as 1x and so step to 2; 8 and above wrap to 1.
  n = n <= 0 ? 2 : n >= 8 ? 1 : n + 1;
}

void launcher_model_set_aa_mode(LauncherModel* m, int mode) {
  if (!m) return;
  ValethLauncherCSettings& s = m->settings_block;
  // Stored as given, without a range check; the label shows a PlayStation mode outside 0..5 as
  // "Off".
  s.aa_mode = mode;
  // Choosing TAA with a factor of 16 leaves 4, and going to another mode later does not bring the
  // 16 back.
  if (mode == 3 && s.aa_factor > 4) s.aa_factor = 4;  // TAA goes up to 4x
}

void launcher_model_cycle_aa(LauncherModel* m) {
  if (!m) return;
  ValethLauncherCSettings& s = m->settings_block;
  // Here the field is a method index, while on other platforms it is the level itself: 0, 2, 4 or
  // 8. The step goes through the setter so that moving from MSAA to TAA also limits the factor.
  // Values outside 1..5 go to 5.
  if (launcher_model_is_psx(m)) {
    // Steps down: Off wraps to SSAA.
    launcher_model_set_aa_mode(m, s.aa_mode >= 1 && s.aa_mode <= 5 ? s.aa_mode - 1 : 5);
  } else {
    static const int32_t order[] = {0, 2, 4, 8};
    s.aa_mode = next_in(order, s.aa_mode, 0);
  }
}

void launcher_model_cycle_aa_factor(LauncherModel* m) {
  static const int32_t order[] = {1, 2, 4, 8, 16};
  if (!m || !launcher_model_is_psx(m)) return;
  ValethLauncherCSettings& s = m->settings_block;
  // With TAA the cycle is 1, 2, 4, 1; other modes go on to 8 and 16. The test is for exactly 4 and
  // relies on larger factors having been cut when TAA was chosen.
  s.aa_factor = s.aa_mode == 3 && s.aa_factor == 4 ? 1 : next_in(order, s.aa_factor, 1);
}

void launcher_model_cycle_anisotropic_filtering(LauncherModel* m) {
  static const int32_t order[] = {0, 2, 4, 8, 16};
  if (m && m->has_anisotropic) m->settings_block.anisotropic = next_in(order, m->settings_block.anisotropic, 0);
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
  static const int32_t order[] = {1, 2, 3, 4};
  if (m && m->has_fmv_filter) m->settings_block.fmv_filter = next_in(order, m->settings_block.fmv_filter, 1);
}

void launcher_model_cycle_screen_kind(LauncherModel* m) {
  if (!m) return;
  int32_t& k = m->settings_block.screen_kind;
  k = k < 0 ? 1 : (k + 1) % screen_kind_count(m);
}

void launcher_model_cycle_fps(LauncherModel* m) {
  // An unlisted rate is labelled "Original" like 30, so its next step is 60, the one after 30.
  if (m) m->settings_block.frame_rate = next_in(kFrameRates, m->settings_block.frame_rate, 60);
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
  static const int32_t order[] = {50, 100, 150, 200};
  // An unlisted depth is shown as 50, and so it moves on to 100.
  if (m && m->has_rewind) m->settings_block.rewind_depth = next_in(order, m->settings_block.rewind_depth, 100);
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
  static const int32_t order[] = {1, 4, 8, 12, 15, 30};
  // The label shows an unlisted interval as 15, so the fallback is 30, the value that follows 15.
  if (m && m->has_rewind)
    m->settings_block.rewind_interval = next_in(order, m->settings_block.rewind_interval, 30);
}

void launcher_model_cycle_vsync(LauncherModel* m) {
  static const int32_t order[] = {1, 2, 3};
  // The label shows an unlisted mode as On, like mode 1, so it continues with 2, Off.
  if (m && m->has_vsync) m->settings_block.vsync_mode = next_in(order, m->settings_block.vsync_mode, 2);
}

void launcher_model_cycle_fullscreen(LauncherModel* m) {
  if (!m) return;
  int32_t& f = m->settings_block.fullscreen_mode;
  f = f < 0 ? 1 : f >= 2 ? 0 : f + 1;
}

void launcher_model_cycle_language(LauncherModel* m) {
  if (!m || m->language_count <= 0) return;
  int32_t& l = m->settings_block.language;
  // The check above keeps the count from being zero in the remainder. A negative index counts as
  // 0, so with three languages -1 goes to 1.
  l = ((l < 0 ? 0 : l) + 1) % m->language_count;
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
  if (!m || m->display_layout_count <= 0) return;
  int32_t& d = m->settings_block.display_layout;
  // The remainder matters for a negative index too: with a single layout 1 % 1 gives 0, where a
  // plain 1 would lie past the end.
  d = d < 0 ? 1 % m->display_layout_count : (d + 1) % m->display_layout_count;
}

void launcher_model_cycle_deadzone_pct(LauncherModel* m) {
  if (!m) return;
  ValethLauncherCSettings& s = m->settings_block;
  // Rounds down to a multiple of 5 before stepping: 23 becomes 20 and then 25, while 50 or more
  // goes to 0. The first stick decides and both receive the result.
  const int32_t now = clamp(s.stick_deadzone[0], 0, 50) / 5 * 5;
  s.stick_deadzone[0] = s.stick_deadzone[1] = now >= 50 ? 0 : now + 5;
}

// Steps through one of three schemes: the host's own list of choices, the plain widescreen switch
// when there is no list and no aspect flag, or the flagged ratios. In each of them Adaptive is the
// last stop when it is offered.
void launcher_model_cycle_view_mode(LauncherModel* m) {
  if (!m) return;
  ValethLauncherCSettings& s = m->settings_block;
  if (m->aspect_choice_count > 0) {
    if (adaptive_on(m)) {
      s.adaptive_view = 0;
      s.view_mode = 0;
    } else if (s.view_mode + 1 >= m->aspect_choice_count) {
      // The index stays on the last choice while Adaptive is on and is cleared on leaving it.
      // Three choices give 0, 1, 2, Adaptive, 0.
      if (m->has_adaptive_view) s.adaptive_view = 1;
      else s.view_mode = 0;
    } else {
      s.view_mode = s.view_mode < 0 ? 0 : s.view_mode + 1;
    }
  } else if (m->aspect_flags == 0) {
    // Native -> 16:9 fixed -> Adaptive -> Native, each step only when offered.
    if (adaptive_on(m)) {
      s.adaptive_view = 0;
      s.widescreen_on = 0;
    } else if (s.widescreen_on) {
      // Cleared whether or not Adaptive follows; without it this step ends at Native.
      s.widescreen_on = 0;
      if (m->has_adaptive_view) s.adaptive_view = 1;
    } else if (m->widescreen_capable) {
      s.widescreen_on = 1;
    } else if (m->has_adaptive_view) {
      s.adaptive_view = 1;
    }
  } else {
    if (adaptive_on(m)) {
      s.adaptive_view = 0;
      s.view_mode = 0;
      // Without this return the search below would go on from 0 and skip the native ratio.
      return;
    }
    // Looks for the next ratio whose bit is set. With flags of 4 and view mode 0, next starts at
    // 1, its bit 2 is missing, and 2 is taken because its bit is 4. A result of 3 means that no
    // ratio is left.
    int32_t next = clamp(s.view_mode, 0, 2) + 1;
    while (next <= 2 && !(m->aspect_flags & (1u << next))) ++next;
    if (next <= 2) s.view_mode = next;
    else if (m->has_adaptive_view) s.adaptive_view = 1;
    else s.view_mode = 0;
  }
}

void launcher_model_cycle_aspect(LauncherModel* m) {
  if (!m) return;
  ValethLauncherCSettings& s = m->settings_block;
  // The ratio is left alone while the adaptive view is on in a fullscreen mode. Unlike the
  // view-mode cycle, this function never changes adaptive_view.
  if (adaptive_on(m) && s.fullscreen_mode != 0) return;
  if (m->aspect_choice_count > 0) {
    s.view_mode = s.view_mode < 0 ? 1 % m->aspect_choice_count : (s.view_mode + 1) % m->aspect_choice_count;
    return;
  }
  if (m->aspect_flags == 0) return;
  // Advances through 0, 1, 2 first; the branches below then bend a ratio that is not offered to
  // one that is.
  const int32_t next = (clamp(s.view_mode, 0, 2) + 1) % 3;
  const bool one = m->aspect_flags & 2, two = m->aspect_flags & 4;
  if (one && two) s.view_mode = next;
  else if (one) s.view_mode = next == 1 ? 1 : 0;
  else if (two) s.view_mode = next != 0 ? 2 : 0;
  else s.view_mode = 0;
}

// --- Setters -------------------------------------------------------------

void launcher_model_set_scale(LauncherModel* m, int factor) {
  if (m) m->settings_block.ff_factor = clamp(factor, 1, 6);
}

void launcher_model_set_run_ahead(LauncherModel* m, int frames) {
  if (m && m->has_run_ahead) m->settings_block.run_ahead = clamp(frames, 0, 4);
}

void launcher_model_set_renderer(LauncherModel* m, int index) {
  if (!m || !m->has_renderer) return;
  // The host's last index, or 1 for the built-in pair.
  const int32_t last = has_host_renderers(m) ? m->renderer_count - 1 : 1;
  m->settings_block.renderer_index = clamp(index, 0, last);
}

void launcher_model_set_vsync(LauncherModel* m, int mode) {
  // A mode outside 1..3 is ignored, not moved to the nearest valid one as in the clamping setters.
  if (m && m->has_vsync && mode >= 1 && mode <= 3) m->settings_block.vsync_mode = mode;
}

void launcher_model_set_fps(LauncherModel* m, int index) {
  // Takes a place in the rate list, not a rate: 3 selects 120. Other indices leave the setting as
  // it is.
  if (m && index >= 0 && index < 7) m->settings_block.frame_rate = kFrameRates[index];
}

void launcher_model_set_fullscreen(LauncherModel* m, int mode) {
  if (m) m->settings_block.fullscreen_mode = clamp(mode, 0, 2);
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
  if (!m || !m->has_shader_presets) return;
  ValethLauncherCSettings& s = m->settings_block;
  // A null path empties the field, and a path longer than the field is cut.
  snprintf(s.shader_path, sizeof s.shader_path, "%s", path ? path : "");
  // Only a real path also switches output mode and renderer; an empty one leaves both as they
  // were.
  if (s.shader_path[0]) {
    s.output_mode = 2;
    s.renderer_index = 1;
  }
}

void launcher_model_clear_shader_path(LauncherModel* m) {
  // Removes the path alone: the output mode and renderer chosen along with a preset stay.
  if (m && m->has_shader_presets) m->settings_block.shader_path[0] = '\0';
}

int launcher_model_volume_delta(LauncherModel* m, int step) {
  if (!m) return 0;
  // Returns the volume after the limit, so 95 with a step of 10 gives 100.
  return m->settings_block.volume = clamp(m->settings_block.volume + step, 0, 100);
}

int launcher_model_ws_cells_delta(LauncherModel* m, int step) {
  if (!m || !m->platform_info || !m->platform_info->widescreen_cells) return step;
  int32_t& c = m->settings_block.widescreen_cells;
  // A stored 0 stands for 8, so a step of 1 from 0 gives 9. The lower limit of 1 means that
  // stepping never leads back to 0.
  c = clamp((c == 0 ? 8 : c) + step, 1, 16);
  return 1;
}

// --- Queries and labels --------------------------------------------------

const char* launcher_model_scale_label(const LauncherModel* m) {
  static char text[16];
  const int32_t f = m ? m->settings_block.ff_factor : 1;
  // Only the lower end is corrected; a factor above 6 is shown as stored.
  snprintf(text, sizeof text, "%dx", f <= 0 ? 1 : f);
  return text;
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
  if (!m) return "Nearest";
  // Must be tested before linear, in the same order as in the cycle, since both flags can be set.
  if (m->settings_block.sharp_fractional) return "Sharp fractional";
  return m->settings_block.linear_filter ? "Linear" : "Nearest";
}

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
  return m && m->settings_block.texture_filter ? "Bilinear" : "Nearest";
}

const char* launcher_model_sprite_filter_label(const LauncherModel* m) {
  return m && m->settings_block.sprite_filter ? "Bilinear" : "Nearest";
}

const char* launcher_model_anisotropic_filtering_label(const LauncherModel* m) {
  switch (m ? m->settings_block.anisotropic : 0) {
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    case 16: return "16x";
    default: return "Off";
  }
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
  // The default covers 4 and anything unlisted, which fits the cycle: after the last entry it goes
  // on to 1.
  switch (m ? m->settings_block.fmv_filter : 0) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
  }
}

const char* launcher_model_aa_label(const LauncherModel* m) {
  return launcher_model_aa_label_for(m, m ? m->settings_block.aa_mode : 0);
}

// Takes the mode as an argument so that one which is not the current setting can be named too. An
// unknown value reads "Off" on the PlayStation and "On" elsewhere, where it is a level.
const char* launcher_model_aa_label_for(const LauncherModel* m, int mode) {
  if (!m) return "Off";
  if (launcher_model_is_psx(m)) return mode >= 0 && mode <= 5 ? kAaModes[mode] : "Off";
  switch (mode) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
  }
}

int launcher_model_has_aa_modes(const LauncherModel* m) { return m && launcher_model_is_psx(m) ? 1 : 0; }

const char* launcher_model_supersampling_label(const LauncherModel* m) {
  static char text[32];
  const int32_t n = clamp(m ? m->settings_block.supersampling : 1, 1, 8);
  // A factor of 3 reads "3x (3072x1536)".
  snprintf(text, sizeof text, "%dx (%dx%d)", n, 1024 * n, 512 * n);
  return text;
}

const char* launcher_model_window_size_label(const LauncherModel* m) {
  static char text[32];
  const int32_t w = !m || m->settings_block.window_width <= 0 ? 960 : m->settings_block.window_width;
  const int32_t aspect = m ? m->settings_block.view_mode : 0;
  // Multiplies before dividing, as 9 / 21 alone would be 0 in integers. A width of 1280 gives 960,
  // 720 or 548, the last rounded down.
  const int32_t h = aspect <= 0 ? w * 3 / 4 : aspect == 1 ? w * 9 / 16 : w * 9 / 21;
  snprintf(text, sizeof text, "%d \u00d7 %d", w, h);
  return text;
}

const char* launcher_model_freq_label(const LauncherModel* m) {
  static char text[16];
  snprintf(text, sizeof text, "%d Hz", m ? m->settings_block.output_frequency : 0);
  return text;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
  switch (m ? m->settings_block.vsync_mode : 1) {
    case 2: return "Off";
    case 3: return "Adaptive";
    default: return "On";
  }
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
  return kFullscreenModes[clamp(m ? m->settings_block.fullscreen_mode : 0, 0, 2)];
}

const char* launcher_model_fps_label(const LauncherModel* m) {
  static char text[16];
  const int32_t fps = m ? m->settings_block.frame_rate : 30;
  if (fps == 30 || !in(kFrameRates, fps)) return "Original";
  snprintf(text, sizeof text, "%d FPS", fps);
  return text;
}

int launcher_model_fps_count(void) { return 7; }

const char* launcher_model_fps_label_at(int index) {
  static char text[16];
  // Null marks an index outside the list. The rates share one buffer, so a caller collecting
  // several labels must copy each before asking for the next.
  if (index < 0 || index >= 7) return nullptr;
  if (kFrameRates[index] == 30) return "Original";
  snprintf(text, sizeof text, "%d FPS", kFrameRates[index]);
  return text;
}

int launcher_model_fps_index(const LauncherModel* m) {
  if (!m) return 0;
  for (int i = 0; i < 7; ++i)
    if (kFrameRates[i] == m->settings_block.frame_rate) return i;
  // An unlisted rate reports index 0, the entry for 30, which agrees with the label "Original".
  return 0;
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
  static const int32_t depths[] = {50, 100, 150, 200};
  static char text[16];
  const int32_t d = m ? m->settings_block.rewind_depth : 50;
  // The substitute 50 and the cycle's fallback of 100 belong together: the next step follows what
  // was shown.
  snprintf(text, sizeof text, "%d", in(depths, d) ? d : 50);
  return text;
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
  static const int32_t intervals[] = {1, 4, 8, 12, 15, 30};
  static char text[16];
  const int32_t i = m ? m->settings_block.rewind_interval : 15;
  snprintf(text, sizeof text, "%d", in(intervals, i) ? i : 15);
  return text;
}

int launcher_model_renderer_count(const LauncherModel* m) {
  if (!m) return 0;
  return has_host_renderers(m) ? m->renderer_count : 2;
}

const char* launcher_model_renderer_label_at(const LauncherModel* m, int index) {
  if (!m) return "";
  if (m->renderer_names) {
    if (index < 0 || index >= m->renderer_count || !m->renderer_names[index]) return "";
    return m->renderer_names[index];
  }
  // Any index other than 0 means the second of the pair, so an odd index still finds a name.
  if (m->platform_info && m->platform_info->renderer_pair) return m->platform_info->renderer_pair[index == 0 ? 0 : 1];
  return index == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_renderer_label(const LauncherModel* m) {
  if (!m) return "";
  int32_t r = m->settings_block.renderer_index;
  if (has_host_renderers(m)) r = clamp(r, 0, m->renderer_count - 1);
  return launcher_model_renderer_label_at(m, r);
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
  if (!m) return kScreenKinds[0];
  // The limit is required here because screen_kind_name indexes its table unchecked.
  return screen_kind_name(m, clamp(m->settings_block.screen_kind, 0, screen_kind_count(m) - 1));
}

const char* launcher_model_language_label(const LauncherModel* m) {
  if (!m || m->language_count <= 0) return "";
  const char* name = m->language_names[clamp(m->settings_block.language, 0, m->language_count - 1)];
  return name ? name : "";
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
  if (!m || m->display_layout_count <= 0) return "Default";
  const char* name = m->display_layouts[clamp(m->settings_block.display_layout, 0, m->display_layout_count - 1)];
  return name ? name : "Default";
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
  static char text[16];
  // Zero is shown as 8, the same reading that launcher_model_ws_cells_delta starts from.
  const int32_t c = m ? m->settings_block.widescreen_cells : 8;
  snprintf(text, sizeof text, "%d cells", clamp(c == 0 ? 8 : c, 1, 16));
  return text;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
  static char text[16];
  // Shows the first stick's value without rounding to 5: a stored 23 reads "23%" and becomes 25 at
  // the next step.
  snprintf(text, sizeof text, "%d%%", clamp(m ? m->settings_block.stick_deadzone[0] : 0, 0, 50));
  return text;
}

int launcher_model_geometry_correction_inert(const LauncherModel* m) {
  // Any supersampling below 2 counts, including 0 and negative values, which are shown as 1x. The
  // setting itself is not changed.
  return m && m->settings_block.geometry_correction && m->settings_block.supersampling < 2 ? 1 : 0;
}

int launcher_model_aspect_offered(const LauncherModel* m, int choice) {
  // Native needs no flag and is reported even for a null model.
  if (choice == 0) return 1;
  if (!m || (choice != 1 && choice != 2)) return 0;
  // Choice 1 is bit value 2 and choice 2 is bit value 4, the same bits that the cycles test.
  return (m->aspect_flags >> choice) & 1;
}

const char* launcher_model_view_mode_label(const LauncherModel* m) {
  if (!m) return kAspectNames[0];
  const ValethLauncherCSettings& s = m->settings_block;
  if (m->aspect_choice_count > 0) {
    // Has to come first: while Adaptive is on, the index still names the last choice.
    if (adaptive_on(m)) return "Adaptive";
    const char* name = m->aspect_choices[clamp(s.view_mode, 0, m->aspect_choice_count - 1)];
    return name ? name : "";
  }
  if (m->aspect_flags == 0) {
    if (adaptive_on(m)) return "Adaptive";
    return s.widescreen_on ? "16:9 fixed" : "Native";
  }
  return kAspectNames[clamp(s.view_mode, 0, 2)];
}

// Names the ratio in view_mode even while the adaptive view is on, where
// launcher_model_view_mode_label may say "Adaptive".
const char* launcher_model_aspect_label(const LauncherModel* m) {
  if (!m) return kAspectNames[0];
  if (m->aspect_choice_count > 0) {
    const char* name = m->aspect_choices[clamp(m->settings_block.view_mode, 0, m->aspect_choice_count - 1)];
    return name ? name : "";
  }
  return kAspectNames[clamp(m->settings_block.view_mode, 0, 2)];
}

const char* launcher_model_player_src_label(const LauncherModel* m, int player) {
  if (!m) return "None";
  // An index from 0, not a player number; 9 is read as the last player, 7.
  const int p = clamp(player, 0, 7);
  const int32_t source = m->settings_block.source_kind[p];
  if (source <= 0) return "None";
  // The mouse belongs to player 0 alone and is named only when it is both available and enabled.
  if (source == 1)
    return p == 0 && m->mouse_available && m->settings_block.mouse_enabled ? "Keyboard + Mouse" : "Keyboard";
  // The word "Gamepad" is treated like an empty name, and both end in the generic label.
  if (m->pad_name[p][0] && strcmp(m->pad_name[p], "Gamepad") != 0) return m->pad_name[p];
  return "Gamepad";
}

// The limit of 12 is the length of kButtonNames and has to grow with it.
const char* launcher_button_name(int index) { return index >= 0 && index < 12 ? kButtonNames[index] : "?"; }

// Likewise 16 is the length of kHotkeyNames; the index is the place in that table.
const char* launcher_hotkey_name(int index) { return index >= 0 && index < 16 ? kHotkeyNames[index] : "?"; }
