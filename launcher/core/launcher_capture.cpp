// Starting captures (see launcher_capture.h). A capture only records what
// the next input binds; the front-end's event loop delivers the input.
#include "launcher/core/launcher_capture.h"

namespace {

int begin_count(const LauncherModel* m) {
  if (!m->platform_info) return 12;
  return m->platform_info->button_count > 24 ? 24 : int(m->platform_info->button_count);
}

}  // namespace

void launcher_model_begin_capture(LauncherModel* m, int button) {
  if (!m || button < 0 || button >= begin_count(m)) return;
  m->capture_active = 1;
  m->capture_button = button;
  m->capture_slot = 0;
  m->capture_mouse_ok = 1;
  m->capture_is_pad = 0;
  m->camera_capture_active = 0;
  m->capture_assist = 0;
  m->hk_capture_active = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int index) {
  if (!m || index < 0 || index > 15) return;
  m->capture_active = 0;
  m->camera_capture_active = 0;
  m->hk_capture_active = 1;
  m->hk_capture_index = index;
}
