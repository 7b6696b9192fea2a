// Decoding of R3000 instruction words for the translator: the operation,
// its fields, how it leaves a block and which general registers its cycle
// tick names (the same table the interpreter uses, so that both roads cost
// the same cycles).
#pragma once

#include <cstdint>

namespace xlate {

enum class Op : uint8_t {
  // SPECIAL
  SLL, SRL, SRA, SLLV, SRLV, SRAV, JR, JALR, SYSCALL, BREAK, MFHI, MTHI, MFLO, MTLO,
  MULT, MULTU, DIV, DIVU, ADD, ADDU, SUB, SUBU, AND, OR, XOR, NOR, SLT, SLTU,
  // REGIMM
  BLTZ, BGEZ, BLTZAL, BGEZAL,
  // primary
  J, JAL, BEQ, BNE, BLEZ, BGTZ, ADDI, ADDIU, SLTI, SLTIU, ANDI, ORI, XORI, LUI,
  LB, LH, LWL, LW, LBU, LHU, LWR, SB, SH, SWL, SW, SWR, LWC2, SWC2,
  // coprocessors
  MFC0, MTC0, RFE, MFC2, CFC2, MTC2, CTC2, COP2,
  // an encoding with no meaning on the R3000
  RESERVED,
};

struct Insn {
  uint32_t word = 0;
  Op op = Op::RESERVED;
  uint8_t rs = 0, rt = 0, rd = 0, sa = 0;
  int32_t simm = 0;     // sign-extended immediate
  uint32_t uimm = 0;    // zero-extended immediate
  uint32_t index = 0;   // J/JAL: 26-bit target field
};

Insn decode(uint32_t word);

bool is_branch(Op op);        // conditional, PC-relative
bool is_jump(Op op);          // J, JAL, JR, JALR
inline bool is_control(Op op) { return is_branch(op) || is_jump(op); }
bool is_call(Op op);          // writes a return address: JAL, JALR, BLTZAL, BGEZAL
bool is_load(Op op);          // LB..LWR (they time themselves)
// Target of a branch or J/JAL at pc (register jumps have none).
uint32_t static_target(const Insn& in, uint32_t pc);
// Registers the instruction's tick names (bit n = register n).
uint32_t tick_mask(const Insn& in);
// Lower-case mnemonic, for comments in the generated code.
const char* mnemonic(Op op);

}  // namespace xlate
