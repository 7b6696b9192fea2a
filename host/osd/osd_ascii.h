// The on-screen display's font has glyphs for printable ASCII only; texts
// arrive as UTF-8 (messages such as "Rewind is off — …" or a mod's label).
// Each character is drawn as its nearest ASCII: dashes as '-', curly quotes
// as straight ones, an ellipsis as three dots, a Latin letter with an
// accent as the plain letter; any other character, or a byte that is not
// valid UTF-8, as one '?'.
#pragma once

#include <stddef.h>

// Writes the ASCII text of utf8 into out (NUL-terminated, at most
// capacity - 1 characters); returns its length.
size_t host_osd_ascii(const char* utf8, char* out, size_t capacity);
