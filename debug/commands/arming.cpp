// Arming commands: what the recorders watch. The RAM snapshot regions of
// the frame history, the byte watchpoints, the watched-write and read-trace
// address ranges, the PC probe, the cycle watch, the one-shot dirty-code
// break and the function-trace targets. They change configuration only;
// the dumps report it.
#include <stdlib.h>

#include "debug/commands/commands.h"
#include "debug/cycle_watch.h"
#include "debug/debug_server.h"
#include "debug/pc_probe.h"
#include "debug/protocol/request_args.h"
#include "debug/rings.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/memory/memory.h"

namespace {

// Changes what the debug recorders watch, one setting per request. A handler takes its addresses
// and counts from the request line, refuses what is missing or does not fit, stores the rest in
// the shared ring state or passes it to the probe, watch or trace module, and replies with what
// was armed. Ranges and watchpoints fill the next free slot of fixed tables, so those requests add
// up, while others replace the earlier setting.
constexpr uint32_t kLow29 = 0x1FFFFFFFu;

// Both bounds of a [lo, hi) range, or the missing one's error sent.
bool range_args(int32_t id, const char* line, uint32_t* lo, uint32_t* hi) {
  // On false the error reply has already gone out, so the caller must return without sending
  // another.
  if (!debug_arg_hex(line, "lo", lo)) {
    debug_reply_error(id, "missing lo");
    return false;
  }
  if (!debug_arg_hex(line, "hi", hi)) {
    debug_reply_error(id, "missing hi");
    return false;
  }
  return true;
}

}  // namespace

void debug_cmd_set_snapshot(int32_t id, const char* line) {
  const int32_t slot = debug_arg_int(line, "slot", -1);
  // The cast turns a negative slot into a huge unsigned value, so this one test also refuses -1,
  // the default for a missing slot.
  if (uint32_t(slot) > 3) return debug_reply_error(id, "invalid slot (0-3)");
  uint32_t addr;
  if (!debug_arg_hex(line, "addr", &addr)) return debug_reply_error(id, "missing addr");
  // Address 0 switches the slot off, and the reply is still ok.
  debug_rings().snapshots[slot] = DebugSnapshotRegion{addr, addr != 0};
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void debug_cmd_watch(int32_t id, const char* line) {
  uint32_t addr;
  if (!debug_arg_hex(line, "addr", &addr)) return debug_reply_error(id, "missing addr");
  DebugWatchpoint* w = debug_rings().watchpoints;
  for (int slot = 0; slot < 8; ++slot) {
    if (w[slot].enabled) continue;
    // The byte now at addr is stored with the watchpoint. An address already watched is not looked
    // for, so repeating the request uses up a second slot.
    w[slot] = DebugWatchpoint{addr, uint8_t(psx_read_byte(addr)), 1};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
    return;
  }
  debug_reply_error(id, "all watchpoint slots full (max 8)");
}

void debug_cmd_wtrace_add(int32_t id, const char* line) {
  uint32_t lo, hi;
  if (!range_args(id, line, &lo, &hi)) return;
  DebugRings& r = debug_rings();
  if (r.write_range_count >= DEBUG_WRITE_RANGES_MAX) return debug_reply_error(id, "write-trace range table full (max 64)");
  const uint32_t slot = r.write_range_count++;
  r.write_ranges[slot] = TraceAddressRange{lo & kLow29, hi & kLow29};
  // Must follow the change to the range list, which the rebuild works from.
  debug_rebuild_range_pages();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%u,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo & kLow29,
                        hi & kLow29);
}

void debug_cmd_wtrace_range(int32_t id, const char* line) {
  uint32_t lo, hi;
  if (!range_args(id, line, &lo, &hi)) return;
  DebugRings& r = debug_rings();
  r.write_ranges[0] = TraceAddressRange{lo & kLow29, hi & kLow29};
  // The comparison gives a count of 1 or 0, so this range replaces the whole list, and equal
  // bounds leave it empty. Bounds are compared after masking: 0x80010000 and 0x00010000 count as
  // equal.
  r.write_range_count = (lo & kLow29) != (hi & kLow29);
  debug_rebuild_range_pages();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo & kLow29, hi & kLow29);
}

void debug_cmd_rtrace_arm(int32_t id, const char* line) {
  DebugRings& r = debug_rings();
  // Tested before the bounds are read, so a full table is reported even when lo or hi is missing.
  if (r.read_range_count > DEBUG_READ_RANGES_MAX - 1) return debug_reply_error(id, "max ranges reached");
  uint32_t lo, hi;
  if (!range_args(id, line, &lo, &hi)) return;
  const uint32_t slot = r.read_range_count++;
  r.read_ranges[slot] = TraceAddressRange{lo & kLow29, hi & kLow29};
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%u,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo & kLow29,
                        hi & kLow29);
}

void debug_cmd_pc_probe_arm(int32_t id, const char* line) {
  int32_t n = debug_arg_int(line, "n", 32);
  n = n < 1 ? 1 : n > 64 ? 64 : n;
  const int32_t preset = debug_arg_int(line, "nd_intro", 0);
  // Clearing comes before both sources of addresses, the preset and the pcs list, which then add
  // to the same probe.
  debug_pc_probe_clear(uint32_t(n));
  if (preset) debug_pc_probe_add_preset(preset);
  char pcs[512];
  if (debug_arg_text(line, "pcs", sizeof pcs, pcs) && pcs[0]) debug_parse_pc_list(pcs);
  DebugPcProbe& p = debug_pc_probe();
  // Checked after both sources, so a list that yields no slot is refused too, and armed is not
  // set.
  if (!p.slot_count) return debug_reply_error(id, "pc_probe_arm needs pcs=... and/or nd_intro=1..5");
  p.armed = 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"nd_intro\":%d}", id,
                        int(p.slot_count), p.sample_max, preset);
}

void debug_cmd_cyc_watch(int32_t id, const char* line) {
  uint32_t pc, end = 0;
  if (!debug_arg_hex(line, "pc", &pc)) return debug_reply_error(id, "cyc_watch requires pc");
  debug_arg_hex(line, "end", &end);
  const int32_t n = debug_arg_int(line, "n", 16);
  debug_cycle_watch_arm(pc, end, n < 1 ? 1u : uint32_t(n));
  // The reply is built from the stored watch, so it shows the values in force after arming.
  const DebugCycleWatch& w = debug_cycle_watch();
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\",\"end_phys\":\"0x%08X\","
      "\"region\":%d,\"max_hits\":%u}",
      id, w.anchor, w.anchor_phys, w.end, w.end_phys, w.end != 0, w.max_hits);
}

void debug_cmd_dirty_break_range(int32_t id, const char* line) {
  uint32_t lo, hi;
  if (!range_args(id, line, &lo, &hi)) return;
  // Equal bounds are refused here, whereas in debug_cmd_wtrace_range they empty the list.
  if (lo >= hi) return debug_reply_error(id, "invalid range");
  debug_dirty_break_arm(lo, hi);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void debug_cmd_fntrace_arm(int32_t id, const char* line) {
  uint32_t target;
  if (!debug_arg_hex(line, "target", &target)) return debug_reply_error(id, "missing target");
  // An explicit target of 0 clears the armed targets; leaving the target out is an error and
  // clears nothing.
  if (!target) {
    fntrace_arm_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    return;
  }
  fntrace_arm(target);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target, fntrace_arm_count());
}
