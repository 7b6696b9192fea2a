// The mod runtime as the host drives it at start-up beyond its initialisation
// (mod_state.h): the netplay clearing that makes a run vanilla, plugin
// activation after the plan is committed (mod_commit.h), and the provider
// table the launcher browses packages through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/runtime/mod_state.h"
#include "runtime/core/export.h"

typedef struct ValethLauncherCModProvider ValethLauncherCModProvider;

namespace CorvaneV4 {

// Drops every mod effect: no plan, no derived disc.
bool mod_runtime_clear_for_netplay(std::string* error);
const ValethLauncherCModProvider* mod_runtime_launcher_provider();

}  // namespace CorvaneV4

// Runs the committed plan's plugins, which may set the host's mod policies.
PSX_API void mod_runtime_activate_plugins(void);
