// Native mod modules (see mod_native.h). This build loads no module, so a
// reset has no session to drop.
#include "mods/runtime/mod_native.h"

namespace CorvaneV4 {

void mod_native_reset() {}

}  // namespace CorvaneV4
