// Control and status commands: liveness, quit, idle skipping, the lockstep
// checker's windows, input latency, the status of game options, input
// replay, savestates and turbo, and the answers of the run-control
// commands that are gone.
#include <SDL3/SDL.h>
#include <stdlib.h>
#include <string.h>

#include "config/game_options_store.h"
#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/crash_traces.h"
#include "debug/debug_server.h"
#include "debug/input_override.h"
#include "debug/protocol/request_args.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/trace/latency_ring.h"
#include "runtime/core/links/render_auth_link.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "state/replay/replay_status.h"
#include "state/savestate/savestate.h"

namespace {

unsigned long long frame() { return psx_core::host_frame_count(); }
const char* truth(int v) { return v ? "true" : "false"; }

// lockstep and lockstep_func: record_only first, then the window when both
// bounds are given.
void lockstep_common(int32_t id, const char* line, const char* member, void (*set_record_only)(int),
                     void (*set_window)(uint32_t, uint32_t), int (*report)(char*, size_t), size_t size) {
  const int32_t lo = debug_arg_int(line, "lo", -1), hi = debug_arg_int(line, "hi", -1);
  const int32_t record_only = debug_arg_int(line, "record_only", -1);
  if (record_only >= 0) set_record_only(record_only);
  if (lo >= 0 && hi >= 0) set_window(uint32_t(lo), uint32_t(hi));
  DebugTextBlock b(size);
  if (b.text) report(b.text, b.size);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, member, b.text ? b.text : "null");
}

}  // namespace

void debug_cmd_ping(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%d}",
                        id, frame(), static_cast<unsigned long long>(crash_trace_unknown_seq_get()),
                        int(debug_unknown_distinct()));
}

void debug_cmd_quit(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
  psx_crash_trace_set_exit_origin("tcp_quit");
  SDL_Event quit;
  memset(&quit, 0, sizeof quit);
  quit.type = SDL_EVENT_QUIT;
  SDL_PushEvent(&quit);
}

void debug_cmd_idle_skip(int32_t id, const char* line) {
  const int32_t enable = debug_arg_int(line, "enable", -1);
  if (enable == 0 || enable == 1) g_idle_skip_enabled = enable;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,\"last_pc\":\"0x%08X\","
      "\"last_quantum\":%u}",
      id, int(g_idle_skip_enabled), static_cast<unsigned long long>(g_idle_skip_count),
      static_cast<unsigned long long>(g_idle_skip_cycles), g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

void debug_cmd_lockstep(int32_t id, const char* line) {
  lockstep_common(id, line, "lockstep", ls_set_record_only, ls_set_window, ls_get_diverge_json, 4096);
}

void debug_cmd_lockstep_func(int32_t id, const char* line) {
  lockstep_common(id, line, "lockstep_func", ls_func_set_record_only, ls_func_set_window, ls_get_func_json, 8192);
}

void debug_cmd_latency(int32_t id, const char* line) {
  const int32_t window = debug_arg_int(line, "window", 240);
  const int32_t raw = debug_arg_int(line, "raw", 0);
  const int32_t count = debug_arg_int(line, "count", 120);
  DebugTextBlock summary(2048);
  if (!summary.text) return debug_reply_error(id, "alloc failed");
  latency_ring_summary_json(summary.text, summary.size, window);
  if (!raw) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary.text);
    return;
  }
  DebugTextBlock frames(16384);
  if (!frames.text) return debug_reply_error(id, "alloc failed");
  latency_ring_dump_json(frames.text, frames.size, count);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary.text, frames.text);
}

void debug_cmd_game_options(int32_t id, const char*) {
  DebugTextBlock b(3072);
  if (!b.text) return debug_reply_error(id, "alloc failed");
  game_options_debug_json(b.text, b.size);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, b.text);
}

void debug_cmd_input_replay_status(int32_t id, const char*) {
  char status[256] = "";
  input_replay_status_json(status, sizeof status);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"input_replay\":%s}", id, status);
}

void debug_cmd_savestate_status(int32_t id, const char*) {
  char status[256] = "";
  savestate_status_json(status, sizeof status);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,%s,\"load_completed\":%s,\"load_failed\":%s,\"save_failed\":%s,"
      "\"last_save_pc\":\"0x%08X\",\"native_checkpoint_failure_stage\":%u}",
      id, status, truth(savestate_load_completed()), truth(savestate_load_failed()), truth(savestate_save_failed()),
      savestate_last_save_pc(),
      psx_od_render_auth_checkpoint_failure_stage ? psx_od_render_auth_checkpoint_failure_stage() : 0u);
}

void debug_cmd_turbo_state(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, int(debug_input_override().turbo));
}

void debug_cmd_pause(int32_t id, const char*) {
  debug_reply_error(id,
                    "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) "
                    "instead of synthesizing a snapshot");
}

void debug_cmd_continue(int32_t id, const char*) {
  debug_reply_error(id, "continue is removed (pause is removed; nothing to resume)");
}

void debug_cmd_step(int32_t id, const char*) {
  debug_reply_error(id,
                    "step is removed; query a ring buffer over the window of interest instead of advancing N "
                    "frames synchronously");
}

void debug_cmd_run_to_frame(int32_t id, const char*) {
  debug_reply_error(id,
                    "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer "
                    "instead");
}
