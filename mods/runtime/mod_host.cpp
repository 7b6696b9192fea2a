// Start-up entries of the mod runtime (see mod_host.h). The launcher's
// provider offers no operation (every slot null); plugin activation is
// plugins.cpp.
#include "mods/runtime/mod_host.h"

#include <cstdio>

#include "launcher/core/launcher_host.h"
#include "mods/runtime/hd/texture_pack_registry.h"
#include "mods/runtime/plugins.h"
#include "mods/runtime/mod_commit.h"
#include "mods/runtime/native/native_session.h"

namespace CorvaneV4 {
namespace {
const ValethLauncherCModProvider kLauncherProvider = {nullptr, {}, 1};
}  // namespace

// A netplay run is vanilla: no plan, no module, no disc change, whatever a
// launcher commit put in force before.
bool mod_runtime_clear_for_netplay(std::string* error) {
  mod_native_reset();
  mod_runtime_reset_toggles();
  ModRuntimeState& s = mod_runtime_state();
  if (error) error->clear();
  if (!s.initialized) return true;
  mod_runtime_drop_plan(s);
  hd_texture_packs_deactivate();
  std::printf("corvane: mods cleared for netplay (vanilla session)\n");
  return true;
}

const ValethLauncherCModProvider* mod_runtime_launcher_provider() { return &kLauncherProvider; }

}  // namespace CorvaneV4

