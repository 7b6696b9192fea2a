// Interrupt and exception delivery. No exception is delivered here, so no
// guest handler is ever running and no interrupt check has resumed code.
#include "runtime/core/exception_delivery.h"

namespace {
struct DeliveryState {
  uint32_t in_exception;
  uint32_t irq_resume_pc;
  uint32_t last_irq_check_pc;
};
DeliveryState s_delivery;
}  // namespace

uint32_t psx_get_in_exception(void) { return s_delivery.in_exception; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_delivery.irq_resume_pc; }
uint32_t psx_last_irq_check_pc(void) { return s_delivery.last_irq_check_pc; }
