// The guest console. Every character received goes into a 64 KiB ring
// indexed by the low 16 bits of the total count; printable text collects in
// a line of at most 256 characters that is printed to standard error as
// "tty: <line>" at a newline, or when a character arrives at a full line.
// Carriage returns never enter the line. Guest thread only.
#include "runtime/core/kernel/guest_tty.h"

#include <stdio.h>
#include <string.h>

namespace {

struct TtyState {
  char ring[PSX_TTY_RING_BYTES];
  uint64_t total;
  char line[PSX_TTY_LINE_MAX + 1];
  uint32_t line_len;
};
TtyState s_tty;

void print_line() {
  s_tty.line[s_tty.line_len] = '\0';
  fprintf(stderr, "tty: %s\n", s_tty.line);
  s_tty.line_len = 0;
}

}  // namespace

void psx_guest_tty_putchar(int c) {
  char ch = char(c);
  s_tty.ring[s_tty.total % PSX_TTY_RING_BYTES] = ch;
  ++s_tty.total;
  if (ch == '\n') {
    print_line();
    return;
  }
  if (s_tty.line_len >= PSX_TTY_LINE_MAX) print_line();
  if (ch != '\r') s_tty.line[s_tty.line_len++] = ch;
}

uint64_t psx_guest_tty_snapshot(char* buffer, uint64_t capacity, uint64_t* total) {
  if (total) *total = s_tty.total;
  uint64_t n = capacity;
  if (n > PSX_TTY_RING_BYTES) n = PSX_TTY_RING_BYTES;
  if (n > s_tty.total) n = s_tty.total;
  if (!buffer) return n;
  uint64_t start = s_tty.total - n;
  for (uint64_t i = 0; i < n; ++i) buffer[i] = s_tty.ring[(start + i) % PSX_TTY_RING_BYTES];
  return n;
}

void psx_guest_tty_reset(void) {
  s_tty.total = 0;
  s_tty.line_len = 0;
}
