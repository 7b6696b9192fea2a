/* Formatted console output (see tty.h), written without any C library. */
#include "tty.h"

#include <stdarg.h>

#include "bios.h"

/* Turns a format string into single kernel putchar calls, with no output buffer. Each helper
   returns how many characters it wrote, and tty_printf adds these up for its result. */
static int emit(char c) {
  bios_putchar(c);
  return 1;
}

static int emit_number(unsigned long v, unsigned base, int upper, int negative, int width, char pad) {
  char digits[12];
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int n = 0, out = 0;
  /* The body runs once even for 0, which prints one digit; digits are collected lowest first and
     written in reverse. */
  do {
    digits[n++] = set[v % base];
    v /= base;
  } while (v);
  int len = n + (negative ? 1 : 0);
  /* The sign goes before zeros but after spaces: -42 in width 6 gives -00042 or three spaces and
     -42. */
  if (negative && pad == '0') out += emit('-');
  for (; len < width; ++len) out += emit(pad);
  if (negative && pad != '0') out += emit('-');
  while (n) out += emit(digits[--n]);
  return out;
}

int tty_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int out = 0;
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') {
      out += emit(*p);
      continue;
    }
    ++p;
    char pad = ' ';
    int width = 0;
    if (*p == '0') {
      pad = '0';
      ++p;
    }
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    while (*p == 'l') ++p;
    switch (*p) {
      case 'd': case 'i': {
        int v = va_arg(ap, int);
        /* Negating as unsigned also works for the lowest int, giving 2147483648. */
        out += emit_number(v < 0 ? 0u - (unsigned)v : (unsigned)v, 10, 0, v < 0, width, pad);
        break;
      }
      case 'u': out += emit_number(va_arg(ap, unsigned), 10, 0, 0, width, pad); break;
      case 'x': out += emit_number(va_arg(ap, unsigned), 16, 0, 0, width, pad); break;
      case 'X': out += emit_number(va_arg(ap, unsigned), 16, 1, 0, width, pad); break;
      case 'p': out += emit_number((unsigned long)va_arg(ap, void*), 16, 0, 0, 8, '0'); break;
      case 'c': out += emit((char)va_arg(ap, int)); break;
      case 's': {
        const char* s = va_arg(ap, const char*);
        int len = 0;
        while (s[len]) ++len;
        for (; len < width; ++len) out += emit(' ');
        while (*s) out += emit(*s++);
        break;
      }
      case '%': out += emit('%'); break;
      /* Steps back after a lone % at the end, so that the loop's own increment lands on the
         terminator and stops. */
      case '\0': --p; break;
      default: out += emit('%') + emit(*p); break;
    }
  }
  va_end(ap);
  return out;
}

void tty_puts(const char* s) { bios_puts(s); }
