// The freeze dump's trace rings while no recorder writes them: each ring is
// an empty JSON list.
#include "debug/debug_server.h"

namespace {

size_t empty_list(char* buffer, size_t size) {
  if (!buffer || size < 3) return 0;
  buffer[0] = '[';
  buffer[1] = ']';
  buffer[2] = '\0';
  return 2;
}

}  // namespace

size_t debug_server_freeze_dump_wtrace_all_json(char* b, size_t n) { return empty_list(b, n); }
size_t debug_server_freeze_dump_wtrace_json(char* b, size_t n) { return empty_list(b, n); }
size_t debug_server_freeze_dump_frame_history_json(char* b, size_t n) { return empty_list(b, n); }
size_t debug_server_freeze_dump_sio_pc_json(char* b, size_t n) { return empty_list(b, n); }
size_t debug_server_freeze_dump_thread_trace_json(char* b, size_t n) { return empty_list(b, n); }
size_t debug_server_freeze_dump_restore_trace_json(char* b, size_t n) { return empty_list(b, n); }
size_t debug_server_freeze_dump_fn_entry_json(char* b, size_t n) { return empty_list(b, n); }
size_t debug_server_freeze_dump_dirty_block_json(char* b, size_t n) { return empty_list(b, n); }
