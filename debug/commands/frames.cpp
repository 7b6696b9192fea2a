// Frame-history and armed-frame commands: the frame counter, the history
// ring's span and records (one, a range, a time series, the first failed
// verification), the snapshot slots, and the events of the one armed frame.
#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/crash_traces.h"
#include "debug/debug_server.h"
#include "debug/protocol/json_text.h"
#include "debug/protocol/request_args.h"
#include "debug/rings.h"
#include "runtime/core/links/host_frame.h"

namespace {

// The two range replies use blocks of fixed size that depend on this limit: 51456 is 200 * 256 +
// 256 and 64256 is 200 * 320 + 256. Raising the limit means enlarging both, and the error text
// names the number too.
constexpr int kMaxRange = 200;

// The history's span: frames [oldest, total) may still be held.
struct Span {
  // total is one past the newest frame, so the span is empty when both are equal.
  uint64_t total, oldest;
};

// Uses the debug rings' own frame counter, not the host frame count that debug_cmd_frame reports.
// Until the history has filled once, oldest stays 0, which also avoids an unsigned wrap.
Span span() {
  const uint64_t total = debug_rings().frame_count_mirror;
  return Span{total, total < DEBUG_FRAME_HISTORY_RECORDS ? 0 : total - DEBUG_FRAME_HISTORY_RECORDS};
}

// The record of frame f while it is held, else null.
const FrameHistoryRecord* held(uint64_t f) {
  const DebugRings& r = debug_rings();
  const Span s = span();
  if (!r.frame_history || f < s.oldest || f >= s.total) return nullptr;
  const FrameHistoryRecord& rec = r.frame_history[f % DEBUG_FRAME_HISTORY_RECORDS];
  // Being inside the span is not enough, because frames a whole history length apart share a slot.
  // The stored number has 32 bits, so the wanted frame is cut to 32 bits before the comparison.
  return rec.frame == uint32_t(f) ? &rec : nullptr;
}

const char* kind_name(uint8_t kind) {
  static const char* const kNames[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
  // The kind is an index into the table, so the order of the names must follow the kind numbers.
  // Values of 5 and up give "?" instead of reading past the end.
  return kind < 5 ? kNames[kind] : "?";
}

// On failure the error reply has already been sent, so callers just return; a second reply would
// answer the same request twice.
bool range_args(int32_t id, const char* line, int32_t* start, int32_t* end) {
  *start = debug_arg_int(line, "start", -1);
  *end = debug_arg_int(line, "end", -1);
  // A missing argument defaults to -1 and is therefore refused in the same way as a negative one.
  if (*start < 0 || *end < 0) {
    debug_reply_error(id, "missing start/end");
    return false;
  }
  // Both ends are inclusive: 100 to 299 is 200 frames and passes, 100 to 300 is refused. An end
  // below the start passes as well and yields an empty list.
  if (*end >= *start && *end - *start >= kMaxRange) {
    debug_reply_error(id, "max 200 frames per request");
    return false;
  }
  return true;
}

}  // namespace

void debug_cmd_frame(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id,
                        static_cast<unsigned long long>(psx_core::host_frame_count()));
}

void debug_cmd_history(int32_t id, const char*) {
  const Span s = span();
  // With no frames yet, newest is reported as 0, the same as for a single frame 0; the count tells
  // the two apart.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                        static_cast<unsigned long long>(s.total), static_cast<unsigned long long>(s.oldest),
                        static_cast<unsigned long long>(s.total ? s.total - 1 : 0));
}

void debug_cmd_get_frame(int32_t id, const char* line) {
  const int32_t f = debug_arg_int(line, "frame", -1);
  if (f < 0) return debug_reply_error(id, "missing frame");
  const Span s = span();
  const DebugRings& rings = debug_rings();
  // Makes the same checks as held(), but in two steps, so that a frame outside the span and a slot
  // holding another frame get different errors.
  if (!rings.frame_history || uint64_t(f) < s.oldest || uint64_t(f) >= s.total)
    return debug_reply_error(id, "frame not in buffer");
  const FrameHistoryRecord& r = rings.frame_history[uint64_t(f) % DEBUG_FRAME_HISTORY_RECORDS];
  if (r.frame != uint32_t(f)) return debug_reply_error(id, "frame record mismatch");
  DebugTextBlock b(8192);
  if (!b.text) return debug_reply_error(id, "alloc failed");
  char func[DEBUG_JSON_ESCAPE_BYTES];
  // The function name goes into a quoted JSON string, where a raw quote or backslash would break
  // the reply.
  debug_json_escape(func, r.last_function);
  b.add("{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
        "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
        "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
        "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
        "\"last_func\":\"%s\",\"gpr\":[",
        id, r.frame, r.verify, int(r.diff_count), r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat, r.i_mask,
        int(r.display_x), int(r.display_y), int(r.display_w), int(r.display_h), int(r.display_disabled),
        unsigned(r.pad_buttons), unsigned(r.sio_stat), unsigned(r.sio_ctrl), r.dispatch_count,
        static_cast<unsigned long long>(r.total_dispatches), func);
  for (int i = 0; i < 32; ++i) b.add(i ? ",\"0x%08X\"" : "\"0x%08X\"", r.gpr[i]);
  b.add("]}");
  debug_server_send_line(b.text);
}

void debug_cmd_frame_range(int32_t id, const char* line) {
  int32_t start, end;
  if (!range_args(id, line, &start, &end)) return;
  DebugTextBlock b(51456);
  if (!b.text) return debug_reply_error(id, "alloc failed");
  b.add("{\"id\":%d,\"ok\":true,\"frames\":[", id);
  for (int32_t f = start; f <= end; ++f) {
    const char* sep = f > start ? "," : "";
    // A frame that is not held still gets an entry, marked unavailable, so the list has one
    // element per requested frame.
    if (const FrameHistoryRecord* r = held(uint64_t(f)))
      b.add("%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}", sep, r->frame,
            r->verify, r->cop0_sr, r->i_stat, unsigned(r->pad_buttons));
    else
      b.add("%s{\"frame\":%d,\"available\":false}", sep, f);
  }
  b.add("]}");
  debug_server_send_line(b.text);
}

// The compact form of the range dump. Missing frames become null, so position alone identifies a
// frame: with start 50, the third element is frame 52.
void debug_cmd_frame_timeseries(int32_t id, const char* line) {
  int32_t start, end;
  if (!range_args(id, line, &start, &end)) return;
  DebugTextBlock b(64256);
  if (!b.text) return debug_reply_error(id, "alloc failed");
  b.add("{\"id\":%d,\"ok\":true,\"ts\":[", id);
  for (int32_t f = start; f <= end; ++f) {
    const char* sep = f > start ? "," : "";
    if (const FrameHistoryRecord* r = held(uint64_t(f)))
      b.add("%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\",\"dc\":%u}", sep,
            r->frame, r->verify, r->cop0_sr, r->i_stat, r->i_mask, unsigned(r->pad_buttons), r->dispatch_count);
    else
      b.add("%snull", sep);
  }
  b.add("]}");
  debug_server_send_line(b.text);
}

void debug_cmd_first_failure(int32_t id, const char*) {
  const Span s = span();
  // Goes from oldest to newest and stops at the first held record whose verify is 0. Frames no
  // longer held are passed over, so "no failures found" covers only what the history still has,
  // and is also the answer when there is no history.
  for (uint64_t f = s.oldest; f < s.total; ++f)
    if (const FrameHistoryRecord* r = held(f); r && r->verify == 0) {
      debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame, int(r->diff_count));
      return;
    }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void debug_cmd_get_snapshots(int32_t id, const char*) {
  const DebugSnapshotRegion* s = debug_rings().snapshots;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":1,\"addr\":"
      "\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":3,\"addr\":\"0x%08X\","
      "\"active\":%d}]}",
      id, s[0].addr, s[0].enabled, s[1].addr, s[1].enabled, s[2].addr, s[2].enabled, s[3].addr, s[3].enabled);
}

void debug_cmd_record_frame(int32_t id, const char* line) {
  // A request without a frame arms -1. The reply reads the armed frame back from the recorder
  // after arming, next to the current frame for comparison.
  debug_record_frame_arm(debug_arg_int(line, "frame", -1));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                        static_cast<long long>(debug_record_frame().armed_frame),
                        static_cast<unsigned long long>(psx_core::host_frame_count()));
}

// Here offset is an index into the raw event list and the kind filter runs afterwards. To page
// through a filtered dump, continue from the last listed "i" plus 1, not from the number of
// entries received.
void debug_cmd_record_frame_dump(int32_t id, const char* line) {
  int32_t offset = debug_arg_int(line, "offset", 0);
  int32_t count = debug_arg_int(line, "count", 1500);
  const int32_t kind = debug_arg_int(line, "kind", -1);
  offset = offset < 0 ? 0 : offset;
  count = count < 1 ? 1 : count > 4000 ? 4000 : count;
  // Sized from the clamped count: the default of 1500 takes 240512 bytes and the ceiling of 4000
  // takes 640512.
  DebugTextBlock b(size_t(count) * 160 + 512);
  if (!b.text) return debug_reply_error(id, "oom");
  const DebugRecordFrame& r = debug_record_frame();
  b.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[", id,
        static_cast<long long>(r.armed_frame), r.count, r.overflow, offset);
  int listed = 0;
  // An offset at or past the recorded count makes the loop end at once, and the reply has an empty
  // list with the real total.
  for (uint32_t i = uint32_t(offset); i < r.count && listed < count; ++i) {
    const DebugRecordEvent& e = r.events[i];
    // A negative kind, the default, lists events of all kinds.
    if (kind >= 0 && e.kind != kind) continue;
    b.add("%s{\"i\":%d,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
          "\"cyc\":%llu}",
          listed ? "," : "", int(i), kind_name(e.kind), e.addr, e.val, e.pc, e.ra, static_cast<unsigned long long>(e.cyc));
    ++listed;
  }
  b.add("]}\n");
  debug_server_send_line(b.text);
}

// Lists one kind of event only, and offset counts matching events rather than raw ones, unlike
// record_frame_dump. The next page therefore starts at offset plus the number of entries listed.
void debug_cmd_record_reads_dump(int32_t id, const char* line) {
  int32_t offset = debug_arg_int(line, "offset", 0);
  int32_t count = debug_arg_int(line, "count", 1500);
  offset = offset < 0 ? 0 : offset;
  count = count < 1 ? 1 : count > 4000 ? 4000 : count;
  DebugTextBlock b(size_t(count) * 112 + 512);
  if (!b.text) return debug_reply_error(id, "oom");
  const DebugRecordFrame& r = debug_record_frame();
  // The total covers recorded events of all kinds, so it is not the number of reads available for
  // paging.
  b.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id,
        static_cast<long long>(r.armed_frame), r.count, offset);
  int skipped = 0, listed = 0;
  // The walk starts at event 0 because matching events have to be counted to honour the offset. If
  // events 0, 2 and 3 match and offset is 1, event 0 is skipped and 2 and 3 are listed, with "i"
  // still giving their raw positions.
  for (uint32_t i = 0; i < r.count && listed < count; ++i) {
    const DebugRecordEvent& e = r.events[i];
    if (e.kind != DEBUG_REC_MMIOR) continue;
    if (skipped < offset) {
      ++skipped;
      continue;
    }
    b.add("%s{\"i\":%d,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", listed ? "," : "", int(i), e.addr,
          e.val, e.pc);
    ++listed;
  }
  b.add("]}\n");
  debug_server_send_line(b.text);
}
