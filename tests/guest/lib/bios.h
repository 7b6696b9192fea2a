/* Calls into the console kernel's three function tables. A call loads the
   function number into t1 and jumps to the table's entry (0xA0, 0xB0, 0xC0);
   the arguments follow the usual MIPS calling convention. */
#pragma once

#define BIOS_CALL(table, fn) \
  "li $t2, " #table "\n\tjr $t2\n\tli $t1, " #fn "\n"

static inline void bios_putchar(int c) {
  register int a0 __asm__("$a0") = c;
  __asm__ volatile(
      ".set push\n\t.set noreorder\n\t"
      "jal 1f\n\tnop\n\tb 2f\n\tnop\n"
      "1:\t" BIOS_CALL(0xB0, 0x3D)
      "2:\n\t.set pop"
      : "+r"(a0)
      :
      : "$v0", "$v1", "$a1", "$a2", "$a3", "$t0", "$t1", "$t2", "$t3", "$t4", "$t5", "$t6", "$t7",
        "$t8", "$t9", "$ra", "memory");
}

static inline void bios_puts(const char* s) {
  while (*s) bios_putchar(*s++);
}
