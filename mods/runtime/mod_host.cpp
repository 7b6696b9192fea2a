// Start-up entries of the mod runtime (see mod_host.h). No plugin runs in
// this build: activation marks the native modules' session activated, and
// the launcher's provider offers no operation (every slot null).
#include "mods/runtime/mod_host.h"

#include <cstdio>

#include "launcher/core/launcher_host.h"
#include "mods/runtime/hd_texture_packs.h"
#include "mods/runtime/mod_toggles.h"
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

void mod_runtime_activate_plugins(void) { CorvaneV4::mod_native_activate(); }
