// Interrupt controller: the pending-interrupt bit of CAUSE. I_STAT and I_MASK
// live with the memory bus, which implements their ports. Guest thread only.
#include "runtime/core/interrupts.h"

#include "runtime/core/memory.h"

namespace {
constexpr uint32_t kCauseIp2 = 1u << 10;

struct InterruptState {
  uint32_t* cause;
};
InterruptState s_irq;
}  // namespace

void psx_irq_refresh_cause_ip2(void) {
  if (!s_irq.cause) return;
  if (i_stat & i_mask & 0x7FF) *s_irq.cause |= kCauseIp2;
  else *s_irq.cause &= ~kCauseIp2;
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
  s_irq.cause = cause;
  psx_irq_refresh_cause_ip2();
}

void psx_irq_raise(uint32_t line, uint32_t /*detail*/) {
  if (line > 10) return;
  i_stat |= 1u << line;
  psx_irq_refresh_cause_ip2();
}
