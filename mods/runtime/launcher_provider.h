// The launcher's mod provider: one constant table of plain functions through
// which the launcher lists, installs, switches and configures packages,
// features, resources and texture packs; and the netplay clearing, which
// makes a run vanilla.
#pragma once

#include <string>

typedef struct ValethLauncherCModProvider ValethLauncherCModProvider;

namespace CorvaneV4 {

// Drops every mod effect: no plan, no native module, no disc change, no
// texture pack. Prints one line when the runtime was initialised.
bool mod_runtime_clear_for_netplay(std::string* error);
const ValethLauncherCModProvider* mod_runtime_launcher_provider();

}  // namespace CorvaneV4
