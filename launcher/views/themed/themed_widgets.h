// The themed views' widget kit: the action-bar row, the tab strip, the
// settings row with its scrolling list and its pop-up list, the confirm
// hint and the two-button confirmation panel. Each draws at once into a
// draw list and reports through its items' callbacks or its result; sizes
// scale with g_ui_scale and texts default to g_ui_text_px. Front-end
// thread, inside an ImGui frame.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/pages/ui/ui_nav.h"
#include "launcher/pages/ui/ui_setting_rows.h"
#include "runtime/core/export.h"

// A footer hint: a button kind (0 Cross, 1 Circle, 4 START; 8, 9, 10 the
// key caps "↑↓←→", "←→", "↑↓") and its label.
struct LauncherHint {
  int button;
  const char* label;
};

struct LauncherBarItem {
  std::string label, description;
  std::function<void()> action;  // may be empty
  bool disabled = false;
};

// The dashboard's rectangles, in this order: header, command column, start
// button, content, description box, hint footer.
struct LauncherDashLayout {
  ImVec2 header_min, header_max;
  ImVec2 command_min, command_max;
  ImVec2 start_min, start_max;
  ImVec2 content_min, content_max;
  ImVec2 desc_min, desc_max;
  ImVec2 footer_min, footer_max;
};

// 0 the content lacks the keyboard focus, 1 it holds it, 2 a panel above
// takes the input (widgets dim and ignore the pointer).
extern int g_nav_mode;
extern std::vector<LauncherHint> g_hints;
extern std::string g_focus_text;
extern bool g_bar_focus;
extern int g_bar_index;
extern int g_popup_index, g_popup_first, g_popup_open_frame;
extern int g_confirm_focus;  // 0 Cancel, 1 confirm

// Hovering may move the focus: no script runs, ImGui has run 0.75 s and
// the pointer really moved.
PSX_API bool launcher_ui_pointer_moved(void);
// The rows a wheel value scrolls a list by: negative (up) for a positive
// value, at least one either way.
PSX_API int launcher_ui_wheel_rows(float wheel);

PSX_API void launcher_ui_themed_bars(ImDrawList* dl, std::vector<LauncherBarItem>& items, const LauncherNavInput& nav,
                                     ImVec2 min, ImVec2 max);
PSX_API void launcher_ui_themed_tabs(ImDrawList* dl, const std::vector<std::string>& labels, int selected,
                                     const char* caption, const std::function<void(int)>& on_select, ImVec2 min,
                                     ImVec2 max);
PSX_API void launcher_ui_themed_row(ImDrawList* dl, const LauncherSettingRow& row, bool selected, bool interactive,
                                    int* focus_index, int index, ImVec2 min, ImVec2 max, float size);
PSX_API void launcher_ui_themed_row_list(ImDrawList* dl, std::vector<LauncherSettingRow>& rows, int* selected,
                                         int* first, bool focused, const LauncherNavInput& nav, ImVec2 min,
                                         ImVec2 max);
// True while the pop-up stays open.
PSX_API bool launcher_ui_themed_popup_list(ImDrawList* dl, const char* title, std::vector<LauncherSettingRow>& rows,
                                           const LauncherNavInput& nav, const LauncherDashLayout& layout,
                                           ImVec2 position, float width);
// The confirm glyph and a label ending at right_x; returns the label's size.
PSX_API ImVec2 launcher_ui_confirm_hint(ImDrawList* dl, const char* label, float right_x, float y, float alpha);
// -1 cancelled, 0 still open, 1 confirmed.
PSX_API int launcher_ui_themed_confirm_modal(const LauncherDashLayout& layout, const char* title, const char* message,
                                             const char* confirm_label, bool just_opened);
