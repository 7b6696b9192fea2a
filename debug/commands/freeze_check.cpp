// freeze_check: one reply with what matters when the guest stops making
// progress (the core's exception, slice and dirty-code state, the serial
// port, the clock, the debug server) and a histogram of the functions
// entered most over the newest entries of the function-entry ring.
#include <stdint.h>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "debug/rings.h"
#include "debug/server_state.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/kernel/syscalls.h"
#include "runtime/devices/sio/sio.h"

namespace {

using ull = unsigned long long;

// The size is fixed whatever the window, since a larger window raises the counts but never adds
// more than 16 histogram rows.
constexpr size_t kReplyBytes = 8192;
// A histogram row starts only at or below this length, which leaves 65 bytes. A row takes at most
// 41 characters and the closing brackets two more, so the last row still fits with its terminator.
constexpr size_t kHistCut = 8127;

// The functions entered most over a window of the function-entry ring: at
// most 16 slots, a new function taking the first slot whose count is still 1
// once all are used.
struct FreezeHistogram {
  struct Slot {
    uint32_t func, count;
  };
  Slot slots[16] = {};
  int used = 0;
  // The range covers every scanned entry, including functions that never got or have lost a slot.
  uint32_t func_min = 0, func_max = 0;
  // The number of entries scanned. The slot counts can add up to less, because some entries are
  // dropped or displaced once all slots are in use.
  uint64_t total = 0;
};

void freeze_histogram(const DebugRing<FnEntryRecord>& ring, uint32_t window, FreezeHistogram* out) {
  *out = FreezeHistogram{};
  const uint64_t total = ring.total;
  // Leaves before func_min is set to all ones, so a missing or empty ring reports zeros rather
  // than 0xFFFFFFFF as its lowest function.
  if (!ring.present() || total == 0) return;
  // A window of 256 over 1000 entries starts at 744; a window at least as large as the total
  // starts at 0.
  const uint64_t start = window < total ? total - window : 0;
  out->func_min = 0xFFFFFFFFu;
  for (uint64_t seq = start; seq < total; ++seq) {
    // The mask finds the right slot only while the capacity is a power of two: with 8 slots,
    // sequence 13 lands in slot 13 & 7 = 5.
    const uint32_t f = ring.slots[seq & (ring.capacity - 1)].func;
    if (f < out->func_min) out->func_min = f;
    if (f > out->func_max) out->func_max = f;
    int found = -1;
    for (int i = 0; i < out->used; ++i)
      if (out->slots[i].func == f) {
        found = i;
        break;
      }
    if (found >= 0) {
      ++out->slots[found].count;
    } else if (out->used < 16) {
      out->slots[out->used++] = {f, 1};
    } else {
      // With all slots taken, the strict comparison finds the first of the lowest counts. A slot
      // that has reached 2 is never given up, so once all 16 have, new functions are ignored. A
      // displaced function that returns starts again at 1, which makes low counts approximate.
      int smallest = 0;
      for (int i = 1; i < 16; ++i)
        if (out->slots[i].count < out->slots[smallest].count) smallest = i;
      if (out->slots[smallest].count == 1) out->slots[smallest] = {f, 1};
    }
  }
  // Stable insertion sort, highest count first.
  for (int i = 1; i < out->used; ++i) {
    const FreezeHistogram::Slot s = out->slots[i];
    int j = i - 1;
    // Only strictly smaller counts move, so equal ones keep their order: 2, 5, 5 becomes 5, 5, 2
    // with the two fives as they were.
    for (; j >= 0 && out->slots[j].count < s.count; --j) out->slots[j + 1] = out->slots[j];
    out->slots[j + 1] = s;
  }
  out->total = total - start;
}

}  // namespace

void debug_cmd_freeze_check(int32_t id, const char* line) {
  int32_t window = debug_arg_int(line, "window", 256);
  // The clamp bounds the ring walk done inside one command, and the reply echoes the clamped
  // window, not the requested one.
  window = window < 1 ? 1 : window > 65536 ? 65536 : window;
  DebugTextBlock b(kReplyBytes);
  if (!b.text) return debug_reply_error(id, "oom");

  // The locals start at zero and the getters fill them through pointers, so these calls must come
  // before any of the text is built.
  uint64_t full_checks = 0, until_deadline = 0, delivered = 0, refusals = 0;
  uint32_t since_vblank = 0, in_exception = 0;
  psx_get_freeze_diag(&full_checks, &since_vblank, &in_exception, &until_deadline, &delivered, &refusals);
  int32_t sio_armed = 0, sio_countdown = 0, sio_card = 0;
  uint32_t sio_stat = 0, sio_ctrl = 0;
  sio_get_freeze_diag(&sio_armed, &sio_countdown, &sio_stat, &sio_ctrl, &sio_card);
  const SioIrqRecord* sio_ring = nullptr;
  uint32_t sio_head = 0;
  const uint32_t sio_irqs = sio_get_irq_ring(&sio_ring, &sio_head);
  const PsxSliceStats& slice = g_slice_stats;
  const DebugRings& r = debug_rings();
  FreezeHistogram hist;
  freeze_histogram(r.fn_entries, uint32_t(window), &hist);
  const DebugServerState& server = debug_server_state();

  b.add("{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",", id,
        g_debug_current_func_addr, g_debug_last_store_pc);
  // Some keys differ from the values behind them: dispatch_count carries since_vblank,
  // post_exception_cooldown carries until_deadline, and exception_reentry_blocks carries refusals.
  // Clients depend on the keys, so rename neither side without checking this mapping.
  b.add("\"total_checks\":%llu,\"dispatch_count\":%u,\"in_exception\":%u,\"post_exception_cooldown\":%llu,"
        "\"exception_entries\":%llu,\"exception_reentry_blocks\":%llu,",
        ull(full_checks), since_vblank, in_exception, ull(until_deadline), ull(delivered), ull(refusals));
  b.add("\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
        "\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",",
        sio_armed, sio_countdown, sio_stat, sio_ctrl, sio_card, i_stat, i_mask);
  b.add("\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,"
        "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":%llu,",
        g_async_rfe_resume_pc, g_dirty_safe_resume_pc, ull(g_async_rfe_set_count), ull(g_async_rfe_fire_count),
        ull(g_sentinel_reach_dirty), ull(g_sentinel_reach_traps), ull(g_sentinel_reach_async));
  b.add("\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,\"dirty_ram_guard_yields\":%llu,",
        ull(g_dirty_ram_blocks_run), ull(g_dirty_ram_insns_run), ull(g_dirty_ram_aborts), ull(g_dirty_ram_guard_yields));
  b.add("\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
        "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":%u,\"slice_istat\":\"0x%08X\",\"slice_imask\":\"0x%08X\","
        "\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,",
        ull(g_slice_fired), ull(g_slice_irq_taken), slice.last_block, slice.last_first_pc, slice.last_first_insn,
        slice.last_committed, slice.last_istat, slice.last_imask, slice.last_sr, slice.entry_deliverable);
  // fn_entry_total is the entry ring's own total, the one the histogram is taken from, while
  // fn_stats prints a separate counter from the trace state.
  b.add("\"fn_entry_total\":%llu,\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%u,\"mc_aborts\":%d,"
        "\"mc_read_done\":%u,\"tx_writes\":%u,\"psx_cycle_count\":%llu,\"frame_count\":%llu,",
        ull(r.fn_entries.total), sio_irqs, sio_get_seq(), sio_get_mc_max_state(), sio_get_mc_abort_count(),
        sio_get_mc_read_done(), sio_get_tx_writes(), ull(psx_get_cycle_count()), ull(psx_core::host_frame_count()));
  // step_count and run_to are constant zeros in the text. A client counts as connected when its
  // descriptor is 0 or higher.
  b.add("\"paused\":%d,\"step_count\":0,\"run_to\":0,\"client_connected\":%d,\"window\":%d,"
        "\"recent_func_min\":\"0x%08X\",\"recent_func_max\":\"0x%08X\",\"recent_total\":%llu,",
        server.paused ? 1 : 0, server.client_fd >= 0 ? 1 : 0, window, hist.func_min, hist.func_max, ull(hist.total));
  // pczero_async_rfe is a literal 0, not a latched value; the other fields come from the latch and
  // its counter.
  b.add("\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,"
        "\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",",
        ull(g_pczero_count), g_pczero_latch.addr, g_pczero_latch.ra, g_pczero_latch.in_exc, 0u,
        g_pczero_latch.dirty_safe);
  b.add("\"nestgate_depth\":%llu,\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[",
        ull(g_nestgate_depth), ull(g_nestgate_rfepend), ull(g_nestgate_escreason), ull(g_nestgate_iec));
  // The rows are already sorted, so if the text reaches the cut, the functions with the lowest
  // counts are the ones left out.
  for (int i = 0; i < hist.used && b.length <= kHistCut; ++i)
    b.add("%s{\"func\":\"0x%08X\",\"count\":%u}", i ? "," : "", hist.slots[i].func, hist.slots[i].count);
  b.add("]}");
  debug_server_send_line(b.text);
}
