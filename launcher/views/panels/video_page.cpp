/*
 * Builds the video settings panel from the settings the model says the host offers.
 * launcher_ui_video_page picks one of two layouts, and each runs down a fixed list of rows,
 * leaving out those whose flag is off. A row reads its value from settings_block or a label call,
 * draws its widget and, on a click, calls the model; the antialiasing factor and fast map load are
 * written straight into the settings block instead. The row helpers draw the widget and return
 * whether it was clicked, which is why drawing and acting sit in the same if. The file keeps no
 * state between frames.
 */
#include "launcher/views/panels/video_page.h"

#include <imgui.h>
#include <stdio.h>

#include <algorithm>

#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/util/file_picker.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/pages/settings/panel_pages.h"
#include "launcher/pages/settings/plain_rows.h"
#include "launcher/pages/ui/row_actions.h"
#include "launcher/pages/settings/shader_presets.h"
#include "launcher/pages/settings/ui_settings_page.h"
#include "launcher/pages/text/ui_text.h"

namespace {

const char kSupersamplingHelp[] =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via "
    "GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
const char kAnisotropicHelp[] =
    "Directional filtering of angled 3D scene textures.\nWorks with Nearest or Bilinear; sprites/UI are unchanged.";
const char kFrameBlendHelp[] =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
const char kPerspectiveHelp[] =
    "Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
    "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus are "
    "left alone.";
const char kDitheringHelp[] =
    "Smooths 15-bit color banding with the original PS1's dither pattern.\n\nTurn off for a smoother, less grainy "
    "look on a modern display.";
// Help for the three-way combo; the simple layout's checkbox has its own text below, which leaves
// out Adaptive. In both, the space after the last hex escape of a group matters: an escape runs on
// through any hex digits that follow, so a word starting with a to f must not touch it.
const char kVsyncModesHelp[] =
    "On: the swap waits for the panel \xe2\x80\x94 no tearing.\nOff: swap immediately \xe2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";
const char kVsyncSwitchHelp[] =
    "On: the swap waits for the panel \xe2\x80\x94 no tearing.\nOff: swap immediately \xe2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not "
    "run the game fast.";
const char kRewindHelp[] =
    "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine snapshots in "
    "memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that immediately.";
// The steps are written out here as plain text while the row itself cycles through the model, so a
// change to the model's steps has to be repeated in this text and in the interval help below.
const char kRewindDepthHelp[] =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
    "state.\nTakes effect on the next launch.";
const char kRewindIntervalHelp[] =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is "
    "sparser.\nTakes effect on the next launch.";
const char kFastMapLoadHelp[] = "Shorten map-loading waits while keeping gameplay and fades at their normal speed.";

// A combo of width 150 after its row label.
bool begin_row_combo(const char* label, const LauncherTheme* th, const char* id, const char* preview) {
  launcher_ui_row_label(label, th, 150.0f);
  ImGui::SetNextItemWidth(150.0f);
  // True means the list is open and the caller must finish with EndCombo; after false it must not
  // call it. That is why the callers return or skip their loop on false.
  return ImGui::BeginCombo(id, preview);
}

void fps_row(LauncherModel* m, const LauncherTheme* th) {
  if (!begin_row_combo("FPS", th, "##fps", launcher_i18n_text(launcher_model_fps_label(m)))) return;
  const int current = launcher_model_fps_index(m);
  for (int i = 0; i < launcher_model_fps_count(); ++i) {
    const char* text = launcher_model_fps_label_at(i);
    // Entries without a label are skipped but i still counts them, so the index compared with
    // current and given to the model remains the model's own.
    if (!text || !text[0]) continue;
    // ImGui derives an item's identity from its label, so the index goes on the ID stack to keep
    // two entries with the same translated text apart.
    ImGui::PushID(i);
    if (ImGui::Selectable(launcher_i18n_text(text), i == current)) launcher_model_set_fps(m, i);
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

void renderer_row(LauncherModel* m, const LauncherTheme* th) {
  if (!begin_row_combo("Renderer", th, "##renderer", launcher_i18n_text(launcher_model_renderer_label(m)))) return;
  for (int i = 0; i < launcher_model_renderer_count(m); ++i) {
    const char* name = launcher_model_renderer_label_at(m, i);
    if (!name || !name[0]) continue;
    ImGui::PushID(i);
    if (ImGui::Selectable(launcher_i18n_text(name), i == m->settings_block.renderer_index))
      launcher_model_set_renderer(m, i);
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

void screen_layout_row(LauncherModel* m, const LauncherTheme* th, bool inline_label) {
  if (inline_label)
    launcher_ui_row_label_inline("Screen layout", th);
  else
    launcher_ui_row_label("Screen layout", th, 180.0f);
  // The button's text is the current value, which another button in the panel could show too; the
  // pushed name keeps their IDs apart.
  ImGui::PushID("screen_layout");
  if (ImGui::Button(launcher_i18n_text(launcher_model_display_layout_label(m)), ImVec2(180.0f, 30.0f)))
    launcher_model_cycle_display_layout(m);
  ImGui::PopID();
}

// Modes from the strongest down to Off; each entry shows the label the
// model gives for that mode.
void aa_mode_combo(LauncherModel* m) {
  ImGui::SetNextItemWidth(150.0f);
  if (!ImGui::BeginCombo("##antialiasing", launcher_i18n_text(launcher_model_aa_label(m)))) return;
  for (int mode = 5; mode >= 0; --mode) {
    ImGui::PushID(mode);
    if (ImGui::Selectable(launcher_i18n_text(launcher_model_aa_label_for(m, mode)), mode == m->settings_block.aa_mode))
      launcher_model_set_aa_mode(m, mode);
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

void aa_factor_combo(LauncherModel* m) {
  ValethLauncherCSettings& s = m->settings_block;
  char preview[16];
  // The preview comes from the stored factor, not from the list, so a factor that is not among the
  // choices is still shown, with no entry highlighted.
  snprintf(preview, sizeof preview, "%dx", s.aa_factor);
  ImGui::SetNextItemWidth(150.0f);
  if (!ImGui::BeginCombo("##aa_factor", preview)) return;
  int factors[5];
  const int count = launcher_ui_aa_factor_choices(m, factors);
  for (int i = 0; i < count; ++i) {
    char text[16];
    snprintf(text, sizeof text, "%dx", factors[i]);
    if (ImGui::Selectable(text, factors[i] == s.aa_factor)) s.aa_factor = factors[i];
  }
  ImGui::EndCombo();
}

void antialiasing_rows(LauncherModel* m, const LauncherTheme* th) {
  if (!launcher_model_has_aa_modes(m)) {
    if (launcher_ui_button_row("Antialiasing", th, launcher_model_aa_label(m), 150.0f, "antialiasing"))
      launcher_model_cycle_aa(m);
    return;
  }
  launcher_ui_row_label("Antialiasing", th, 150.0f);
  aa_mode_combo(m);
  // Mode 0 is Off, so the multiplier has nothing to act on and is greyed out but stays visible.
  // aa_mode is read after the mode combo has run, so a choice the model has stored by then already
  // counts in this frame.
  ImGui::BeginDisabled(m->settings_block.aa_mode == 0);
  launcher_ui_row_label("AA multiplier", th, 150.0f);
  aa_factor_combo(m);
  ImGui::EndDisabled();
}

void vsync_combo_row(LauncherModel* m, const LauncherTheme* th) {
  // Listed in the order the user sees; the stored numbers are 2, 1 and 3. With any other stored
  // value no entry is highlighted.
  static const struct {
    int mode;
    const char* text;
  } kModes[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
  if (begin_row_combo("VSync", th, "##vsync_mode", launcher_i18n_text(launcher_model_vsync_label(m)))) {
    for (const auto& k : kModes)
      if (ImGui::Selectable(launcher_i18n_text(k.text), k.mode == m->settings_block.vsync_mode))
        launcher_model_set_vsync(m, k.mode);
    ImGui::EndCombo();
  }
  launcher_ui_delayed_tooltip(kVsyncModesHelp);
}

void rewind_group(LauncherModel* m, const LauncherTheme* th) {
  // Taken before the checkbox runs and used for the greying below, so a click on Rewind enables or
  // disables the two rows from the next frame on.
  const bool on = m->settings_block.rewind_enabled != 0;
  if (launcher_ui_check_row("Rewind", "##rewind_enabled", on, th)) launcher_model_toggle_rewind_enabled(m);
  launcher_ui_delayed_tooltip(kRewindHelp);
  ImGui::BeginDisabled(!on);
  if (launcher_ui_button_row("Rewind buffer", th, launcher_model_rewind_depth_label(m)))
    launcher_model_cycle_rewind_depth(m);
  launcher_ui_delayed_tooltip(kRewindDepthHelp);
  if (launcher_ui_button_row("Rewind interval", th, launcher_model_rewind_interval_label(m)))
    launcher_model_cycle_rewind_interval(m);
  launcher_ui_delayed_tooltip(kRewindIntervalHelp);
  ImGui::EndDisabled();
}

void fast_map_load_row(LauncherModel* m) {
  bool on = m->settings_block.fast_map_load != 0;
  if (ImGui::Checkbox(launcher_i18n_text("Fast map load"), &on)) m->settings_block.fast_map_load = on ? 1 : 0;
  launcher_ui_delayed_tooltip(kFastMapLoadHelp);
}

void hd_pack_toggle(LauncherModel* m, const char* label) {
  // The checkbox edits only this local copy; the model does the real switch, and the next frame
  // reads it back.
  bool on = m->settings_block.hdpack_on != 0;
  if (ImGui::Checkbox(launcher_i18n_text(label), &on)) launcher_model_toggle_hdpack(m);
  ImGui::SameLine(0.0f, 6.0f);
}

void dim_shortened(const LauncherTheme* th, const char* text, float width) {
  char shown[192];
  launcher_ui_ellipsize_left(text, shown, sizeof shown, width);
  launcher_ui_text_in(th->text_dim, shown);
}

// The full layout names only the pack's folder.
void hd_textures_full(LauncherModel* m, const LauncherTheme* th) {
  hd_pack_toggle(m, "HD textures");
  const char* dir = m->settings_block.hdpack_dir;
  ImGui::AlignTextToFramePadding();
  dim_shortened(th, dir[0] ? launcher_file_name(dir) : launcher_i18n_text("(none selected)"),
                ImGui::GetContentRegionAvail().x);
  if (dir[0]) launcher_ui_immediate_tooltip(dir);
}

// The simple layout shows the whole path and a Browse button at the right.
void hd_textures_simple(LauncherModel* m, const LauncherTheme* th) {
  hd_pack_toggle(m, "HD texture pack");
  const char* dir = m->settings_block.hdpack_dir;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  ImGui::AlignTextToFramePadding();
  // Sets aside 78 for the Browse button and one item gap: with 400 left and a spacing of 8 the
  // path may use 314. The floor of 50 keeps a narrow panel from asking for a zero or negative
  // width.
  dim_shortened(th, dir[0] ? dir : launcher_i18n_text("(not set)"),
                std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - spacing));
  ImGui::SameLine(0.0f, -1.0f);
  // Pushes the button to the right edge. With 300 left after the path it moves 222, leaving
  // exactly its own 78; with less than 78 left it stays where it is.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 78.0f));
  if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78.0f, 30.0f))) {
    char path[512] = {};
    if (launcher_pick_folder("Select HD pack folder (contains hires.txt)", path, sizeof path))
      launcher_model_set_hdpack_dir(m, path);
  }
}

void linear_filter_row(LauncherModel* m, const LauncherTheme* th) {
  if (launcher_ui_check_row("Linear filtering", "##filter", m->settings_block.linear_filter != 0, th))
    launcher_model_toggle_filter(m);
}

void integer_scale_row(LauncherModel* m, const LauncherTheme* th) {
  // The flag has to come first: launcher_ui_check_row draws the row as it is evaluated, so the
  // short-circuit is what hides it from hosts without the setting.
  if (m->has_integer_scale &&
      launcher_ui_check_row("Integer scaling", "##intscale", m->settings_block.integer_scale != 0, th))
    launcher_model_toggle_integer_scale(m);
}

void affine_row(LauncherModel* m, const LauncherTheme* th) {
  if (m->has_affine_filter &&
      launcher_ui_check_row("Affine background smoothing", "##affine_filter", m->settings_block.affine_filter != 0, th))
    launcher_model_toggle_affine_filter(m);
}

void frame_blend_row(LauncherModel* m, const LauncherTheme* th) {
  if (!m->has_frame_blend) return;
  if (launcher_ui_check_row("Frame blending", "##frame_blend", m->settings_block.frame_blend != 0, th))
    launcher_model_toggle_frame_blend(m);
  launcher_ui_delayed_tooltip(kFrameBlendHelp);
}

void full_layout(LauncherModel* m, const LauncherTheme* th) {
  // A reference to the live settings, not a copy, so a later row sees what an earlier row changed
  // in the same frame.
  const ValethLauncherCSettings& s = m->settings_block;
  if (m->has_window_size) {
    launcher_ui_row_label_inline("Window size", th);
    if (ImGui::Button(launcher_i18n_text(launcher_model_window_size_label(m)), ImVec2(150.0f, 30.0f)))
      launcher_model_cycle_window_size(m);
  } else {
    launcher_ui_window_scale_row(m, th);
  }
  integer_scale_row(m, th);
  if (m->has_fps) fps_row(m, th);
  if (m->has_renderer) renderer_row(m, th);
  if (m->has_supersampling) {
    if (launcher_ui_button_row("Supersampling", th, launcher_model_supersampling_label(m), 150.0f, "supersampling"))
      launcher_model_cycle_supersampling(m);
    launcher_ui_delayed_tooltip(kSupersamplingHelp);
  }
  launcher_ui_fullscreen_row(m, th);
  if (m->display_layout_count > 0) screen_layout_row(m, th, true);
  launcher_ui_aspect_row(m, th);
  // One row out of three, by priority: a host with both a scaling and a texture filter gets only
  // the scaling one. Plain linear filtering is what remains when neither is offered.
  if (m->has_scaling_filter) {
    if (launcher_ui_button_row("Scaling filter", th, launcher_model_scaling_filter_label(m)))
      launcher_model_cycle_scaling_filter(m);
  } else if (m->has_texture_filter) {
    if (launcher_ui_button_row("Texture filtering", th, launcher_model_texture_filter_label(m), 150.0f,
                               "texture_filter"))
      launcher_model_toggle_texture_filter(m);
  } else {
    linear_filter_row(m, th);
  }
  if (m->has_sprite_filter &&
      launcher_ui_button_row("Sprite filtering", th, launcher_model_sprite_filter_label(m), 150.0f, "sprite_filter"))
    launcher_model_toggle_sprite_filter(m);
  if (m->has_anisotropic) {
    if (launcher_ui_button_row("Anisotropic filtering", th, launcher_model_anisotropic_filtering_label(m), 150.0f,
                               "anisotropic_filtering"))
      launcher_model_cycle_anisotropic_filtering(m);
    launcher_ui_delayed_tooltip(kAnisotropicHelp);
  }
  frame_blend_row(m, th);
  if (m->has_antialiasing) antialiasing_rows(m, th);
  affine_row(m, th);
  launcher_ui_shader_preset_row(m, th);
  if (m->has_perspective_textures) {
    if (launcher_ui_check_row("Perspective textures", "##persptex", s.perspective_textures != 0, th))
      launcher_model_toggle_perspective_texturing(m);
    launcher_ui_immediate_tooltip(kPerspectiveHelp);
  }
  if (m->has_dithering) {
    if (launcher_ui_check_row("Dithering", "##dithering", s.dithering != 0, th)) launcher_model_toggle_dithering(m);
    launcher_ui_immediate_tooltip(kDitheringHelp);
  }
  if (m->has_screen_model && launcher_ui_button_row("Screen model", th, launcher_model_screen_kind_label(m), 220.0f))
    launcher_model_cycle_screen_kind(m);
  if (m->has_vsync) vsync_combo_row(m, th);
  if (m->has_skip_fmv && launcher_ui_check_row("Skip FMVs", "##skipfmv", s.skip_fmv != 0, th))
    launcher_model_toggle_skip_fmv(m);
  if (m->has_rewind) rewind_group(m, th);
  if (m->has_run_ahead) launcher_ui_run_ahead_row(m, th);
  if (m->has_fast_map_load) fast_map_load_row(m);
  if (m->has_hd_textures) hd_textures_full(m, th);
}

// Draws only settings that full_layout covers as well. One added here alone would vanish as soon
// as the host offers any of the flags that select the full layout.
void simple_layout(LauncherModel* m, const LauncherTheme* th) {
  launcher_ui_window_scale_row(m, th);
  launcher_ui_fullscreen_row(m, th);
  if (m->display_layout_count > 0) screen_layout_row(m, th, false);
  launcher_ui_aspect_row(m, th);
  integer_scale_row(m, th);
  if (m->has_scaling_filter) {
    if (launcher_ui_button_row("Scaling filter", th, launcher_model_scaling_filter_label(m), 180.0f))
      launcher_model_cycle_scaling_filter(m);
  } else {
    linear_filter_row(m, th);
  }
  affine_row(m, th);
  frame_blend_row(m, th);
  if (m->has_run_ahead) launcher_ui_run_ahead_row(m, th);
  if (m->has_fast_map_load) fast_map_load_row(m);
  if (m->has_vsync) {
    // Off is the one state drawn unchecked, so a stored mode of 3, Adaptive in the full layout's
    // combo, appears here as checked.
    if (launcher_ui_check_row("VSync", "##vsync", m->settings_block.vsync_mode != 2, th))
      launcher_model_toggle_vsync(m);
    launcher_ui_delayed_tooltip(kVsyncSwitchHelp);
  }
  launcher_ui_shader_preset_row(m, th);
  if (m->has_hd_textures) hd_textures_simple(m, th);
}

}  // namespace

// These are the flags whose rows only full_layout draws. A new row added to that layout alone
// needs its flag here, or a host offering nothing else from the list would get the simple layout
// and never see it. Settings that both layouts draw, such as has_vsync or has_hd_textures, do not
// belong here.
bool launcher_ui_video_full_layout(const LauncherModel* m) {
  return m && (m->has_window_size || m->has_renderer || m->has_supersampling || m->has_antialiasing ||
               m->has_texture_filter || m->has_sprite_filter || m->has_anisotropic || m->has_screen_model ||
               m->has_fps || m->has_skip_fmv || m->has_perspective_textures || m->has_rewind || m->has_dithering);
}

bool launcher_ui_video_offers_settings(const LauncherModel* m) {
  // Adds the settings both layouts can draw to the test above. Window scale, fullscreen and linear
  // filtering are drawn without a flag of their own and so do not count: a host with only those
  // gets false. A null model gives false too.
  return launcher_ui_video_full_layout(m) ||
         (m && (m->has_scaling_filter || m->has_affine_filter || m->has_frame_blend || m->has_run_ahead ||
                m->has_shader_presets || m->has_integer_scale || m->has_hd_textures || m->has_vsync ||
                m->has_fast_map_load || (m->aspect_choices && m->aspect_choice_count > 0) || m->aspect_flags != 0 ||
                m->widescreen_capable || m->display_layout_count > 0));
}

void launcher_ui_aspect_row(LauncherModel* m, const LauncherTheme* th) {
  if (!m) return;
  // Aspect choices or flags win over widescreen_capable, so a host with both gets the cycling
  // button and no checkbox.
  if ((m->aspect_choices && m->aspect_choice_count >= 1) || m->aspect_flags != 0) {
    const bool own_label = m->aspect_label_text && m->aspect_label_text[0];
    launcher_ui_row_label_inline(own_label ? m->aspect_label_text : "Aspect ratio", th);
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(180.0f, 30.0f))) launcher_model_cycle_aspect(m);
    ImGui::PopID();
    if (m->aspect_help_text && m->aspect_help_text[0]) launcher_ui_delayed_tooltip(m->aspect_help_text);
  } else if (m->widescreen_capable) {
    if (launcher_ui_check_row("Widescreen 16:9", "##widescreen", m->settings_block.widescreen_on != 0, th))
      launcher_model_toggle_widescreen(m);
  }
}

void launcher_ui_video_page(LauncherModel* m, const LauncherTheme* th) {
  // The layouts and most of their rows use both pointers without a check of their own, so this
  // guard covers them.
  if (!m || !th) return;
  launcher_ui_section_header(launcher_i18n_text("DISPLAY"));
  if (launcher_ui_video_full_layout(m))
    full_layout(m, th);
  else
    simple_layout(m, th);
}

void launcher_ui_video_panel(LauncherModel* m, const LauncherTheme* th) {
  // The panel keeps its fixed height only when the settings stand in two columns and the host
  // offers nothing here.
  const bool grows = launcher_ui_video_offers_settings(m) || !g_settings_two_columns;
  if (launcher_ui_begin_plain_panel("disp", grows)) launcher_ui_video_page(m, th);
  ImGui::EndChild();
}
