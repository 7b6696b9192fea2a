// Overlay loader with no compiled candidate loaded: no shard code runs, so
// there is no cycle flush to install, and code writes and restores retire
// nothing.
#include "runtime/core/overlay_loader.h"

PSX_DEFINE PsxFlushCyclesFn g_overlay_flush_pending_cycles = nullptr;

void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore(void) {}
