/* Formatted output to the guest console (through the kernel's putchar).
   tty_printf understands %d %i %u %x %X %p %c %s %% with an optional '0'
   flag, a field width and the 'l' length modifier (ignored: int is 32
   bits). Returns the number of characters written. */
#pragma once

int tty_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void tty_puts(const char* s);
