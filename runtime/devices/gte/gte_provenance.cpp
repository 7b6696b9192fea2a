// Native provenance (see gte.h): follows each vertex RTPS/RTPT projects from
// the screen-FIFO slots through CPU registers and RAM words, on the records
// of the precision timeline, so that a GPU packet's XY word can be traced
// back to its projection. The CPU taps run after ALU instructions, loads,
// stores and COP2 transfers while the data flow is on; the bus's store
// observer drops what other writers overwrite; the NCLIP filter takes the
// sign of the sub-pixel cross product at the guest PCs the host names.
//
// To "move" a record is to copy the source register's record when it is
// live and describes the result, else to invalidate the destination
// (epoch 0). Nothing here runs inside a speculative window. Guest thread
// only.
#include "runtime/core/memory/memory.h"
#include "runtime/devices/gte/gte_precision.h"
#include "runtime/devices/gte/gte_side.h"
#include "runtime/devices/gte/gte_state.h"

PSX_DEFINE int32_t g_gte_native_provenance_active = 0;

namespace Corvane::GTE {
namespace {

struct Provenance {
  // Master switch. It can stay on while the data flow flag is 0, and the NCLIP filter tests only
  // this one.
  bool enabled;
  // Null when no filter is installed; gte_side_nclip_filter then returns MAC0 unchanged.
  GteNclipFilter filter;
};
Provenance s_prov;

inline uint32_t op_of(uint32_t w) { return w >> 26; }
inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }

inline bool taps_on() { return s_prov.enabled && !g_precision_speculative_depth; }

inline void invalidate(GteProvenanceRecord& r) { r.epoch = 0; }

// The value test catches a source register that changed without its record: a record for
// 0x00500064 is not copied when the result is 0x00500065.
inline void move(GteProvenanceRecord& dest, const GteProvenanceRecord& src, uint32_t value) {
  if (record_live(src) && src.value == value) dest = src;
  else invalidate(dest);
}

// The whole-projection fields (precise X through in range) of src, value v,
// the current epoch and no valid half.
GteProvenanceRecord projection_of(const GteProvenanceRecord& src, uint32_t v) {
  GteProvenanceRecord r{};
  r.precise_x = src.precise_x;
  r.precise_y = src.precise_y;
  r.view_x = src.view_x;
  r.view_y = src.view_y;
  r.view_z = src.view_z;
  r.ofx = src.ofx;
  r.ofy = src.ofy;
  r.projection_id = src.projection_id;
  r.h = src.h;
  r.sz = src.sz;
  r.in_range = src.in_range;
  r.value = v;
  r.epoch = provenance_epoch();
  return r;
}

// Each half has its own id and kind because LH, SH, shifts and OR can pair halves of different
// projections. Kind 1 is a projected X, 2 a projected Y and 0 a coordinate moved by an immediate.
inline void set_low(GteProvenanceRecord& r, int32_t precise, uint64_t id, uint8_t kind) {
  r.low_precise = precise;
  r.low_id = id;
  r.low_kind = kind;
  r.halves |= 1;
}
inline void set_high(GteProvenanceRecord& r, int32_t precise, uint64_t id, uint8_t kind) {
  r.high_precise = precise;
  r.high_id = id;
  r.high_kind = kind;
  r.halves |= 2;
}

// The record of an aligned RAM word, when tracked.
GteProvenanceRecord* ram_word(uint32_t address, bool allocate) {
  uint32_t w;
  // With allocate false a null result also means that the page was never created, so the word has
  // no record to drop.
  return tracked_word(address, &w) ? word_record(w, allocate) : nullptr;
}

// OR of two registers: each half from the operand whose record holds it for
// the result's bits.
void or_halves(GteProvenanceRecord& dest, const GteProvenanceRecord& a, uint32_t av, const GteProvenanceRecord& b,
               uint32_t bv, uint32_t result) {
  // Currency is enough here, since a register may hold just one half; the bits are compared per
  // half below.
  const bool ac = record_current(a), bc = record_current(b);
  if (!ac && !bc) {
    invalidate(dest);
    return;
  }
  // A half qualifies only if the OR left its 16 bits as they were in that operand. With a =
  // 0x00120000 holding the high half and b = 0x00000034 holding the low one, the result 0x00120034
  // takes high from a and low from b. When both qualify, a wins.
  const auto half_source = [&](uint8_t bit, uint32_t mask) -> const GteProvenanceRecord* {
    if (ac && (a.halves & bit) && !((av ^ result) & mask)) return &a;
    if (bc && (b.halves & bit) && !((bv ^ result) & mask)) return &b;
    return nullptr;
  };
  const GteProvenanceRecord* lo = half_source(1, 0xFFFF);
  const GteProvenanceRecord* hi = half_source(2, 0xFFFF0000u);
  // With neither half found, r stays all zero; epoch 0 is never the current epoch, so dest ends up
  // invalid.
  GteProvenanceRecord r{};
  // The view position, offsets and depth can come from one operand only, and the high half's
  // source is preferred.
  if (hi || lo) r = projection_of(hi ? *hi : *lo, result);
  if (lo) set_low(r, lo->low_precise, lo->low_id, lo->low_kind);
  if (hi) set_high(r, hi->high_precise, hi->high_id, hi->high_kind);
  dest = r;
}

}  // namespace

bool provenance_enabled() { return s_prov.enabled; }
bool provenance_filter_installed() { return s_prov.filter != nullptr; }

void provenance_projected(const GteProjection* p) {
  GteProvenanceRecord r{};
  r.precise_x = int32_t(p->mx);
  r.precise_y = int32_t(p->my);
  r.view_x = int32_t(p->s1 >> 12);
  r.view_y = int32_t(p->s2 >> 12);
  r.view_z = int32_t(p->s3 >> 12);
  r.ofx = p->ofx;
  r.ofy = p->ofy;
  r.projection_id = next_projection_id();
  r.value = p->sxy2;
  r.h = int16_t(p->h);
  r.sz = p->sz3;
  // The range test works on the 64-bit values, because the int32_t casts above could wrap a
  // far-off coordinate back into range.
  const int64_t vx = p->s1 >> 12, vy = p->s2 >> 12, vz = p->s3 >> 12;
  // Depth must also exceed half of h: with h = 512, a vz of 256 fails and 257 passes.
  r.in_range = vx >= -0x8000 && vx <= 0x7FFF && vy >= -0x8000 && vy <= 0x7FFF && vz >= 1 && vz <= 0xFFFF &&
               2 * vz > int64_t(p->h);
  r.epoch = provenance_epoch();
  set_low(r, r.precise_x, r.projection_id, 1);
  set_high(r, r.precise_y, r.projection_id, 2);
  // Shifts the slots the way the SXY FIFO shifts, oldest first, so that no record is overwritten
  // before it is copied. Slot 3 mirrors slot 2, as SXYP mirrors SXY2.
  slot_record(0) = slot_record(1);
  slot_record(1) = slot_record(2);
  slot_record(2) = r;
  slot_record(3) = r;
  projection_tap_enter(r);
}

// Replaces only the sign of MAC0, and only when all three vertices have usable records; any doubt
// returns the integer result unchanged.
int32_t gte_side_nclip_filter(const GTEState* s) {
  const int32_t mac0 = s->MAC[0];
  if (!s_prov.enabled || gte_replaying() || !s_prov.filter) return mac0;
  if (!s_prov.filter(gte_current_origin()->pc)) return mac0;
  int64_t x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    const GteProvenanceRecord& r = slot_record(uint32_t(i));
    // The value must still equal the SXY register, or the record belongs to a vertex that has
    // since been replaced. One failing vertex rejects the whole triangle.
    if (!record_current(r) || r.halves != 3 || r.projection_id == 0 || r.value != s->SXY[i]) return mac0;
    x[i] = r.precise_x;
    y[i] = r.precise_y;
  }
  const int64_t d[4] = {x[1] - x[0], y[1] - y[0], x[2] - x[0], y[2] - y[0]};
  // Differences that fit 32 bits keep each product within 2^62 in size, so the 64-bit subtraction
  // below cannot overflow.
  for (int64_t v : d)
    if (v < INT32_MIN || v > INT32_MAX) return mac0;
  const int64_t c = d[0] * d[3] - d[1] * d[2];
  if (c == 0) return 0;
  // MAC0 is kept when its sign already agrees, otherwise the smallest value of the right sign is
  // returned: MAC0 = -3 with c > 0 gives 1, and MAC0 = 40 stays 40.
  if (c > 0) return mac0 > 1 ? mac0 : 1;
  return mac0 < -1 ? mac0 : -1;
}

}  // namespace Corvane::GTE

using namespace Corvane::GTE;

void gte_native_provenance_set_enabled(int on) {
  const uint32_t ram = memory_get_ram_size();
  // Less than one word of RAM leaves nothing to track, so the request then counts as off.
  const bool want = on && ram >= 4;
  if (want) set_tracked_words(ram / 4);
  // Switching in either direction drops all word records, so none survives a period in which
  // stores went unobserved.
  if (want != s_prov.enabled) free_pages();
  s_prov.enabled = want;
  // Must follow the assignment to enabled, which set_dataflow reads. Enabling therefore also
  // starts the data flow.
  gte_native_provenance_set_dataflow(want);
}

int gte_native_provenance_enabled(void) { return s_prov.enabled ? 1 : 0; }

void gte_native_provenance_set_dataflow(int on) {
  g_gte_native_provenance_active = on && s_prov.enabled ? 1 : 0;
  memory_set_store_observer(MEMORY_OBSERVE_GTE_PROVENANCE, g_gte_native_provenance_active);
  gte_side_refresh();
}

void gte_native_provenance_set_render_nclip_filter(GteNclipFilter filter) {
  s_prov.filter = filter;
  gte_side_refresh();
}

void gte_native_provenance_cpu_load(PsxCpuContext*, uint32_t w, uint32_t address, uint32_t value) {
  const uint32_t rt = rt_of(w);
  if (!taps_on() || rt == 0) return;
  GteProvenanceRecord& dest = cpu_record(rt);
  const uint32_t op = op_of(w);
  if (op == 0x23) {
    // An unaligned address has no word record of its own, so the destination is invalidated.
    const GteProvenanceRecord* m = (address & 3) ? nullptr : ram_word(address, false);
    if (m && record_live(*m) && m->value == value) dest = *m;
    else invalidate(dest);
    return;
  }
  // LH and LHU put the addressed half into the register's low half, whichever half it was in
  // memory. LHU at offset 2 of 0x00500064 gives 0x0050, with the high half's coordinate now
  // described as low and its kind still 2.
  if (op == 0x21 || op == 0x25) {
    const GteProvenanceRecord* m = ram_word(address & ~3u, false);
    const bool high = address & 2;
    // Only 16 bits are compared, because LH may have sign-extended the value.
    if (m && record_current(*m) && (m->halves & (high ? 2 : 1)) &&
        uint16_t(m->value >> (high ? 16 : 0)) == uint16_t(value)) {
      GteProvenanceRecord r = projection_of(*m, value);
      if (high) set_low(r, m->high_precise, m->high_id, m->high_kind);
      else set_low(r, m->low_precise, m->low_id, m->low_kind);
      dest = r;
      return;
    }
  }
  // Reached by byte and partial-word loads, and by halfword loads without a matching record.
  invalidate(dest);
}

void gte_native_provenance_cpu_store(PsxCpuContext*, uint32_t w, uint32_t address, uint32_t value) {
  if (!taps_on()) return;
  const uint32_t op = op_of(w), rt = rt_of(w);
  const GteProvenanceRecord& src = cpu_record(rt);
  if (op == 0x2B) {
    const bool copy = rt != 0 && record_live(src) && src.value == value;
    // A page is allocated only when there is a record to keep; a plain store merely drops an
    // existing one.
    if (GteProvenanceRecord* m = ram_word(address, copy)) {
      if (copy) *m = src;
      else invalidate(*m);
    }
    return;
  }
  if (op == 0x29) {
    const bool copy = record_live(src) && (src.halves & 1) && uint16_t(src.value) == uint16_t(value);
    GteProvenanceRecord* m = ram_word(address & ~3u, copy);
    if (!m) return;
    // A stale word starts again from an empty record, so the half that this store does not write
    // claims no provenance.
    if (!record_current(*m)) {
      *m = GteProvenanceRecord{};
      m->epoch = provenance_epoch();
    }
    if (!copy) return;
    const bool high = address & 2;
    if (high) set_high(*m, src.low_precise, src.low_id, src.low_kind);
    else set_low(*m, src.low_precise, src.low_id, src.low_kind);
    const uint32_t shift = high ? 16 : 0;
    // Only the stored half changes: 0x1234 written at offset 2 over 0x00000064 gives 0x12340064.
    m->value = (m->value & ~(0xFFFFu << shift)) | ((value & 0xFFFF) << shift);
    m->view_x = src.view_x;
    m->view_y = src.view_y;
    m->view_z = src.view_z;
    m->ofx = src.ofx;
    m->ofy = src.ofy;
    m->h = src.h;
    m->sz = src.sz;
    m->in_range = src.in_range;
    return;
  }
  // Byte and partial-word stores have no half to copy, so the containing word loses its record.
  if (GteProvenanceRecord* m = ram_word(address & ~3u, false)) invalidate(*m);
}

namespace {

// The ALU tap once an operand's record is current. Every road reads its
// sources before it writes dest, so dest may be one of them.
[[gnu::noinline]] void alu_carry(uint32_t w, uint32_t result, uint32_t a, uint32_t b, GteProvenanceRecord& dest) {
  const uint32_t op = op_of(w), rs = rs_of(w), rt = rt_of(w);
  const GteProvenanceRecord& rsr = cpu_record(rs);
  const GteProvenanceRecord& rtr = cpu_record(rt);
  if (op != 0) {
    const uint32_t imm = w & 0xFFFF;
    // ADDI, ADDIU or ORI with immediate 0 is a register copy.
    if ((op == 0x08 || op == 0x09 || op == 0x0D) && imm == 0) {
      move(dest, rsr, result);
    } else if (op == 0x08 || op == 0x09) {
      // The sum must leave the high half alone: 0x00100020 + 8 keeps it, but 0x0010FFFC + 8
      // carries into it and gives 0x00110004, so the record is dropped.
      if (rs == 0 || !record_live(rsr) || rsr.value != a || ((result ^ a) & 0xFFFF0000u)) {
        invalidate(dest);
        return;
      }
      GteProvenanceRecord r = rsr;
      r.value = result;
      if (r.halves & 1) {
        // The precise coordinate has 16 fraction bits, so adding 8 to X adds 0x80000 here.
        // Shifting as unsigned keeps negative immediates well defined: 0xFFFF becomes -0x10000.
        r.low_precise += int32_t(uint32_t(int32_t(int16_t(imm))) << 16);
        // The half is no longer a pure projected X, so gte_native_provenance_load will report the
        // vertex as out of range.
        r.low_kind = 0;
      }
      dest = r;
    } else {
      invalidate(dest);
    }
    return;
  }
  const uint32_t funct = w & 63, sa = (w >> 6) & 31;
  switch (funct) {
    case 0x00: case 0x02: case 0x03: {  // SLL, SRL, SRA
      // Only a shift by 16 moves one half exactly onto the other. SLL turns 0x00500064 into
      // 0x00640000, with the low coordinate now high; SRL and SRA go the other way.
      if (sa != 16 || rt == 0 || !record_current(rtr)) break;
      GteProvenanceRecord r = projection_of(rtr, result);
      if (funct == 0x00 && (rtr.halves & 1)) set_high(r, rtr.low_precise, rtr.low_id, rtr.low_kind);
      if (funct != 0x00 && (rtr.halves & 2)) set_low(r, rtr.high_precise, rtr.high_id, rtr.high_kind);
      dest = r;
      return;
    }
    case 0x20: case 0x21:  // ADD, ADDU
      if (rs == 0) return move(dest, rtr, result);
      if (rt == 0) return move(dest, rsr, result);
      break;
    case 0x25:  // OR
      if (rs == 0) return move(dest, rtr, result);
      if (rt == 0) return move(dest, rsr, result);
      // The usual way to rejoin two halves that were shifted or loaded apart.
      return or_halves(dest, rsr, a, rtr, b, result);
    default: break;
  }
  invalidate(dest);
}

}  // namespace

void gte_native_provenance_cpu_alu(PsxCpuContext*, uint32_t w, uint32_t result, uint32_t a, uint32_t b) {
  if (!taps_on()) return;
  const uint32_t dest_reg = op_of(w) == 0 ? rd_of(w) : rt_of(w);
  if (dest_reg == 0) return;
  GteProvenanceRecord& dest = cpu_record(dest_reg);
  // For an immediate instruction rt is the destination, so its own old record may lead into
  // alu_carry, which then decides from rs alone.
  if (record_current(cpu_record(rs_of(w))) || record_current(cpu_record(rt_of(w)))) {
    alu_carry(w, result, a, b, dest);
    return;
  }
  invalidate(dest);  // the common case: nothing to carry
}

void gte_native_provenance_cpu_cop2(PsxCpuContext*, uint32_t w, uint32_t value, uint32_t address) {
  if (!taps_on()) return;
  const uint32_t op = op_of(w), rt = rt_of(w), rd = rd_of(w);
  if (op == 0x32) {  // LWC2
    if (rt < 12 || rt > 15) return;
    const GteProvenanceRecord* m = (address & 3) ? nullptr : ram_word(address, false);
    GteProvenanceRecord& slot = slot_record(rt - 12);
    if (m && record_live(*m) && m->value == value) slot = *m;
    else invalidate(slot);
    return;
  }
  if (op != 0x12) return;
  const uint32_t sub = rs_of(w);
  if (sub == 4) {  // MTC2
    if (rd < 12 || rd > 14) return;
    GteProvenanceRecord& slot = slot_record(rd - 12);
    const GteProvenanceRecord& src = cpu_record(rt);
    // Register 0 carries no provenance, so moving it to a slot clears the slot.
    if (rt != 0 && record_live(src) && src.value == value) slot = src;
    else invalidate(slot);
    if (rd == 14) slot_record(3) = slot_record(2);
  } else if (sub == 0 && rt != 0) {  // MFC2
    GteProvenanceRecord& dest = cpu_record(rt);
    // The other data registers hold no screen XY, so reading them ends the old record of rt.
    if (rd >= 12 && rd <= 15) move(dest, slot_record(rd - 12), value);
    else invalidate(dest);
  }
}

void gte_native_provenance_invalidate_range(uint32_t address, uint32_t length) {
  if (!g_gte_native_provenance_active || gte_precision_speculating() || length == 0) return;
  // A range that runs past the top of the address space is ignored.
  if (uint64_t(address) + length - 1 > 0xFFFFFFFFu) return;
  if (length == 4 && !(address & 3)) {
    if (GteProvenanceRecord* m = ram_word(address, false)) invalidate(*m);
    return;
  }
  const uint32_t last = address + length - 1;
  for (uint32_t word = address & ~3u;; word += 4) {
    if (GteProvenanceRecord* m = ram_word(word, false)) {
      // First and last byte touched in this word. For address 0x1002 and length 4, word 0x1000 has
      // lo = 2 and hi = 3 and loses its high half; word 0x1004 has lo = 0 and hi = 1 and loses its
      // low half.
      const uint32_t lo = word < address ? address - word : 0, hi = last - word < 3 ? last - word : 3;
      if (lo <= 1) m->halves &= uint8_t(~1u);
      if (hi >= 2) m->halves &= uint8_t(~2u);
      if (m->halves == 0) invalidate(*m);
    }
    // Testing the distance rather than word <= last ends the loop before word could wrap past
    // 0xFFFFFFFC.
    if (last - word <= 3) break;
  }
}

// Succeeds only if both halves carry the same nonzero projection id. Halves that were swapped or
// offset still load, but in_range is then 0 because the kinds are no longer 1 and 2.
int gte_native_provenance_load(uint32_t address, uint32_t expected, GteProjectedVertex* out) {
  if (!g_gte_native_provenance_active || !out || (address & 3) || gte_precision_speculating()) return 0;
  const GteProvenanceRecord* m = ram_word(address, false);
  if (!m || !record_current(*m) || m->value != expected || m->halves != 3 || m->low_id == 0 || m->high_id != m->low_id)
    return 0;
  *out = GteProjectedVertex{m->low_precise, m->high_precise, m->view_x, m->view_y, m->view_z, m->ofx, m->ofy,
                            m->low_id, m->value, m->h, m->sz,
                            uint8_t(m->in_range && m->low_kind == 1 && m->high_kind == 2 ? 1 : 0)};
  return 1;
}
