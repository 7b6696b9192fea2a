// The MDEC's inverse transform and colour conversion: the reference
// arithmetic and its 128-bit SIMD form, and the self-test that binds the two
// at start-up.
//
// Transform (32-bit signed, arithmetic shifts): pass 1 takes each row r of
// the coefficients K to U[j][r] = (sum_k K[r][k] S[j][k] + 0x4000) >> 15 as
// 16 bits; pass 2 takes each row i of U to the sample at (i, j): bits 15..23
// of sum_k U[i][k] S[j][k] + 0x4000 as a signed 9-bit number, saturated to
// -128..127. All-zero rows give zeros and are skipped.
//
// The SIMD form keeps eight 16-bit lanes: for one row x it forms the eight
// sums over k with four pair-wise multiply-adds per half, against tables of
// S interleaved by column pairs that are rebuilt whenever S changes. No sum
// can overflow 32 bits (|K| <= 16384, |S| <= 4096, |U| <= 16384), so the
// lanes match the reference exactly.
#include <emmintrin.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/devices/mdec/mdec_internal.h"

namespace psx_mdec {
namespace {

struct ScaleTables {
  __m128i lo[4];  // column pair p, outputs j = 0..3: (S[j][2p], S[j][2p+1])
  __m128i hi[4];  // outputs j = 4..7
};
ScaleTables s_tab;

inline void sums(__m128i x, __m128i& lo, __m128i& hi) {
  __m128i b0 = _mm_shuffle_epi32(x, 0x00), b1 = _mm_shuffle_epi32(x, 0x55);
  __m128i b2 = _mm_shuffle_epi32(x, 0xAA), b3 = _mm_shuffle_epi32(x, 0xFF);
  lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(b0, s_tab.lo[0]), _mm_madd_epi16(b1, s_tab.lo[1])),
                     _mm_add_epi32(_mm_madd_epi16(b2, s_tab.lo[2]), _mm_madd_epi16(b3, s_tab.lo[3])));
  hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(b0, s_tab.hi[0]), _mm_madd_epi16(b1, s_tab.hi[1])),
                     _mm_add_epi32(_mm_madd_epi16(b2, s_tab.hi[2]), _mm_madd_epi16(b3, s_tab.hi[3])));
}

inline bool all_zero(__m128i x) { return _mm_movemask_epi8(_mm_cmpeq_epi16(x, _mm_setzero_si128())) == 0xFFFF; }

// Pass 2's output step: bits 15..23 of x + 0x4000, signed, saturated.
inline __m128i samples_of(__m128i lo, __m128i hi) {
  const __m128i half = _mm_set1_epi32(0x4000);
  lo = _mm_srai_epi32(_mm_slli_epi32(_mm_add_epi32(lo, half), 8), 23);
  hi = _mm_srai_epi32(_mm_slli_epi32(_mm_add_epi32(hi, half), 8), 23);
  __m128i v = _mm_packs_epi32(lo, hi);
  return _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
}

inline void store_row(int8_t* out, __m128i v16) { _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi16(v16, v16)); }

void transpose8(const __m128i in[8], __m128i out[8]) {
  __m128i a0 = _mm_unpacklo_epi16(in[0], in[1]), a1 = _mm_unpackhi_epi16(in[0], in[1]);
  __m128i a2 = _mm_unpacklo_epi16(in[2], in[3]), a3 = _mm_unpackhi_epi16(in[2], in[3]);
  __m128i a4 = _mm_unpacklo_epi16(in[4], in[5]), a5 = _mm_unpackhi_epi16(in[4], in[5]);
  __m128i a6 = _mm_unpacklo_epi16(in[6], in[7]), a7 = _mm_unpackhi_epi16(in[6], in[7]);
  __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  out[0] = _mm_unpacklo_epi64(b0, b4);
  out[1] = _mm_unpackhi_epi64(b0, b4);
  out[2] = _mm_unpacklo_epi64(b1, b5);
  out[3] = _mm_unpackhi_epi64(b1, b5);
  out[4] = _mm_unpacklo_epi64(b2, b6);
  out[5] = _mm_unpackhi_epi64(b2, b6);
  out[6] = _mm_unpacklo_epi64(b3, b7);
  out[7] = _mm_unpackhi_epi64(b3, b7);
}

// Only K[0][0] set: U has one non-zero column, u_i = U[i][0], and each
// sample row is u_i times column 0 of S (the first pair table with a zero
// partner lane).
void idct_dc_only(int16_t dc, int8_t samples[64]) {
  const int16_t* s = g_mdec.scale;
  for (int i = 0; i < 8; ++i) {
    int16_t u = int16_t((int32_t(dc) * s[i * 8] + 0x4000) >> 15);
    __m128i b = _mm_set1_epi32(uint16_t(u));
    store_row(samples + i * 8, samples_of(_mm_madd_epi16(b, s_tab.lo[0]), _mm_madd_epi16(b, s_tab.hi[0])));
  }
}

// Y, Cr and Cb of 8 pixels as 16-bit lanes to saturated R, G, B.
inline void rgb8(__m128i y, __m128i cr, __m128i cb, __m128i& r, __m128i& g, __m128i& b) {
  const __m128i round = _mm_set1_epi16(128);
  // Cr x 359 = Cr x 256 + Cr x 103 (and 454 = 256 + 198): exact in 16 bits.
  __m128i rt = _mm_add_epi16(cr, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(cr, _mm_set1_epi16(103)), round), 8));
  __m128i bt = _mm_add_epi16(cb, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(cb, _mm_set1_epi16(198)), round), 8));
  // Both products are multiples of 8, so dividing the sum by 8 first is exact
  // and keeps it in 16 bits.
  __m128i gb = _mm_srai_epi16(_mm_and_si128(_mm_mullo_epi16(cb, _mm_set1_epi16(-88)), _mm_set1_epi16(~31)), 3);
  __m128i gr = _mm_srai_epi16(_mm_and_si128(_mm_mullo_epi16(cr, _mm_set1_epi16(-183)), _mm_set1_epi16(~7)), 3);
  __m128i gt = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(gb, gr), _mm_set1_epi16(16)), 5);
  auto fix = [](__m128i v) {
    v = _mm_srai_epi16(_mm_slli_epi16(v, 7), 7);  // low 9 bits, signed
    return _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
  };
  r = fix(_mm_add_epi16(y, rt));
  g = fix(_mm_add_epi16(y, gt));
  b = fix(_mm_add_epi16(y, bt));
}

inline __m128i widen_lo(__m128i bytes) { return _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8); }
inline __m128i widen_hi(__m128i bytes) { return _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8); }

// The 16 pixels of a row as three 16-lane byte vectors, each half in 16 bits.
struct Row16 {
  __m128i r[2], g[2], b[2];
};

inline Row16 convert_row(const int8_t* y, const int8_t* cr, const int8_t* cb) {
  __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
  __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
  c = _mm_unpacklo_epi8(c, c);  // each chroma sample covers two pixels
  d = _mm_unpacklo_epi8(d, d);
  Row16 out;
  rgb8(widen_lo(yv), widen_lo(c), widen_lo(d), out.r[0], out.g[0], out.b[0]);
  rgb8(widen_hi(yv), widen_hi(c), widen_hi(d), out.r[1], out.g[1], out.b[1]);
  return out;
}

int reference_fix(int v) {
  v = ((v & 0x1FF) ^ 0x100) - 0x100;
  return v < -128 ? -128 : v > 127 ? 127 : v;
}

}  // namespace

void scale_changed() {
  const int16_t* s = g_mdec.scale;
  for (int p = 0; p < 4; ++p) {
    alignas(16) int16_t lo[8], hi[8];
    for (int j = 0; j < 4; ++j) {
      lo[2 * j] = s[j * 8 + 2 * p];
      lo[2 * j + 1] = s[j * 8 + 2 * p + 1];
      hi[2 * j] = s[(j + 4) * 8 + 2 * p];
      hi[2 * j + 1] = s[(j + 4) * 8 + 2 * p + 1];
    }
    s_tab.lo[p] = _mm_load_si128(reinterpret_cast<const __m128i*>(lo));
    s_tab.hi[p] = _mm_load_si128(reinterpret_cast<const __m128i*>(hi));
  }
}

void idct_fast(const int16_t coeffs[64], int8_t samples[64]) {
  const __m128i* k = reinterpret_cast<const __m128i*>(coeffs);
  __m128i rows[8];
  for (int r = 0; r < 8; ++r) rows[r] = _mm_loadu_si128(k + r);
  bool dc_only = all_zero(_mm_andnot_si128(_mm_cvtsi32_si128(0xFFFF), rows[0]));
  for (int r = 1; r < 8 && dc_only; ++r) dc_only = all_zero(rows[r]);
  if (dc_only) {
    idct_dc_only(coeffs[0], samples);
    return;
  }
  const __m128i half = _mm_set1_epi32(0x4000);
  __m128i ucol[8], urow[8];
  for (int r = 0; r < 8; ++r) {
    if (all_zero(rows[r])) {
      ucol[r] = _mm_setzero_si128();
      continue;
    }
    __m128i lo, hi;
    sums(rows[r], lo, hi);
    ucol[r] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, half), 15), _mm_srai_epi32(_mm_add_epi32(hi, half), 15));
  }
  transpose8(ucol, urow);
  for (int i = 0; i < 8; ++i) {
    if (all_zero(urow[i])) {
      memset(samples + i * 8, 0, 8);
      continue;
    }
    __m128i lo, hi;
    sums(urow[i], lo, hi);
    store_row(samples + i * 8, samples_of(lo, hi));
  }
}

void idct_reference(const int16_t coeffs[64], const int16_t scale[64], int8_t samples[64]) {
  int16_t u[64];
  for (int r = 0; r < 8; ++r)
    for (int j = 0; j < 8; ++j) {
      int32_t t = 0;
      for (int k = 0; k < 8; ++k) t += int32_t(coeffs[r * 8 + k]) * scale[j * 8 + k];
      u[j * 8 + r] = int16_t((t + 0x4000) >> 15);
    }
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      int32_t x = 0x4000;
      for (int k = 0; k < 8; ++k) x += int32_t(u[i * 8 + k]) * scale[j * 8 + k];
      int v = int(uint32_t(x) >> 15 & 0x1FF);
      v = (v ^ 0x100) - 0x100;
      samples[i * 8 + j] = int8_t(v < -128 ? -128 : v > 127 ? 127 : v);
    }
}

void row24_fast(const int8_t* y, const int8_t* cr, const int8_t* cb, bool is_signed, uint8_t* out) {
  Row16 px = convert_row(y, cr, cb);
  const __m128i flip = _mm_set1_epi8(is_signed ? 0 : char(0x80));
  const __m128i zero = _mm_setzero_si128();
  __m128i r = _mm_xor_si128(_mm_packs_epi16(px.r[0], px.r[1]), flip);
  __m128i g = _mm_xor_si128(_mm_packs_epi16(px.g[0], px.g[1]), flip);
  __m128i b = _mm_xor_si128(_mm_packs_epi16(px.b[0], px.b[1]), flip);
  // Pixels as 32-bit R | G << 8 | B << 16, four per vector, then each pair
  // of 32-bit pixels packed to 6 bytes in its 64-bit lane.
  __m128i rg[2] = {_mm_unpacklo_epi8(r, g), _mm_unpackhi_epi8(r, g)};
  __m128i b0[2] = {_mm_unpacklo_epi8(b, zero), _mm_unpackhi_epi8(b, zero)};
  const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);                  // bytes 0-2
  const __m128i second = _mm_set_epi32(0x0000FFFF, int(0xFF000000), 0x0000FFFF, int(0xFF000000));  // bytes 3-5
  alignas(16) uint8_t lanes[64];
  for (int i = 0; i < 4; ++i) {
    __m128i p = (i & 1) ? _mm_unpackhi_epi16(rg[i >> 1], b0[i >> 1]) : _mm_unpacklo_epi16(rg[i >> 1], b0[i >> 1]);
    __m128i packed = _mm_or_si128(_mm_and_si128(p, first), _mm_and_si128(_mm_srli_epi64(p, 8), second));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 16 * i), packed);
  }
  for (int l = 0; l < 8; ++l) memcpy(out + 6 * l, lanes + 8 * l, 6);
}

void row15_fast(const int8_t* y, const int8_t* cr, const int8_t* cb, bool is_signed, bool bit15, uint16_t* out) {
  Row16 px = convert_row(y, cr, cb);
  const __m128i bias = _mm_set1_epi16(132), top = _mm_set1_epi16(31);
  const __m128i extra = _mm_set1_epi16(short((is_signed ? 0x4210 : 0) ^ (bit15 ? 0x8000 : 0)));
  for (int h = 0; h < 2; ++h) {
    __m128i r5 = _mm_min_epi16(_mm_srai_epi16(_mm_add_epi16(px.r[h], bias), 3), top);
    __m128i g5 = _mm_min_epi16(_mm_srai_epi16(_mm_add_epi16(px.g[h], bias), 3), top);
    __m128i b5 = _mm_min_epi16(_mm_srai_epi16(_mm_add_epi16(px.b[h], bias), 3), top);
    __m128i v = _mm_or_si128(r5, _mm_or_si128(_mm_slli_epi16(g5, 5), _mm_slli_epi16(b5, 10)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * h), _mm_xor_si128(v, extra));
  }
}

void pixel_reference(int y, int cr, int cb, int rgb[3]) {
  rgb[0] = reference_fix(y + ((cr * 359 + 128) >> 8));
  rgb[1] = reference_fix(y + ((((cb * -88) & ~31) + ((cr * -183) & ~7) + 128) >> 8));
  rgb[2] = reference_fix(y + ((cb * 454 + 128) >> 8));
}

uint32_t pixel15_reference(const int rgb[3], bool is_signed, bool bit15) {
  uint32_t v = 0;
  for (int c = 0; c < 3; ++c) {
    int u5 = (rgb[c] + 128 + 4) >> 3;
    v |= uint32_t(u5 > 31 ? 31 : u5) << (5 * c);
  }
  if (is_signed) v ^= 0x4210;
  if (bit15) v |= 0x8000;
  return v;
}

namespace {

[[noreturn]] void self_test_failed(const char* what, int index) {
  fprintf(stderr, "corvane: MDEC self-test failed: %s %d differs from the reference\n", what, index);
  abort();
}

struct Lcg {
  uint32_t x = 0x13579BDF;
  uint32_t next() { return x = x * 1103515245u + 12345u; }
  int range(int lo, int hi) { return lo + int((next() >> 8) % uint32_t(hi - lo + 1)); }
};

}  // namespace

void self_test() {
  // The usual DCT basis: entry k * 8 + j is frequency k at position j.
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 8; ++j) {
      double c = k == 0 ? 0x5A82 : lround(32768.0 * cos((2 * j + 1) * k * M_PI / 16.0));
      int entry = int(c);
      g_mdec.scale[j * 8 + k] = int16_t(int16_t(entry) >> 3);
    }
  scale_changed();
  Lcg rng;
  alignas(16) int16_t block[64];
  alignas(16) int8_t fast[64], ref[64];
  for (int b = 0; b < 512; ++b) {
    memset(block, 0, sizeof block);
    if (b < 8) {
      block[0] = int16_t(b * 100);
    } else {
      int density = 1 + b % 16;  // from one coefficient in sixteen to all of them
      int limit = b % 3 == 0 ? 16383 : 600;
      for (int i = 0; i < 64; ++i)
        if (rng.range(1, 16) <= density) block[i] = int16_t(rng.range(-limit - 1, limit));
      if (b % 5 == 0) memset(block + 8 * rng.range(0, 7), 0, 16);  // a zero row
    }
    idct_fast(block, fast);
    idct_reference(block, g_mdec.scale, ref);
    if (memcmp(fast, ref, sizeof fast) != 0) self_test_failed("transform of block", b);
  }
  alignas(16) int8_t y[16], cr[8], cb[8];
  uint8_t row24[48];
  uint16_t row15[16];
  for (int row = 0; row < 256; ++row) {
    for (int8_t& v : y) v = int8_t(rng.range(-128, 127));
    for (int i = 0; i < 8; ++i) {
      cr[i] = int8_t(rng.range(-128, 127));
      cb[i] = int8_t(rng.range(-128, 127));
    }
    for (int is_signed = 0; is_signed < 2; ++is_signed) {
      row24_fast(y, cr, cb, is_signed, row24);
      row15_fast(y, cr, cb, is_signed, row & 1, row15);
      for (int x = 0; x < 16; ++x) {
        int rgb[3];
        pixel_reference(y[x], cr[x / 2], cb[x / 2], rgb);
        for (int c = 0; c < 3; ++c)
          if (row24[3 * x + c] != (uint8_t(rgb[c]) ^ (is_signed ? 0 : 0x80))) self_test_failed("24-bit row", row);
        if (row15[x] != pixel15_reference(rgb, is_signed, row & 1)) self_test_failed("15-bit row", row);
      }
    }
  }
}

}  // namespace psx_mdec
