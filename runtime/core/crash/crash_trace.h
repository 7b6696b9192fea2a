// The crash path: the fatal halt every subsystem calls for a state the run
// cannot continue from, the last-run report psx_last_run_report.json
// (written on fatal stops, crash signals, the fail-fast unknown dispatch
// and at every process exit), the signal handlers, and the freeze dump.
//
// - A crash signal (SIGSEGV, SIGABRT) writes the report and the freeze
//   dump from buffers prepared ahead, on an alternate signal stack, and
//   lets the process die of the same signal.
// - A stop signal (SIGINT, SIGTERM, SIGHUP, SIGUSR1) records its origin and
//   asks the run to stop at its next safe point; the host then leaves
//   through its normal exit path with status 0. A repeated stop signal
//   marks the stop urgent: the exit path shortens the waits it may cut
//   (the autocompile child's grace, a slow memory-card write, which gets a
//   couple of seconds more and is then named lost) but still flushes the
//   memory cards and writes what it owes; nothing ends the process from the
//   handler.
// - At exit the report is written with reason "atexit", unless a fatal
//   stop or crash wrote one, or an exit with a failure status noted its
//   reason (that reason is then reported).
// - The report describes the CPU record the debug server was given (else the
//   running scheduler's): a record handed to it must outlive the exit hook.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

// Installs the crash and stop handlers and the exit hook; called once by main.
PSX_API void psx_crash_trace_install_handlers(void);
// Non-zero after a crash signal or a fatal halt.
PSX_API int psx_fatal_halted(void);
// Non-zero once a stop signal came again: waits that keep no data short.
PSX_API int psx_stop_urgent(void);

// The stop for a guest or host state the run cannot continue from: writes
// the report and the freeze dump once (reason null: "(fatal)"), prints the
// reason on standard error and ends the process with status 1.
PSX_API __attribute__((noreturn)) void psx_fatal_halt(const char* reason);

// A savestate load just replaced the machine: what was loaded (a short text
// such as "slot 2", copied; null forgets it) and when. A fatal halt within
// PSX_CRASH_RECENT_LOAD_VBLANKS VBlanks of it adds one line saying that the
// loaded state is the likely cause, after its own.
#define PSX_CRASH_RECENT_LOAD_VBLANKS 600u  // about ten seconds
PSX_API void psx_crash_trace_note_state_load(const char* what);
// That line ("" when no load is that recent) into buffer; its length.
PSX_API size_t psx_crash_trace_recent_load_line(char* buffer, size_t size);

// A short static text naming the code path that began the exit; null is ignored.
PSX_API void psx_crash_trace_set_exit_origin(const char* origin);
PSX_API const char* psx_crash_trace_exit_origin(void);  // "unknown" until set

// Records the reason of an exit with a failure status that does not go
// through psx_fatal_halt (the first reason is kept), so the report written
// at exit names it instead of describing a normal exit.
PSX_API void psx_crash_trace_note_fatal_exit(const char* reason);
PSX_API const char* psx_crash_trace_fatal_reason(void);  // null when none

// Writes psx_last_run_report.json in the working directory now (reason
// null: "(unknown)"). Safe inside a crash handler.
PSX_API void psx_crash_trace_dump(const char* reason);
// The report text into buffer (at most size bytes with the terminator); its length.
PSX_API size_t psx_crash_trace_format(const char* reason, char* buffer, size_t size);
