/*
 * Lays out the settings view from the platform's tab list and supplies combo rows for single video
 * settings. The page puts video and audio side by side when the width allows, otherwise one above
 * the other, then stacks the other side panels under audio and draws the hotkeys there or below
 * everything. Positions are tracked in screen coordinates, with each child's bottom edge deciding
 * where the next one starts. The rows share value_row, which returns the current value when
 * nothing is picked, so their setters are called every frame.
 */
#include "launcher/pages/settings/ui_settings_page.h"

#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_model.h"
#include "launcher/pages/settings/audio_page.h"
#include "launcher/pages/settings/ui_panels.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/panels/video_page.h"

// The layout chosen when the page was last drawn; it is rewritten on each draw.
bool g_settings_two_columns = false;

namespace {

constexpr ImGuiChildFlags k_child_auto_height = ImGuiChildFlags_AutoResizeY;

// A child of the view: transparent, no border, no window flags.
float draw_in_child(const char* id, ImVec2 size, bool auto_height, const LauncherPanel* panel, LauncherModel* m,
                    const LauncherTheme* th) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild(id, size, auto_height ? k_child_auto_height : ImGuiChildFlags_None, ImGuiWindowFlags_None);
  panel->draw(m, th);
  ImGui::EndChild();
  ImGui::PopStyleColor();
  // After EndChild the child itself is ImGui's last item, so this is its bottom edge on screen,
  // with automatic height already applied.
  return ImGui::GetItemRectMax().y;
}

}  // namespace

void launcher_ui_settings_page(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  const float gap = th->label_gap;
  const float avail = ImGui::GetContentRegionAvail().x;
  // The least column width that fits this label, a 150-wide combo and three gaps. If the text
  // measures 200 and the gap is 10 that is 380, so two columns need at least 770: (770 - 10) / 2 =
  // 380.
  const float min_col = ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * gap;
  const float half = (avail - gap) * 0.5f;
  const bool two = half >= min_col;
  g_settings_two_columns = two;
  const float col_w = two ? half : avail;

  // Without a tab list every lookup stays null and the loop below does not run, so no panel is
  // drawn.
  const char* const* tabs = m->platform_info ? m->platform_info->settings_tabs : nullptr;
  const LauncherPanel* video = tabs ? launcher_ui_find_available_panel(tabs, "video", m) : nullptr;
  const LauncherPanel* audio = tabs ? launcher_ui_find_available_panel(tabs, "audio", m) : nullptr;
  const LauncherPanel* hotkeys = tabs ? launcher_ui_find_available_panel(tabs, "hotkeys", m) : nullptr;
  const bool psx = m->platform_info && m->platform_info->code && strcmp(m->platform_info->code, "psx") == 0;
  const ImVec2 origin = ImGui::GetCursorScreenPos();

  float left_bottom = 0.0f;
  if (video) {
    // The fixed height of 240 applies only side by side and when the panel offers no settings;
    // otherwise the child grows with its content. Audio follows the same rule.
    const bool fixed = two && !launcher_ui_video_offers_settings(m);
    left_bottom = draw_in_child("set_l", ImVec2(col_w, fixed ? 240.0f : 0.0f), !fixed, video, m, th);
    if (audio) {
      if (two)
        ImGui::SameLine(0.0f, gap);
      else
        ImGui::SetCursorScreenPos(ImVec2(origin.x, left_bottom + gap));
    }
  }
  // Taken after the cursor was placed for audio, so it is the right column's edge with two columns
  // and the left edge with one. The panels stacked later line up with it.
  const float right_x = ImGui::GetCursorScreenPos().x;
  float right_bottom = 0.0f;
  if (audio) {
    const bool fixed = two && !launcher_ui_audio_offers_settings(m);
    right_bottom = draw_in_child("set_r", ImVec2(col_w, fixed ? 240.0f : 0.0f), !fixed, audio, m, th);
  }

  bool drew_other = false, hotkeys_drawn = false;
  for (const char* const* n = tabs; n && *n; ++n) {
    const char* name = *n;
    // Video and audio already have their places above; the remaining names keep the order of the
    // platform's list.
    if (!*name || strcmp(name, "video") == 0 || strcmp(name, "audio") == 0) continue;
    const bool is_hotkeys = strcmp(name, "hotkeys") == 0;
    // Only on "psx" do the hotkeys join the stack; elsewhere they are drawn after the loop, below
    // the columns.
    if (is_hotkeys && !psx) continue;
    const LauncherPanel* panel = launcher_ui_find_available_panel(tabs, name, m);
    // Kind 1 marks a side panel. The hotkeys row has kind 2, so it needs the exception.
    if (!panel || (panel->kind != 1 && !is_hotkeys)) continue;
    if (audio) {
      char id[48];
      snprintf(id, sizeof id, "set_r_%s", name);
      // Each panel starts one gap below the previous bottom: with audio ending at 300 and a gap of
      // 10, the next starts at 310. The name in the id keeps the children distinct.
      ImGui::SetCursorScreenPos(ImVec2(right_x, right_bottom + gap));
      right_bottom = draw_in_child(id, ImVec2(col_w, 0.0f), true, panel, m, th);
    } else {
      panel->draw(m, th);
    }
    drew_other = true;
    if (is_hotkeys) hotkeys_drawn = true;
  }
  // Stacking leaves the cursor under the right column, so it moves below the taller one: bottoms
  // of 500 and 420 with a gap of 10 give 510. Without this, hotkeys drawn next could overlap a
  // longer video panel.
  if (drew_other && audio) ImGui::SetCursorScreenPos(ImVec2(origin.x, gap + std::max(left_bottom, right_bottom)));
  if (hotkeys && !hotkeys_drawn) hotkeys->draw(m, th);
  ImGui::Dummy(ImVec2(0, 0));  // the window's extent follows the moved cursor
}

namespace {

struct Choice {
  int value;
  const char* text;
};

// Label, then a 150-wide combo at the right; returns the chosen value, or
// current when nothing was chosen this frame.
int value_row(const char* label, const char* id, const char* preview, int current, const Choice* choices, int count,
              const LauncherTheme* th) {
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(launcher_ui_theme_u32(th->text_dim)));
  ImGui::TextUnformatted(launcher_i18n_text(label));
  ImGui::PopStyleColor();
  ImGui::SameLine(0.0f, 0.0f);
  // With 400 left after the label the combo moves 250 to the right and ends at the edge. In a
  // narrow row label_gap still keeps it off the text.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(th->label_gap, ImGui::GetContentRegionAvail().x - 150.0f));
  ImGui::SetNextItemWidth(150.0f);
  int chosen = current;
  if (ImGui::BeginCombo(id, launcher_i18n_text(preview))) {
    for (int i = 0; i < count; ++i)
      if (ImGui::Selectable(launcher_i18n_text(choices[i].text), choices[i].value == current))
        chosen = choices[i].value;
    ImGui::EndCombo();
  }
  return chosen;
}

// The array's length is deduced from the argument, so only value_row needs an explicit count, and
// that must match the row's list.
template <int N>
const char* preview_of(const Choice (&choices)[N], int value) {
  for (const Choice& c : choices)
    if (c.value == value) return c.text;
  return "";
}

}  // namespace

void launcher_ui_fullscreen_row(LauncherModel* m, const LauncherTheme* th) {
  static const Choice k[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
  // Unlike the page, the rows use the model without a null test, so callers must pass a valid one.
  const int cur = m->settings_block.fullscreen_mode;
  launcher_model_set_fullscreen(m, value_row("Fullscreen", "##fullscreen", preview_of(k, cur), cur, k, 3, th));
}

void launcher_ui_window_scale_row(LauncherModel* m, const LauncherTheme* th) {
  static const Choice k[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
  const int stored = m->settings_block.ff_factor;
  // Stored values below 1 are treated as 1: with 0 stored the preview reads "1x", and the setter
  // receives 1 even if nothing was picked.
  const int cur = std::max(1, stored);
  const char* preview = stored < 2 ? "1x" : preview_of(k, stored);
  launcher_model_set_scale(m, value_row("Window scale", "##window_scale", preview, cur, k, 6, th));
}

void launcher_ui_run_ahead_row(LauncherModel* m, const LauncherTheme* th) {
  static const Choice k[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
  const int cur = m->settings_block.run_ahead;
  // The choice is held until after the tooltip test, which refers to the last item drawn and so
  // must directly follow the combo.
  const int chosen = value_row("Run-ahead", "##run_ahead", preview_of(k, cur), cur, k, 5, th);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
    ImGui::SetTooltip(
        "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
        "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
        "netplay,\nwhere a peer's input cannot be predicted.");
  launcher_model_set_run_ahead(m, chosen);
}
