// Queries of the netplay table that more than one view reads.
#include "launcher/pages/netplay/netplay_ops.h"

bool launcher_netplay_in_lobby(const LauncherModel* m) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (!ops) return false;
  if (ops->in_lobby) return ops->in_lobby(ops->user_data) != 0;
  return m->lan_lobby != 0;
}
