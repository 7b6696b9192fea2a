// The plan commit: identifies the mounted disc and the game's executable,
// resolves the enabled packages into a plan for them, checks what the plan
// depends on in the stock disc (the bytes overlays replace, indexed files
// composed into a virtual disc, a derived disc), saves the package state,
// loads the plan's native modules, and only then puts the plan in force in
// one step. A failure leaves the previous plan in force. Main thread only.
#pragma once

#include <filesystem>
#include <string>

#include "runtime/core/export.h"

namespace CorvaneV4 {

// True when the plan for disc is in force (also when there was nothing to
// do); false with the reason in last_error and *error.
bool mod_runtime_commit(const std::filesystem::path& disc, std::string* error);

}  // namespace CorvaneV4

// The launcher's commit: an empty path for a null disc. Success marks the
// commit as the launcher's, so the host's start-up commit of the same disc
// file does nothing.
PSX_API bool mod_runtime_commit_from_launcher(const char* disc);
