/* A program a mod plan patches at its entry: answer() loads a constant the
   test finds in the built EXE and replaces through a guarded write. */
#include "bios.h"
#include "tty.h"

__attribute__((noinline)) int answer(void) { return 0x1234; }

int main(void) {
  tty_printf("modpatch: answer %x\n", answer());
  bios_puts("PASS modpatch\n");
  return 0;
}
