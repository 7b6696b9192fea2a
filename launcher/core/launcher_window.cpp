// The launcher entry (see launcher_window.h). The launcher window cannot be
// opened: every call answers VALETH_LAUNCHER_WINDOW_FAILED and leaves the
// caller's settings and image path untouched, so the host goes on with the
// choices it made before the launcher.
#include "launcher/core/launcher_window.h"

namespace {

struct LauncherState {
  int preserve_sdl = 0;
};

LauncherState s_launcher;

}  // namespace

int valeth_launcher_run_window(const char*, ValethLauncherCSettings*, const ValethLauncherCHost*,
                               const char*, const char*, char*, size_t) {
  return VALETH_LAUNCHER_WINDOW_FAILED;
}

void valeth_launcher_set_preserve_sdl(int preserve) { s_launcher.preserve_sdl = preserve != 0; }
