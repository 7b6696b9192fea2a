// The cycle watch and the dirty-code break (see cycle_watch.h).
#include "debug/cycle_watch.h"

#include "debug/debug_server.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/links/host_frame.h"

// One dispatch entry point feeds both tools: it passes the target to the watch while this flag is
// nonzero, then tests the dirty break. Arming sets the flag; record() clears it when the hit limit
// is reached, leaving the table readable.
PSX_DEFINE int32_t g_debug_cyc_watch_armed = 0;

namespace {

// Drops the top three address bits, so 0x80010000 and 0xA0010000 both compare as 0x00010000.
constexpr uint32_t kPhys = 0x1FFFFFFFu;

DebugCycleWatch s_watch;
DebugDirtyBreak s_break;

void record(DebugCycleWatch& w, uint32_t pc, uint64_t cycle) {
  if (w.hits >= DEBUG_CYCLE_WATCH_HITS) {
    g_debug_cyc_watch_armed = 0;
    return;
  }
  w.table[w.hits] = CycleWatchRecord{w.hits, pc, cycle};
  if (++w.hits >= w.max_hits) g_debug_cyc_watch_armed = 0;
}

void observe(uint32_t target) {
  DebugCycleWatch& w = s_watch;
  const uint32_t pc = target & kPhys;
  const uint64_t now = psx_get_cycle_count();
  // A repeat of the same PC at the same cycle counts once. The initial last_pc of 0xFFFFFFFF can't
  // equal a masked PC, so the first arrival passes.
  if (pc == w.last_pc && now == w.last_cycle) return;
  w.last_pc = pc;
  w.last_cycle = now;
  if (!w.end_phys) {
    if (pc == w.anchor_phys && w.hits < w.max_hits) record(w, pc, now);
    return;
  }
  // Anchor arrivals inside an open interval don't restart it: anchor at cycles 100 and 150, then
  // end at 400, records 300.
  if (!w.in_interval) {
    if (pc == w.anchor_phys) {
      w.in_interval = 1;
      w.interval_start = now;
    }
  } else if (pc == w.end_phys) {
    w.in_interval = 0;
    record(w, w.end_phys, now - w.interval_start);
  }
}

}  // namespace

DebugCycleWatch& debug_cycle_watch() { return s_watch; }
DebugDirtyBreak& debug_dirty_break() { return s_break; }

void debug_cycle_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits) {
  s_watch = DebugCycleWatch{};
  s_watch.anchor = anchor;
  s_watch.anchor_phys = anchor & kPhys;
  s_watch.end = end;
  s_watch.end_phys = end & kPhys;
  s_watch.max_hits = max_hits < 1 ? 1 : max_hits > DEBUG_CYCLE_WATCH_HITS ? DEBUG_CYCLE_WATCH_HITS : max_hits;
  g_debug_cyc_watch_armed = 1;
}

void debug_dirty_break_arm(uint32_t lo, uint32_t hi) {
  const uint64_t hits = s_break.hits;  // kept across armings
  s_break = DebugDirtyBreak{};
  s_break.armed = 1;
  s_break.lo = lo;
  s_break.hi = hi;
  s_break.hits = hits;
}

int debug_server_dirty_break_maybe_pause(uint32_t target, PsxCpuContext* ctx) {
  if (g_debug_cyc_watch_armed) observe(target);
  DebugDirtyBreak& b = s_break;
  // Compares the unmasked target, unlike the watch: a range starting at 0x80010000 misses a
  // dispatch to 0x00010000.
  if (!b.armed || target < b.lo || target >= b.hi) return 0;
  ++b.hits;
  b.armed = 0;
  b.target = target;
  b.ra = ctx ? ctx->gpr[31] : 0;
  b.a0 = ctx ? ctx->gpr[4] : 0;
  b.a1 = ctx ? ctx->gpr[5] : 0;
  b.a2 = ctx ? ctx->gpr[6] : 0;
  b.a3 = ctx ? ctx->gpr[7] : 0;
  b.sp = ctx ? ctx->gpr[29] : 0;
  b.frame = uint32_t(psx_core::host_frame_count());
  return 1;
}
