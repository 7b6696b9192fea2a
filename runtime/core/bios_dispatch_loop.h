// The BIOS dispatcher loop, written once and instantiated by each translated
// image's generated glue with its own constants: the image record and the
// sorted dispatch table. The loop runs one generated function after another,
// following pending_pc, and hands every PC the table does not cover to the
// fallback chain (dirty_ram_dispatch).
//
// Invariants:
// - Generated functions never call each other: every exit leaves the next
//   PC in pending_pc and returns here, so the host stack does not grow with
//   guest call depth.
// - A pending_pc of 0 ends the loop. Run as a call (ret != 0), the loop ends
//   when the guest returns to ret at the stack pointer it started with.
// - Every way out restores g_psx_dispatch_depth. Code below may be unwound
//   by a non-local jump: the loop keeps nothing that needs destruction.
//
// C++ only (templates); the glue that includes it is C++.
#pragma once

#include <stdint.h>

#include "debug/debug_server.h"
#include "debug/parity_trace.h"
#include "mods/runtime/mod_runtime.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/cpu/call_memo.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/game_compiled.h"
#include "runtime/core/kernel/syscalls.h"

namespace psx_dispatch_detail {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

inline bool in_scratchpad(uint32_t a) { return a - 0x1F800000u < 0x400u; }

// Row with key, or null. Rows is sorted ascending with unique keys.
template <class T>
inline const PsxBiosDispatchRow* find_row(uint32_t key) {
  uint32_t lo = 0, hi = T::row_count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const uint32_t k = T::rows[mid].key;
    if (k == key) return &T::rows[mid];
    if (k < key) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

// find_row through a small direct-mapped memo. A slot remembers the row a
// key was found at, and a hit is taken only while that row still lies in
// the table and still carries the key (a compiled BIOS's table is constant;
// a table built at run time may be replaced); a key without a row is
// searched every time. Keys repeat from dispatch to dispatch (the same few
// functions run again and again), and a hit costs a few compares instead of
// the search.
template <class T>
inline const PsxBiosDispatchRow* find_row_memo(uint32_t key) {
  static const PsxBiosDispatchRow* memo[256];
  const PsxBiosDispatchRow*& slot = memo[(key >> 2 ^ key >> 10) & 255];
  const uintptr_t at = uintptr_t(slot) - uintptr_t(T::rows);
  if (PSX_LIKELY(slot && at < uintptr_t(T::row_count) * sizeof(PsxBiosDispatchRow) &&
                 at % sizeof(PsxBiosDispatchRow) == 0 && slot->key == key))
    return slot;
  const PsxBiosDispatchRow* row = find_row<T>(key);
  if (row) slot = row;
  return row;
}

// fntrace_record's common path in place: the ring write, when nothing else
// would happen (no hook, trace or start test armed, the same stack page,
// no new flattened bail, no jump to the vectors); the call otherwise. A
// dispatch costs a few compares instead of a call.
inline void record_dispatch(PsxCpuContext* ctx, uint32_t pc) {
  const uint32_t sp = ctx->gpr[29];
  if (PSX_UNLIKELY((g_mod_dispatch_hooks | g_parity_trace_armed | g_fntrace_fast.slow) != 0 ||
                   ((sp ^ g_fntrace_fast.last_sp) >> 16) != 0 ||
                   g_psx_bail_flattened != g_fntrace_fast.last_bail_flattened || (pc & 0x1FFFFFC0u) == 0)) {
    fntrace_record(ctx, pc);
    return;
  }
  fntrace_ring_write(pc, ctx->gpr[31], sp);
}

}  // namespace psx_dispatch_detail

// T: image (a constexpr PsxBiosImage), rows and row_count.
template <class T>
void psx_bios_dispatch_loop(PsxCpuContext* ctx, uint32_t pc, uint32_t ret) {
  using namespace psx_dispatch_detail;
  constexpr const PsxBiosImage& img = T::image;
  const int32_t d0 = g_psx_dispatch_depth++;
  const uint32_t sp0 = ctx->gpr[29];

  for (;;) {
    record_dispatch(ctx, pc);
    ctx->pending_pc = 0;
    const uint32_t phys = pc & kPhysMask;
    const bool in_shell = phys - img.shell_lo < img.shell_end - img.shell_lo;
    int handled = 0;

    if (PSX_UNLIKELY(g_psx_bios_hle_hook != nullptr) && g_psx_bios_hle_hook(ctx, phys)) {
      ctx->pending_pc = ctx->gpr[31];
      handled = 1;
    } else if (PSX_UNLIKELY((pc & 0x1FFFFFEFu) == 0xA0 || phys == 0xC0) && psx_dispatch_vector_stub(ctx, pc, phys)) {
      handled = 1;
    } else if (const PsxCallMemoSlot* memo = psx_call_memo_find(pc); memo && dirty_ram_dispatch_memo(ctx, pc, memo)) {
      handled = 1;  // the compiled main executable, as the routing and the chain allowed it before
    } else if (in_shell && psx_game_address_in_text(pc) && dirty_ram_text_native_ok(phys)) {
      handled = dirty_ram_dispatch(ctx, pc, ret);
    } else if (in_shell && fntrace_is_game_started()) {
      handled = dirty_ram_dispatch(ctx, pc, ret);
    } else if (psx_game_address_in_text(pc) && dirty_ram_is_dirty(phys)) {
      handled = dirty_ram_dispatch(ctx, pc, ret);
    }

    if (!handled) {
      uint32_t key;
      if (pc & 0x1F800000u) {
        key = phys;
        if (phys - img.kernel_rom_lo < img.kernel_rom_end - img.kernel_rom_lo) key = phys - img.kernel_key_delta;
      } else {
        key = pc & 0x1FFFFFu;  // main RAM, mirrors folded
        if (key - img.shell_lo < img.shell_end - img.shell_lo) key += img.shell_key_delta;
      }
      const PsxBiosDispatchRow* row = find_row_memo<T>(key);
      if (row && key - img.kbless_ram_lo < img.kbless_ram_hi - img.kbless_ram_lo &&
          !psx_kernel_bless_dispatchable(key))
        row = nullptr;
      if (row) {
        g_debug_current_func_addr = key;
        debug_server_trace_dispatch(key);
        row->fn(ctx);
        ++g_dispatch_static_hits;
      } else if (!dirty_ram_dispatch(ctx, pc, ret)) {
        psx_unknown_dispatch(ctx, pc, key);
      }
    }

    if (PSX_UNLIKELY(g_rfe_escape_pending)) psx_rfe_escape_check(ctx);

    // Continue at p, or end the loop (below the chain).
    const uint32_t p = ctx->pending_pc;
    if (PSX_UNLIKELY(g_psx_call_bail)) {
      if (ret && ((p ^ ret) & kPhysMask) == 0 && ctx->gpr[29] == sp0) {
        ++g_psx_bail_resolved;
        g_psx_call_bail = 0;
      } else if (d0) {
        --g_psx_dispatch_depth;  // a nested loop: propagate the bail outward
        return;
      } else {
        ++g_psx_bail_flattened;
        g_psx_call_bail = 0;
        pc = p;
        continue;
      }
    } else if (p && (!ret || p != ret)) {
      pc = p;
      continue;
    } else if (p) {  // p == ret: accept the return only at our own frame
      const uint32_t sp = ctx->gpr[29];
      const bool sides_differ = in_scratchpad(sp) != in_scratchpad(sp0);
      if (!(sides_differ && ((ctx->gpr[31] ^ ret) & kPhysMask) == 0) && sp != sp0) {
        pc = p;  // a deeper frame returning to the same address (recursion)
        continue;
      }
    } else if (!ret) {
      --g_psx_dispatch_depth;
      if (d0 == 0) psx_check_interrupts(ctx);
      return;
    } else if (ctx->gpr[29] != sp0 || ((ret ^ ctx->gpr[31]) & kPhysMask) != 0) {
      // The function returned without a next PC inside a call: unwind to the
      // outermost loop, which continues flat at r31.
      ++g_psx_bail_first;
      g_psx_call_bail = 1;
      ctx->pending_pc = ctx->gpr[31];
      if (d0) {
        --g_psx_dispatch_depth;
        return;
      }
      ++g_psx_bail_flattened;
      g_psx_call_bail = 0;
      pc = ctx->gpr[31];
      continue;
    }

    // The call has returned.
    --g_psx_dispatch_depth;
    ctx->pending_pc = 0;
    if (d0 == 0) {
      psx_check_interrupts_at(ctx, ret);
      if (((ctx->pending_pc ^ ret) & kPhysMask) == 0) ctx->pending_pc = 0;
    }
    return;
  }
}
