// Start-up entries of the mod runtime (see mod_host.h). No plugin runs in
// this build: activation marks the native modules' session activated, and
// the launcher's provider offers no operation (every slot null).
#include "mods/runtime/mod_host.h"

#include "launcher/core/launcher_host.h"
#include "mods/runtime/mod_commit.h"
#include "mods/runtime/native/native_session.h"

namespace CorvaneV4 {
namespace {
const ValethLauncherCModProvider kLauncherProvider = {nullptr, {}, 1};
}  // namespace

bool mod_runtime_clear_for_netplay(std::string*) {
  ModRuntimeState& s = mod_runtime_state();
  s.effective_disc_path.clear();
  s.virtual_disc = ModVirtualDisc{};
  s.virtual_disc_active = false;
  return true;
}

const ValethLauncherCModProvider* mod_runtime_launcher_provider() { return &kLauncherProvider; }

}  // namespace CorvaneV4

void mod_runtime_activate_plugins(void) { CorvaneV4::mod_native_activate(); }
