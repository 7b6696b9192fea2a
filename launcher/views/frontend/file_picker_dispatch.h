// The one way a launcher button asks for a file: the desktop's picker when
// one is available and the player has not asked for the built-in browser,
// otherwise (or when the desktop picker cannot run) the built-in browser.
// A desktop pick is handed to the model at once by purpose; a built-in pick
// is handed over by the browser when the player accepts it.
#pragma once

#include "launcher/core/launcher_model.h"
#include "runtime/core/export.h"

// The desktop picker's last answer.
extern char g_picked_path[512];

// purpose is a BuiltinPickerPurpose; patterns may be null; embedded asks
// for the browser inside the caller's window. The model may be null.
PSX_API void launcher_ui_file_picker_dispatch(LauncherModel* model, int purpose, const char* title,
                                              const char* const* patterns, int pattern_count,
                                              const char* filter_description, bool embedded);
// Resets the browser's record and opens it on the start folder: the stored
// file of the purpose, the disc hint, the AppImage's folder, HOME or the
// current folder, the first that exists and fits the browser's fields.
PSX_API void launcher_ui_builtin_picker_open(LauncherModel* model, int purpose, const char* title,
                                             const char* const* patterns, int pattern_count,
                                             const char* filter_description, bool embedded);
// VALETH_UI_BUILTIN_FILE_PICKER asks for the built-in browser: set, not
// empty and not exactly "0", "false" or "FALSE".
PSX_API bool launcher_ui_builtin_picker_forced();
