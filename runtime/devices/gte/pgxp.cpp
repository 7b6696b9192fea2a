// PGXP precise vertex tracking (see pgxp.h): switching and suppression, the
// CPU taps of the interpreter, the GTE's screen FIFO and register records,
// and the lookups the GPU and NCLIP make. Each tap is a few loads and
// stores on fixed slots found by index; invalidation is a generation
// increment. Guest thread only.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/gte/gte_side.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/devices/gte/pgxp_internal.h"
#include "runtime/devices/gte/pgxp_quick.h"

namespace pgxp {

Module g_pgxp;

namespace {

inline uint32_t op_of(uint32_t w) { return w >> 26; }
inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
inline int32_t simm_of(uint32_t w) { return int16_t(w & 0xFFFF); }

inline bool low_usable(const Record& r, uint32_t v) {
  return current(r) && (r.flags & kLowValid) && !((r.value ^ v) & 0xFFFF);
}
inline bool high_usable(const Record& r, uint32_t v) {
  return current(r) && (r.flags & kHighValid) && !((r.value ^ v) & 0xFFFF0000u);
}
inline int32_t usable_low(const Record& r, uint32_t v) { return low_usable(r, v) ? r.low : exact_low(v); }
inline int32_t usable_high(const Record& r, uint32_t v) { return high_usable(r, v) ? r.high : exact_high(v); }
inline bool any_usable(const Record& r, uint32_t v) { return low_usable(r, v) || high_usable(r, v); }

void set_active() {
  g_pgxp.active = g_pgxp.enabled && g_pgxp.suppress_depth == 0;
  Corvane::GTE::gte_side_refresh();
}

Record& cpu(uint32_t r) { return g_pgxp.cpu[r]; }

// ADD/ADDU and SUB/SUBU of two registers whose low halves neither carry nor
// borrow: the halves add (or subtract) precisely.
Record add_halves(uint32_t result, uint32_t a, const Record& ra, uint32_t b, const Record& rb, bool subtract) {
  const uint32_t low = subtract ? (a & 0xFFFF) - (b & 0xFFFF) : (a & 0xFFFF) + (b & 0xFFFF);
  const uint32_t whole = subtract ? a - b : a + b;
  if (whole != result || low > 0xFFFF || !(any_usable(ra, a) || any_usable(rb, b))) return fresh(result);
  Record r = fresh(result);
  // In 16.16 a half wraps as the guest's 16 bits do: modulo 2^32.
  const auto combine = [subtract](int32_t x, int32_t y) {
    return int32_t(subtract ? uint32_t(x) - uint32_t(y) : uint32_t(x) + uint32_t(y));
  };
  r.low = combine(usable_low(ra, a), usable_low(rb, b));
  r.high = combine(usable_high(ra, a), usable_high(rb, b));
  r.flags = kLowValid | kHighValid;
  return r;
}

// OR of two registers with no bit in common: each half comes from the
// operand that has bits there (or is exactly 0).
Record or_halves(uint32_t result, uint32_t a, const Record& ra, uint32_t b, const Record& rb) {
  Record r = fresh(result);
  const bool low_from_a = (a & 0xFFFF) != 0;
  const Record& lr = low_from_a ? ra : rb;
  const uint32_t lv = low_from_a ? a : b;
  if (low_usable(lr, lv)) r.low = lr.low, r.flags |= kLowValid;
  else if (!(result & 0xFFFF)) r.low = 0, r.flags |= kLowValid;
  const bool high_from_b = a < 0x10000;
  const Record& hr = high_from_b ? rb : ra;
  const uint32_t hv = high_from_b ? b : a;
  if (high_usable(hr, hv)) r.high = hr.high, r.flags |= kHighValid;
  else if (!(result & 0xFFFF0000u)) r.high = 0, r.flags |= kHighValid;
  return r;
}

// The register forms (SPECIAL) of the ALU tap; dest is rd. For shifts a is
// the shifted rt value and b the amount.
Record special(uint32_t w, uint32_t result, uint32_t a, uint32_t b, const Record& ra, const Record& rb) {
  const uint32_t funct = w & 63, rs = rs_of(w), rt = rt_of(w);
  const bool mode = g_pgxp.cpu_mode;
  switch (funct) {
    case 0x00: case 0x04: {  // SLL, SLLV
      const uint32_t shift = funct == 0x00 ? (w >> 6) & 31 : b & 31;
      if (shift != 16 || !mode || !current(rb)) break;
      Record r = fresh(result);
      r.flags = kLowValid;
      if (rb.flags & kLowValid) r.high = rb.low, r.flags |= kHighValid;
      return r;
    }
    case 0x02: case 0x03: case 0x06: case 0x07: {  // SRL, SRA, SRLV, SRAV
      const uint32_t shift = funct <= 0x03 ? (w >> 6) & 31 : b & 31;
      if (shift != 16 || !mode || !current(rb)) break;
      Record r = fresh(result);
      r.high = exact_high(result);
      r.flags = kHighValid;
      if (rb.flags & kHighValid) r.low = rb.high, r.flags |= kLowValid;
      return r;
    }
    case 0x10: case 0x12: {  // MFHI, MFLO
      const Record& src = g_pgxp.cpu[funct == 0x10 ? kHi : kLo];
      if (mode && current(src)) return recheck(src, result);
      break;
    }
    case 0x20: case 0x21:  // ADD, ADDU
      if (rs == 0) return carried(rb, result);
      if (rt == 0) return carried(ra, result);
      if (mode) return add_halves(result, a, ra, b, rb, false);
      break;
    case 0x22: case 0x23:  // SUB, SUBU
      if (mode) return add_halves(result, a, ra, b, rb, true);
      break;
    case 0x25:  // OR
      if (rs == 0) return carried(rb, result);
      if (rt == 0) return carried(ra, result);
      if (mode && !(a & b)) return or_halves(result, a, ra, b, rb);
      break;
    default: break;
  }
  return fresh(result);
}

// The immediate forms of the ALU tap; dest is rt.
Record immediate(uint32_t w, uint32_t result, uint32_t a, const Record& ra) {
  const uint32_t op = op_of(w);
  const int32_t imm = simm_of(w);
  const bool mode = g_pgxp.cpu_mode;
  switch (op) {
    case 0x08: case 0x09: {  // ADDI, ADDIU
      if (imm == 0) return carried(ra, result);
      const int32_t low = int32_t(a & 0xFFFF) + imm;
      if (!mode || result != a + uint32_t(imm) || low < 0 || low > 0xFFFF || !any_usable(ra, a)) break;
      Record r = fresh(result);
      r.low = int32_t(uint32_t(usable_low(ra, a)) + (uint32_t(imm) << 16));  // wraps as the guest's 16 bits
      r.high = usable_high(ra, a);
      r.flags = kLowValid | kHighValid;
      return r;
    }
    case 0x0D: {  // ORI
      const uint32_t uimm = w & 0xFFFF;
      Record r = fresh(result);
      if (uimm == 0) {
        if (low_usable(ra, a)) r.low = ra.low, r.flags |= kLowValid;
        if (high_usable(ra, a)) r.high = ra.high, r.flags |= kHighValid;
        return r;
      }
      if (!mode || (a & 0xFFFF)) return r;
      r.low = int32_t(uimm << 16);
      r.flags = kLowValid;
      if (high_usable(ra, result)) r.high = ra.high, r.flags |= kHighValid;
      return r;
    }
    case 0x0F: {  // LUI
      Record r = fresh(result);
      r.high = exact_high(result);
      r.flags = kLowValid | kHighValid;
      return r;
    }
    default: break;
  }
  return fresh(result);
}

// The ALU forms the full decode would answer from exact operands or plain
// copies, answered alike in a few steps (pgxp_quick.h): the moves (ADDU, ADD
// and OR with r0), ADDIU and ADDI of an exact register, and ADDU and ADD of
// exact registers or ones that carry nothing. False leaves the form to the
// full decode.
inline bool quick_record(uint32_t w, uint32_t result, uint32_t a, uint32_t b) {
  const uint32_t op = op_of(w), rs = rs_of(w), rt = rt_of(w);
  if (op == 0) {
    const uint32_t funct = w & 63, rd = rd_of(w);
    if (funct == 0x25) {
      if (rs != 0 && rt != 0) return false;
      if (rd) move_answer(rd, rs == 0 ? rt : rs, result);
      return true;
    }
    if (funct != 0x21 && funct != 0x20) return false;
    return !rd || addu_answer(rd, rs, rt, a, b, result);
  }
  if (op != 0x09 && op != 0x08) return false;
  return !rt || addiu_answer(rt, rs, simm_of(w), a, result);
}

[[gnu::noinline]] void alu_record(uint32_t w, uint32_t result, uint32_t a, uint32_t b) {
  const uint32_t op = op_of(w);
  if (op == 0 && ((w & 63) == 0x11 || (w & 63) == 0x13)) {  // MTHI, MTLO
    const uint32_t rs = rs_of(w);
    Record& dest = cpu((w & 63) == 0x11 ? kHi : kLo);
    dest = g_pgxp.cpu_mode && rs && current(cpu(rs)) ? recheck(cpu(rs), result) : fresh(result);
    return;
  }
  const uint32_t dest = op == 0 ? rd_of(w) : rt_of(w);
  if (dest == 0) return;
  // The new record is built from the operands before it is stored, so dest
  // may be one of them.
  const Record& ra = cpu(rs_of(w));
  const Record& rb = cpu(rt_of(w));
  cpu(dest) = op == 0 ? special(w, result, a, b, ra, rb) : immediate(w, result, a, ra);
}

// Out of line with its signature as written: GCC would clone it without an
// unused argument, and its callers would then move theirs.
#if defined(__GNUC__) && !defined(__clang__)
#define PGXP_OUT_OF_LINE [[gnu::noipa]]
#else
#define PGXP_OUT_OF_LINE [[gnu::noinline]]
#endif

// The tap's fresh record for the destination field at bit `at` of w, stored
// as two words and the generation: stored whole, GCC puts it together in a
// vector register first, two instructions more on the tap's shortest road
// (the page runner's code fares better with the whole record). The record
// is found from the field shifted to bits 2-6 (its number times 4), times 5:
// a shift, a mask (which also tells r0) and one lea, the same offset for
// the three stores.
template <int at>
inline void tap_fresh(uint32_t w, uint32_t v) {
  static_assert(offsetof(Record, high) == 4 && offsetof(Record, flags) == 10 && offsetof(Record, value) == 12 &&
                    offsetof(Module, cpu) % 4 == 0 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "the words' layout");
  const uint32_t dest4 = (w >> (at - 2)) & 0x7C;
  if (!dest4) return;
  const uint32_t offset = uint32_t(offsetof(Module, cpu)) + dest4 * 5;
  char* const r = reinterpret_cast<char*>(&g_pgxp) + offset;
  const uint64_t halves = 0, depth_flags_value = uint64_t(v) << 32;
  memcpy(r + offsetof(Record, low), &halves, 8);
  memcpy(r + offsetof(Record, depth), &depth_flags_value, 8);
  memcpy(r + offsetof(Record, generation), &g_pgxp.generation, 4);
}

// The ALU tap past its first look: the fresh answers that read
// generations, LUI's exact halves, then the early answers, else the full
// decode. Out of line, so that the tap's first look stays short; it takes
// the tap's own arguments, so the tap reaches it by a plain jump.
PGXP_OUT_OF_LINE void alu_carried(PsxCpuContext*, uint32_t w, uint32_t result, uint32_t a, uint32_t b) {
  if (alu_fresh_answer(w, result)) return;
  if (op_of(w) == 0x0F) {
    if (const uint32_t rt = rt_of(w)) lui_answer(rt, result);
    return;
  }
  if (!quick_record(w, result, a, b)) alu_record(w, result, a, b);
}

}  // namespace

void alu_full_decode(uint32_t w, uint32_t result, uint32_t a, uint32_t b) { alu_record(w, result, a, b); }

void advance_generation() {
  if (g_pgxp.generation == 0xFFFFFFFFu) {
    if (g_pgxp.ram) memset(g_pgxp.ram, 0, size_t(kRamRecords) * sizeof(Record));
    memset(g_pgxp.scratch, 0, sizeof g_pgxp.scratch);
    memset(g_pgxp.cpu, 0, sizeof g_pgxp.cpu);
    memset(g_pgxp.gte, 0, sizeof g_pgxp.gte);
    g_pgxp.generation = 1;
  } else {
    ++g_pgxp.generation;
  }
}

}  // namespace pgxp

using namespace pgxp;

void pgxp_set_enabled(int on) {
  const bool want = on != 0;
  if (want && !g_pgxp.ram) {
    g_pgxp.ram = static_cast<Record*>(calloc(kRamRecords, sizeof(Record)));
    if (!g_pgxp.ram) return;  // stays off
  }
  if (want == g_pgxp.enabled) {
    Corvane::GTE::gte_side_refresh();  // a consumer of the side channels may have changed
    return;
  }
  g_pgxp.enabled = want;
  if (g_pgxp.suppress_depth) g_pgxp.pending_invalidate = true;
  else advance_generation();
  set_active();
}

int pgxp_enabled(void) { return g_pgxp.enabled ? 1 : 0; }
int pgxp_set_cpu_mode(int on) { return (g_pgxp.cpu_mode = on != 0) ? 1 : 0; }
int pgxp_cpu_mode(void) { return g_pgxp.cpu_mode ? 1 : 0; }
void pgxp_set_tolerance(float tolerance) { g_pgxp.tolerance = tolerance; }
float pgxp_tolerance(void) { return g_pgxp.tolerance; }

void pgxp_suppress_begin(void) {
  ++g_pgxp.suppress_depth;
  set_active();
}

void pgxp_suppress_end(void) {
  if (g_pgxp.suppress_depth == 0) return;
  if (--g_pgxp.suppress_depth == 0 && g_pgxp.pending_invalidate) {
    advance_generation();
    g_pgxp.pending_invalidate = false;
  }
  set_active();
}

void pgxp_invalidate_all(void) {
  if (g_pgxp.suppress_depth) g_pgxp.pending_invalidate = true;
  else advance_generation();
}

void pgxp_get_stats(uint64_t out[10]) {
  if (out) memcpy(out, g_pgxp.stats, sizeof g_pgxp.stats);
}

// ---- CPU taps ----------------------------------------------------------------

void psx_pgxp_load(PsxCpuContext*, uint32_t w, uint32_t address, uint32_t value) {
  const uint32_t rt = rt_of(w);
  if (!g_pgxp.active || rt == 0) return;
  switch (op_of(w)) {
    case 0x23:  // LW
      load_word_answer(rt, address, value);
      return;
    case 0x21: case 0x25: {  // LH, LHU: the extension half is exact
      const Record* m = memory_record(address);
      Record r = fresh(value);
      r.high = exact_high(value);
      r.flags = kHighValid;
      const bool high = address & 2;
      if (m && current(*m) && (m->flags & (high ? kHighValid : kLowValid)) &&
          uint16_t(m->value >> (high ? 16 : 0)) == uint16_t(value)) {
        r.low = high ? m->high : m->low;
        r.flags |= kLowValid;
      }
      cpu(rt) = r;
      return;
    }
    default:
      cpu(rt) = fresh(value);
      return;
  }
}

void psx_pgxp_store(PsxCpuContext*, uint32_t w, uint32_t address, uint32_t value) {
  ram_provenance_note_cpu_store(w, address, value);
  if (!g_pgxp.active) return;
  const uint32_t rt = rt_of(w);
  if (op_of(w) == 0x2B) {  // SW
    store_word_answer(rt, address, value);
    return;
  }
  Record* m = memory_record(address);
  if (!m) return;
  switch (op_of(w)) {
    case 0x29: {  // SH
      const bool high = address & 2;
      const uint32_t shift = high ? 16 : 0, half = (value & 0xFFFF) << shift;
      if (!current(*m)) *m = fresh(half);
      m->flags &= uint16_t(~((high ? kHighValid : kLowValid) | kDepthValid));
      m->depth = 0;
      m->value = (m->value & ~(0xFFFFu << shift)) | half;
      const Record& r = cpu(rt);
      if (rt && current(r) && (r.flags & kLowValid) && uint16_t(r.value) == uint16_t(value)) {
        (high ? m->high : m->low) = r.low;
        m->flags |= high ? kHighValid : kLowValid;
      }
      return;
    }
    case 0x28: {  // SB
      if (!current(*m)) return;
      const uint32_t shift = (address & 3) * 8;
      m->value = (m->value & ~(0xFFu << shift)) | ((value & 0xFF) << shift);
      m->flags &= uint16_t(~((shift >= 16 ? kHighValid : kLowValid) | kDepthValid));
      m->depth = 0;
      return;
    }
    default:  // SWL, SWR
      m->generation = 0;
      return;
  }
}

void psx_pgxp_cop2(PsxCpuContext*, uint32_t w, uint32_t value, uint32_t address) {
  ram_provenance_note_cpu_store(w, address, value);
  if (!g_pgxp.active) return;
  const uint32_t op = op_of(w), rt = rt_of(w), rd = rd_of(w);
  if (op == 0x32) {  // LWC2
    const Record* m = memory_record(address);
    g_pgxp.gte[rt] = m ? carried(*m, value) : fresh(value);
    return;
  }
  if (op == 0x3A) {  // SWC2
    if (Record* m = memory_record(address)) *m = carried(g_pgxp.gte[rt], value);
    return;
  }
  if (op != 0x12) return;
  switch (rs_of(w)) {
    case 4:  // MTC2
      g_pgxp.gte[rd] = rt ? carried(cpu(rt), value) : fresh(value);
      return;
    case 0:  // MFC2
      if (rt) cpu(rt) = carried(g_pgxp.gte[rd], value);
      return;
    case 2:  // CFC2
      if (rt) cpu(rt) = fresh(value);
      return;
    default: return;
  }
}

void psx_pgxp_alu(PsxCpuContext* ctx, uint32_t w, uint32_t result, uint32_t a, uint32_t b) {
  // Most instructions make a fresh result, found without the full decode:
  // the forms that always do, the constant shifts by other than 16, and the
  // forms whose operands carry no valid half; the commonest at first look.
  if (!g_pgxp.active) return;
  if (op_of(w) == 0) {
    if (PSX_LIKELY(special_plainly_fresh(w))) {
      tap_fresh<11>(w, result);
      return;
    }
  } else if (PSX_LIKELY(immediate_plainly_fresh(w))) {
    tap_fresh<16>(w, result);
    return;
  }
  alu_carried(ctx, w, result, a, b);
}

void psx_pgxp_muldiv(PsxCpuContext*, uint32_t, uint32_t hi, uint32_t lo) {
  if (!g_pgxp.active) return;
  cpu(kHi) = fresh(hi);
  cpu(kLo) = fresh(lo);
}

// ---- The GTE's side ------------------------------------------------------------

void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t sz3, uint32_t sxy2) {
  if (!g_pgxp.active) return;
  // The new record is stored twice from registers: reading g[14] back right
  // after its field stores would stall on store forwarding.
  Record* g = g_pgxp.gte;
  const Record r{x, y, sz3, uint16_t(sz3 ? 7 : 3), sxy2, g_pgxp.generation};
  g[12] = g[13];
  g[13] = g[14];
  g[14] = r;
  g[15] = r;
  ++g_pgxp.stats[kPushes];
}

void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
  if (g_pgxp.suppress_depth || reg >= kGteRecords) return;
  g_pgxp.gte[reg] = fresh(value);
}

void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
  if (!g_pgxp.active) return;
  const Record& r = g_pgxp.gte[reg & 31];
  if (!current(r)) return;
  Record* m = memory_record(address);
  if (!m) return;
  *m = r;
  ++g_pgxp.stats[kGteStores];
}

int pgxp_get_gte_sxy_checked(int index, uint32_t expected, int check, int32_t* x, int32_t* y) {
  if (index < 0 || index > 3) return 0;
  const Record& r = g_pgxp.gte[12 + index];
  if (!current(r) || (r.flags & (kLowValid | kHighValid)) != (kLowValid | kHighValid)) return 0;
  if (check && r.value != expected) return 0;
  if (x) *x = r.low;
  if (y) *y = r.high;
  return 1;
}

int pgxp_get_gte_sxy(int index, int32_t* x, int32_t* y) { return pgxp_get_gte_sxy_checked(index, 0, 0, x, y); }

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t* out_x, int32_t* out_y,
                            uint16_t* out_depth) {
  uint64_t* st = g_pgxp.stats;
  ++st[kQueries];
  int kind = 0;
  int32_t px = 0, py = 0;
  uint16_t depth = 0;
  if (g_pgxp.enabled && address != 0xFFFFFFFFu) {
    const Record* m = memory_record(address);
    if (m && current(*m) && (m->flags & (kLowValid | kHighValid))) {
      if (m->value == word && (m->flags & (kLowValid | kHighValid)) == (kLowValid | kHighValid)) {
        kind = 2;
        px = m->low;
        py = m->high;
        depth = (m->flags & kDepthValid) ? m->depth : 0;
      } else {
        ++st[kRecordMismatches];
      }
    }
  }
  if (!kind && gte_geometry_correction_lookup(word, &px, &py)) kind = 1;
  if (kind && ((px >> 16) != x || (py >> 16) != y)) {
    ++st[kPositionMismatches];
    kind = 0;
  }
  if (kind && g_pgxp.tolerance >= 0) {
    const float fx = float(px - x * 65536) / 65536.0f, fy = float(py - y * 65536) / 65536.0f;
    if (fx > g_pgxp.tolerance || fy > g_pgxp.tolerance) {
      ++st[kToleranceRejects];
      kind = 0;
    }
  }
  if (!kind) {
    if (out_x) *out_x = int32_t(uint32_t(x) << 16);
    if (out_y) *out_y = int32_t(uint32_t(y) << 16);
    if (out_depth) *out_depth = 0;
    ++st[kMisses];
    return 0;
  }
  ++st[kind == 2 ? kPgxpHits : kGeometryHits];
  if (kind == 1) depth = 0;
  if (depth) ++st[kDepthHits];
  if (out_x) *out_x = px;
  if (out_y) *out_y = py;
  if (out_depth) *out_depth = depth;
  return kind;
}

int pgxp_load_precise_word(uint32_t address, uint32_t expected, int32_t* x, int32_t* y, uint16_t* depth) {
  if (!g_pgxp.enabled) return 0;
  const Record* m = memory_record(address);
  if (!m || !current(*m) || m->value != expected ||
      (m->flags & (kLowValid | kHighValid)) != (kLowValid | kHighValid))
    return 0;
  const uint16_t d = (m->flags & kDepthValid) ? m->depth : 0;
  if (x) *x = m->low;
  if (y) *y = m->high;
  if (depth) *depth = d;
  return d ? 1 : 0;
}

// ---- Test helpers ----------------------------------------------------------------

void pgxp_test_seed_gte_sxy(int index, uint32_t value, int32_t x, int32_t y, uint16_t depth, int is_current) {
  if (index < 0 || index > 3) return;
  g_pgxp.gte[12 + index] =
      Record{x, y, depth, uint16_t(depth ? 7 : 3), value, is_current ? g_pgxp.generation : 0u};
}

int pgxp_test_get_gte_sxy(int index, uint32_t* value, int32_t* x, int32_t* y, uint16_t* depth, int* valid) {
  if (index < 0 || index > 3) return 0;
  const Record& r = g_pgxp.gte[12 + index];
  if (value) *value = r.value;
  if (x) *x = r.low;
  if (y) *y = r.high;
  if (depth) *depth = r.depth;
  if (valid) *valid = current(r) && (r.flags & (kLowValid | kHighValid));
  return 1;
}

uint32_t pgxp_test_generation(void) { return g_pgxp.generation; }
void pgxp_test_set_generation(uint32_t generation) { g_pgxp.generation = generation; }
uint32_t pgxp_test_suppress_depth(void) { return g_pgxp.suppress_depth; }
int pgxp_test_active(void) { return g_pgxp.active ? 1 : 0; }
