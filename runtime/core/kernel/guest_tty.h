// The guest console: characters the guest prints, kept in a 64 KiB ring and
// printed to standard error line by line as "tty: <line>".
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define PSX_TTY_RING_BYTES 65536u
#define PSX_TTY_LINE_MAX 256u

PSX_API void psx_guest_tty_putchar(int c);
// Copies the newest min(capacity, 65536, total) characters, oldest first,
// into buffer (nothing when it is null); *total gets the count of all
// characters received. Returns the number of characters the copy holds.
PSX_API uint64_t psx_guest_tty_snapshot(char* buffer, uint64_t capacity, uint64_t* total);
PSX_API void psx_guest_tty_reset(void);
