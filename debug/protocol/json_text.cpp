// Reply helpers (see json_text.h).
#include "debug/protocol/json_text.h"

#include <stdio.h>
#include <string.h>

// Writes JSON pieces into the caller's fixed buffers, holding back room for what must close them.
// A null text escapes as the empty string; the escaper overwrites out, while the array writer
// appends to it.
size_t debug_json_escape(char out[DEBUG_JSON_ESCAPE_BYTES], const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  constexpr size_t kMax = DEBUG_JSON_ESCAPE_BYTES - 1;
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    const unsigned char c = *p;
    if (c < 0x20) {
      if (n + 6 > kMax) break;
      out[n++] = '\\';
      out[n++] = 'u';
      out[n++] = '0';
      out[n++] = '0';
      out[n++] = kHex[c >> 4];
      out[n++] = kHex[c & 15];
    } else if (c == '"' || c == '\\') {
      if (n + 2 > kMax) break;
      out[n++] = '\\';
      out[n++] = char(c);
    } else {
      if (n + 1 > kMax) break;
      out[n++] = char(c);
    }
  }
  out[n] = '\0';
  return n;
}

void debug_json_hex_array(char* out, size_t size, const uint32_t* values, size_t count) {
  if (!out || size < 18) return;
  size_t n = strnlen(out, size);
  if (n + 16 > size) return;
  // An element takes at most 13 characters with its comma, so one begun at size - 17 ends by size
  // - 4, leaving room for the bracket and NUL.
  const size_t stop = size - 16;
  out[n++] = '[';
  for (size_t i = 0; i < count && n < stop; ++i)
    n += size_t(snprintf(out + n, size - n, i ? ",\"0x%08X\"" : "\"0x%08X\"", values[i]));
  out[n++] = ']';
  out[n] = '\0';
}
