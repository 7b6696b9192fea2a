/* Check bookkeeping and PASS/FAIL lines (see check.h). */
#include "check.h"

#include "tty.h"

/* Holds the program name and check counters that the checks share; check_begin comes first,
   because it names the program in the printed lines. */
static const char* s_program = "?";
static int s_checks, s_failed;

void check_begin(const char* program) {
  s_program = program;
  s_checks = 0;
  s_failed = 0;
}

int check_eq(const char* what, uint32_t got, uint32_t expected) {
  ++s_checks;
  if (got == expected) return 1;
  /* A mismatch is only counted and printed, so the remaining checks still run. */
  ++s_failed;
  tty_printf("FAIL %s: %s: got 0x%08x expected 0x%08x\n", s_program, what, got, expected);
  return 0;
}

int check_done(void) {
  if (s_failed) tty_printf("FAIL %s: %d of %d checks failed\n", s_program, s_failed, s_checks);
  else tty_printf("PASS %s (%d checks)\n", s_program, s_checks);
  return s_failed;
}
