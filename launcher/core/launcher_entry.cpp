// The launcher entry (see launcher_entry.h): window, model, bindings,
// theme, then the front-end loop; its result decides what goes back to the
// host. The model, the theme pointer and the window record live in this
// frame for the call; only the relaunch path and the host's stop poll
// outlive it.
#include "launcher/core/launcher_entry.h"

#include <stdio.h>
#include <string.h>

#include "launcher/core/boot_timing.h"
#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/views/frontend/launcher_backend.h"

namespace {

struct EntryState {
  char relaunch_path[512];  // set only by a run that ends with a relaunch
  int (*stop_poll)(void);   // the host's stop request, when it gave one
};

EntryState s_entry;

}  // namespace

int valeth_launcher_finish(const LauncherModel* model, int result, ValethLauncherCSettings* settings,
                           const char* initial_image, char* out_path, size_t out_size) {
  if (result != LAUNCHER_EXIT_PLAY && result != LAUNCHER_EXIT_RELAUNCH) return VALETH_LAUNCHER_CLOSED;
  launcher_model_commit(model, settings);
  if (out_path && out_size) {
    const char* image = launcher_model_effective_rom_path(model);
    if (!image[0]) image = initial_image ? initial_image : "";
    snprintf(out_path, out_size, "%s", image);
  }
  if (result == LAUNCHER_EXIT_PLAY) return VALETH_LAUNCHER_PLAY;
  if (model && model->built_game_path[0])
    snprintf(s_entry.relaunch_path, sizeof s_entry.relaunch_path, "%.511s", model->built_game_path);
  return VALETH_LAUNCHER_RELAUNCH;
}

int valeth_launcher_run_window(const char* title, ValethLauncherCSettings* settings, const ValethLauncherCHost* host,
                               const char*, const char* initial_image, char* out_path, size_t out_size) {
  s_entry.relaunch_path[0] = '\0';
  launcher_boot_timing_mark("vui:run_window:enter");
  LauncherPlatform platform;
  if (!launcher_platform_open(&platform, title ? title : "Launcher", 1100, 880)) return VALETH_LAUNCHER_WINDOW_FAILED;

  LauncherModel model;
  if (host) launcher_platform_set_icon(&platform, host->icon_path);
  launcher_model_init(&model, settings, host, initial_image);
  launcher_binds_load(&model, host ? host->binds_path : nullptr, host ? host->binds_path2 : nullptr);
  launcher_boot_timing_mark("vui:model+binds_ready");

  const LauncherTheme* theme = launcher_theme_for_code(host ? host->platform_code : nullptr);
  const int result = launcher_backend_run(&platform, &model, theme);
  launcher_platform_close(&platform);
  return valeth_launcher_finish(&model, result, settings, initial_image, out_path, out_size);
}

int valeth_launcher_relaunch_exe(char* buf, size_t size) {
  if (!buf || size == 0 || !s_entry.relaunch_path[0]) return 0;
  snprintf(buf, size, "%s", s_entry.relaunch_path);
  return 1;
}

void valeth_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }

void valeth_launcher_set_stop_poll(int (*poll)(void)) { s_entry.stop_poll = poll; }

int launcher_stop_requested(void) { return s_entry.stop_poll && s_entry.stop_poll() ? 1 : 0; }

const char* launcher_i18n_language(void) { return "en"; }

const char* launcher_i18n_text(const char* text) { return text ? text : ""; }
