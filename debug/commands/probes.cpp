// Probe commands: the PC probe's slots and samples, the cycle watch's hits,
// the probe trace and the dirty-code break, read and cleared; the
// interpreter's boundary-crossing probe, armed, watched and reported. Their
// recorders are empty hooks or have no caller in this system, so the dumps
// show what was armed.
#include <stdio.h>
#include <string.h>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/cycle_watch.h"
#include "debug/debug_server.h"
#include "debug/pc_probe.h"
#include "debug/protocol/request_args.h"
#include "debug/rings.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"

namespace {

// Upper limit for both the requested count and the number of records reported as available.
constexpr uint64_t kProbeRecords = 65536;

}  // namespace

// The reply goes out in pieces, not from one block, so the sends must keep this order for the JSON
// to open and close correctly. The header gives the raw counters, while both loops also stop at
// their array's size.
void debug_cmd_pc_probe_dump(int32_t id, const char*) {
  const DebugPcProbe& p = debug_pc_probe();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,\"slots\":[",
                        id, p.armed, int(p.slot_count), p.sample_max, p.sample_count);
  for (uint32_t i = 0; i < p.slot_count && i < DEBUG_PC_PROBE_SLOTS; ++i) {
    const DebugPcProbeSlot& s = p.slots[i];
    debug_server_send_fmt(
        "%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\",\"last_fp\":\"0x%08X\","
        "\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\",\"last_ot_base\":\"0x%08X\","
        "\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
        i ? "," : "", s.pc, static_cast<unsigned long long>(s.count), s.t0_zero, s.t0_nonzero, s.last_t0, s.last_fp,
        s.last_v0, s.last_mode, s.last_depth, s.last_ot_base, s.last_ot_index, s.last_frame);
  }
  debug_server_send_line("],\"samples\":[");
  for (uint32_t i = 0; i < p.sample_count && i < DEBUG_PC_PROBE_SAMPLES; ++i) {
    const DebugPcProbeSample& s = p.samples[i];
    debug_server_send_fmt(
        "%s{\"pc\":\"0x%08X\",\"frame\":%u,\"t0\":\"0x%08X\",\"fp\":\"0x%08X\",\"v0\":\"0x%08X\",\"mode\":\"0x%08X\","
        "\"depth\":\"0x%08X\",\"ot_base\":\"0x%08X\",\"ot_index\":\"0x%08X\"}",
        i ? "," : "", s.pc, s.frame, s.t0, s.fp, s.v0, s.mode, s.depth, s.ot_base, s.ot_index);
  }
  debug_server_send_line("]}");
}

void debug_cmd_pc_probe_clear(int32_t id, const char*) {
  // The current sample limit is read first and handed back in, so clearing does not ask for a
  // different one.
  debug_pc_probe_clear(debug_pc_probe().sample_max);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_cyc_watch_dump(int32_t id, const char*) {
  const DebugCycleWatch& w = debug_cycle_watch();
  // Rows are limited to the table's size, but the reply still reports w.hits itself, which may be
  // larger than the number of entries.
  const uint32_t n = w.hits < DEBUG_CYCLE_WATCH_HITS ? w.hits : DEBUG_CYCLE_WATCH_HITS;
  // A row with every number at its widest takes 73 characters, so 80 per hit is enough; the 512
  // covers the header and the closing brackets.
  DebugTextBlock b(size_t(n) * 80 + 512);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\",\"end_phys\":\"0x%08X\","
        "\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
        id, w.anchor, w.anchor_phys, w.end, w.end_phys, w.end_phys != 0, int(g_debug_cyc_watch_armed), w.max_hits,
        w.hits);
  for (uint32_t i = 0; i < n; ++i)
    b.add("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "", w.table[i].index, w.table[i].pc,
          static_cast<unsigned long long>(w.table[i].cycle));
  b.add("]}");
  debug_server_send_line(b.text);
}

// Disarms the watch before wiping its anchor, end, interval and table. max_hits is left as it was.
void debug_cmd_cyc_watch_clear(int32_t id, const char*) {
  g_debug_cyc_watch_armed = 0;
  DebugCycleWatch& w = debug_cycle_watch();
  w.hits = w.anchor = w.anchor_phys = w.end = w.end_phys = 0;
  w.in_interval = 0;
  w.interval_start = 0;
  memset(w.table, 0, sizeof w.table);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Sends the newest records, oldest first. With total at 70000 and count at 200, available is
// 65536, n is 200, and the loop reads positions 69800 to 69999.
void debug_cmd_probe_trace(int32_t id, const char* line) {
  const DebugRing<ProbeTraceRecord>& ring = debug_rings().probes;
  int32_t count = debug_arg_int(line, "count", 200);
  // A negative count becomes 0 and gives an empty entries list; 100000 becomes 65536.
  count = count < 0 ? 0 : count > int32_t(kProbeRecords) ? int32_t(kProbeRecords) : count;
  const uint64_t available = ring.total < kProbeRecords ? ring.total : kProbeRecords;
  const uint64_t n = uint64_t(count) < available ? uint64_t(count) : available;
  // A row at its widest is about 375 characters, so 400 per record leaves some room. Asking for
  // all 65536 records needs about 26 MB, which is why the allocation is checked. Adding a field to
  // the row means raising this figure.
  DebugTextBlock b(size_t(n) * 400 + 256);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
        static_cast<unsigned long long>(ring.total), static_cast<unsigned long long>(available));
  for (uint64_t i = 0; i < n; ++i) {
    const ProbeTraceRecord& r = *ring.slot(ring.total - n + i);
    b.add("%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\","
          "\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
          "\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
          "\"in_exc\":%u}",
          i ? "," : "", static_cast<unsigned long long>(r.seq), r.pc, r.func, r.store_pc, r.byte_seq, r.ra, r.sp, r.v0,
          r.v1, r.a0, r.a1, r.a2, r.a3, r.sr, r.epc, r.istat, r.imask, r.frame, unsigned(r.in_exc));
  }
  b.add("]}\n");
  debug_server_send_line(b.text);
}

void debug_cmd_probe_clear(int32_t id, const char*) {
  debug_ring_reset(debug_rings().probes);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_dirty_break_state(int32_t id, const char*) {
  const DebugDirtyBreak& b = debug_dirty_break();
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,\"target\":\"0x%08X\","
      "\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\","
      "\"frame\":%u,\"paused\":false}",
      id, b.armed ? "true" : "false", b.lo, b.hi, static_cast<unsigned long long>(b.hits), b.target, b.ra, b.a0, b.a1,
      b.a2, b.a3, b.sp, b.frame);
}

// Only the armed flag is dropped. The range, the hit count and the captured registers stay
// readable through debug_cmd_dirty_break_state, which then shows active as false.
void debug_cmd_dirty_break_clear(int32_t id, const char*) {
  debug_dirty_break().armed = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_xprobe(int32_t id, const char*) {
  DebugTextBlock report(56000);
  if (!report.text) return debug_reply_error(id, "oom");
  // The text is pasted into the reply unquoted, so a failed or empty report is replaced by an
  // empty object to keep the JSON valid.
  if (dirty_ram_xprobe_json(report.text, report.size) <= 0 || !report.text[0]) snprintf(report.text, report.size, "{}");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, report.text);
}

// Arguments left out are passed as 0. The reply echoes the parsed values, not anything read back
// from the probe.
void debug_cmd_xprobe_arm(int32_t id, const char* line) {
  const int32_t trip = debug_arg_int(line, "frame_trip", 0), stk = debug_arg_int(line, "stk_kb", 0),
                warmup = debug_arg_int(line, "warmup", 0);
  dirty_ram_xprobe_arm(uint32_t(trip), uint32_t(stk), uint32_t(warmup));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, trip, stk, warmup);
}

// The targets argument is optional: without it the watch set is left alone and the command just
// lists it. The count is read after any update, so the reply describes the new set.
void debug_cmd_xprobe_watch(int32_t id, const char* line) {
  char targets[512];
  if (debug_arg_text(line, "targets", sizeof targets, targets)) dirty_ram_xprobe_watch_set(targets);
  const uint32_t count = dirty_ram_xprobe_watch_count();
  DebugTextBlock list(768);
  if (!list.text) return debug_reply_error(id, "oom");
  // Each target adds at most 13 characters, so a start below 743 ends at 755 or less and fits the
  // 768 bytes. The list therefore stops after 58 targets, while the count field still gives the
  // full number.
  for (uint32_t i = 0; i < count && list.length < 743; ++i) {
    uint32_t target = 0;
    // The comma depends on the text so far, not on i, because a target that cannot be fetched is
    // skipped; if the first were skipped, testing i would leave a leading comma.
    if (dirty_ram_xprobe_watch_get(i, &target)) list.add("%s\"0x%08X\"", list.length ? "," : "", target);
  }
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, int(count), list.text,
      count ? ""
            : ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless of what the game calls; "
              "pass targets=0x... to watch\"");
}
