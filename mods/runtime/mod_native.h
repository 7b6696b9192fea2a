// Native mod modules as the rest of the runtime drives them.
#pragma once

namespace CorvaneV4 {

// Drops every loaded native module.
void mod_native_reset();

}  // namespace CorvaneV4
