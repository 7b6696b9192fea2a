// Memory cards and the game password of the launcher model (see
// launcher_media.h). The host summarises a card; the model keeps which of
// its fifteen blocks are in use.
#include "launcher/core/launcher_media.h"

#include <stdio.h>
#include <string.h>

void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
  if (!m || slot < 0 || slot > 1) return;
  snprintf(m->settings_block.memcard_paths[slot], sizeof m->settings_block.memcard_paths[slot], "%s",
           path ? path : "");
  m->memcard_created[slot] = m->memcard_formatted[slot] = m->memcard_summary_ok[slot] = 0;
  m->memcard_used_mask[slot] = 0;
  if (!m->memcard_summary || !m->settings_block.memcard_paths[slot][0]) return;
  ValethLauncherCMemcardSummary summary;
  memset(&summary, 0, sizeof summary);
  if (!m->memcard_summary(m->settings_block.memcard_paths[slot], &summary)) return;
  uint16_t mask = 0;
  for (int n = 0; n < 15; ++n)
    if (summary.used[n]) mask = uint16_t(mask | (1u << n));
  m->memcard_used_mask[slot] = mask;
  m->memcard_formatted[slot] = summary.formatted != 0;
  m->memcard_summary_ok[slot] = 1;
}

uint16_t launcher_model_memcard_blocks_used(const LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1) return 0;
  if (m->memcard_summary_ok[slot]) return m->memcard_used_mask[slot];
  if (m->memcard_created[slot] || m->memcard_summary) return 0;
  // No way to know: a sample for the page.
  return slot == 0 ? 0x25 : 0x09;
}

void launcher_model_password_reload(LauncherModel* m) {
  if (!m) return;
  m->password_text[0] = '\0';
}
