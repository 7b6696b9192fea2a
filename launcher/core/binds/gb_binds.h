// The Game Boy runtime's runtime_prefs.ini bindings: one player of 8
// buttons stored as "keyboard.<row>.0=key:<scancode>" entries among the
// runtime's other settings, which every write keeps. A null path keeps the
// table in memory only. Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define VUI_GB_ROWS 8

PSX_API void vui_gb_binds_init(const char* path);
PSX_API int32_t vui_gb_binds_get(const char* path, int row);
PSX_API void vui_gb_binds_set(const char* path, int row, int32_t key);
PSX_API void vui_gb_binds_reset(const char* path);

// The store forgotten (tests).
void vui_gb_binds_unload(void);
