/* A function the mods may take at its entry: main prints what it returns. The
 * linker script puts it at 0x80010400, the address the build lists. */
#include "tty.h"

volatile int g_input = 7;

__attribute__((noipa, section(".text.modentry"))) int mod_entry_value(int x) { return x * 6; }

int main(void) {
  tty_printf("modentry: value %d\n", mod_entry_value(g_input));
  tty_puts("PASS modentry\n");
  return 0;
}
