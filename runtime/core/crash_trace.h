// Crash and stop signals. A crash signal (SIGSEGV, SIGABRT) marks the run as
// halted and lets the process die of the same signal; a stop signal (SIGINT,
// SIGTERM, SIGUSR1) ends the process with status 0 through its normal exit
// path, so exit handlers (an abandoned input record, for one) still run.
#pragma once

#include "runtime/core/export.h"

// Installs the crash handler and the stop handler; called once by main.
PSX_API void psx_crash_trace_install_handlers(void);
// Non-zero after a crash signal.
PSX_API int psx_fatal_halted(void);
