// The savestate requests' status as the debug server reports it. Nothing
// in the program asks for a savestate yet, so no request ever finished:
// the counters and latched flags stay at their start values.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

// The members "generation", "pending", "last_ok", "last_op" ("save" or
// "load") and "last_slot" without braces; nothing for a null buffer or
// size 0. The length written.
PSX_API int savestate_status_json(char* buffer, size_t size);
// The latched results of the last load and save requests.
PSX_API int savestate_load_completed(void);
PSX_API int savestate_load_failed(void);
PSX_API int savestate_save_failed(void);
// The guest PC at which the last save was taken (0: none).
PSX_API uint32_t savestate_last_save_pc(void);
