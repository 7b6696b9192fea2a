// The mod runtime as the host drives it at start-up beyond its initialisation
// (mod_state.h): the netplay clearing that makes a run vanilla, plugin
// activation after the plan is committed (mod_commit.h), and the provider
// table the launcher browses packages through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/runtime/launcher_provider.h"
#include "mods/runtime/mod_state.h"
#include "runtime/core/export.h"

// Runs the committed plan's plugins, which may set the host's mod policies.
PSX_API void mod_runtime_activate_plugins(void);
