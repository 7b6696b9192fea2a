// Interrupt controller: mirrors whether an enabled interrupt is pending
// (I_STAT & I_MASK, lines 0-10) into CAUSE bit 10 of the guest CPU.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_API void psx_irq_refresh_cause_ip2(void);
// Remembers the CAUSE word (null: no mirroring) and refreshes it at once.
PSX_API void psx_irq_set_cause_ptr(uint32_t* cause);
// Raises an interrupt line: sets its I_STAT bit and refreshes CAUSE. detail
// is the raising device's note (an address, a flag value); it is not stored.
PSX_API void psx_irq_raise(uint32_t line, uint32_t detail);
