// Which 32-bit words are instructions of the console's processor: MIPS I as
// the R3000 implements it, with coprocessor 0 (system control, no TLB) and
// coprocessor 2 (the geometry engine). No floating point, no MIPS II or later.
#pragma once

#include <cstdint>

namespace tools {

// Null when the word is an R3000 instruction, else a short reason.
const char* mips1_reject_reason(uint32_t word);

}  // namespace tools
