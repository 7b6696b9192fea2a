// The launcher's digests (see launcher_checksums.h). SHA-1 compresses whole
// 64-byte blocks straight from the buffer and pads the tail in a block of
// its own: 0x80, zeros and the 64-bit big-endian bit length, in one or two
// final blocks.
#include "launcher/core/patching/launcher_checksums.h"

#include <string.h>

#include "runtime/core/util/checksum.h"

namespace {

// n must be 1 to 31, since a shift by 32 bits is undefined; the calls here use 1, 5 and 30.
uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

uint32_t load_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Mixes one block into h, which carries the state from block to block, so blocks must come in
// message order. Sums wrap modulo 2^32, as SHA-1 requires.
void sha1_block(uint32_t h[5], const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  // Each further word depends on words 3 to 16 places back, so the schedule must be filled
  // upwards.
  for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999u;
    else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1u;
    else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
    else f = b ^ c ^ d, k = 0xCA62C1D6u;
    const uint32_t t = rol(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rol(b, 30);
    b = a;
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

}  // namespace

uint32_t valethui_crc32_compute(const void* data, size_t length) {
  return crc32_compute(data, length);
}

void valethui_sha256_compute(const void* data, size_t length, uint8_t out[32]) {
  psx_sha256_compute(data, length, out);
}

void valethui_sha1_compute(const void* data, size_t length, uint8_t out[20]) {
  uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t left = length;
  for (; left >= 64; left -= 64, p += 64) sha1_block(h, p);
  uint8_t tail[128] = {};
  // With nothing left the copy is skipped, so empty input may come with a null pointer.
  if (left) memcpy(tail, p, left);
  tail[left] = 0x80;
  // The tail needs 1 byte for 0x80 and 8 for the length: 55 + 9 = 64 still fits one block, while
  // 56 bytes need two.
  const size_t tail_size = left < 56 ? 64 : 128;
  const uint64_t bits = uint64_t(length) * 8;
  // The lowest byte goes last. For "abc" the length is 24 bits, so tail[63] is 0x18 and the seven
  // bytes before it are zero.
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = uint8_t(bits >> (8 * i));
  for (size_t at = 0; at < tail_size; at += 64) sha1_block(h, tail + at);
  for (int i = 0; i < 5; ++i) {
    out[4 * i] = uint8_t(h[i] >> 24);
    out[4 * i + 1] = uint8_t(h[i] >> 16);
    out[4 * i + 2] = uint8_t(h[i] >> 8);
    out[4 * i + 3] = uint8_t(h[i]);
  }
}

void valethui_sha1_hex(const uint8_t digest[20], char out[41]) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 20; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  out[40] = '\0';
}
