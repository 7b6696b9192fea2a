// The plain settings view's "audio" panel: sample rate, volume, output
// device, the high-quality SPU switch, another platform's MSU-1 music and
// the launcher language. Every control reads the model each frame and
// changes it at once through its setters. Front-end thread, inside an
// ImGui frame.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// The panel's draw function (launcher_ui_audio_panel) is declared with the
// panel table; this is its content.
PSX_API void launcher_ui_audio_page(LauncherModel* model, const LauncherTheme* theme);
// True when the host offers more than sample rate and volume (the
// high-quality SPU, languages or output devices).
PSX_API bool launcher_ui_audio_offers_settings(const LauncherModel* model);
