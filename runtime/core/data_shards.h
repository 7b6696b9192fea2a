// Data shards (memoised guest functions) as the bus and the inline helpers
// see them: while a capture records, word and halfword accesses are noted.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_DATA int32_t g_ds_recording;  // non-zero while a capture records accesses

PSX_API void ds_note_read(uint32_t address, uint32_t bytes);
PSX_API void ds_note_write(uint32_t address, uint32_t bytes);
PSX_API void ds_note_dma_write(void);
PSX_API void ds_set_enabled(int enabled);
