/* Self-modifying code: instructions written into a data buffer and called,
   rewritten and called again, and instructions of the program's own text
   patched between calls. Every call must run the code as it is now. */
#include "bios.h"
#include "check.h"

uint32_t patched_value(void);
uint32_t patched_loop(uint32_t n);
extern uint32_t patched_value_slot[] __asm__("patched_value");
extern uint32_t patched_loop_step[];

#define ADDIU(rt, rs, imm) (0x24000000u | ((rs) << 21) | ((rt) << 16) | ((imm) & 0xFFFFu))
#define JR_RA 0x03E00008u
#define NOP 0u

static uint32_t code_buf[8];

typedef uint32_t (*fn1)(uint32_t);

static uint32_t call_buf(uint32_t a0) {
  bios_flush_cache();
  return ((fn1)(uintptr_t)code_buf)(a0);
}

int main(void) {
  check_begin("selfmod");

  /* Code built in a data buffer: v0 = a0 + 7. */
  code_buf[0] = ADDIU(2, 4, 7);
  code_buf[1] = JR_RA;
  code_buf[2] = NOP;
  CHECK_EQ("built code", call_buf(5), 12);
  /* Rewritten: v0 = a0 + 100. */
  code_buf[0] = ADDIU(2, 4, 100);
  CHECK_EQ("rewritten code", call_buf(5), 105);
  /* A longer body: v0 = a0 + 1 + 2 + 3. */
  code_buf[0] = ADDIU(2, 4, 1);
  code_buf[1] = ADDIU(2, 2, 2);
  code_buf[2] = ADDIU(2, 2, 3);
  code_buf[3] = JR_RA;
  code_buf[4] = NOP;
  CHECK_EQ("longer body", call_buf(10), 16);

  /* The program's own text. */
  CHECK_EQ("text before the patch", patched_value(), 1);
  CHECK_EQ("loop before the patch", patched_loop(10), 30);
  patched_value_slot[1] = ADDIU(2, 0, 42);
  patched_loop_step[0] = ADDIU(2, 2, 5);
  bios_flush_cache();
  CHECK_EQ("text after the patch", patched_value(), 42);
  CHECK_EQ("loop after the patch", patched_loop(10), 50);
  patched_loop_step[0] = ADDIU(2, 2, -1);
  bios_flush_cache();
  CHECK_EQ("loop patched again", patched_loop(4), (uint32_t)-4);
  return check_done();
}
