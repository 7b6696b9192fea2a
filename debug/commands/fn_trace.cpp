// The function-entry and function-exit traces: their counters, the filter
// that limits which functions they record, and the dumps by sequence
// window and of the newest entries.
#include <stdint.h>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "debug/rings.h"

namespace {

using ull = unsigned long long;

// The dumps take this as the number of newest records each ring still holds, and fn_stats reports
// it as the capacity of both rings. The ring's own size is not consulted here, so the two must
// agree.
constexpr uint64_t kFnRecords = 262144;

// With 262244 records written, the first 100 have been overwritten and this gives 100. Up to
// 262144 it gives 0, and the test also keeps the unsigned subtraction from wrapping.
uint64_t oldest_kept(uint64_t total) { return total > kFnRecords ? total - kFnRecords : 0; }

// The window of a function-ring dump: seq_lo raised to the oldest record
// kept, seq_hi lowered to the total.
DebugSeqWindow fn_window(const char* line, uint64_t total) {
  DebugSeqWindow w;
  debug_arg_seq_window(line, total, &w);
  const uint64_t oldest = oldest_kept(total);
  // Both bounds are clamped after parsing, so the loop never asks for an overwritten or unwritten
  // sequence. If seq_lo ends up at or above seq_hi, the dump is simply empty.
  if (w.seq_lo < oldest) w.seq_lo = oldest;
  if (w.seq_hi > total) w.seq_hi = total;
  return w;
}

// Prints the records of [seq_lo, seq_hi) whose func lies in the window's
// bounds until fewer than `room` bytes are left.
template <typename Record, typename Print>
void window_dump(int32_t id, const char* line, const DebugRing<Record>& ring, uint64_t total, size_t room,
                 Print print) {
  if (!ring.present()) return debug_reply_error(id, "not initialized");
  const DebugSeqWindow w = fn_window(line, total);
  // The block grows with the requested count: 64 records at a room of 640 take 41216 bytes, 256 of
  // them for the head and tail.
  DebugTextBlock b(size_t(w.count) * room + 256);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
        ull(total), ull(oldest_kept(total)), ull(w.seq_lo), ull(w.seq_hi));
  int emitted = 0;
  // The count limits printed records, not scanned ones, so a narrow func range may walk the whole
  // window before the loop ends.
  for (uint64_t seq = w.seq_lo; seq < w.seq_hi && emitted < w.count && b.size - b.length >= room; ++seq) {
    const Record& r = *ring.slot(seq);
    if (r.func < w.addr_lo || r.func >= w.addr_hi) continue;
    // The counter rises only for printed records, so records skipped by the func bounds leave no
    // stray comma.
    print(b, r, emitted++ ? "," : "");
  }
  b.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(b.text);
}

// Leaves the JSON object open: each caller appends its own last fields and the closing brace.
void print_entry_regs(DebugTextBlock& b, const FnEntryRecord& r, const char* sep) {
  b.add("%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
        "\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\"",
        sep, ull(r.seq), r.func, r.ra, r.a0, r.a1, r.a2, r.a3, r.t1, r.s0, r.s1, r.s2, r.s3);
}

}  // namespace

void debug_cmd_fn_stats(int32_t id, const char*) {
  const DebugFnTraceState& f = debug_rings().fn;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,\"unmatched_returns\":%llu,"
      "\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":%llu,\"exit_capacity\":%llu,"
      "\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":%llu,\"direct_no_cpu\":%llu,"
      "\"direct_filtered\":%llu}",
      id, ull(f.entry_total), ull(f.exit_total), f.stack_top, ull(f.unmatched_returns), ull(f.stack_overflows),
      ull(f.tail_calls), ull(kFnRecords), ull(kFnRecords), f.filter_lo, f.filter_hi, f.filter_active,
      ull(f.direct_seen), ull(f.direct_without_cpu), ull(f.direct_filtered));
}

// Resets the counters and both rings but keeps the filter's bounds and its active flag, so a
// filter set earlier still applies afterwards.
void debug_cmd_fn_clear(int32_t id, const char*) {
  DebugRings& r = debug_rings();
  DebugFnTraceState& f = r.fn;
  f.entry_total = f.exit_total = 0;
  f.stack_top = -1;  // empty, as debug_server_init leaves it
  f.unmatched_returns = f.stack_overflows = f.tail_calls = 0;
  f.direct_seen = f.direct_without_cpu = f.direct_filtered = 0;
  debug_ring_reset(r.fn_entries);
  debug_ring_reset(r.fn_exits);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// The bounds stay stored, so a later fn_filter can switch the same range back on.
void debug_cmd_fn_disable(int32_t id, const char*) {
  debug_rings().fn.filter_active = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}", id);
}

void debug_cmd_fn_filter(int32_t id, const char* line) {
  DebugFnTraceState& f = debug_rings().fn;
  // Starting from the current bounds means that an argument the parser leaves untouched keeps its
  // old value, so one bound can be changed alone.
  uint32_t lo = f.filter_lo, hi = f.filter_hi;
  debug_arg_hex(line, "lo", &lo);
  debug_arg_hex(line, "hi", &hi);
  f.filter_lo = lo;
  f.filter_hi = hi;
  f.filter_active = 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}", id, f.filter_lo,
                        f.filter_hi, f.filter_active);
}

void debug_cmd_fn_entry_dump(int32_t id, const char* line) {
  const DebugRings& r = debug_rings();
  window_dump(id, line, r.fn_entries, r.fn_entries.total, 640,
              [](DebugTextBlock& b, const FnEntryRecord& e, const char* sep) {
                print_entry_regs(b, e, sep);
                b.add(",\"depth\":%u,\"frame\":%u,\"exit_seq\":%llu}", e.depth, e.frame, ull(e.exit_seq));
              });
}

void debug_cmd_fn_exit_dump(int32_t id, const char* line) {
  const DebugRings& r = debug_rings();
  window_dump(id, line, r.fn_exits, r.fn_exits.total, 512, [](DebugTextBlock& b, const FnExitRecord& e, const char* sep) {
    b.add("%s{\"seq\":%llu,\"entry_seq\":%llu,\"func\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"depth\":%u,"
          "\"frame\":%u}",
          sep, ull(e.seq), ull(e.entry_seq), e.func, e.v0, e.v1, e.depth, e.frame);
  });
}

void debug_cmd_fn_entry_tail(int32_t id, const char* line) {
  const DebugRing<FnEntryRecord>& ring = debug_rings().fn_entries;
  if (!ring.present()) return debug_reply_error(id, "not initialized");
  int32_t count = debug_arg_int(line, "count", 64);
  count = count < 1 ? 1 : count > 256 ? 256 : count;
  // The cut lies 512 bytes below the block's size, which leaves space for the record that crosses
  // it and for the tail. For 64 entries the cut is 32512 and the block 33024 bytes.
  const size_t cut = size_t(count) * 512 - 256;
  DebugTextBlock b(size_t(count) * 512 + 256);
  if (!b.text) return debug_reply_error(id, "oom");
  const uint64_t total = ring.total, oldest = oldest_kept(total);
  // With 1000 entries written and a count of 64 the dump starts at 936; with only 10 written it
  // starts at 0.
  uint64_t seq = total > uint64_t(count) ? total - uint64_t(count) : 0;
  if (seq < oldest) seq = oldest;
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
  int emitted = 0;
  for (; seq < total && b.length < cut; ++seq) {
    const FnEntryRecord& e = *ring.slot(seq);
    // A slot whose stored sequence differs holds some other record, so it is passed over and fewer
    // entries than asked for may be listed.
    if (e.seq != seq) continue;
    print_entry_regs(b, e, emitted++ ? "," : "");
    b.add(",\"frame\":%u}", e.frame);
  }
  b.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(b.text);
}
