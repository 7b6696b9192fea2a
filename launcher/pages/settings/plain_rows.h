// The row shapes of the plain (non-themed) settings panels: a dim label on
// the left and its control ending at the right edge, and the two kinds of
// tooltip those panels show. Front-end thread, inside an ImGui frame.
#pragma once

#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// Label, then a button of width x 30 showing text (translated); true when
// pressed. A non-null id_scope wraps the button in that ID scope.
PSX_API bool launcher_ui_button_row(const char* label, const LauncherTheme* theme, const char* text,
                                    float width = 150.0f, const char* id_scope = nullptr);
// Label, then a checkbox id at the right edge, checked when on; true when
// clicked this frame.
PSX_API bool launcher_ui_check_row(const char* label, const char* id, bool on, const LauncherTheme* theme);
// The last item's tooltip after ImGui's normal hover delay (also while it
// is disabled).
PSX_API void launcher_ui_delayed_tooltip(const char* text);
// The last item's tooltip as soon as the pointer is over it.
PSX_API void launcher_ui_immediate_tooltip(const char* text);
// Opens a bordered panel child of the full width: growing with its content,
// or with neither scrollbar nor wheel scrolling. The caller draws only
// when it returns true and always ends the child.
PSX_API bool launcher_ui_begin_plain_panel(const char* id, bool grows);
