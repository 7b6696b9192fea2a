// The host's netplay and lobby service table, as far as the launcher reads
// it so far. The table is the opaque user data followed by the service's
// operations in a fixed order; any of them may be null. This system's host
// supplies none.
#pragma once

#include "launcher/core/launcher_model.h"
#include "runtime/core/export.h"

struct ValethLauncherCNetOps {
  void* user_data;
  void* ops[111];  // operation n (1-based) at ops[n - 1]
};

// Whether the player is in a lobby: the service's in_lobby answer, or the
// LAN / Direct lobby flag when the service has no such query; false
// without netplay.
PSX_API bool launcher_netplay_in_lobby(const LauncherModel* model);
