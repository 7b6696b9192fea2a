// Small host-side helpers of start-up and loaded modules: the absolute form
// of a path, the launcher's input-source code for a controller device
// setting, and the frame hooks that loaded modules register to run once in
// every host frame.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "runtime/core/export.h"

namespace CorvaneV4 {

// The path itself when it has a root directory (error cleared), else its
// absolute form; on failure error is set and the result is empty.
std::filesystem::path host_absolute(const std::filesystem::path& path, std::error_code& error);

// The launcher's input source for a controller device setting: 0 none (an
// empty or "none" setting), 1 keyboard, 2 any other device (a gamepad).
// Surrounding white space and letter case do not matter.
int launcher_source_from_device(std::string_view device);

}  // namespace CorvaneV4

typedef void (*PsxFrameHook)(void);

// Appends hook to the frame-hook list (a null hook is ignored). The same hook
// registered twice runs twice; hooks are never removed. Main thread only.
PSX_API void mod_register_frame_hook(PsxFrameHook hook);
// Runs every registered hook in registration order; the host frame calls it
// once per frame.
PSX_API void mod_frame_hooks_run(void);
