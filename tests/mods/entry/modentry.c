/* Functions the mods take: main prints what they return. The linker script
 * puts mod_entry_value at 0x80010400, the address the build lists, and the
 * functions of modhooks.S from 0x80010500 on. */
#include "tty.h"

volatile int g_input = 7;

int mod_six(int a, int b, int c, int d, int e, int f);
int mod_loop(int n);
int mod_jal(void);
int mod_victim(void);

__attribute__((noipa, section(".text.modentry"))) int mod_entry_value(int x) { return x * 6; }

int main(void) {
  /* The program changes mod_victim's code (addiu v0, zero, 99 becomes
   * addiu v0, zero, 100), and never runs it. */
  *(volatile unsigned*)(void*)mod_victim = 0x24020064u;
  tty_printf("modentry: value %d\n", mod_entry_value(g_input));
  tty_printf("modentry: six %d\n", mod_six(1, 2, 3, 4, 5, 6));
  tty_printf("modentry: loop %d\n", mod_loop(3));
  tty_printf("modentry: jal %d\n", mod_jal());
  tty_puts("PASS modentry\n");
  return 0;
}
