// The ALU tap's fresh answers (see pgxp.h), inline: most ALU instructions
// leave their destination a fresh record, which the form alone or operands
// carrying no valid half decide. psx_pgxp_alu gives them first; the
// interpreter's page runner gives them in place from its decoded forms
// (with the form masks and record helpers below), calling the tap only for
// the rest. C++ only; guest thread only.
#pragma once

#include <stdint.h>

#include "runtime/devices/pgxp_internal.h"

namespace pgxp {

// The ALU forms whose result can only be precise through an operand that
// carries a half (SPECIAL functs ADD to NOR but OR, with SLT and SLTU; ADDI
// to XORI but ORI), as bit masks. The shifts, OR, ORI, LUI and the HI/LO
// moves can make exact halves of their own.
constexpr uint64_t kPlainSpecial = 0xCDF00000000ull, kPlainImmediate = 0x5F00u;
// The ALU forms whose result is fresh whatever their operands carry (AND,
// XOR, NOR, SLT, SLTU; SLTI, SLTIU, ANDI, XORI).
constexpr uint64_t kFreshSpecial = 0xCD000000000ull, kFreshImmediate = 0x5C00u;

inline bool alu_carries(const Record& r) { return r.flags && current(r); }
// Does CPU register r's record carry a valid half?
inline bool cpu_carries(uint32_t r) { return alu_carries(g_pgxp.cpu[r]); }
// CPU register dest (not r0) left a fresh record of v.
inline void cpu_fresh(uint32_t dest, uint32_t v) { g_pgxp.cpu[dest] = Record{0, 0, 0, 0, v, g_pgxp.generation}; }

// The tap's whole work for ALU word w with result when it is a fresh
// destination record (or nothing: PGXP inactive, or r0 the destination);
// false, with nothing done, for the forms the tap must look at further.
// LUI is left to the tap.
inline bool alu_fresh_answer(uint32_t w, uint32_t result) {
  if (!g_pgxp.active) return true;
  const uint32_t op = w >> 26;
  uint32_t dest;
  if (op == 0) {
    const uint32_t funct = w & 63;
    dest = (w >> 11) & 31;
    if (!((kFreshSpecial >> funct) & 1) && !(funct <= 0x03 && ((w >> 6) & 31) != 16)) {
      if (!((kPlainSpecial >> funct) & 1) || cpu_carries((w >> 21) & 31) || cpu_carries((w >> 16) & 31))
        return false;
    }
  } else {
    dest = (w >> 16) & 31;
    if (!((kFreshImmediate >> op) & 1)) {
      if (!((kPlainImmediate >> op) & 1) || cpu_carries((w >> 21) & 31)) return false;
    }
  }
  if (dest) cpu_fresh(dest, result);
  return true;
}

}  // namespace pgxp
