#include "game/disc_composer/sector_check.h"

#include <cstring>

#include "tools/disc/cd_sector.h"

namespace {

uint8_t gf_mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
    b >>= 1;
  }
  return r;
}

uint8_t gf_pow2(int n) {
  uint8_t r = 1;
  while (n-- > 0) r = gf_mul(r, 2);
  return r;
}

// A code vector of `length` bytes (the last two the parity) satisfies
// sum v_i = 0 and sum alpha^(length - 1 - i) v_i = 0.
bool vector_holds(const uint8_t* v, int length) {
  uint8_t s0 = 0, s1 = 0;
  for (int i = 0; i < length; ++i) {
    s0 ^= v[i];
    s1 ^= gf_mul(gf_pow2(length - 1 - i), v[i]);
  }
  return s0 == 0 && s1 == 0;
}

}  // namespace

std::string mode2_form1_sector_problem(const uint8_t* raw) {
  uint32_t edc = 0;
  for (int i = 0; i < 4; ++i) edc |= uint32_t(raw[2072 + i]) << (8 * i);
  if (edc != disc_tools::cd_edc(raw + 16, 2056)) return "EDC";
  uint8_t s[2340];  // bytes 12.. of the sector with the header zeroed
  std::memcpy(s, raw + 12, sizeof s);
  std::memset(s, 0, 4);
  // P: word column n (0..42), byte b, rows m = 0..25 at word 43m + n.
  for (int n = 0; n < 43; ++n)
    for (int b = 0; b < 2; ++b) {
      uint8_t v[26];
      for (int m = 0; m < 26; ++m) v[m] = s[2 * (43 * m + n) + b];
      if (!vector_holds(v, 26)) return "P column " + std::to_string(2 * n + b);
    }
  // Q: diagonal n (0..25), byte b: words (44m + 43n) mod 1118 for m = 0..42,
  // then the parity words 1118 + n and 1144 + n.
  for (int n = 0; n < 26; ++n)
    for (int b = 0; b < 2; ++b) {
      uint8_t v[45];
      for (int m = 0; m < 43; ++m) v[m] = s[2 * ((44 * m + 43 * n) % 1118) + b];
      v[43] = s[2 * (1118 + n) + b];
      v[44] = s[2 * (1144 + n) + b];
      if (!vector_holds(v, 45)) return "Q diagonal " + std::to_string(2 * n + b);
    }
  return "";
}
