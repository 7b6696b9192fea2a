/*
 * Turns the launcher model into the lists of rows that the themed settings view shows.
 * launcher_ui_settings_rows runs one builder per section; a builder reads the model's capability
 * flags and current settings and makes its rows through the helpers cycle, toggle, adjust and
 * press. Values handed to toggle, adjust and press are fixed when the row is built, so a changed
 * setting shows once the lists are built again. Actions are tied to the model pointer, so the
 * model has to outlive the rows. The builders change no setting themselves; that is left to the
 * actions.
 */
#include "launcher/pages/settings/settings_sections.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/util/file_picker.h"
#include "launcher/pages/dialogs/builtin_picker.h"
#include "launcher/pages/ui/row_actions.h"
#include "launcher/views/frontend/file_picker_dispatch.h"

namespace {

using Rows = std::vector<LauncherSettingRow>;

const char* tr(const char* text) { return launcher_i18n_text(text); }

// The untranslated label is also the key handed to the value getter and the action lookup, so
// rewording a label here means changing it there too.
LauncherSettingRow cycle(LauncherModel* m, const char* label, const char* help) {
  return launcher_ui_cycle_row(label, launcher_ui_row_value_getter(label, m), help,
                               launcher_ui_settings_press_action(label, m));
}

// Uses the step action, as adjust does, where cycle takes the press action. The on state is passed
// in by the caller and not looked up by label.
LauncherSettingRow toggle(LauncherModel* m, const char* label, bool on, const char* help) {
  return launcher_ui_toggle_row(label, on, help, launcher_ui_settings_step_action(label, m));
}

// Translates the label and the help but takes the value as finished text, so callers run words
// such as "Off" through tr first and pass numbers as they are. A null help becomes an empty
// string.
LauncherSettingRow adjust(LauncherModel* m, const char* label, std::string value, const char* help) {
  LauncherSettingRow row;
  row.label = tr(label);
  row.value = std::move(value);
  row.help = help ? tr(help) : "";
  row.adjust = launcher_ui_settings_step_action(label, m);
  return row;
}

// Only the label is translated here; value and help must arrive ready to show. The action comes
// from the caller, because some of these rows open a picker or start a key capture instead of
// going through the label lookup.
LauncherSettingRow press(const char* label, std::string value, std::string help, LauncherPressAction action) {
  LauncherSettingRow row;
  row.label = tr(label);
  row.value = std::move(value);
  row.help = std::move(help);
  row.kind = 1;
  row.press = std::move(action);
  return row;
}

// Either source is enough: a list with at least one choice, or any bit set in the flags. A list
// pointer with a count of 0 does not count.
bool has_aspect_row(const LauncherModel* m) {
  return (m->aspect_choices && m->aspect_choice_count > 0) || m->aspect_flags != 0;
}

Rows display_rows(LauncherModel* m) {
  const ValethLauncherCSettings& s = m->settings_block;
  Rows rows;
  // One of the two rows always appears, so the Display section is never empty. A host with real
  // window sizes gets the size row in place of the scale.
  if (m->has_window_size)
    rows.push_back(cycle(m, "Window size", "Size of the window when not fullscreen. The height follows the aspect ratio."));
  else
    rows.push_back(adjust(m, "Window scale", launcher_model_scale_label(m), nullptr));
  rows.push_back(adjust(m, "Fullscreen", tr(launcher_model_fullscreen_label(m)),
                        "Borderless covers the screen as a window; Exclusive takes over the display."));
  // The full aspect list takes precedence; the plain 16:9 switch is the fallback for a host that
  // is widescreen capable but offers no list, so the two never show together.
  if (has_aspect_row(m))
    rows.push_back(cycle(m, "Aspect ratio", "Widescreen widens the 3D view; 4:3 is the original framing."));
  else if (m->widescreen_capable)
    rows.push_back(toggle(m, "Widescreen 16:9", s.widescreen_on != 0, nullptr));
  if (m->has_fps)
    rows.push_back(adjust(m, "FPS", launcher_model_fps_label(m),
                          "Target frame rate. Original keeps the game's own 30 FPS; higher rates interpolate."));
  if (m->has_vsync)
    rows.push_back(adjust(m, "VSync", tr(launcher_model_vsync_label(m)),
                          "On: no tearing. Off: lowest latency, may tear. Adaptive: vsync while the game keeps up."));
  if (m->has_renderer) rows.push_back(adjust(m, "Renderer", launcher_model_renderer_label(m), nullptr));
  if (m->has_screen_model)
    rows.push_back(cycle(m, "Screen model", "Display simulation applied to the final image. Raw shows the pixels as they are."));
  if (m->has_skip_fmv)
    rows.push_back(toggle(m, "Skip FMVs", s.skip_fmv != 0, "Skip full-motion video cutscenes automatically."));
  if (m->has_fast_map_load)
    rows.push_back(toggle(m, "Fast map load", s.fast_map_load != 0,
                          "Shorten map-loading waits while keeping gameplay and fades at their normal speed."));
  if (m->has_rewind) {
    // The depth and interval take effect on the next launch; they wait while
    // rewind is off.
    const bool on = s.rewind_enabled != 0;
    rows.push_back(toggle(m, "Rewind", on,
                          "Rewind the last few seconds of play (F8, or Select+R3). It keeps whole-machine snapshots "
                          "in memory, which costs hundreds of MB and a capture every few frames."));
    LauncherSettingRow depth = adjust(m, "Rewind buffer", launcher_model_rewind_depth_label(m),
                                      "How many snapshots to keep (50 / 100 / 150 / 200). Takes effect on the next "
                                      "launch.");
    // The row stays in the list but is disabled, so its stored depth remains visible while rewind
    // is off.
    depth.disabled = !on;
    rows.push_back(std::move(depth));
    LauncherSettingRow interval = adjust(m, "Rewind interval", launcher_model_rewind_interval_label(m),
                                         "Frames between snapshots (1 / 4 / 8 / 12 / 15). Takes effect on the next "
                                         "launch.");
    interval.disabled = !on;
    rows.push_back(std::move(interval));
  }
  if (m->has_run_ahead) {
    char depth[16];
    snprintf(depth, sizeof depth, "%d", int(s.run_ahead));
    // A setting of 0 reads "Off" and 2 reads "2". The text is copied into the row's string, so the
    // local buffer may go out of scope afterwards.
    rows.push_back(adjust(m, "Run-ahead", s.run_ahead == 0 ? tr("Off") : depth,
                          "Emulate ahead to hide the game's own input lag. Each frame costs one extra emulated frame."));
  }
  return rows;
}

Rows image_rows(LauncherModel* m) {
  const ValethLauncherCSettings& s = m->settings_block;
  Rows rows;
  if (m->has_supersampling)
    rows.push_back(cycle(m, "Supersampling",
                         "Render at a higher internal resolution, then downscale. Sharper edges at the cost of GPU time."));
  // Hosts with separate modes get two rows, method and strength; the others get a single row that
  // cycles through what they have.
  if (m->has_antialiasing && launcher_model_has_aa_modes(m)) {
    rows.push_back(adjust(m, "Antialiasing", tr(launcher_model_aa_label(m)), "Edge smoothing method."));
    char factor[16];
    // A factor of 4 reads "4x". Even the longest int with its suffix and terminator needs 13
    // bytes, so 16 are enough.
    snprintf(factor, sizeof factor, "%dx", int(s.aa_factor));
    // Mode 0 is off. The multiplier is then disabled and its help says how to make it available.
    const bool off = s.aa_mode == 0;
    LauncherSettingRow row = adjust(m, "AA multiplier", factor,
                                    off ? "Turn antialiasing on to change its strength." : "Strength of the antialiasing pass.");
    row.disabled = off;
    rows.push_back(std::move(row));
  } else if (m->has_antialiasing) {
    rows.push_back(cycle(m, "Antialiasing", nullptr));
  }
  if (m->has_anisotropic)
    rows.push_back(cycle(m, "Anisotropic filtering",
                         "Sharper textures on floors and walls seen at an angle. Sprites and menus are unchanged."));
  if (m->has_scaling_filter) rows.push_back(cycle(m, "Scaling filter", nullptr));
  // The scaling filter row replaces this one: a host that reports both shows only the scaling
  // filter.
  if (m->has_texture_filter && !m->has_scaling_filter)
    rows.push_back(cycle(m, "Texture filtering", "Nearest keeps the original pixels; Bilinear smooths the 3D textures."));
  if (m->has_sprite_filter)
    rows.push_back(cycle(m, "Sprite filtering", "Same as texture filtering, for characters and 2D sprites."));
  if (m->has_dithering)
    rows.push_back(toggle(m, "Dithering", s.dithering != 0,
                          "The PlayStation's dither pattern over 15-bit colour. Off gives a smoother, less grainy look."));
  if (m->has_frame_blend)
    rows.push_back(toggle(m, "Frame blending", s.frame_blend != 0, "Average each frame with the previous one, as a CRT would."));
  if (m->has_perspective_textures)
    rows.push_back(toggle(m, "Perspective textures", s.perspective_textures != 0,
                          "Stops large floors and walls from warping as the camera moves."));
  return rows;
}

Rows audio_rows(LauncherModel* m) {
  const ValethLauncherCSettings& s = m->settings_block;
  Rows rows;
  // The row is left out only when the platform is known to have a fixed rate; without platform
  // info it is offered.
  if (!m->platform_info || !m->platform_info->fixed_sample_rate)
    rows.push_back(cycle(m, "Sample rate", "Output sample rate."));
  char volume[16];
  snprintf(volume, sizeof volume, "%d%%", int(s.volume));
  rows.push_back(adjust(m, "Volume", volume, "Master volume. Keypad + and - change it while playing."));
  if (m->has_spu_hq) rows.push_back(toggle(m, "High-quality SPU", s.spu_hq != 0, "Higher-accuracy sound emulation."));
  if (m->language_count > 0) rows.push_back(cycle(m, "Language", nullptr));
  return rows;
}

// Each switch is left out when the model says it is unavailable, so this list can be empty and the
// whole section then disappears.
Rows input_rows(LauncherModel* m) {
  Rows rows;
  if (launcher_model_multitap_available(m))
    rows.push_back(toggle(m, "Multitap", launcher_model_multitap_enabled(m) != 0,
                          "Enable the SCPH-1070 multitap for 3+ player seats."));
  if (launcher_model_multitap_analog_available(m))
    rows.push_back(toggle(m, "Multitap analog (hack)", launcher_model_multitap_analog_enabled(m) != 0,
                          "Allow DualShock sticks on multitap seats (not faithful)."));
  if (launcher_model_virtual_stylus_available(m))
    rows.push_back(toggle(m, "Virtual Stylus", launcher_model_virtual_stylus_enabled(m) != 0, nullptr));
  return rows;
}

// The file name part of a path, after its last "/" or "\".
std::string file_name_of(const char* path) {
  // Moves past each separator of either kind, so "C:\bios/my.bin" gives "my.bin". A path without a
  // separator comes back whole, and one ending in a separator gives an empty name. The path must
  // not be null.
  const char* name = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\') name = c + 1;
  return name;
}

Rows system_rows(LauncherModel* m) {
  Rows rows;
  // Without BIOS selection the whole section goes, including the FMV optimization row further
  // down.
  if (!m->has_bios_select) return rows;
  const char* bios = m->settings_block.bios_path;
  // An empty path stands for the bundled OpenBIOS, and both BIOS rows follow from it: the first
  // shows the file name or "OpenBIOS", the second can be used only while a file is chosen.
  const bool chosen = bios[0] != '\0';
  rows.push_back(press("BIOS", chosen ? file_name_of(bios) : "OpenBIOS",
                       chosen ? std::string(bios) + "\n" + tr("{OK} to pick another BIOS file.")
                              : tr("The bundled OpenBIOS is in use. {OK} to pick a BIOS file from your own console."),
                       [m] { launcher_ui_bios_row_press(m); }));
  LauncherSettingRow openbios =
      press("Use OpenBIOS", "",
            tr(chosen ? "Switch back to the bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."),
            launcher_ui_settings_press_action("Use OpenBIOS", m));
  openbios.disabled = !chosen;
  rows.push_back(std::move(openbios));
  // Two conditions decide whether the row exists at all, the platform code "psx" and a host that
  // supplies the job; line by line state such as the disc only disables it.
  if (m->platform_info && strcmp(m->platform_info->code, "psx") == 0 && m->jobs.pgo_optimize) {
    LauncherSettingRow pgo =
        press("Optimize FMV playback…", "",
              tr("Train this PC on the intro FMV, then rebuild with profile-guided optimization (about 3 minutes)."),
              launcher_ui_settings_press_action("Optimize FMV playback…", m));
    // Needs a loaded disc with a path, a size text other than the "--" placeholder and no job
    // already running. The check is repeated with each build of the rows.
    pgo.disabled = !(m->disc_loaded && m->disc_path[0] && strcmp(m->size_text, "--") != 0 && !m->job_running);
    rows.push_back(std::move(pgo));
  }
  return rows;
}

Rows hotkey_rows(LauncherModel* m) {
  // One bit per hotkey index: 0x7FF covers indexes 0 to 10, and 0x3800 adds 11 to 13 for solar
  // hosts. A platform's own mask replaces the default but still receives the solar bits.
  uint32_t mask = m->platform_info ? m->platform_info->hotkey_mask : 0x7FFu;
  if (m->has_solar) mask |= 0x3800u;
  Rows rows;
  for (int i = 0; i < 16; ++i) {
    if (!(mask & (1u << i))) continue;
    std::string value;
    // Only the hotkey being captured shows the prompt; the others keep their key label, or
    // "(unbound)" when the label is empty.
    if (m->hk_capture_active && m->hk_capture_index == i) value = tr("[ press a key ]");
    else value = m->hotkey_labels[i][0] ? m->hotkey_labels[i] : tr("(unbound)");
    rows.push_back(press(launcher_hotkey_name(i), value,
                         tr("{OK}, then press the new key. Esc cancels; Backspace clears the binding."),
                         launcher_ui_hotkey_row_action(m, i)));
  }
  return rows;
}

// The first row has no condition, so this section is always present.
Rows launcher_rows(LauncherModel* m) {
  Rows rows;
  rows.push_back(toggle(m, "Skip launcher on boot", m->settings_block.skip_launcher != 0,
                        "Start the game directly next time. Hold the launcher key at boot to come back here."));
  if (launcher_model_can_restore_defaults(m))
    rows.push_back(press("Restore defaults…", "",
                         tr("Reset display, audio, controller and launcher choices. Your disc and saves are not changed."),
                         launcher_ui_settings_press_action("Restore defaults…", m)));
  return rows;
}

// Shared by the desktop picker and the built-in browser, so both filter for the same files.
const char* const kBiosPatterns[2] = {"*.bin", "*.rom"};

void open_bios_browser(LauncherModel* m) {
  launcher_ui_builtin_picker_open(m, 1, "Select BIOS file", kBiosPatterns, 2, "BIOS image (.bin .rom)", false);
}

}  // namespace

std::vector<LauncherSettingSection> launcher_ui_settings_rows(LauncherModel* m) {
  std::vector<LauncherSettingSection> sections;
  if (!m) return sections;
  // The order of this table is the order of the sections on screen. Titles stay untranslated here
  // and go through tr as a section is added, so a language change reaches them on the next build.
  const std::pair<const char*, Rows (*)(LauncherModel*)> builders[] = {
      {"Display", display_rows}, {"Image", image_rows},     {"Audio", audio_rows},       {"Input", input_rows},
      {"System", system_rows},   {"Hotkeys", hotkey_rows}, {"Launcher", launcher_rows},
  };
  for (const auto& [title, build] : builders) {
    Rows rows = build(m);
    // A builder signals that the host offers nothing by returning no rows; skipping it here keeps
    // bare headings out of the view.
    if (!rows.empty()) sections.push_back({tr(title), std::move(rows)});
  }
  return sections;
}

void launcher_ui_bios_row_press(LauncherModel* m) {
  if (launcher_ui_builtin_picker_forced() || !launcher_native_file_picker_available()) {
    open_bios_browser(m);
    return;
  }
  // Three outcomes: 0 ends the press with nothing changed, 1 means a path was written to
  // g_picked_path, and any other result falls back to the built-in browser so the player can still
  // choose a file.
  const int result = launcher_try_pick_file("Select BIOS file", kBiosPatterns, 2, "BIOS image (.bin .rom)",
                                            g_picked_path, sizeof g_picked_path);
  if (result == 0) return;
  if (result != 1) {
    open_bios_browser(m);
    return;
  }
  g_builtin_picker.purpose = 1;
  launcher_model_request_bios_path(m, g_picked_path);
}
