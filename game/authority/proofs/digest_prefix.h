// The first eight bytes of a digest or identity, read little-endian: the
// prefixes that native targets, source keys and producer proofs carry.
#pragma once

#include <stdint.h>

inline uint64_t od_render_auth_digest_prefix(const uint8_t* bytes) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | bytes[i];
  return v;
}
