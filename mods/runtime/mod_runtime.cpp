// Mod runtime with no plan committed: no function-entry plugin is
// registered, so every function runs its own body.
#include "mods/runtime/mod_runtime.h"

int psx_mod_function_entry(PsxCpuContext*, uint32_t) { return 0; }
