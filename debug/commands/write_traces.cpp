// Write and read trace commands that are not dumps: the ring resets, the
// range tables listed and shortened, watchpoints removed, the freeze frame
// and the rings' statistics.
#include <stdio.h>

#include "debug/commands/commands.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "debug/rings.h"
#include "runtime/core/links/host_frame.h"

namespace {

// Set by capture_freeze and only reported back by it.
uint32_t s_freeze_frame = 0;

void reply_ok(int32_t id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// Sequence numbers start at 0, so an empty ring and a ring with one entry both give 0; the total
// in the same reply tells them apart.
unsigned long long newest_seq(uint64_t total) { return total ? total - 1 : 0; }

// With capacity 262144 and total 300000 the oldest is 37856. The capacity comes from the caller
// and not from the ring, so the constants passed below must match the real ring sizes.
template <typename Record>
unsigned long long oldest_seq(const DebugRing<Record>& ring, uint64_t capacity) {
  return ring.total < capacity ? 0 : ring.total - capacity;
}

// The statistics reply; ranges < 0 leaves the key out.
template <typename Record>
void reply_stats(int32_t id, const DebugRing<Record>& ring, uint64_t capacity, int64_t ranges) {
  char tail[32] = "";
  if (ranges >= 0) snprintf(tail, sizeof tail, ",\"ranges\":%d", int(ranges));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu%s}",
                        id, static_cast<unsigned long long>(ring.total), int(capacity), oldest_seq(ring, capacity),
                        newest_seq(ring.total), tail);
}

void reply_ranges(int32_t id, const TraceAddressRange* ranges, uint32_t count) {
  // Room for 64 ranges: an entry with its comma and a two-digit slot takes exactly 48 characters,
  // and the last 64 bytes hold the opening and the closing. The count must not exceed 64, because
  // snprintf returns the length it wanted and n is a valid offset only while the text fits.
  char text[64 * 48 + 64];
  int n = snprintf(text, sizeof text, "{\"id\":%d,\"ok\":true,\"count\":%u,\"ranges\":[", id, count);
  for (uint32_t i = 0; i < count; ++i)
    n += snprintf(text + n, sizeof text - n, "%s{\"slot\":%u,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i,
                  ranges[i].lo, ranges[i].hi);
  snprintf(text + n, sizeof text - n, "]}");
  debug_server_send_line(text);
}

}  // namespace

void debug_cmd_wtrace_reset(int32_t id, const char*) {
  debug_ring_reset(debug_rings().watched_writes);
  reply_ok(id);
}

void debug_cmd_wtrace_boot_reset(int32_t id, const char*) {
  debug_ring_reset(debug_rings().boot_writes);
  reply_ok(id);
}

// Besides the ring this releases the two last-writer tables, which are filled separately from it
// and may be absent, hence the null tests. The lengths are in bytes and must follow the tables'
// entry counts.
void debug_cmd_wtrace_all_reset(int32_t id, const char*) {
  DebugRings& r = debug_rings();
  debug_ring_reset(r.all_writes);
  if (r.ram_writers) debug_pages_release(r.ram_writers, 524288 * sizeof(LastWriterRecord));
  if (r.scratch_writers) debug_pages_release(r.scratch_writers, 256 * sizeof(LastWriterRecord));
  reply_ok(id);
}

void debug_cmd_wtrace_trans_reset(int32_t id, const char*) {
  debug_ring_reset(debug_rings().transitions);
  reply_ok(id);
}

void debug_cmd_call_focus_reset(int32_t id, const char*) {
  debug_ring_reset(debug_rings().call_focus);
  reply_ok(id);
}

void debug_cmd_rtrace_clear(int32_t id, const char*) {
  debug_ring_reset(debug_rings().read_trace);
  reply_ok(id);
}

void debug_cmd_mmio_clear(int32_t id, const char*) {
  debug_ring_reset(debug_rings().mmio);
  reply_ok(id);
}

void debug_cmd_wtrace_disarm_all(int32_t id, const char*) {
  // Setting the count to zero is enough to drop the ranges; the old values stay in the array. The
  // rebuild has to come after the change so that it sees the new count.
  debug_rings().write_range_count = 0;
  debug_rebuild_range_pages();
  reply_ok(id);
}

void debug_cmd_wtrace_del(int32_t id, const char* line) {
  DebugRings& r = debug_rings();
  const int32_t slot = debug_arg_int(line, "slot", -1);
  // A missing slot arrives as -1 and is rejected here. The sign is tested before the cast to
  // unsigned.
  if (slot < 0 || uint32_t(slot) >= r.write_range_count) return debug_reply_error(id, "invalid slot");
  // Closes the gap so that the used slots stay contiguous: deleting slot 1 of 4 moves 2 to 1 and 3
  // to 2. Later ranges change number, so a client must list them again before deleting another by
  // slot.
  for (uint32_t i = uint32_t(slot); i + 1 < r.write_range_count; ++i) r.write_ranges[i] = r.write_ranges[i + 1];
  --r.write_range_count;
  debug_rebuild_range_pages();
  reply_ok(id);
}

void debug_cmd_unwatch(int32_t id, const char* line) {
  uint32_t addr;
  if (!debug_arg_hex(line, "addr", &addr)) return debug_reply_error(id, "missing addr");
  for (DebugWatchpoint& w : debug_rings().watchpoints) {
    // Disabled slots are passed over even if their address matches. Only the first enabled match
    // is switched off, so a duplicate at the same address needs a second call.
    if (!w.enabled || w.addr != addr) continue;
    w.enabled = 0;
    return reply_ok(id);
  }
  debug_reply_error(id, "watchpoint not found");
}

void debug_cmd_capture_freeze(int32_t id, const char* line) {
  const int32_t frame = debug_arg_int(line, "frame", -1);
  // Without a frame, or with a negative one, the command only reports. Frame 0 clears the setting,
  // since frozen needs a nonzero value; with 100 set, frozen is 0 at frame 99 and 1 from frame
  // 100.
  if (frame >= 0) s_freeze_frame = uint32_t(frame);
  const uint32_t cur = uint32_t(psx_core::host_frame_count());
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id, s_freeze_frame,
                        cur, s_freeze_frame != 0 && cur >= s_freeze_frame);
}

void debug_cmd_wtrace_ranges(int32_t id, const char*) {
  const DebugRings& r = debug_rings();
  reply_ranges(id, r.write_ranges, r.write_range_count);
}

void debug_cmd_rtrace_ranges(int32_t id, const char*) {
  const DebugRings& r = debug_rings();
  reply_ranges(id, r.read_ranges, r.read_range_count);
}

void debug_cmd_wtrace_stats(int32_t id, const char*) {
  const DebugRings& r = debug_rings();
  reply_stats(id, r.watched_writes, 262144, r.write_range_count);
}

void debug_cmd_rtrace_stats(int32_t id, const char*) {
  const DebugRings& r = debug_rings();
  reply_stats(id, r.read_trace, 262144, r.read_range_count);
}

void debug_cmd_wtrace_trans_stats(int32_t id, const char*) {
  const DebugRings& r = debug_rings();
  // The ranges key carries transition_range_switch here, not the length of a range table.
  reply_stats(id, r.transitions, 1048576, r.transition_range_switch);
}

void debug_cmd_wtrace_all_stats(int32_t id, const char*) {
  // The -1 leaves the ranges key out of the reply.
  reply_stats(id, debug_rings().all_writes, 4194304, -1);
}

void debug_cmd_call_focus_stats(int32_t id, const char*) {
  reply_stats(id, debug_rings().call_focus, 1048576, -1);
}

// Builds its own reply because it reports stored and full instead of oldest_seq. The total may
// exceed 262144 while stored stops there, and full turns true at that point.
void debug_cmd_wtrace_boot_stats(int32_t id, const char*) {
  const DebugRings& r = debug_rings();
  const uint64_t total = r.boot_writes.total;
  const uint32_t stored = uint32_t(total < 262144 ? total : 262144);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%d,\"newest_seq\":%llu,\"ranges\":%d,\"full\":%s}",
      id, static_cast<unsigned long long>(total), stored, 262144, newest_seq(total), int(r.boot_range_switch),
      stored >= 262144 ? "true" : "false");
}
