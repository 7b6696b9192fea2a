// Choosing the game image (see launcher_image.h). The model keeps the path,
// whether one is chosen and its file name; the disc set keeps its selected
// row, and the settings' selected disc follows it.
#include "launcher/core/launcher_image.h"

#include <stdio.h>
#include <string.h>

namespace {

const char* file_name_of(const char* path) {
  const char* name = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\') name = c + 1;
  return name;
}

}  // namespace

int launcher_model_set_rom(LauncherModel* m, const char* path) {
  if (!m) return 0;
  m->message[0] = '\0';
  m->disc_loaded = path && *path;
  snprintf(m->disc_path, sizeof m->disc_path, "%.511s", m->disc_loaded ? path : "");
  m->patched_rom_path[0] = m->patched_rom_sha1[0] = '\0';
  snprintf(m->disc_file_name, sizeof m->disc_file_name, "%.127s", m->disc_loaded ? file_name_of(m->disc_path) : "(none)");
  if (m->disc_count > 0 && (m->disc_selected < 0 || m->disc_selected >= m->disc_count)) m->disc_selected = 0;
  if (m->disc_count == 0) m->disc_selected = -1;
  if (m->disc_selected >= 0) {
    const int32_t number = m->discs[m->disc_selected].number;
    m->settings_block.selected_disc = number > 0 ? number : m->disc_selected + 1;
  } else {
    m->settings_block.selected_disc = 0;
  }
  return 0;
}

const char* launcher_model_effective_rom_path(const LauncherModel* m) {
  if (!m) return "";
  return m->patched_rom_path[0] ? m->patched_rom_path : m->disc_path;
}
