// Interrupt and exception delivery. No exception is delivered here: a check
// only commits the pending cycles, so the guest runs on at the target of
// every exit; no guest handler is ever running, so RFE has nothing to escape
// from; no interrupt check has resumed code, the delivery ring stays empty
// and the only state to reset is the count of checks since VBlank.
#include "runtime/core/exception_delivery.h"

#include "runtime/core/guest_inline.h"

PSX_DEFINE PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING_ENTRIES] = {};
PSX_DEFINE uint64_t g_irqctx_seq = 0;

namespace {
struct DeliveryState {
  uint32_t in_exception;
  uint32_t irq_resume_pc;
  uint32_t last_irq_check_pc;
  uint32_t checks_since_vblank;
};
DeliveryState s_delivery;
}  // namespace

uint32_t psx_get_in_exception(void) { return s_delivery.in_exception; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_delivery.irq_resume_pc; }
uint32_t psx_last_irq_check_pc(void) { return s_delivery.last_irq_check_pc; }

void psx_irq_delivery_reset(void) { s_delivery = DeliveryState{}; }

void psx_irq_note_vblank(void) { s_delivery.checks_since_vblank = 0; }

void psx_check_interrupts(PsxCpuContext*) { psx_cyc_flush(); }

int psx_check_interrupts_at(PsxCpuContext* ctx, uint32_t) {
  psx_check_interrupts(ctx);
  return 0;
}

int psx_check_interrupts_dispatch_entry(PsxCpuContext* ctx, uint32_t target) {
  return psx_check_interrupts_at(ctx, target);
}

uint32_t psx_rfe_mark_escape(void) { return s_delivery.in_exception; }
void psx_rfe_escape_check(PsxCpuContext*) {}
void psx_restore_state_escape(void) {}
