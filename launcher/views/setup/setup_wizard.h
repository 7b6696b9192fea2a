// The first-run setup wizard: a modal window that walks the player through
// what a host with setup jobs needs before the game can launch: the build
// toolchain, an optional retail BIOS, the disc image (or every disc of a
// set) and the host's preparation of the disc. It keeps no state of its
// own: every choice lives in the model, and the view drivers draw it every
// frame while the host offers setup jobs and the model asks for the setup
// (the progress panel instead while a job runs). Its texts are English and
// not translated. Front-end thread, inside an ImGui frame.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

PSX_API void launcher_ui_setup_wizard(LauncherModel* model, const LauncherTheme* theme);

// The addresses the wizard's links open, settings of the build ("" when
// not set: such a link opens nothing).
PSX_API const char* launcher_ui_setup_toolchain_url();
PSX_API const char* launcher_ui_setup_toolchain_releases_url();
PSX_API const char* launcher_ui_setup_redumper_url();
