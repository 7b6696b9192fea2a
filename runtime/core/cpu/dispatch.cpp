// Dispatch entry points and the dispatcher's shared state (see dispatch.h).
// The loop itself is a template that each image's generated glue
// instantiates with its own constants (bios_dispatch_loop.h).
#include "runtime/core/cpu/dispatch.h"

#include "runtime/core/bios_registry.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/cpu/icache.h"

PSX_DEFINE int32_t g_psx_dispatch_depth = 0;
PSX_DEFINE int32_t g_psx_call_bail = 0;
PSX_DEFINE uint64_t g_psx_bail_first = 0;
PSX_DEFINE uint64_t g_psx_bail_flattened = 0;
PSX_DEFINE uint64_t g_psx_bail_resolved = 0;
PSX_DEFINE uint64_t g_dispatch_static_hits = 0;
PSX_DEFINE uint32_t g_debug_current_func_addr = 0;
PSX_DEFINE int g_exec_phase = 0;

void psx_dispatch(PsxCpuContext* ctx, uint32_t pc) {
  const PsxBiosBackend* b = psx_bios_active;
  // With no active backend, or one whose pointer is null, this returns having run nothing and left
  // pending_pc as it was.
  if (b && b->dispatch) b->dispatch(ctx, pc);
}

void psx_dispatch_call(PsxCpuContext* ctx, uint32_t pc, uint32_t return_address) {
  const PsxBiosBackend* b = psx_bios_active;
  if (b && b->dispatch_call) b->dispatch_call(ctx, pc, return_address);
}

int psx_dispatch_vector_stub(PsxCpuContext* ctx, uint32_t pc, uint32_t phys) {
  const uint32_t w0 = ctx->load32(phys), w1 = ctx->load32(phys + 4);
  const uint32_t w2 = ctx->load32(phys + 8), w3 = ctx->load32(phys + 12);
  // All four words must match before the fetch, the ticks and the register writes below, so a 0
  // leaves those undone for the caller.
  if ((w0 >> 16) != 0x3C08 || (w1 >> 16) != 0x2508 || w2 != 0x01000008 || w3 != 0) return 0;
  // Bit 8 stands for gpr[8]; the closing NOP names no register and ticks with 0.
  constexpr uint32_t kT0 = 1u << 8;
  psx_icache_fetch(ctx, pc);
  psx_cyc_tick(ctx, kT0);
  psx_cyc_tick(ctx, kT0);
  psx_cyc_tick(ctx, kT0);
  psx_cyc_tick(ctx, 0);
  // ADDIU sign-extends its immediate, so a low half of 0x8000 or more borrows from the upper:
  // 0x3C088005 with 0x25089ABC gives 0x80050000 + 0xFFFF9ABC = 0x80049ABC.
  const uint32_t t0 = (w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFF)));
  ctx->gpr[8] = t0;
  ctx->pending_pc = t0;
  return 1;
}
