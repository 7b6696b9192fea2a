// Recording doubles around the runtime calls that generated code and the
// dispatcher make: the test program links with --wrap for each name, so the
// calls land here; each double counts its calls, keeps the last arguments and
// forwards to the runtime unless the test asked for another answer.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_context.h"

namespace doubles {

struct Calls {
  int checks = 0;              // psx_check_interrupts_at
  int deliver_at_check = 0;    // deliver an interrupt at this check (1-based)
  uint32_t deliver_pc = 0x80000080;
  int unaligned = 0;           // psx_unaligned_access (answered, not fatal)
  uint32_t unaligned_address = 0, unaligned_pc = 0;
  int overflows = 0;           // psx_arith_overflow (answered, not fatal)
  uint32_t overflow_pc = 0;
  int bad_entries = 0;         // psx_native_bad_entry
  uint32_t bad_entry = 0, bad_label = 0;
  int unknowns = 0;            // psx_unknown_dispatch (forwarded unless told not to)
  bool unknown_forward = true;
  uint32_t unknown_address = 0, unknown_phys = 0;
  int fallbacks = 0;           // dirty_ram_dispatch
  uint32_t first_fallback_pc = 0;
  int stores32 = 0;            // the context's store32 when a test installs record_store32
  uint32_t store_address = 0;
};

Calls& calls();
void reset();
// A store32 for the CPU record that only records.
void record_store32(uint32_t address, uint32_t value);

}  // namespace doubles
