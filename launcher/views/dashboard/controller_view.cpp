/*
 * Draws one player's binding sections as tabs, a row list and three bars, and shares out the
 * frame's input among them. The sections are rebuilt from the model in each frame, while the
 * selection lives in globals, so the indices are checked again before use. Input is taken in a
 * fixed order: section change or back, then the bars, then the list. The hints and the focus text
 * are set last, from the row that ended up selected.
 */
#include "launcher/views/dashboard/controller_view.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/pages/config/controller_config.h"
#include "launcher/pages/controller/binding_editor.h"
#include "launcher/pages/ui/row_actions.h"
#include "launcher/pages/ui/view_actions.h"
#include "launcher/views/frontend/frontend_globals.h"

// Kept between frames and also written by the section opener in view_actions.cpp, which doesn't
// check its index.
int g_controller_section = 0, g_controller_row = 0, g_controller_scroll = 0;

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Made anew in each frame, so the texts and actions follow the current player and device. gamepad
// decides what "Map all" and "Save profile" work on.
std::vector<LauncherBarItem> action_bars(LauncherModel* m, int p, bool gamepad) {
  std::vector<LauncherBarItem> bars(3);
  bars[0].label = tr("Map all");
  bars[0].description = tr("Set every button in turn: press the input for each one as it is asked for.");
  bars[0].action = launcher_ui_map_all_action(m, p, gamepad);
  bars[1].label = tr("Defaults");
  bars[1].description = tr("Put this player's buttons back to the defaults.");
  bars[1].action = launcher_ui_reset_buttons_action(m, p);
  bars[2].label = tr("Save profile");
  bars[2].description =
      tr(gamepad ? "Save the name, mapping and deadzone of this controller." : "Save the keyboard mapping.");
  bars[2].action = launcher_ui_save_profile_action(m, p, gamepad);
  return bars;
}

void row_hints(const LauncherSettingRow& row, bool shortcuts) {
  // A secondary action needs a hint of its own, so these rows get six hints instead of five. In
  // the shortcuts section the two actions bind a key and a pad button, hence the other wording.
  if (row.secondary) {
    g_hints = {{10, tr("Move")},
               {0, tr(shortcuts ? "Key" : "Set")},
               {2, tr(shortcuts ? "Pad button" : "Alternate")},
               {7, tr("Section")},
               {1, tr("Back")},
               {4, tr("Play")}};
    return;
  }
  const bool press = row.kind == 1;
  g_hints = {{10, tr("Move")},
             {press ? 0 : 9, tr(press ? "Select" : "Change")},
             {7, tr("Section")},
             {1, tr("Back")},
             {4, tr("Play")}};
}

// The description while a binding is captured: which button, and how to
// leave. A camera or shortcut capture names no button: capture_button still
// holds the last button captured, which is not the one being bound.
void capture_prompt(const LauncherModel* m) {
  const char* name = "";
  const int b = m->capture_button;
  // The index is checked against the platform's button count before the lookup; otherwise the name
  // stays empty.
  if (!m->camera_capture_active && !m->capture_assist && b >= 0 && b < launcher_ui_platform_button_count(m))
    name = launcher_ui_platform_button_name(m, b);
  const char* lead = tr("Press the new input for");
  // While the last button is still held no new input is expected, so this text replaces the lead
  // and drops the name.
  if (m->capture_wait_release) {
    lead = tr("Release the button to continue.");
    name = "";
  }
  char text[200];
  snprintf(text, sizeof text, "%s %s%s\n%s", lead, name, m->capture_map_all ? "   (Map all)" : "",
           tr("Esc cancels; Backspace clears the binding."));
  g_focus_text = text;
}

}  // namespace

void launcher_ui_controller_view(LauncherModel* m, ImDrawList* dl, const LauncherDashLayout& L,
                                 const LauncherNavInput& nav) {
  if (!m) return;
  const float s = g_ui_scale;
  const int p = launcher_player_slot(m->capture_player);
  const bool gamepad = launcher_model_gamepad_player(m, p);
  // Runs only while the name is empty, so a name already present is not loaded over.
  if (gamepad && !m->pad_name[p][0]) launcher_binds_hydrate_psx_pad_names(m);

  std::vector<LauncherSettingSection> sections = launcher_ui_binding_editor(m, p);
  const int n = int(sections.size());
  if (n == 0) return;
  if (g_controller_section < 0 || g_controller_section >= n) g_controller_section = 0;

  // take stays false when a section change or back has used the input, so the bars and the list
  // get none of it in that frame.
  bool take = false, changed = false;
  if (g_nav_mode == 1) {
    if (nav.previous) {
      // Adding n - 1 steps back without going negative: with n = 4, section 0 becomes (0 + 3) % 4
      // = 3.
      g_controller_section = (g_controller_section + (nav.next ? 1 : n - 1)) % n;
      changed = true;
    } else if (nav.next) {
      g_controller_section = (g_controller_section + 1) % n;
      changed = true;
    } else if (nav.back) {
      launcher_model_set_view(m, 0);
      g_nav_mode = 1;
      g_bar_focus = false;
      // The home cards count from 1 here: leaving slot 0 selects card 1, the player just edited.
      g_home_card = p + 1;
      return;
    } else {
      take = true;
    }
  }
  // The old row and scroll belong to the previous section, which may have been longer.
  if (changed) {
    g_bar_focus = false;
    g_controller_row = g_controller_scroll = 0;
  }

  std::vector<std::string> titles;
  for (const LauncherSettingSection& sec : sections) titles.push_back(sec.title);
  char caption[96];
  snprintf(caption, sizeof caption, "%s %d  \xC2\xB7  %s", tr("Player"), p + 1, launcher_model_player_src_label(m, p));
  // Drawn after the section change, so the tabs already show the new section. The callback
  // captures nothing and writes only globals; a click resets the same state as a change by key.
  launcher_ui_themed_tabs(dl, titles, g_controller_section, caption,
                          [](int i) {
                            g_bar_focus = false;
                            g_controller_row = g_controller_scroll = 0;
                            g_controller_section = i;
                            g_nav_mode = 1;
                          },
                          L.content_min, ImVec2(L.content_max.x, L.content_min.y + 58.0f * s));
  // A click on a tab may have moved the section.
  if (g_controller_section < 0 || g_controller_section >= n) g_controller_section = 0;

  // The bars see the input first; the list then goes by the focus the
  // frame started with, so one press never acts in both.
  const bool bars_had_focus = g_bar_focus;
  std::vector<LauncherBarItem> bars = action_bars(m, p, gamepad);
  // The bars are drawn in any case; an empty input keeps them from acting when take is false.
  launcher_ui_themed_bars(dl, bars, take ? nav : LauncherNavInput{}, ImVec2(L.content_min.x, L.content_max.y - 60.0f * s),
                          L.content_max);

  // References into sections, so that vector must not change until the end of the function.
  LauncherSettingSection& section = sections[size_t(g_controller_section)];
  std::vector<LauncherSettingRow>& rows = section.rows;
  const int count = int(rows.size());
  bool list_focused = false;
  LauncherNavInput list_nav{};
  if (take && !bars_had_focus) {
    // Down on the last row moves the focus to the first bar. The bars have already had this
    // frame's input, so the same press can't move them too. An empty list gives count - 1 = -1,
    // and Down leaves it at once.
    if (nav.down && g_controller_row >= count - 1) {
      g_bar_focus = true;
      g_bar_index = 0;
    } else {
      list_nav = nav;
      // Up on the first row is kept from the list.
      if (g_controller_row <= 0) list_nav.up = false;
      list_focused = true;
    }
  }
  // The list starts 72 units down, 14 below the 58-unit tabs, and ends 74 units above the bottom,
  // 14 above the 60-unit bars. It gets pointers because it may move the row and the scroll.
  launcher_ui_themed_row_list(dl, rows, &g_controller_row, &g_controller_scroll, list_focused, list_nav,
                              ImVec2(L.content_min.x, L.content_min.y + 72.0f * s),
                              ImVec2(L.content_max.x, L.content_max.y - 74.0f * s));

  // Checked after the list has run, since the row may have moved and an empty section has no row
  // to describe.
  if (g_nav_mode == 1 && !g_bar_focus && g_controller_row >= 0 && g_controller_row < count) {
    const LauncherSettingRow& row = rows[size_t(g_controller_row)];
    g_focus_text = row.help;
    // Section titles are translated, so the comparison needs the translated word as well.
    row_hints(row, section.title == tr("Shortcuts"));
  }
  // Comes last so that the prompt replaces the row's help text.
  if (m->capture_active || m->camera_capture_active) capture_prompt(m);
}
