// Dispatch and function-trace commands: the armed function-trace targets
// and their clearing, the dispatch tail and the dispatch-address check
// (both over a set that nothing fills in this system), the dispatch
// counters, and the event ring's tail and clearing.
#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/crash_traces.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/event_ring.h"
#include "runtime/core/fntrace.h"

void debug_cmd_fntrace_armed(int32_t id, const char*) {
  const uint32_t count = fntrace_arm_count();
  DebugTextBlock b(size_t(count) * 16 + 128);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, count);
  for (uint32_t i = 0; i < count; ++i) b.add("%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
  b.add("]}");
  debug_server_send_line(b.text);
}

void debug_cmd_fntrace_clear(int32_t id, const char*) {
  fntrace_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_fntrace_arm_clear(int32_t id, const char*) {
  fntrace_arm_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_dispatch_tail(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[]}\n", id);
}

void debug_cmd_dispatch_check(int32_t id, const char* line) {
  uint64_t addr = 0;
  debug_arg_num(line, "addr", &addr);
  // The dispatch-address set is empty: its first probed slot ends the search.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":false,\"total\":0}\n", id, uint32_t(addr));
}

void debug_cmd_dispatch_stats(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d}", id,
                        static_cast<unsigned long long>(g_dispatch_static_hits),
                        static_cast<unsigned long long>(crash_trace_unknown_seq_get()), int(debug_unknown_distinct()));
}

void debug_cmd_event_ring_tail(int32_t id, const char* line) {
  int32_t n = debug_arg_int(line, "n", 64);
  n = n < 1 ? 1 : n > 4000 ? 4000 : n;
  DebugTextBlock ring(size_t(n + 2) * 256);
  if (!ring.text) return debug_reply_error(id, "alloc failed");
  event_ring_dump_json(ring.text, ring.size, n);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, ring.text);
}

void debug_cmd_event_ring_clear(int32_t id, const char*) {
  event_ring_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}
