// The launcher's entry as the host calls it: a window that runs before the
// game in the same process, given the game's host record and the player's
// settings block, and that answers with what the player chose.
#pragma once

#include <stddef.h>

#include "launcher/core/launcher_host.h"
#include "launcher/core/launcher_settings.h"
#include "runtime/core/export.h"

struct LauncherModel;

// Results of valeth_launcher_run_window.
enum {
  VALETH_LAUNCHER_PLAY = 0,
  VALETH_LAUNCHER_CLOSED = 1,
  VALETH_LAUNCHER_WINDOW_FAILED = 2,
  VALETH_LAUNCHER_RELAUNCH = 3,
};

// Runs the launcher window (title null: "Launcher"). settings and host may be
// null; reserved is ignored. On PLAY or a relaunch the settings block is
// written back and the chosen image path goes to out_path (cut to
// out_size); when the window cannot be opened or the player closes it, the
// settings block and out_path are left as they were.
PSX_API int valeth_launcher_run_window(const char* title, ValethLauncherCSettings* settings,
                                       const ValethLauncherCHost* host, const char* reserved,
                                       const char* initial_image, char* out_path, size_t out_size);
// The entry's last steps for the front-end's result: 1 (play) and 3
// (relaunch) commit the model into settings, write out_path and, for 3,
// store the model's built-game path for valeth_launcher_relaunch_exe; any
// other result leaves everything alone. Returns the entry's result.
PSX_API int valeth_launcher_finish(const LauncherModel* model, int frontend_result, ValethLauncherCSettings* settings,
                                   const char* initial_image, char* out_path, size_t out_size);
// Copies the executable a relaunch named into buf; 0 when there is none.
PSX_API int valeth_launcher_relaunch_exe(char* buf, size_t size);
// With a non-zero flag SDL stays initialised when the launcher window closes.
PSX_API void valeth_launcher_set_preserve_sdl(int preserve);
// The host's stop request (a stop signal): while poll returns non-zero the
// launcher window and its waits end as a close does. Null: none.
PSX_API void valeth_launcher_set_stop_poll(int (*poll)(void));
// Non-zero when the host asked the launcher to stop.
PSX_API int launcher_stop_requested(void);

// The launcher's language and texts: this build ships English only.
PSX_API const char* launcher_i18n_language(void);
PSX_API const char* launcher_i18n_text(const char* text);
