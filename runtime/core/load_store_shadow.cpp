// Load/store shadow with no session open: it neither records nor replays,
// its bus hooks pass values through unchanged, and no precise slice runs.
#include "runtime/core/load_store_shadow.h"

PSX_DEFINE int32_t g_ls_mode = PSX_LS_OFF;
PSX_DEFINE int32_t g_ls_replay_active = 0;
PSX_DEFINE int32_t g_ls_suppress_record = 0;
PSX_DEFINE int32_t g_precise_mode = 0;

uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value) { return value; }
void ls_write_hook(uint32_t, uint32_t, uint32_t) {}

// No slice is ever open, so every block runs compiled.
int psx_slice_block_impl(PsxCpuContext*, uint32_t, uint32_t, uint32_t) { return 0; }

void ls_note_exception_entry(void) {}

void ls_func_enter(uint32_t, PsxCpuContext*) {}
void ls_func_exit(uint32_t, const uint32_t*, int) {}
