// Profile commands: the sampling profiler's phase shares over a window of
// seconds and its hottest addresses, and the host's stack and call-entry
// profiles.
#include <time.h>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/profiler.h"
#include "debug/protocol/request_args.h"
#include "host/runtime/stack_profile.h"

namespace {

// An empty whole gives 0.0, since 0/0 would print as nan, which JSON does not allow.
double share(uint64_t part, uint64_t whole) { return whole ? double(part) / double(whole) : 0.0; }

// Whole seconds on the monotonic clock, which does not jump when the wall clock is set. The
// fraction is cut off: 12.999 s gives 12.
uint64_t now_second() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000) / 1000;
}

}  // namespace

void debug_cmd_phase_profile(int32_t id, const char* line) {
  int32_t window = debug_arg_int(line, "window", 10);
  // Zero and negative windows become 1 and anything above 62 becomes 62. The reply's window_s
  // shows the value used, not the one requested.
  window = window <= 0 ? 1 : window > 62 ? 62 : window;
  const DebugProfiler& p = debug_profiler();
  const DebugProfileSums s = debug_profile_window(p, now_second(), window);
  // What the four phases leave over: 100 samples with 40, 30, 10 and 5 leave 15. The subtraction
  // is unsigned, so it relies on the phases never adding up to more than samples. The exc count is
  // not subtracted, so its share stands outside the split.
  const uint64_t other = s.samples - s.interp - s.native - s.static_code - s.gpu;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,\"interp_share\":%.4f,"
      "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,\"gpu_samples\":%u,"
      "\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,\"exc_samples\":%u,\"exc_share\":%.4f,"
      "\"samples_total\":%llu,\"interp_total\":%llu}",
      id, window, unsigned(s.samples), unsigned(s.interp), share(s.interp, s.samples), unsigned(s.native),
      share(s.native, s.samples), unsigned(s.static_code), share(s.static_code, s.samples), unsigned(s.gpu),
      share(s.gpu, s.samples), unsigned(other), share(other, s.samples), unsigned(s.exc), share(s.exc, s.samples),
      static_cast<unsigned long long>(p.samples_total.load()), static_cast<unsigned long long>(p.interp_total.load()));
}

void debug_cmd_phase_hot(int32_t id, const char* line) {
  int32_t top = debug_arg_int(line, "top", 20);
  // The upper limit must match the size of the entries array below, which receives up to top
  // results.
  top = top < 1 ? 1 : top > 64 ? 64 : top;
  char set[16] = "native";
  debug_arg_text(line, "set", sizeof set, set);
  // Only the first letter decides: any text starting with s picks the static table, everything
  // else the native one. The reply names the table used, and shares are taken against that table's
  // own total.
  const bool is_static = set[0] == 's';
  const DebugProfiler& p = debug_profiler();
  const DebugHotTable& table = is_static ? p.static_code : p.native;
  const uint64_t total = (is_static ? p.static_total : p.native_total).load();
  DebugHotEntry entries[64];
  const int n = debug_profile_top(table, top, entries);
  DebugTextBlock b(4096);
  if (!b.text) return debug_reply_error(id, "alloc failed");
  b.add("{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,\"top\":[", id,
        is_static ? "static" : "native", static_cast<unsigned long long>(total),
        static_cast<unsigned long long>(table.drops.load()));
  // A row is at most about 68 characters, so one started below 4000 still leaves room for the
  // closing brackets in 4096 bytes. With very large counts the list can end before n.
  for (int i = 0; i < n && b.length < 4000; ++i)
    b.add("%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}", i ? "," : "", entries[i].addr,
          static_cast<unsigned long long>(entries[i].count), share(entries[i].count, total));
  b.add("]}");
  debug_server_send_line(b.text);
}

void debug_cmd_stack_profile(int32_t id, const char*) {
  DebugTextBlock b(24576);
  if (!b.text) return debug_reply_error(id, "alloc failed");
  stack_profile_json(b.text, int32_t(b.size));
  // The profile text goes in unquoted as a nested JSON value, so it has to be valid JSON by
  // itself.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, b.text);
}

void debug_cmd_ce_profile(int32_t id, const char*) {
  DebugTextBlock b(49152);
  if (!b.text) return debug_reply_error(id, "alloc failed");
  ce_profile_json(b.text, int(b.size));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, b.text);
}
