// Trace dump commands: the frame fingerprints, a recorded frame's snapshot
// bytes, the parity and device-event traces, and the saved-register search
// and starvation ring, which have no records in this system.
#include <algorithm>
#include <stdlib.h>

#include <vector>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/device_trace.h"
#include "debug/frame_recorder.h"
#include "debug/parity_trace.h"
#include "debug/protocol/request_args.h"
#include "debug/rings.h"

namespace {

using ull = unsigned long long;

// 12u << 20 is 12582912 bytes. Both trace dumps take the whole block up front, so a dump never
// grows its buffer midway.
constexpr size_t kTraceText = 12u << 20;
// This lies 2048 bytes under the block's end (0xC00000 - 0x800), since a parity entry carries five
// lists of six values and the trailer must follow the last one.
constexpr size_t kParityTextCut = 0xBFF800;
// A device event is one flat object, so only 256 bytes are held back here (0xC00000 - 0x100).
constexpr size_t kDeviceTextCut = 0xBFFF00;


// A num member, or the fallback.
uint64_t cycle_arg(const char* line, const char* key, uint64_t fallback) {
  // The result of debug_arg_num is not looked at, so the fallback has to be in place before the
  // call and stays when nothing is stored.
  uint64_t v = fallback;
  debug_arg_num(line, key, &v);
  return v;
}

// The six values of a watch array as a JSON list.
template <typename T>
void add_six(DebugTextBlock& b, const char* key, const T* v, const char* format) {
  // The list begins with a comma, so it can only follow a member already written in the same open
  // object. The format goes straight to snprintf for each value and must fit T.
  b.add(",\"%s\":[", key);
  for (int i = 0; i < PARITY_TRACE_MAX_WATCH; ++i) {
    if (i) b.add(",");
    b.add(format, v[i]);
  }
  b.add("]");
}

// Tells whether two neighbouring records may be folded into one. Only dispatch records qualify,
// and both TCB words and every watched value must be equal; pc, ra, sp and cycle may differ
// without ending a run.
bool same_run(const ParityTraceRecord& a, const ParityTraceRecord& b) {
  if (a.kind != PARITY_KIND_DISPATCH || b.kind != PARITY_KIND_DISPATCH) return false;
  if (a.tcb_word_a != b.tcb_word_a || a.tcb_word_b != b.tcb_word_b) return false;
  for (int i = 0; i < PARITY_TRACE_MAX_WATCH; ++i)
    if (a.watched[i] != b.watched[i]) return false;
  return true;
}

// A record buffer of the asked size, or false when the host is out of memory.
template <class Record>
bool sized(std::vector<Record>& records, int32_t count) {
  // resize reports a lack of memory by throwing. Catching it here lets the command answer "oom"
  // instead of ending the program.
  try {
    records.resize(size_t(count));
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace

// Lists fingerprints from oldest to newest. The count limits the entries that pass the frame
// filter, so a small count returns the oldest matches, not the latest ones.
void debug_cmd_frame_fingerprint(int32_t id, const char* line) {
  const int32_t count = std::clamp(debug_arg_int(line, "count", 1024), 1, DEBUG_FINGERPRINT_RECORDS);
  const int32_t lo = debug_arg_int(line, "frame_lo", -1), hi = debug_arg_int(line, "frame_hi", -1);
  DebugTextBlock b(size_t(count) * 224 + 512);
  if (!b.text) return debug_reply_error(id, "oom");
  const uint64_t total = debug_fingerprint_total();
  const uint32_t available = total < DEBUG_FINGERPRINT_RECORDS ? uint32_t(total) : DEBUG_FINGERPRINT_RECORDS;
  // Until the ring has filled, slot 0 holds the oldest record; afterwards the head slot does,
  // being the next to be overwritten. With 3 records in a larger ring, slots 0, 1 and 2 are read.
  const uint32_t oldest = total < DEBUG_FINGERPRINT_RECORDS ? 0 : debug_fingerprint_head();
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, ull(total), available);
  int32_t printed = 0;
  for (uint32_t i = 0; i < available && printed < count; ++i) {
    const FrameFingerprint& f = debug_fingerprints()[(oldest + i) % DEBUG_FINGERPRINT_RECORDS];
    // A negative bound is no bound, and both ends are inclusive: frame_lo 10 with frame_hi 12
    // keeps 10, 11 and 12. Skipped records do not advance printed, which also decides the comma.
    if ((lo >= 0 && f.frame < uint32_t(lo)) || (hi >= 0 && f.frame > uint32_t(hi))) continue;
    b.add("%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"mmio\":\"0x%016llx\",\"mc\":%llu,"
          "\"sp\":\"0x%016llx\",\"sc\":%llu,\"cyc\":%llu}",
          printed ? "," : "", f.frame, ull(f.write_hash), ull(f.pc_hash), ull(f.write_count), ull(f.mmio_hash),
          ull(f.mmio_count), ull(f.sp_hash), ull(f.sp_count), ull(f.cycle));
    ++printed;
  }
  b.add("]}\n");
  debug_server_send_line(b.text);
}

// Answers only when the whole asked range lies inside one of the frame's four 128-byte snapshots;
// a range is never pieced together from two of them.
void debug_cmd_read_frame_ram(int32_t id, const char* line) {
  const int32_t frame = debug_arg_int(line, "frame", -1);
  if (frame < 0) return debug_reply_error(id, "missing frame");
  const DebugRings& rings = debug_rings();
  if (!rings.frame_history) return debug_reply_error(id, "ring buffer not allocated");
  uint32_t addr;
  if (!debug_arg_hex(line, "addr", &addr)) return debug_reply_error(id, "missing addr");
  const int32_t len = std::clamp(debug_arg_int(line, "len", 1), 1, 128);
  const uint64_t mirror = rings.frame_count_mirror;
  // The ring holds the latest frames up to the mirror count, which itself is excluded. With 10
  // frames counted in a larger ring, 0 to 9 are accepted and 10 is refused.
  const uint64_t first = mirror > DEBUG_FRAME_HISTORY_RECORDS ? mirror - DEBUG_FRAME_HISTORY_RECORDS : 0;
  if (uint64_t(frame) < first || uint64_t(frame) >= mirror) return debug_reply_error(id, "frame not in buffer");
  const FrameHistoryRecord& r = rings.frame_history[uint64_t(frame) % DEBUG_FRAME_HISTORY_RECORDS];
  for (int i = 0; i < 4; ++i) {
    const uint32_t a = r.snapshot_addr[i];
    // A zero address marks an unused region. For a region at 0x1000, addr 0x1070 with len 16 ends
    // exactly at 0x1080 and fits, while len 17 does not. The sums are 64-bit so that a high
    // address cannot wrap round.
    if (!a || addr < a || uint64_t(addr) + uint64_t(len) > uint64_t(a) + 128) continue;
    // Two digits for each of at most 128 bytes, plus the terminator.
    char hex[257];
    for (int32_t k = 0; k < len; ++k) snprintf(hex + 2 * k, 3, "%02x", r.snapshot[i][addr - a + uint32_t(k)]);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}", id, frame,
                          addr, len, hex);
    return;
  }
  debug_reply_error(id, "address not in any snapshot region for this frame");
}

void debug_cmd_parity_dump(int32_t id, const char* line) {
  const int32_t capacity = std::clamp(debug_arg_int(line, "count", 131072), 1, 131072);
  const bool transitions = debug_arg_int(line, "transitions", 0) != 0;
  std::vector<ParityTraceRecord> records;
  if (!sized(records, capacity)) return debug_reply_error(id, "oom");
  DebugTextBlock b(kTraceText);
  if (!b.text) return debug_reply_error(id, "oom");
  const int n = parity_trace_get(records.data(), capacity);
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[", id,
        ull(parity_trace_total()), parity_trace_is_armed(), parity_trace_is_frozen(), unsigned(n));
  uint32_t emitted = 0, reps = 1;
  // The cut is tested before an entry is written, so the last entry may cross it into the reserved
  // room. The header's "count" is the number fetched; "emitted" comes after the list because it is
  // known only then.
  for (int i = 0; i < n && b.length <= kParityTextCut; ++i) {
    const ParityTraceRecord& r = records[size_t(i)];
    // A record equal to its successor is only counted, so a run is shown by its last record. For A
    // A A B, reps rises to 3, the third A is printed with it, and B starts again at 1. The i + 1 <
    // n test makes the final record always print.
    if (transitions && i + 1 < n && same_run(r, records[size_t(i) + 1])) {
      ++reps;
      continue;
    }
    b.add("%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\",\"pc\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\",\"target\":\"0x%08X\"",
          emitted ? "," : "", ull(r.seq), r.frame, ull(r.cycle), transitions ? reps : 1u, parity_kind_str(r.kind),
          r.current_tcb, r.pc, r.ra, r.sp, r.tcb_word_a, r.tcb_word_b, r.target);
    add_six(b, "w", r.watched, "\"0x%08X\"");
    add_six(b, "wwpc", r.writer_pc, "\"0x%08X\"");
    add_six(b, "wwcy", r.write_cycle, "%llu");
    add_six(b, "wwf", r.write_frame, "%u");
    add_six(b, "wwt", r.write_tcb, "\"0x%08X\"");
    b.add("}");
    ++emitted;
    reps = 1;
  }
  b.add("],\"emitted\":%u}\n", emitted);
  debug_server_send_line(b.text);
}

void debug_cmd_devtrace_dump(int32_t id, const char* line) {
  // The count limits how many records are fetched, before the cycle and source filters, so fewer
  // events may be printed than asked for.
  const int32_t capacity = std::clamp(debug_arg_int(line, "count", 65536), 1, 1048576);
  const uint64_t lo = cycle_arg(line, "cyc_lo", 0), hi = cycle_arg(line, "cyc_hi", ~0ull);
  const int32_t src = debug_arg_int(line, "src", -1);
  std::vector<DeviceTraceRecord> records;
  if (!sized(records, capacity)) return debug_reply_error(id, "oom");
  DebugTextBlock b(kTraceText);
  if (!b.text) return debug_reply_error(id, "oom");
  const int n = device_trace_get(records.data(), capacity);
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id, ull(device_trace_total()),
        device_trace_is_armed(), unsigned(n));
  uint32_t emitted = 0;
  for (int i = 0; i < n && b.length <= kDeviceTextCut; ++i) {
    const DeviceTraceRecord& r = records[size_t(i)];
    // The cycle range includes cyc_lo and excludes cyc_hi: 100 to 200 keeps 100 and drops 200. A
    // negative src keeps every source.
    if (r.cycle < lo || r.cycle >= hi || (src >= 0 && r.source != uint32_t(src))) continue;
    b.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}", emitted ? "," : "",
          ull(r.seq), ull(r.cycle), r.frame, r.source, device_source_str(r.source), r.detail);
    ++emitted;
  }
  b.add("],\"emitted\":%u}\n", emitted);
  debug_server_send_line(b.text);
}

// The saved-register trace and the starvation ring have no writer here, so
// both answer empty.
void debug_cmd_sreg_trace_find(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}

void debug_cmd_starv_ring(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}", id);
}
