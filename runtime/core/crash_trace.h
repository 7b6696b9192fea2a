// Crash and stop signals, and exit bookkeeping for the last-run report.
//
// A crash signal (SIGSEGV, SIGABRT) marks the run as halted and lets the
// process die of the same signal; a stop signal (SIGINT, SIGTERM, SIGUSR1)
// ends the process with status 0 through its normal exit path, so exit
// handlers (an abandoned input record, for one) still run.
#pragma once

#include "runtime/core/export.h"

// Installs the crash handler and the stop handler; called once by main.
PSX_API void psx_crash_trace_install_handlers(void);
// Non-zero after a crash signal or a fatal halt.
PSX_API int psx_fatal_halted(void);

// The stop for a guest or host state the run cannot continue from: the
// message goes to standard error as "corvane: fatal halt: <message>", is kept
// as the run's fatal reason, and the process ends with status 1.
PSX_API __attribute__((noreturn)) void psx_fatal_halt(const char* message);

// A short text naming the code path that began the exit; null is ignored.
PSX_API void psx_crash_trace_set_exit_origin(const char* origin);
PSX_API const char* psx_crash_trace_exit_origin(void);  // "unknown" until set

// Records the reason of an exit with a failure status that does not go
// through psx_fatal_halt (the first reason is kept), so the report written
// at exit names it instead of describing a normal exit.
PSX_API void psx_crash_trace_note_fatal_exit(const char* reason);
PSX_API const char* psx_crash_trace_fatal_reason(void);  // null when none
