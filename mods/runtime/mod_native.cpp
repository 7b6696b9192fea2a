// Native mod modules (see mod_native.h). This build loads no module, so a
// reset has no session to drop and a restore no module to tell.
#include "mods/runtime/mod_native.h"

namespace CorvaneV4 {

void mod_native_reset() {}

void mod_native_savestate_loaded() {}

}  // namespace CorvaneV4
