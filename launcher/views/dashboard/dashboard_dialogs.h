// The dialogs and overlays that can sit above the dashboard, drawn at the
// end of every dashboard frame in this order: "Edit value" of a text mod
// option, "Rename gamepad", the Escape routing that cancels the BIOS and FMV
// prompts, the themed skip, restore and uninstall confirmations, the setup
// pages of a host with setup jobs, the BIOS and FMV modals, the built-in file
// browser's pop-up and the Transfer Pak page. Each shows while its request
// flag (in the model or a front-end global) is set; its buttons clear it.
// Front-end thread, inside the dashboard's window.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/views/themed/themed_widgets.h"
#include "runtime/core/export.h"

PSX_API void launcher_ui_dashboard_dialogs(LauncherModel* model, const LauncherTheme* theme,
                                           const LauncherDashLayout& layout);
// What both view drivers show above their pages: the setup pages of a host
// with setup jobs, the BIOS and FMV modals and the built-in file browser's
// pop-up.
PSX_API void launcher_ui_setup_and_picker_modals(LauncherModel* model, const LauncherTheme* theme);
// Whether a themed skip, restore or uninstall confirmation is waiting for
// its answer. Those panels are drawn over the dashboard rather than being
// pop-ups, so the hit areas beneath them must stand aside themselves.
PSX_API bool launcher_ui_themed_confirm_pending(const LauncherModel* model);
// Forgets which themed confirmations were shown in the previous frame.
PSX_API void launcher_ui_dashboard_dialogs_reset(void);
