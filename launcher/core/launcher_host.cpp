// The launcher's side of the BIOS check (see launcher_host.h): the host
// judges, the launcher only words what it shows.
#include "launcher/core/launcher_host.h"

#include <cstdio>
#include <cstring>

void valeth_launcher_judge_bios(const ValethLauncherCHost* host, const char* path, ValethLauncherBiosVerdict* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  ValethLauncherCBiosCheck check;
  std::memset(&check, 0, sizeof check);
  const bool chosen = path && *path;
  if (!host || !host->bios_check || !host->bios_check(chosen ? path : "", &check)) {
    std::snprintf(out->message, sizeof out->message, "%s", "BIOS verification failed.");
    return;
  }
  out->ok = check.ok;
  out->crc_mismatch = check.crc_mismatch;
  if (chosen) out->needs_regen = check.needs_regen;
  check.message[sizeof check.message - 1] = '\0';
  const char* text = check.message[0] ? check.message : (check.ok && !chosen ? "Using OpenBIOS." : "");
  std::snprintf(out->message, sizeof out->message, "%s", text);
}
