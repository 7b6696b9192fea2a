// The overlay autocompile worker as start-up configures it, the backend that
// compiled overlays are built with, and the code provider through which
// automatic capture and the host frame drive the worker. Main thread only.
//
// Valid C and C++.
#pragma once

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
// Asks for a build of the overlays the current plan lacks; 1 when a run
// started.
PSX_API int autocompile_request_plan_repair(int cache_ready);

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
