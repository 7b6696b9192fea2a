// The compile's record hash and picture digest (see native_copy_in.h).
#include <string.h>

#include "render/native_gpu/compile/native_copy_in.h"

namespace {
constexpr uint64_t kPrime = 0x100000001B3ull;
constexpr uint64_t kZeroWord = 0x1EFAC7090AEF4A21ull;  // kPrime to the eighth power
}  // namespace

uint64_t native_hash_bytes(uint64_t hash, const void* data, uint64_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    if (w == 0) {
      // A zero byte leaves the xor without effect, so eight of them are eight multiplications by
      // kPrime; one by its eighth power gives the same result modulo 2^64.
      hash *= kZeroWord;
      continue;
    }
    for (int b = 0; b < 8; ++b) hash = (hash ^ ((w >> (8 * b)) & 0xFF)) * kPrime;
  }
  for (; i < length; ++i) hash = (hash ^ p[i]) * kPrime;
  return hash;
}

uint64_t native_image_digest(const void* pixels, uint64_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(pixels);
  uint64_t hash = NATIVE_HASH_SEED;
  uint64_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    hash = (hash ^ w) * kPrime;
    // Multiplication carries differences only towards the high bits; the rotation brings them back
    // down so later words mix with them.
    hash = hash << 27 | hash >> 37;
  }
  for (; i < length; ++i) hash = (hash ^ p[i]) * kPrime;
  return hash;
}

