/* Multiply and divide: signed and unsigned products in HI:LO, quotients and
   remainders with the R3000's results for division by zero and for the one
   signed overflow, the moves to and from HI and LO, and 64-bit arithmetic
   through the guest library's helpers. */
#include "check.h"

typedef struct {
  uint32_t hi, lo;
} HiLo;

/* The three-operand form with $0 is the bare instruction: the assembler
   would wrap "div a, b" in a division-by-zero check. */
#define MULDIV(op, a, b)                                                                   \
  ({                                                                                       \
    HiLo r_;                                                                               \
    __asm__ volatile(op " %2, %3\n\tmfhi %0\n\tmflo %1" : "=r"(r_.hi), "=r"(r_.lo)          \
                     : "r"(a), "r"(b));                                                    \
    r_;                                                                                    \
  })

int main(void) {
  check_begin("muldiv");
  static const struct {
    const char* what;
    const char* op;
    uint32_t a, b, hi, lo;
  } cases[] = {
      {"mult", "mult", 7, 6, 0, 42},
      {"mult negative", "mult", 0xFFFFFFFFu, 2, 0xFFFFFFFFu, 0xFFFFFFFEu},
      {"mult large", "mult", 0x7FFFFFFFu, 0x7FFFFFFFu, 0x3FFFFFFFu, 0x00000001u},
      {"multu", "multu", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x00000001u},
      {"multu by zero", "multu", 0x12345678u, 0, 0, 0},
      {"div", "div", 100, 7, 2, 14},
      {"div negative", "div", (uint32_t)-100, 7, (uint32_t)-2, (uint32_t)-14},
      {"div by zero, positive", "div", 5, 0, 5, 0xFFFFFFFFu},
      {"div by zero, negative", "div", (uint32_t)-5, 0, (uint32_t)-5, 1},
      {"div overflow", "div", 0x80000000u, 0xFFFFFFFFu, 0, 0x80000000u},
      {"divu", "divu", 0xFFFFFFFFu, 16, 15, 0x0FFFFFFFu},
      {"divu by zero", "divu", 9, 0, 9, 0xFFFFFFFFu},
  };
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    HiLo r = {0, 0};
    const char* op = cases[i].op;
    if (op[0] == 'm' && op[4] == 0) r = MULDIV("mult", cases[i].a, cases[i].b);
    else if (op[0] == 'm') r = MULDIV("multu", cases[i].a, cases[i].b);
    else if (op[3] == 0) r = MULDIV("div $0,", cases[i].a, cases[i].b);
    else r = MULDIV("divu $0,", cases[i].a, cases[i].b);
    CHECK_EQ(cases[i].what, r.hi, cases[i].hi);
    CHECK_EQ(cases[i].what, r.lo, cases[i].lo);
  }

  uint32_t hi, lo;
  __asm__ volatile("mthi %2\n\tmtlo %3\n\tmfhi %0\n\tmflo %1" : "=r"(hi), "=r"(lo) : "r"(0x1234u), "r"(0x5678u));
  CHECK_EQ("mthi", hi, 0x1234u);
  CHECK_EQ("mtlo", lo, 0x5678u);

  volatile uint64_t x = 0x0123456789ABCDEFull, y = 0x10001ull;
  volatile int64_t s = -1000000000000ll;
  CHECK_EQ("64-bit quotient", (uint32_t)(x / y), (uint32_t)(0x0123456789ABCDEFull / 0x10001ull));
  CHECK_EQ("64-bit remainder", (uint32_t)(x % y), (uint32_t)(0x0123456789ABCDEFull % 0x10001ull));
  CHECK_EQ("64-bit signed quotient", (uint32_t)(s / 7), (uint32_t)(-1000000000000ll / 7));
  CHECK_EQ("64-bit signed remainder", (uint32_t)(s % 7), (uint32_t)(-1000000000000ll % 7));
  CHECK_EQ("64-bit product", (uint32_t)((x * y) >> 32), (uint32_t)((0x0123456789ABCDEFull * 0x10001ull) >> 32));
  return check_done();
}
