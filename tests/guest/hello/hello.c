/* The smallest guest program: prints one line through the kernel's console. */
#include "bios.h"

int main(void) {
  bios_puts("PASS hello\n");
  return 0;
}
