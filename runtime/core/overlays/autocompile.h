// The overlay autocompile worker: one shell command, run in the background
// in its own process group at the lowest priority, that reads the overlay
// captures, builds compiled shards into the overlay cache and ends its
// output with "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u". Shards it
// builds are used from the next launch on. Unsuccessful runs back off
// (1 s doubling to 256 s, then 300 s). Also the backend that compiled
// overlays are built with and the code provider through which automatic
// capture and the host frame drive the worker.
//
// The request, poll, shutdown and status calls belong to the guest thread;
// one reader thread collects the child's output.
//
// Valid C and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

// Non-zero while the generated code runs in continuation-passing form; the
// autocompile command then asks the tool-chain for the same form.
PSX_DATA int32_t g_psx_cps_mode;

// Backend kinds.
enum {
  OVERLAY_BACKEND_AUTO = 0,
  OVERLAY_BACKEND_GCC = 1,
  OVERLAY_BACKEND_TCC = 3,
  OVERLAY_BACKEND_AUTO_NO_GCC = 4,
};

// The effective backend for a setting ("gcc", "tcc", "auto-no-gcc", anything
// else auto; PSX_OVERLAY_BACKEND names a wish that replaces it): gcc for gcc
// and for auto with a gcc tool-chain, otherwise tcc. Returns 1 or 3.
PSX_API int overlay_backend_resolve(const char* setting, int gcc_toolchain);
PSX_API int overlay_backend_active(void);
// "gcc" for 1, "tcc" for 3, "auto-no-gcc" for 4, "auto" otherwise.
PSX_API const char* overlay_backend_name(int kind);
// The last resolution, as a line for diagnostics.
PSX_API const char* overlay_backend_message(void);

// The C compiler for compiled overlays: the first "gcc", "cc" or "clang" on
// PATH (searched once), as a canonical path; null when there is none.
PSX_API const char* autocompile_c_compiler(void);
PSX_API int autocompile_toolchain_available(void);

// The command (4,096 bytes) and its working directory (512); null is the
// empty text, and an empty command leaves the worker unconfigured.
PSX_API void autocompile_configure(const char* command, const char* working_dir);
// The overlay cache and the capture store the command works on (512 each).
PSX_API void autocompile_set_cache_paths(const char* cache_dir, const char* captures);
PSX_API int autocompile_configured(void);
PSX_API const char* autocompile_command(void);
PSX_API const char* autocompile_working_dir(void);
PSX_API const char* autocompile_cache_dir(void);
PSX_API const char* autocompile_captures_path(void);
// Starts a run when configured, idle and past the back-off; 1 when started.
PSX_API int autocompile_request(void);
// Starts a run when the cache is not ready for the current plan and capture
// evidence exists (the same conditions as a request); 1 when started.
PSX_API int autocompile_request_plan_repair(int cache_ready);
// 1 while a run is going on or its end has not been polled yet.
PSX_API int autocompile_busy(void);
// Once per host frame: ends a finished run, settling the back-off.
PSX_API void autocompile_poll_main(void);
// Terminates a running child's process group (SIGTERM, then SIGKILL after a
// bounded wait) and joins the reader.
PSX_API void autocompile_shutdown(void);
// The worker's status object; returns the length written.
PSX_API int autocompile_status_json(char* buffer, size_t size);
// Empty in this system: null.
PSX_API const char* autocompile_degraded_reason(void);
// 1 and the counts when the text is a result line ("PSX_SHARD_RESULT ok=%u
// failed=%u skipped=%u" and blank-separated name=digits fields).
PSX_API int autocompile_parse_result_line(const char* line, uint32_t* ok, uint32_t* failed, uint32_t* skipped);
// JSON-escapes text into out (stopping 8 bytes short of its end).
PSX_API void autocompile_json_escape(const char* text, char* out, size_t size);
// The monotonic milliseconds the back-off runs on; null restores the clock.
PSX_API void autocompile_set_clock(uint64_t (*now_ms)(void));

// The operations through which capture and the host frame drive the worker.
typedef struct PsxCodeProvider {
  const char* name;
  int (*configured)(void);
  int (*request)(void);
  int (*busy)(void);
  void (*poll)(void);
} PsxCodeProvider;

// Resolves the backend as overlay_backend_resolve does and installs the
// provider; returns it.
PSX_API const PsxCodeProvider* code_provider_init(const char* backend_setting, int gcc_toolchain);
// The installed provider, null before code_provider_init.
PSX_API const PsxCodeProvider* code_provider_active(void);
