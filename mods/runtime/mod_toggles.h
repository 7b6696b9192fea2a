// Run-time switches of toggleable features (the in-game menu's overrides).
#pragma once

namespace CorvaneV4 {

// Forgets every override of a feature's state made during the run.
void mod_runtime_reset_toggles();

}  // namespace CorvaneV4
