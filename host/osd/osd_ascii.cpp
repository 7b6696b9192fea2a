// UTF-8 texts as the ASCII the display can draw (see osd_ascii.h).
#include "host/osd/osd_ascii.h"

#include <stdint.h>

namespace {

// The next code point of s, advancing s; -1 for a byte that starts no valid
// sequence (that byte alone is consumed).
int32_t next_code_point(const unsigned char*& s) {
  const unsigned char lead = *s++;
  if (lead < 0x80) return lead;
  int more = 0;
  int32_t cp = 0;
  if ((lead & 0xE0) == 0xC0) more = 1, cp = lead & 0x1F;
  else if ((lead & 0xF0) == 0xE0) more = 2, cp = lead & 0x0F;
  else if ((lead & 0xF8) == 0xF0) more = 3, cp = lead & 0x07;
  else return -1;
  const unsigned char* p = s;
  for (int i = 0; i < more; ++i, ++p) {
    if ((*p & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (*p & 0x3F);
  }
  static const int32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  s = p;
  return cp;
}

// The Latin-1 letters U+00C0 … U+00FF without their marks; the
// multiplication and division signs among them become 'x' and '/'.
constexpr char kLatin1Letters[] =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTs"
    "aaaaaaaceeeeiiiidnooooo/ouuuuyty";

// The ASCII for one code point: up to three characters into out.
int ascii_of(int32_t cp, char* out) {
  if (cp >= 32 && cp <= 126) {
    out[0] = char(cp);
    return 1;
  }
  if (cp >= 0xC0 && cp <= 0xFF) {
    out[0] = kLatin1Letters[cp - 0xC0];
    return 1;
  }
  switch (cp) {
    case 0x00A0: case 0x2002: case 0x2003: case 0x2009: out[0] = ' '; return 1;
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212:
      out[0] = '-';
      return 1;
    case 0x2018: case 0x2019: case 0x201A: case 0x2032: out[0] = '\''; return 1;
    case 0x201C: case 0x201D: case 0x201E: case 0x2033: out[0] = '"'; return 1;
    case 0x2022: case 0x00B7: out[0] = '*'; return 1;
    case 0x2026: out[0] = out[1] = out[2] = '.'; return 3;
    case 0x2190: out[0] = '<'; return 1;
    case 0x2192: out[0] = '>'; return 1;
    default: out[0] = '?'; return 1;
  }
}

}  // namespace

size_t host_osd_ascii(const char* utf8, char* out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  size_t n = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
  while (*s) {
    char piece[3];
    const int32_t cp = next_code_point(s);
    const int count = cp < 0 ? (piece[0] = '?', 1) : ascii_of(cp, piece);
    if (n + size_t(count) >= capacity) break;
    for (int i = 0; i < count; ++i) out[n++] = piece[i];
  }
  out[n] = '\0';
  return n;
}
