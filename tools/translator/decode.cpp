// Instruction decoding (see decode.h). Which words are R3000 instructions is
// decided by the shared MIPS I filter, so the translator and the program
// check agree on what is reserved.
#include "tools/translator/decode.h"

#include <cstddef>

#include "tools/common/mips_isa.h"

namespace xlate {

namespace {

// One bit per operand role, so tick_mask can OR them together. kRa stands for the implicit link to
// r31, which no field of the word names.
constexpr uint32_t kRs = 1, kRt = 2, kRd = 4, kRa = 8;

Op special(uint32_t funct) {
  switch (funct) {
    case 0x00: return Op::SLL;
    case 0x02: return Op::SRL;
    case 0x03: return Op::SRA;
    case 0x04: return Op::SLLV;
    case 0x06: return Op::SRLV;
    case 0x07: return Op::SRAV;
    case 0x08: return Op::JR;
    case 0x09: return Op::JALR;
    case 0x0C: return Op::SYSCALL;
    case 0x0D: return Op::BREAK;
    case 0x10: return Op::MFHI;
    case 0x11: return Op::MTHI;
    case 0x12: return Op::MFLO;
    case 0x13: return Op::MTLO;
    case 0x18: return Op::MULT;
    case 0x19: return Op::MULTU;
    case 0x1A: return Op::DIV;
    case 0x1B: return Op::DIVU;
    case 0x20: return Op::ADD;
    case 0x21: return Op::ADDU;
    case 0x22: return Op::SUB;
    case 0x23: return Op::SUBU;
    case 0x24: return Op::AND;
    case 0x25: return Op::OR;
    case 0x26: return Op::XOR;
    case 0x27: return Op::NOR;
    case 0x2A: return Op::SLT;
    case 0x2B: return Op::SLTU;
    default: return Op::RESERVED;
  }
}

// Opcode 0 belongs to special(). rs and rt are passed in because some opcodes use them as a
// sub-opcode: rt picks the REGIMM branch, rs the coprocessor operation.
Op primary(uint32_t op, uint32_t rs, uint32_t rt) {
  switch (op) {
    case 0x01:
      switch (rt) {
        case 0x00: return Op::BLTZ;
        case 0x01: return Op::BGEZ;
        case 0x10: return Op::BLTZAL;
        case 0x11: return Op::BGEZAL;
        default: return Op::RESERVED;
      }
    case 0x02: return Op::J;
    case 0x03: return Op::JAL;
    case 0x04: return Op::BEQ;
    case 0x05: return Op::BNE;
    case 0x06: return Op::BLEZ;
    case 0x07: return Op::BGTZ;
    case 0x08: return Op::ADDI;
    case 0x09: return Op::ADDIU;
    case 0x0A: return Op::SLTI;
    case 0x0B: return Op::SLTIU;
    case 0x0C: return Op::ANDI;
    case 0x0D: return Op::ORI;
    case 0x0E: return Op::XORI;
    case 0x0F: return Op::LUI;
    case 0x10:
      if (rs == 0x00) return Op::MFC0;
      if (rs == 0x04) return Op::MTC0;
      return Op::RFE;  // the filter admits only RFE besides the moves
    case 0x12:
      // This test must come first: with bit 4 of rs set, its other bits are part of the GTE
      // command, not a move selector. 0x4A000000 has rs 0x10 and is a COP2. The last return takes
      // whatever rs remains, so it leans on the filter.
      if (rs & 0x10) return Op::COP2;
      if (rs == 0x00) return Op::MFC2;
      if (rs == 0x02) return Op::CFC2;
      if (rs == 0x04) return Op::MTC2;
      return Op::CTC2;
    case 0x20: return Op::LB;
    case 0x21: return Op::LH;
    case 0x22: return Op::LWL;
    case 0x23: return Op::LW;
    case 0x24: return Op::LBU;
    case 0x25: return Op::LHU;
    case 0x26: return Op::LWR;
    case 0x28: return Op::SB;
    case 0x29: return Op::SH;
    case 0x2A: return Op::SWL;
    case 0x2B: return Op::SW;
    case 0x2E: return Op::SWR;
    case 0x32: return Op::LWC2;
    case 0x3A: return Op::SWC2;
    default: return Op::RESERVED;
  }
}

}  // namespace

// Fields are cut out before the filter runs, so a rejected word still carries them and keeps the
// default op RESERVED. They are cut whatever the format: the rd of an ADDIU is just the top five
// bits of its immediate, so check op first.
Insn decode(uint32_t word) {
  Insn in;
  in.word = word;
  in.rs = (word >> 21) & 31;
  in.rt = (word >> 16) & 31;
  in.rd = (word >> 11) & 31;
  in.sa = (word >> 6) & 31;
  in.uimm = word & 0xFFFF;
  // The int16_t step does the sign extension: 0xFFFF becomes -1, 0x7FFF stays 32767.
  in.simm = int32_t(int16_t(word & 0xFFFF));
  in.index = word & 0x03FFFFFF;
  if (tools::mips1_reject_reason(word)) return in;  // RESERVED
  const uint32_t op = word >> 26;
  in.op = op == 0 ? special(word & 63) : primary(op, in.rs, in.rt);
  return in;
}

// BLTZAL and BGEZAL count here and in is_call, so code that treats calls apart must test for them
// among the branches too.
bool is_branch(Op op) {
  switch (op) {
    case Op::BLTZ: case Op::BGEZ: case Op::BLTZAL: case Op::BGEZAL:
    case Op::BEQ: case Op::BNE: case Op::BLEZ: case Op::BGTZ:
      return true;
    default:
      return false;
  }
}

bool is_jump(Op op) { return op == Op::J || op == Op::JAL || op == Op::JR || op == Op::JALR; }

// Goes by the operation alone: a JALR with rd 0 still counts, although the emitter writes no link
// for it.
bool is_call(Op op) { return op == Op::JAL || op == Op::JALR || op == Op::BLTZAL || op == Op::BGEZAL; }

// Relies on LB to LWR standing together in the enum. LWC2 lies outside the range, so the emitter
// gives it an ordinary tick.
bool is_load(Op op) { return op >= Op::LB && op <= Op::LWR; }

uint32_t static_target(const Insn& in, uint32_t pc) {
  // The top four bits come from the delay slot's address: a J at 0x8FFFFFFC lands in the
  // 0x90000000 region.
  if (in.op == Op::J || in.op == Op::JAL) return ((pc + 4) & 0xF0000000u) | (in.index << 2);
  // The offset counts words from the delay slot and is shifted unsigned so that it wraps: simm -2
  // adds 0xFFFFFFF8, giving pc - 4. Callers keep JR and JALR out, whose low bits are no offset.
  return pc + 4 + (uint32_t(in.simm) << 2);
}

// Collects roles first, then maps them to register bits; a register named twice sets one bit. ADDU
// r2, r4, r5 gives 0x34. Bit 0 may be set for r0, and the emitter's tick strips it.
uint32_t tick_mask(const Insn& in) {
  uint32_t roles = 0;
  switch (in.op) {
    case Op::SLL: case Op::SRL: case Op::SRA: roles = kRt | kRd; break;
    case Op::SLLV: case Op::SRLV: case Op::SRAV:
    case Op::ADD: case Op::ADDU: case Op::SUB: case Op::SUBU:
    case Op::AND: case Op::OR: case Op::XOR: case Op::NOR: case Op::SLT: case Op::SLTU:
      roles = kRs | kRt | kRd; break;
    case Op::JR: case Op::JALR: roles = kRs | kRd; break;
    case Op::MFHI: case Op::MFLO: roles = kRd; break;
    case Op::MTHI: case Op::MTLO: roles = kRs; break;
    case Op::MULT: case Op::MULTU: case Op::DIV: case Op::DIVU: roles = kRs | kRt; break;
    case Op::BLTZ: case Op::BGEZ: roles = kRs; break;
    case Op::BLTZAL: case Op::BGEZAL: roles = kRs | kRa; break;
    case Op::JAL: roles = kRa; break;
    case Op::BEQ: case Op::BNE: roles = kRs | kRt; break;
    case Op::BLEZ: case Op::BGTZ: roles = kRs; break;
    case Op::ADDI: case Op::ADDIU: case Op::SLTI: case Op::SLTIU:
    case Op::ANDI: case Op::ORI: case Op::XORI:
      roles = kRs | kRt; break;
    case Op::LUI: roles = kRt; break;
    // rt is left out, as a load's destination is handled by its own timing; the emitter's load()
    // passes the same base-only mask itself.
    case Op::LB: case Op::LH: case Op::LWL: case Op::LW: case Op::LBU: case Op::LHU: case Op::LWR:
      roles = kRs; break;
    case Op::SB: case Op::SH: case Op::SWL: case Op::SW: case Op::SWR: roles = kRs | kRt; break;
    default: roles = 0; break;
  }
  uint32_t mask = 0;
  if (roles & kRs) mask |= 1u << in.rs;
  if (roles & kRt) mask |= 1u << in.rt;
  if (roles & kRd) mask |= 1u << in.rd;
  if (roles & kRa) mask |= 1u << 31;
  return mask;
}

// Indexed by the enum value, so the names must follow the order of Op. The string is static and
// needs no freeing.
const char* mnemonic(Op op) {
  static const char* const kNames[] = {
      "sll", "srl", "sra", "sllv", "srlv", "srav", "jr", "jalr", "syscall", "break", "mfhi", "mthi", "mflo",
      "mtlo", "mult", "multu", "div", "divu", "add", "addu", "sub", "subu", "and", "or", "xor", "nor", "slt",
      "sltu", "bltz", "bgez", "bltzal", "bgezal", "j", "jal", "beq", "bne", "blez", "bgtz", "addi", "addiu",
      "slti", "sltiu", "andi", "ori", "xori", "lui", "lb", "lh", "lwl", "lw", "lbu", "lhu", "lwr", "sb", "sh",
      "swl", "sw", "swr", "lwc2", "swc2", "mfc0", "mtc0", "rfe", "mfc2", "cfc2", "mtc2", "ctc2", "cop2",
      "reserved",
  };
  // Catches a missing or extra name, but not two swapped ones.
  static_assert(sizeof kNames / sizeof kNames[0] == std::size_t(Op::RESERVED) + 1, "one name per operation");
  return kNames[std::size_t(op)];
}

}  // namespace xlate
