/* ALU, shift, immediate and set-on-less-than instructions, one case a line:
   each runs the one instruction on its inputs and compares the result. */
#include "check.h"

/* The operands are forced into registers and the asm is volatile, so the instruction itself runs
   instead of the compiler folding the result. op must be a string literal, since it is joined to
   the operand template. */
#define RR(op, a, b)                                                     \
  ({                                                                     \
    uint32_t r_;                                                         \
    __asm__ volatile(op " %0, %1, %2" : "=r"(r_) : "r"(a), "r"(b));       \
    r_;                                                                  \
  })
/* The immediate is pasted as text into the instruction, so it must be a plain literal the
   assembler accepts: no variable and no u suffix. */
#define RI(op, a, imm)                                                   \
  ({                                                                     \
    uint32_t r_;                                                         \
    __asm__ volatile(op " %0, %1, " #imm : "=r"(r_) : "r"(a));            \
    r_;                                                                  \
  })
#define LUI(imm)                                                         \
  ({                                                                     \
    uint32_t r_;                                                         \
    __asm__ volatile("lui %0, " #imm : "=r"(r_));                        \
    r_;                                                                  \
  })

int main(void) {
  check_begin("alu");
  CHECK_EQ("addu wraps", RR("addu", 0xFFFFFFFFu, 2u), 1u);
  /* add traps on signed overflow where addu wraps, so these operands keep the sum in range. */
  CHECK_EQ("add", RR("add", 0x12345678u, 0x11111111u), 0x23456789u);
  CHECK_EQ("subu wraps", RR("subu", 1u, 2u), 0xFFFFFFFFu);
  CHECK_EQ("sub", RR("sub", 100u, 58u), 42u);
  CHECK_EQ("and", RR("and", 0xF0F0FF00u, 0x0FF0F0F0u), 0x00F0F000u);
  CHECK_EQ("or", RR("or", 0xF0000001u, 0x0000F010u), 0xF000F011u);
  CHECK_EQ("xor", RR("xor", 0xFFFF0000u, 0xF0F0F0F0u), 0x0F0FF0F0u);
  CHECK_EQ("nor", RR("nor", 0xF0F00000u, 0x000F000Fu), 0x0F00FFF0u);
  /* Read as signed, 0xFFFFFFFF is -1 and below 1; the sltu case below takes the same operands and
     gives 0. */
  CHECK_EQ("slt negative", RR("slt", 0xFFFFFFFFu, 1u), 1u);
  CHECK_EQ("slt equal", RR("slt", 5u, 5u), 0u);
  CHECK_EQ("sltu negative is large", RR("sltu", 0xFFFFFFFFu, 1u), 0u);
  CHECK_EQ("sltu", RR("sltu", 1u, 0xFFFFFFFFu), 1u);
  /* 33 & 31 is 1, so the shift gives 2. */
  CHECK_EQ("sllv uses low 5 bits", RR("sllv", 1u, 33u), 2u);
  CHECK_EQ("srlv", RR("srlv", 0x80000000u, 31u), 1u);
  CHECK_EQ("srav keeps sign", RR("srav", 0x80000000u, 4u), 0xF8000000u);
  CHECK_EQ("sll", RI("sll", 0x00000003u, 30), 0xC0000000u);
  CHECK_EQ("srl", RI("srl", 0xF0000000u, 28), 0x0000000Fu);
  CHECK_EQ("sra", RI("sra", 0x80000000u, 31), 0xFFFFFFFFu);
  CHECK_EQ("addiu negative", RI("addiu", 10u, -11), 0xFFFFFFFFu);
  CHECK_EQ("addi", RI("addi", 0x1000u, 0x7FFF), 0x8FFFu);
  CHECK_EQ("slti sign-extends", RI("slti", 0xFFFFFFFEu, -1), 1u);
  /* The immediate is sign-extended to 0xFFFFFFFF before the unsigned compare; zero-extended to
     0xFFFF it would give 0. */
  CHECK_EQ("sltiu compares unsigned", RI("sltiu", 0xFFFFFFFEu, -1), 1u);
  CHECK_EQ("sltiu small", RI("sltiu", 7u, 3), 0u);
  /* Bit 15 of the immediate is set, so sign extension would show as 0xFFFF8001. */
  CHECK_EQ("andi zero-extends", RI("andi", 0xFFFFFFFFu, 0x8001), 0x00008001u);
  CHECK_EQ("ori zero-extends", RI("ori", 0x12340000u, 0xFFFF), 0x1234FFFFu);
  CHECK_EQ("xori zero-extends", RI("xori", 0xFFFFFFFFu, 0x8000), 0xFFFF7FFFu);
  CHECK_EQ("lui", LUI(0xBEEF), 0xBEEF0000u);

  /* A write to r0 is lost. */
  uint32_t zero;
  /* Both instructions share one asm block so that the read directly follows the write; a register
     0 that kept the value would return 5. */
  __asm__ volatile("addiu $0, $0, 5\n\tmove %0, $0" : "=r"(zero));
  CHECK_EQ("r0 stays zero", zero, 0u);
  return check_done();
}
