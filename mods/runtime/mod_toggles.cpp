// Run-time toggles (see mod_toggles.h). No plugin registers a toggle in this
// build, so resetting only forgets the overrides.
#include "mods/runtime/mod_toggles.h"

#include "mods/runtime/mod_state.h"

namespace CorvaneV4 {

void mod_runtime_reset_toggles() { mod_runtime_state().feature_overrides.clear(); }

}  // namespace CorvaneV4
