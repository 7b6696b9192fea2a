// The freeze dump's trace writers: each prints one JSON array of a ring's
// newest records, oldest first, at most limit of them, into the dump's
// signal-safe text builder (attached to the dump's descriptor, so full
// buffers go out with write(2) and a ring is never cut at a buffer's
// size). No allocation, no locks, no stdio: safe in a crash handler. A
// null builder writes nothing; before debug_server_init every ring is
// absent and each writer prints "[]".
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/core/crash/report_text.h"

PSX_API void debug_server_freeze_dump_wtrace_all_json(psx_report::Text* out, uint32_t limit);
PSX_API void debug_server_freeze_dump_wtrace_json(psx_report::Text* out, uint32_t limit);
PSX_API void debug_server_freeze_dump_frame_history_json(psx_report::Text* out, uint32_t limit);
PSX_API void debug_server_freeze_dump_sio_pc_json(psx_report::Text* out, uint32_t limit);
PSX_API void debug_server_freeze_dump_thread_trace_json(psx_report::Text* out, uint32_t limit);
PSX_API void debug_server_freeze_dump_restore_trace_json(psx_report::Text* out, uint32_t limit);
PSX_API void debug_server_freeze_dump_fn_entry_json(psx_report::Text* out, uint32_t limit);
PSX_API void debug_server_freeze_dump_dirty_block_json(psx_report::Text* out, uint32_t limit);
