// Interrupt and exception delivery. No exception is delivered here, so no
// guest handler is ever running.
#include "runtime/core/exception_delivery.h"

namespace {
struct DeliveryState {
  uint32_t in_exception;
};
DeliveryState s_delivery;
}  // namespace

uint32_t psx_get_in_exception(void) { return s_delivery.in_exception; }
