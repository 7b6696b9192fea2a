// The plain settings view's "video" panel: display and picture settings as
// labels on the left and buttons, combos and checkboxes on the right. A
// host offering any of the main display settings gets the full layout,
// one offering only window scale, fullscreen and the lighter switches the
// simple one. Every row reads the model each frame and changes it at once.
// Front-end thread, inside an ImGui frame.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// The panel's draw function (launcher_ui_video_panel) is declared with the
// panel table; this is its content.
PSX_API void launcher_ui_video_page(LauncherModel* model, const LauncherTheme* theme);
// The aspect line both layouts share: the host's aspect choices or
// aspect flags as a cycling button, else the widescreen switch, else
// nothing (also for a null model).
PSX_API void launcher_ui_aspect_row(LauncherModel* model, const LauncherTheme* theme);
// True when the host offers one of the display settings that call for the
// full layout.
PSX_API bool launcher_ui_video_full_layout(const LauncherModel* model);
// True when the host offers any video setting at all; a panel without one
// keeps a fixed height beside the audio panel.
PSX_API bool launcher_ui_video_offers_settings(const LauncherModel* model);
