// The overlay loader as the memory bus reaches it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef void (*PsxFlushCyclesFn)(void);

// The cycle-flush function of the compiled shard whose code is running;
// null outside shard code. The bus calls it before every guest store.
PSX_DATA PsxFlushCyclesFn g_overlay_flush_pending_cycles;

// A watched overlay code word was written.
PSX_API void overlay_loader_note_code_write(void);
// A guest store of length bytes at address (active-code self-modification check).
PSX_API void overlay_loader_active_write_check(uint32_t address, uint32_t length);
// After RAM was restored from a savestate: validations are redone.
PSX_API void overlay_loader_resync_validation_after_restore(void);
