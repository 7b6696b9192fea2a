// The state-step tables (see world_models_state_step.h): 256 independent
// chains, one from each low byte, over the string's non-zero bytes (a zero
// byte only multiplies by the prime, so the multiplies are gathered until
// the next non-zero one). The chains are a plain loop over the lanes for
// the compiler to spread over the widest registers the function's target
// has: with AVX2, four chains to a register.
#include "game/world_map/models/world_models_state_step.h"

#include "game/world_map/models/world_models_prepare.h"

namespace world_models_builder {
namespace {

constexpr uint64_t kPrime = OD_WORLD_MODELS_DIGEST_PRIME;

inline uint64_t power(unsigned n) {
  uint64_t p = 1, b = kPrime;
  for (; n; n >>= 1, b *= b)
    if (n & 1) p *= b;
  return p;
}

[[gnu::always_inline]] inline void build(const uint8_t* bytes, unsigned length, uint64_t (&after)[256]) {
  for (unsigned l = 0; l < 256; ++l) after[l] = l;
  unsigned owed = 0;
  for (unsigned j = 0; j < length; ++j) {
    const uint8_t b = bytes[j];
    if (!b) {
      ++owed;
      continue;
    }
    const uint64_t m = power(owed);
    for (unsigned l = 0; l < 256; ++l) after[l] = (after[l] * m) ^ b;
    owed = 1;
  }
  const uint64_t m = power(owed);
  for (unsigned l = 0; l < 256; ++l) after[l] *= m;
}

__attribute__((target("avx2"))) void build_avx2(const uint8_t* bytes, unsigned length, uint64_t (&after)[256]) {
  build(bytes, length, after);
}

void build_portable(const uint8_t* bytes, unsigned length, uint64_t (&after)[256]) { build(bytes, length, after); }

}  // namespace

void state_step_build(const uint8_t* bytes, unsigned length, StateStep* out) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) build_avx2(bytes, length, out->after);
  else build_portable(bytes, length, out->after);
  out->power = power(length);
}

}  // namespace world_models_builder
