// The CPU taps' quick answers (see pgxp.h), inline: the record helpers and
// the answers most instructions get without the ALU tap's full decode. The
// taps give them first; the interpreter's page runner gives them in place
// from its decoded forms (with the form masks below), calling a tap only
// for the rest. Each answer is the full decode's record, byte for byte.
// C++ only; guest thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/gte/pgxp_internal.h"

namespace pgxp {

// ---- Records ----------------------------------------------------------------

inline Record fresh(uint32_t v) { return Record{0, 0, 0, 0, v, g_pgxp.generation}; }
inline int32_t exact_low(uint32_t v) { return int32_t(v << 16); }
inline int32_t exact_high(uint32_t v) { return int32_t(v & 0xFFFF0000u); }

// A current record re-checked against a new value: a half stays precise only
// while its 16 bits are unchanged.
inline Record recheck(Record r, uint32_t v) {
  if ((r.value ^ v) & 0xFFFF) r.flags &= uint16_t(~(kLowValid | kDepthValid));
  if ((r.value ^ v) & 0xFFFF0000u) r.flags &= uint16_t(~(kHighValid | kDepthValid));
  r.value = v;
  return r;
}

// The copy of a register or memory record for value v, or fresh.
inline Record carried(const Record& r, uint32_t v) { return current(r) ? recheck(r, v) : fresh(v); }

// The same stored into dest (which may be r itself): the record copied
// whole, then re-checked, which is recheck's answer in fewer steps.
inline void carry_into(Record& dest, const Record& r, uint32_t v) {
  if (!current(r)) {
    dest = fresh(v);
    return;
  }
  const uint32_t diff = r.value ^ v;
  dest = r;
  if (PSX_UNLIKELY(diff)) {
    if (diff & 0xFFFF) dest.flags &= uint16_t(~(kLowValid | kDepthValid));
    if (diff & 0xFFFF0000u) dest.flags &= uint16_t(~(kHighValid | kDepthValid));
    dest.value = v;
  }
}

// A record with a valid half to carry.
inline bool alu_carries(const Record& r) { return r.flags && current(r); }
// Does CPU register r's record carry a valid half?
inline bool cpu_carries(uint32_t r) { return alu_carries(g_pgxp.cpu[r]); }
// CPU register dest (not r0) left a fresh record of v.
inline void cpu_fresh(uint32_t dest, uint32_t v) { g_pgxp.cpu[dest] = fresh(v); }

// A current record of value v whose two halves are v's own, exactly (LUI
// makes them; ADDIU, ADDU and moves keep them).
inline bool exact(const Record& r, uint32_t v) {
  return r.flags == (kLowValid | kHighValid) && r.value == v && r.low == exact_low(v) && r.high == exact_high(v) &&
         current(r);
}
inline Record exact_record(uint32_t v) {
  return Record{exact_low(v), exact_high(v), 0, kLowValid | kHighValid, v, g_pgxp.generation};
}

// The memory record of a guest address: RAM (mirrors folded) or the
// scratchpad; null elsewhere and for RAM before the table exists.
inline Record* memory_record(uint32_t address) {
  const uint32_t p = address & 0x1FFFFFFFu;
  if (p < 0x00800000u) {
    if (!g_pgxp.ram) return nullptr;
    const uint32_t w = (p & g_psx_ram_mask) >> 2;
    return w < kRamRecords ? &g_pgxp.ram[w] : nullptr;
  }
  if ((p & 0x1FFFFC00u) == 0x1F800000u) return &g_pgxp.scratch[(p >> 2) & 255];
  return nullptr;
}

// ---- ALU forms ----------------------------------------------------------------

// The ALU forms whose result can only be precise through an operand that
// carries a half (SPECIAL functs ADD to NOR but OR, with SLT and SLTU; ADDI
// to XORI but ORI), as bit masks. The shifts, OR, ORI, LUI and the HI/LO
// moves can make exact halves of their own.
constexpr uint64_t kPlainSpecial = 0xCDF00000000ull, kPlainImmediate = 0x5F00u;
// The ALU forms whose result is fresh whatever their operands carry (AND,
// XOR, NOR, SLT, SLTU; SLTI, SLTIU, ANDI, XORI).
constexpr uint64_t kFreshSpecial = 0xCD000000000ull, kFreshImmediate = 0x5C00u;
static_assert(!(kFreshSpecial & ~kPlainSpecial) && !(kFreshImmediate & ~kPlainImmediate),
              "the fresh forms are plain forms");

// The tap's whole work for ALU word w with result when it is a fresh
// destination record (or nothing: PGXP inactive, or r0 the destination);
// false, with nothing done, for the forms the tap must look at further.
// LUI is left to the tap.
inline bool alu_fresh_answer(uint32_t w, uint32_t result) {
  if (!g_pgxp.active) return true;
  const uint32_t op = w >> 26;
  uint32_t dest;
  // The fresh forms are plain forms too, so the plain mask is asked first.
  if (op == 0) {
    const uint32_t funct = w & 63;
    dest = (w >> 11) & 31;
    if ((kPlainSpecial >> funct) & 1) {
      if (!((kFreshSpecial >> funct) & 1) && (cpu_carries((w >> 21) & 31) || cpu_carries((w >> 16) & 31)))
        return false;
    } else if (funct > 0x03 || ((w >> 6) & 31) == 16) {
      return false;
    }
  } else {
    dest = (w >> 16) & 31;
    if (!((kPlainImmediate >> op) & 1)) return false;
    if (!((kFreshImmediate >> op) & 1) && cpu_carries((w >> 21) & 31)) return false;
  }
  if (dest) cpu_fresh(dest, result);
  return true;
}

// The fresh answer's first look, for the tap's shortest road: true for the
// forms that are always fresh, the constant shifts by other than 16, and
// the plain forms whose operands' records flag no half at all, current or
// not (no generation is read); for SPECIAL word w, then for the immediate
// forms. False leaves the form to alu_fresh_answer and the rest. The hints
// lay the plain forms' road (ADDU, ADDIU and the like, the commonest) out
// straight to the store, with no taken branch.
inline bool special_plainly_fresh(uint32_t w) {
  const uint32_t funct = w & 63;
  if (PSX_UNLIKELY((kFreshSpecial >> funct) & 1)) return true;
  if (PSX_LIKELY((kPlainSpecial >> funct) & 1))
    return !(g_pgxp.cpu[(w >> 21) & 31].flags | g_pgxp.cpu[(w >> 16) & 31].flags);
  return funct <= 0x03 && ((w >> 6) & 31) != 16;
}
inline bool immediate_plainly_fresh(uint32_t w) {
  const uint32_t op = w >> 26;
  if (PSX_UNLIKELY((kFreshImmediate >> op) & 1)) return true;
  return PSX_LIKELY((kPlainImmediate >> op) & 1) && !g_pgxp.cpu[(w >> 21) & 31].flags;
}

// The answers below are for PGXP active and a destination other than r0;
// each builds the new record from its operands before storing it, so the
// destination may be one of them. False leaves the form, untouched, to the
// full decode.

// A move of source register src (value and result v) into dest: ADDU, ADD
// or OR with r0.
inline void move_answer(uint32_t dest, uint32_t src, uint32_t v) { carry_into(g_pgxp.cpu[dest], g_pgxp.cpu[src], v); }

// ADDU or ADD dest = rs + rt (values a and b, result v): fresh when neither
// operand carries a half, a move with r0, and for registers that are exact
// or carry nothing, exact again where the low half does not carry (in CPU
// mode), else fresh.
inline bool addu_answer(uint32_t dest, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b, uint32_t v) {
  const Record &ra = g_pgxp.cpu[rs], &rb = g_pgxp.cpu[rt];
  const bool ca = alu_carries(ra), cb = alu_carries(rb);
  if (!(ca | cb)) {
    g_pgxp.cpu[dest] = fresh(v);
    return true;
  }
  if (rs == 0 || rt == 0) {
    move_answer(dest, rs == 0 ? rt : rs, v);
    return true;
  }
  if (!((!ca || exact(ra, a)) && (!cb || exact(rb, b)))) return false;
  const bool keeps = g_pgxp.cpu_mode && a + b == v && (a & 0xFFFF) + (b & 0xFFFF) <= 0xFFFF;
  g_pgxp.cpu[dest] = keeps ? exact_record(v) : fresh(v);
  return true;
}

// ADDIU or ADDI dest = rs + imm (value a, result v): fresh when rs carries
// no half; for an exact rs a copy when imm is 0, else exact again where the
// low half does not carry (in CPU mode), else fresh.
inline bool addiu_answer(uint32_t dest, uint32_t rs, int32_t imm, uint32_t a, uint32_t v) {
  const Record& ra = g_pgxp.cpu[rs];
  if (!alu_carries(ra)) {
    g_pgxp.cpu[dest] = fresh(v);
    return true;
  }
  if (!exact(ra, a)) return false;
  const int32_t low = int32_t(a & 0xFFFF) + imm;
  if (imm == 0) carry_into(g_pgxp.cpu[dest], ra, v);
  else if (g_pgxp.cpu_mode && v == a + uint32_t(imm) && low >= 0 && low <= 0xFFFF) g_pgxp.cpu[dest] = exact_record(v);
  else g_pgxp.cpu[dest] = fresh(v);
  return true;
}

// LUI's result v: both halves exact.
inline void lui_answer(uint32_t dest, uint32_t v) {
  g_pgxp.cpu[dest] = Record{0, exact_high(v), 0, kLowValid | kHighValid, v, g_pgxp.generation};
}

// ---- Loads and stores ---------------------------------------------------------

// LW of value v from address into dest (not r0).
inline void load_word_answer(uint32_t dest, uint32_t address, uint32_t v) {
  if (const Record* m = memory_record(address)) carry_into(g_pgxp.cpu[dest], *m, v);
  else g_pgxp.cpu[dest] = fresh(v);
}

// SW of register rt's value v to address (RAM provenance told apart).
inline void store_word_answer(uint32_t rt, uint32_t address, uint32_t v) {
  Record* m = memory_record(address);
  if (!m) return;
  if (rt) carry_into(*m, g_pgxp.cpu[rt], v);
  else *m = fresh(v);
}

}  // namespace pgxp
