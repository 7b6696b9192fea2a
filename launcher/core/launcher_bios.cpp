// The BIOS status line of the launcher model (see launcher_bios.h): the
// host's check judges the settings' BIOS, the model keeps its verdict.
#include "launcher/core/launcher_bios.h"

#include <stdio.h>

void launcher_model_refresh_bios_status(LauncherModel* m) {
  if (!m) return;
  ValethLauncherBiosVerdict v;
  ValethLauncherCHost host{};
  host.bios_check = m->bios_check;
  valeth_launcher_judge_bios(m->bios_check ? &host : nullptr, m->settings_block.bios_path, &v);
  m->bios_ok = v.ok != 0;
  m->bios_invalid = !v.ok;
  m->bios_warning = v.crc_mismatch != 0;
  m->bios_needs_rebuild = v.needs_regen != 0;
  m->use_openbios = m->settings_block.bios_path[0] == '\0';
  snprintf(m->bios_status_text, sizeof m->bios_status_text, "%s", v.message);
}
