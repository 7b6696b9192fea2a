/*
 * Asks the host's lobby operation 16, kept at ops[15], and reads the model's lan_lobby flag only
 * when that entry is null.
 */
#include "launcher/core/launcher_netplay.h"

namespace {
constexpr int kInLobby = 16;
}

bool launcher_netplay_in_lobby(const LauncherModel* m) {
  if (!m || !m->netplay_enabled || !m->netplay_ops) return false;
  const auto* table = static_cast<const ValethLauncherCNetOps*>(m->netplay_ops);
  if (void* op = table->ops[kInLobby - 1]) return reinterpret_cast<int (*)(void*)>(op)(table->user_data) != 0;
  return m->lan_lobby != 0;
}
