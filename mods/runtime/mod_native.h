// Native mod modules as the rest of the runtime drives them.
#pragma once

namespace CorvaneV4 {

// Drops every loaded native module.
void mod_native_reset();
// Tells every loaded native module that a savestate was restored.
void mod_native_savestate_loaded();

}  // namespace CorvaneV4
