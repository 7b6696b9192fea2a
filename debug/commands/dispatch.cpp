// Dispatch and function-trace commands: the newest traced dispatch, the
// armed function-trace targets and their clearing, the dispatch tail and
// the dispatch-address check (both over a set that nothing fills in this
// system), the dispatch counters, the unknown dispatches' tail and
// summary, and the event ring's tail and clearing.
#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/crash_traces.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/trace/event_ring.h"
#include "runtime/core/trace/fntrace.h"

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

// The core keeps only the newest traced dispatch, so at most one entry is
// listed: the newest, or the one a sequence window asks for while it is
// still that newest.
void debug_cmd_fntrace_dump(int32_t id, const char* line) {
  uint32_t target_lo = 0, target_hi = 0xFFFFFFFFu;
  debug_arg_hex(line, "target_lo", &target_lo);
  debug_arg_hex(line, "target_hi", &target_hi);
  const uint64_t total = g_fntrace_entry_seq;
  const uint64_t available = total > 0 ? 1 : 0;
  uint64_t seq_lo = 0, seq_hi = 0;
  const bool has_lo = debug_arg_num(line, "seq_lo", &seq_lo);
  const bool has_hi = debug_arg_num(line, "seq_hi", &seq_hi);
  bool listed = false;
  uint64_t seq = 0;
  if (has_lo || has_hi) {
    if (seq_hi == 0 || seq_hi > total) seq_hi = total;
    if (seq_lo < total - available) seq_lo = total - available;
    if (seq_lo > seq_hi) seq_lo = seq_hi;
    listed = seq_lo < seq_hi;
    seq = seq_lo;
  } else {
    listed = total > 0;
    seq = total - 1;
  }
  const FnTraceEntry e = g_fntrace_entry;
  listed = listed && target_lo <= e.pc && e.pc < target_hi;
  DebugTextBlock b(4u << 20);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
        "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
        id, static_cast<unsigned long long>(total), static_cast<unsigned long long>(available),
        static_cast<unsigned long long>(seq_lo), static_cast<unsigned long long>(seq_hi), target_lo, target_hi,
        fntrace_arm_count());
  if (listed)
    b.add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
          "\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
          static_cast<unsigned long long>(seq), e.pc, e.ra, e.a0, e.a1, e.a2, e.a3, e.s3, e.sp, e.host_frame);
  b.add("],\"emitted\":%d}", listed ? 1 : 0);
  debug_server_send_line(b.text);
}

// Without a positive tail: the addresses counted since the previous
// summary, highest count first (at most 200), then the counts restart from
// the addresses the ring still holds.
void debug_cmd_unknown_dispatch_log(int32_t id, const char* line) {
  constexpr size_t kBytes = 2u << 20;
  DebugTextBlock b(kBytes);
  if (!b.text) return debug_reply_error(id, "oom");
  const uint64_t total = crash_trace_unknown_seq_get();
  const int32_t tail = debug_arg_int(line, "tail", 0);
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,", id, static_cast<unsigned long long>(total),
        int(debug_unknown_distinct()));
  if (tail > 0) {
    const uint64_t available = total < PSX_UNKNOWN_DISPATCH_RING_ENTRIES ? total : PSX_UNKNOWN_DISPATCH_RING_ENTRIES;
    const uint64_t n = uint64_t(tail) < available ? uint64_t(tail) : available;
    b.add("\"tail\":%d,\"entries\":[", tail);
    bool first = true;
    for (uint64_t seq = total - n; seq < total && b.length <= 2096896; ++seq) {
      PsxUnknownDispatchRecord r;
      if (!crash_trace_unknown_get(&r, seq)) continue;
      b.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
            "\"frame\":%u,\"last_fn_entry\":\"0x%08X\",\"dispatch_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\"}",
            first ? "" : ",", static_cast<unsigned long long>(r.seq), r.addr, r.phys, r.ra, r.a0, r.a1,
            r.frame, r.last_fn_entry, r.dispatch_func, r.last_store_pc);
      first = false;
    }
  } else {
    b.add("\"summary\":[");
    DebugUnknownAddress* slots = debug_unknown_addresses_edit();
    for (int printed = 0; printed < 200 && b.length <= 2097024; ++printed) {
      DebugUnknownAddress* top = nullptr;
      for (uint32_t i = 0; i < DEBUG_UNKNOWN_ADDRESS_SLOTS; ++i)
        if (slots[i].phys && slots[i].count && (!top || slots[i].count > top->count)) top = &slots[i];
      if (!top) break;
      b.add("%s{\"phys\":\"0x%08X\",\"count\":%llu}", printed ? "," : "", top->phys,
            static_cast<unsigned long long>(top->count));
      top->count = 0;
    }
    debug_unknown_rebuild();
  }
  b.add("]}");
  debug_server_send_line(b.text);
}
