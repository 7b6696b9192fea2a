// The GTE register file: the transfers between the CPU and the registers,
// on the CPU record's words and on a working record (word forms in
// gte_words.h). Every write first brings the whole register file into
// canonical form, so words that were replaced behind the GTE's back (a
// savestate) read consistently; reads follow each register's rule whatever
// the stored word holds.
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte/gte_side.h"
#include "runtime/devices/gte/gte_state.h"
#include "runtime/devices/gte/gte_words.h"

namespace {

using Corvane::GTE::GTEState;
using namespace Corvane::GTE::words;

// The SXY writes that the precise layers follow.
inline void note_sxy_write(uint32_t reg, uint32_t value) {
  // Replayed commands are left out, so that they do not feed the precise layers a second time.
  // Callers store the register first and report the write afterwards.
  if (PSX_UNLIKELY(g_gte_side_channels & Corvane::GTE::kSideTransfers) && !Corvane::GTE::gte_replaying())
    Corvane::GTE::gte_side_sxy_written(reg, value);
}

// Two elements share a word, so the matrix is packed whole and one word picked out. word must be 0
// to 4.
inline uint32_t matrix_word(const int16_t (*m)[3], uint32_t word) {
  uint32_t w[5];
  pack_matrix(m, w);
  return w[word];
}
inline void set_matrix_word(int16_t (*m)[3], uint32_t word, uint32_t v) {
  uint32_t w[5];
  // Packing first preserves the other elements: only those held in the replaced word change when
  // the matrix is unpacked again.
  pack_matrix(m, w);
  w[word] = v;
  unpack_matrix(m, w);
}

}  // namespace

// ---- Transfers on the CPU record ------------------------------------------

uint32_t gte_read_data(PsxCpuContext* ctx, uint32_t reg) {
  const uint32_t* d = ctx->gte_data;
  // Only the low eight bits count, and numbers from 32 to 255 read as 0.
  reg &= 0xFF;
  switch (reg) {
    case kVZ0: case kVZ1: case kVZ2: case kIR0: case kIR1: case kIR2: case kIR3:
      return sext16(d[reg]);
    case kOTZ: case kSZ0: case kSZ0 + 1: case kSZ0 + 2: case kSZ3:
      return zext16(d[reg]);
    case kSXYP:
      // Reads SXY2 itself, so a stale mirror word cannot show through.
      return d[kSXY2];
    case kIRGB: case kORGB:
      // Packed from IR1 to IR3 on each read; the stored IRGB and ORGB words are not consulted.
      return pack_ir_words(d);
    case kLZCR:
      return lzcr_of(d[kLZCS]);
    default:
      return reg < 32 ? d[reg] : 0;
  }
}

uint32_t gte_read_ctrl(PsxCpuContext* ctx, uint32_t reg) {
  reg &= 0xFF;
  if (reg > 31) return 0;
  // The 16-bit control registers read back sign-extended even if the stored word has other upper
  // bits.
  return ctrl_is_short(reg) ? sext16(ctx->gte_ctrl[reg]) : ctx->gte_ctrl[reg];
}

void gte_write_data(PsxCpuContext* ctx, uint32_t reg, uint32_t value) {
  // The number is not masked here, so 0x101 is ignored, whereas gte_mtc2 would take it as register
  // 1.
  if (reg >= 32) return;
  uint32_t* d = ctx->gte_data;
  canonicalize(d, ctx->gte_ctrl);
  switch (reg) {
    case kVZ0: case kVZ1: case kVZ2: case kIR0:
      d[reg] = sext16(value);
      break;
    case kIR1: case kIR2: case kIR3:
      d[reg] = sext16(value);
      // IRGB and ORGB are views of IR1 to IR3 and must follow each change to them. IR0 has no part
      // in them, so it is handled with the plain 16-bit registers above.
      d[kIRGB] = d[kORGB] = pack_ir_words(d);
      break;
    case kOTZ: case kSZ0: case kSZ0 + 1: case kSZ0 + 2: case kSZ3:
      d[reg] = zext16(value);
      break;
    case kSXY0: case kSXY1:
      d[reg] = value;
      note_sxy_write(reg, value);
      break;
    case kSXY2:
      // SXYP mirrors SXY2, so both words are written together; nothing is pushed.
      d[kSXY2] = d[kSXYP] = value;
      note_sxy_write(reg, value);
      break;
    case kSXYP:
      // A write to SXYP pushes the FIFO, and the oldest entry must move first. Entries 1, 2, 3
      // with 4 written become 2, 3, 4, and the mirror is 4.
      d[kSXY0] = d[kSXY1];
      d[kSXY1] = d[kSXY2];
      d[kSXY2] = d[kSXYP] = value;
      note_sxy_write(reg, value);
      break;
    case kIRGB:
      // Each 5-bit field is scaled by 128: 0x7C1F gives IR1 = 0xF80, IR2 = 0 and IR3 = 0xF80. Bit
      // 15 and above are dropped from the stored colour.
      d[kIR1] = (value & 0x1F) << 7;
      d[kIR2] = ((value >> 5) & 0x1F) << 7;
      d[kIR3] = ((value >> 10) & 0x1F) << 7;
      d[kIRGB] = d[kORGB] = value & 0x7FFF;
      break;
    case kORGB: case kLZCR:
      break;  // read-only: the canonical pass has already derived them
    case kLZCS:
      d[kLZCS] = value;
      // The count is stored at once, so the canonical form holds without another pass.
      d[kLZCR] = lzcr_of(value);
      break;
    default:
      d[reg] = value;
      break;
  }
}

void gte_write_ctrl(PsxCpuContext* ctx, uint32_t reg, uint32_t value) {
  if (reg > 31) return;
  canonicalize(ctx->gte_data, ctx->gte_ctrl);
  uint32_t* c = ctx->gte_ctrl;
  // FLAG does not take the written word directly; flag_from_write decides what is stored.
  if (reg == kFLAG) c[reg] = flag_from_write(value);
  else c[reg] = ctrl_is_short(reg) ? sext16(value) : value;
}

// For CPU records whose words were replaced as a whole. The old precision records no longer
// describe these values, so the timeline is invalidated too; inside a speculative window the epoch
// advance waits until the window ends.
void gte_canonicalize_cpu_state(PsxCpuContext* ctx) {
  canonicalize(ctx->gte_data, ctx->gte_ctrl);
  gte_precision_timeline_invalidate();
}

namespace Corvane::GTE {

using namespace words;

// ---- The working record ----------------------------------------------------

void gte_state_load(GTEState* s, const uint32_t* d, const uint32_t* c, uint32_t groups) {
  words::load_state(s, d, c, groups);
}

void gte_state_store(const GTEState* s, uint32_t* d, uint32_t* c, uint32_t groups) {
  words::store_state(s, d, c, groups);
}

// ---- Transfers on the working record ---------------------------------------

void gte_mtc2(GTEState* s, uint32_t reg, uint32_t v) {
  reg &= 0xFF;
  if (reg < 6) {
    // Registers 0 to 5 are three vectors of two registers each: the even one holds x in its low
    // half and y in its high half, the odd one holds z. Writing 0xFFFF to register 3 sets z of V1
    // to -1.
    int16_t* vec = s->V[reg / 2];
    if (reg & 1) {
      vec[2] = (int16_t)v;
    } else {
      vec[0] = (int16_t)v;
      vec[1] = (int16_t)(v >> 16);
    }
    return;
  }
  switch (reg) {
    case kRGBC: s->RGBC = v; break;
    case kOTZ: s->OTZ = (uint16_t)v; break;
    case kIR0: case kIR1: case kIR2: case kIR3: s->IR[reg - kIR0] = (int16_t)v; break;
    case kSXY0: case kSXY1: s->SXY[reg - kSXY0] = v; break;
    case kSXY2: s->SXY[2] = s->SXY[3] = v; break;
    case kSXYP:
      // Same push order as in gte_write_data, but without reporting the write to the precise
      // layers.
      s->SXY[0] = s->SXY[1];
      s->SXY[1] = s->SXY[2];
      s->SXY[2] = s->SXY[3] = v;
      break;
    case kSZ0: case kSZ0 + 1: case kSZ0 + 2: case kSZ3: s->SZ[reg - kSZ0] = (uint16_t)v; break;
    case kRGB0: case kRGB0 + 1: case kRGB0 + 2: s->RGB[reg - kRGB0] = v; break;
    case kRES1: s->RES1 = v; break;
    case kMAC0: case kMAC0 + 1: case kMAC0 + 2: case kMAC3: s->MAC[reg - kMAC0] = (int32_t)v; break;
    case kIRGB:
      // Only the IR values are kept, since the working record has no IRGB field; gte_mfc2 packs
      // them again on a read.
      for (int k = 0; k < 3; ++k) s->IR[k + 1] = (int16_t)(((v >> (5 * k)) & 0x1F) << 7);
      break;
    case kLZCS:
      s->LZCS = v;
      s->LZCR = lzcr_of(v);
      break;
    default: break;  // ORGB, LZCR and numbers above 31
  }
}

uint32_t gte_mfc2(const GTEState* s, uint32_t reg) {
  reg &= 0xFF;
  if (reg < 6) {
    const int16_t* vec = s->V[reg / 2];
    // z is sign-extended to 32 bits, while x and y are returned as two raw halves.
    return reg & 1 ? (uint32_t)(int32_t)vec[2] : halves(vec[0], vec[1]);
  }
  switch (reg) {
    case kRGBC: return s->RGBC;
    case kOTZ: return s->OTZ;
    case kIR0: case kIR1: case kIR2: case kIR3: return (uint32_t)(int32_t)s->IR[reg - kIR0];
    // SXYP is read from its own entry, which is valid because the writes to SXY2 and SXYP in
    // gte_mtc2 set both.
    case kSXY0: case kSXY1: case kSXY2: case kSXYP: return s->SXY[reg - kSXY0];
    case kSZ0: case kSZ0 + 1: case kSZ0 + 2: case kSZ3: return s->SZ[reg - kSZ0];
    case kRGB0: case kRGB0 + 1: case kRGB0 + 2: return s->RGB[reg - kRGB0];
    case kRES1: return s->RES1;
    case kMAC0: case kMAC0 + 1: case kMAC0 + 2: case kMAC3: return (uint32_t)s->MAC[reg - kMAC0];
    case kIRGB: case kORGB: return pack_ir(s->IR[1], s->IR[2], s->IR[3]);
    case kLZCS: return s->LZCS;
    case kLZCR: return s->LZCR;
    default: return 0;
  }
}

void gte_ctc2(GTEState* s, uint32_t reg, uint32_t v) {
  reg &= 0xFF;
  // This check leaves 31 as the only number that can reach the default case, which treats it as
  // FLAG.
  if (reg > 31) return;
  int32_t sv = (int32_t)v;
  switch (reg) {
    // Matrix registers go through a whole pack and unpack, because the record holds separate
    // elements rather than words. The same is done for L and LR, with the register number rebased
    // to 0 to 4.
    case 0: case 1: case 2: case 3: case 4: set_matrix_word(s->RT, reg, v); break;
    case 5: case 6: case 7: s->TR[reg - kTRX] = sv; break;
    case 8: case 9: case 10: case 11: case 12: set_matrix_word(s->L, reg - 8, v); break;
    case 13: case 14: case 15: s->BK[reg - kRBK] = sv; break;
    case 16: case 17: case 18: case 19: case 20: set_matrix_word(s->LR, reg - 16, v); break;
    case 21: case 22: case 23: s->FC[reg - kRFC] = sv; break;
    case kOFX: s->OFX = sv; break;
    case kOFY: s->OFY = sv; break;
    case kH: s->H = (uint16_t)v; break;
    case kDQA: s->DQA = (int16_t)v; break;
    case kDQB: s->DQB = sv; break;
    case kZSF3: s->ZSF3 = (int16_t)v; break;
    case kZSF4: s->ZSF4 = (int16_t)v; break;
    default: s->FLAG = flag_from_write(v); break;
  }
}

uint32_t gte_cfc2(const GTEState* s, uint32_t reg) {
  reg &= 0xFF;
  switch (reg) {
    case 0: case 1: case 2: case 3: case 4: return matrix_word(s->RT, reg);
    case 5: case 6: case 7: return (uint32_t)s->TR[reg - kTRX];
    case 8: case 9: case 10: case 11: case 12: return matrix_word(s->L, reg - 8);
    case 13: case 14: case 15: return (uint32_t)s->BK[reg - kRBK];
    case 16: case 17: case 18: case 19: case 20: return matrix_word(s->LR, reg - 16);
    case 21: case 22: case 23: return (uint32_t)s->FC[reg - kRFC];
    case kOFX: return (uint32_t)s->OFX;
    case kOFY: return (uint32_t)s->OFY;
    // H is held unsigned but reads back sign-extended: 0x8000 returns 0xFFFF8000. gte_read_ctrl
    // gets its sign extension from ctrl_is_short instead.
    case kH: return sext16(s->H);
    case kDQA: return (uint32_t)(int32_t)s->DQA;
    case kDQB: return (uint32_t)s->DQB;
    case kZSF3: return (uint32_t)(int32_t)s->ZSF3;
    case kZSF4: return (uint32_t)(int32_t)s->ZSF4;
    case kFLAG: return s->FLAG;
    default: return 0;
  }
}

}  // namespace Corvane::GTE
