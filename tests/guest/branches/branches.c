/* Branches and jumps with their delay slots, taken and not taken. */
#include "check.h"

uint32_t branch_case(int32_t a, int32_t b, int kind);
uint32_t branch_condition_before_slot(int32_t a);
uint32_t jr_target_before_slot(void);
/* A 64-bit result carries two 32-bit values out of one call; on little-endian MIPS the low half
   comes back in v0 and the high half in v1, and main splits them with a shift by 32. */
uint64_t link_values(void);
uint64_t link_not_taken(void);
uint32_t count_loop(uint32_t n);
uint32_t countdown_shapes(uint32_t a, uint32_t b);
uint32_t poll_shapes(uint32_t spins);
uint32_t into_delay_slot(void);
uint32_t load_in_slot(const uint32_t* p);
/* Only the addresses of these labels are used; declared as arrays, their names give the address
   without a load. */
extern char link_after_jal[], link_after_jalr[], link_after_bltzal[];

/* The values go to branch_case as plain ints, so reordering them changes which number each row
   sends. */
enum { BEQ, BNE, BLEZ, BGTZ, BLTZ, BGEZ };

int main(void) {
  check_begin("branches");
  static const struct {
    const char* what;
    int32_t a, b;
    int kind;
    uint32_t expect;  /* 11 taken, 1 not (the delay slot always runs) */
  } cases[] = {
      {"beq taken", 3, 3, BEQ, 11},     {"beq not taken", 3, 4, BEQ, 1},
      {"bne taken", 3, 4, BNE, 11},     {"bne not taken", 3, 3, BNE, 1},
      {"blez negative", -1, 0, BLEZ, 11}, {"blez zero", 0, 0, BLEZ, 11},
      {"blez positive", 1, 0, BLEZ, 1}, {"bgtz positive", 1, 0, BGTZ, 11},
      {"bgtz zero", 0, 0, BGTZ, 1},     {"bltz negative", -5, 0, BLTZ, 11},
      {"bltz zero", 0, 0, BLTZ, 1},     {"bgez zero", 0, 0, BGEZ, 11},
      {"bgez negative", -1, 0, BGEZ, 1},
  };
  /* The rows with a zero operand pin the boundary: blez and bgez take it, bgtz and bltz do not. */
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    CHECK_EQ(cases[i].what, branch_case(cases[i].a, cases[i].b, cases[i].kind), cases[i].expect);

  CHECK_EQ("condition read before the slot", branch_condition_before_slot(5), 1);
  CHECK_EQ("jr target read before the slot", jr_target_before_slot(), 7);
  const uint64_t links = link_values();
  /* A MIPS link is the address after the delay slot, the jump's own address plus 8. */
  CHECK_EQ("jal link", (uint32_t)links, (uint32_t)link_after_jal);
  CHECK_EQ("jalr link in t9", (uint32_t)(links >> 32), (uint32_t)link_after_jalr);
  const uint64_t al = link_not_taken();
  /* bltzal writes ra even when its condition fails, so the link is checked on the path that falls
     through. */
  CHECK_EQ("bltzal links when not taken", (uint32_t)al, (uint32_t)link_after_bltzal);
  CHECK_EQ("bgezal taken", (uint32_t)(al >> 32), 1);
  CHECK_EQ("backward loop", count_loop(100), 100);
  CHECK_EQ("countdown loops", countdown_shapes(5000, 6000), 0x30000);
  CHECK_EQ("poll loops", poll_shapes(30000), 0x10000);
  CHECK_EQ("delay slot entered directly", into_delay_slot(), 2);
  static const uint32_t word = 0xCAFEF00Du;
  CHECK_EQ("load in a delay slot", load_in_slot(&word), 0xCAFEF00Du);
  return check_done();
}
