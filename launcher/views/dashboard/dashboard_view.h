// The themed dashboard: the one full-window "##launcher" window of views 0,
// 1, 2, 4, 5 and 6 with its header, command column, Start button, content,
// description box and hint footer, and the navigation between the column
// and the content. Front-end thread, between ImGui::NewFrame and
// ImGui::Render.
#pragma once

#include <string>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/themed/themed_widgets.h"
#include "runtime/core/export.h"

// Focused entry of the command column; the Start button is the last index.
extern int g_cmd_index;
// The view of the previous frame, -1 before the first.
extern int g_last_view;

// The commands of the column in this frame's order (Start is not among
// them): ids 0 Game, 1 Config, 2 Mods, 3 Netplay, 4 Assist, 5 Credits,
// 6 Exit; 7 is the Start button.
struct LauncherCommand {
  int id;
  const char* label;
};
PSX_API int launcher_ui_dashboard_commands(const LauncherModel* model, LauncherCommand out[7]);

// The layout scale rule: min(height / 760, width / 1120) clamped to
// 0.7..3; the text size is 20 times it.
PSX_API float launcher_ui_layout_scale(float width, float height);
// The six rectangles of the viewport at (x0, y0) sized w x h for n entries
// (the Start button included), with g_ui_scale and g_ui_text_px set.
PSX_API LauncherDashLayout launcher_ui_dash_layout(float x0, float y0, float w, float h, int n);

// The glyph style of the connected gamepads: 0 keyboard (no gamepad, or
// the last navigation came from the keyboard), 1 PlayStation, 2 the
// letter-labelled family, 3 Nintendo-style.
PSX_API int launcher_ui_dashboard_glyph_style(const LauncherModel* model);
// The header's verdict text (untranslated) and its colour; lit says the
// status disc beside it glows.
PSX_API const char* launcher_ui_dashboard_verdict(const LauncherModel* model, ImU32* colour, bool* lit);
// text with "{OK}", "{BACK}", "{ALT}", "{START}", "{L1}" and "{R1}" replaced
// by the button names of the current glyph style.
PSX_API std::string launcher_ui_replace_button_tokens(const std::string& text);

PSX_API void launcher_ui_dashboard_view(LauncherModel* model, const LauncherTheme* theme);
// Forgets the focus, selections, first-frame state and dialog requests of
// an earlier run.
PSX_API void launcher_ui_dashboard_reset();
