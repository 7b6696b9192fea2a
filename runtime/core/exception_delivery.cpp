// Interrupt and exception delivery. No exception is delivered here, so no
// guest handler is ever running, no interrupt check has resumed code, the
// delivery ring stays empty and the only state to reset is the count of
// checks since VBlank.
#include "runtime/core/exception_delivery.h"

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
