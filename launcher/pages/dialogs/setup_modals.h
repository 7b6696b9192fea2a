// The modal pop-ups of the launcher's background jobs and BIOS choices: the
// setup progress panel while a job runs, the switch-BIOS and BIOS-not-ready
// confirmations, the two FMV optimisation confirmations, and the text that
// says why PLAY cannot start. Each modal opens itself in the frame its
// model flag is set and closes in the first frame the flag is clear; its
// buttons only call model operations, which clear the flags. The view
// drivers call every modal each frame. Front-end thread, inside an ImGui
// frame.
#pragma once

#include <stddef.h>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// "Setup progress": the job's title, status (two lines at most) and
// progress; called while a job runs, it closes once none does.
PSX_API void launcher_ui_setup_progress_modal(LauncherModel* model, const LauncherTheme* theme);
// "Switch BIOS?", open while bios_confirm_pending is set.
PSX_API void launcher_ui_bios_switch_modal(LauncherModel* model, const LauncherTheme* theme);
// "BIOS not ready to Play", open while bios_play_prompt_pending is set.
PSX_API void launcher_ui_bios_play_modal(LauncherModel* model, const LauncherTheme* theme);
// "Optimize FMV Playback?", open while pgo_confirm_pending is set.
PSX_API void launcher_ui_pgo_confirm_modal(LauncherModel* model, const LauncherTheme* theme);
// "Apply FMV Timing Opt?", open while fmv_timing_confirm_pending is set.
PSX_API void launcher_ui_fmv_timing_confirm_modal(LauncherModel* model, const LauncherTheme* theme);
// Why PLAY cannot start, or null when it can (or the BIOS prompt takes
// over).
PSX_API const char* launcher_ui_play_block_reason(const LauncherModel* model);

// The progress panel's status line: true for a warning ("WARNING" first,
// or "Do not close" / "DO NOT" inside).
PSX_API bool launcher_ui_setup_status_is_warning(const char* status);
// The status as the panel draws it wrapped at wrap_width: whole when it
// fits max_height in the current font, else its longest prefix ending on a
// character boundary that fits with "…" appended.
PSX_API void launcher_ui_setup_status_fit(const char* status, float wrap_width, float max_height, char* out,
                                          size_t out_size);
