// One step of the world models' digest over a byte string known ahead: the
// records of a run share their first 152 bytes (their template's state), and
// the digest passes over those bytes once per record.
//
// FNV-1a's xor with a byte only changes the state's low byte, and the low
// byte of a product depends only on the factors' low bytes. So with h = H + l
// (l the low byte), hashing bytes S from h gives H x prime^|S| + f(l), where
// f(l) is the digest of S from the state l: a table of 256 values turns the
// |S| steps of each record into one lookup and one multiply.
#pragma once

#include <cstdint>

namespace world_models_builder {

struct StateStep {
  uint64_t after[256];  // S hashed from the state l
  uint64_t power;       // prime^|S|
};

// Whether this host builds tables (AVX2): without it a table costs more
// than the steps it saves, and the walks hash every byte.
bool state_steps_available();

// The longest string a table takes.
constexpr unsigned kStateStepMaxBytes = 160;

// The table for the `length` bytes at `bytes` (at most kStateStepMaxBytes;
// the digest's prime), on a host where state_steps_available().
void state_step_build(const uint8_t* bytes, unsigned length, StateStep* out);

// The state after hashing the table's bytes from h.
inline uint64_t state_step(const StateStep& s, uint64_t h) {
  return (h & ~uint64_t(0xFF)) * s.power + s.after[h & 0xFF];
}

}  // namespace world_models_builder
