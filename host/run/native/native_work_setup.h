// Native work as the host shell sets it up once the presentation host runs:
// the native GPU worker's notify, the hold presenter, the source frames'
// capture and notify, the native work table and the render authority's
// native work mode; then the GPU's native-work draw and environment hooks.
// Every callback that wakes presentation notifies the host it was given.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"

// 0 when everything was taken, else the fail-closed site (906) of the first
// refusal; what was installed before it stays for the caller's removal.
int host_native_work_install(void* host);
// Native work off: the hooks removed, pending work cancelled, the native
// work table and the source-frame callbacks cleared, the authority's mode
// off.
void host_native_work_remove();
// The GPU's native-work draw and environment hooks, and their removal (the
// GPU then draws on its own road).
void host_native_work_hooks_install();
void host_native_work_hooks_remove();

// The environment hook: one native work operation for a guest address
// below 0x1FFFFD; 1 when the address is outside or no target was taken.
PSX_API int psx_host_native_work_environment(int64_t address, const GpuGp0Source* source);
