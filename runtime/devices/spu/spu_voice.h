// Per-voice arithmetic of the SPU mixer: ADPCM block decoding, the ADSR
// envelope and the volume sweeps. Inline, since the mixer runs them for every
// voice on every output frame. Callers hold the SPU lock.
//
// Rates are 7-bit values R (shift R >> 2, step code R & 3). A step fires when
// the counter, advanced by the rate's increment, has bit 15 set; the counter
// then restarts at 0 and the level moves by the rate's step. Exponential
// modes scale the step by the level (decreasing) or slow down near the top
// (increasing).
#pragma once

#include <stdint.h>

#include "runtime/devices/spu/spu_core.h"

namespace spu {

struct RateStep {
  int32_t step;
  int32_t inc;
};

// The parts of a rate that do not depend on the level; registers do not
// change during a mix, so the mixer makes these once per call.
struct Rate {
  int32_t step;  // before exponential scaling
  int32_t inc;   // before the exponential slow-down and the minimum of 1
  RateStep linear;  // step and increment when not exponential
  uint8_t rate, max_rate;  // max_rate: the largest rate of the field, whose increment may stay 0
  bool decrease, exponential;
};

constexpr int32_t min_increment(int32_t inc, int rate, int max_rate) { return inc == 0 && rate != max_rate ? 1 : inc; }

constexpr Rate make_rate(int rate, bool decrease, bool exponential, int max_rate) {
  const int shift = rate >> 2, code = rate & 3;
  Rate r{decrease ? code - 8 : 7 - code, 0x8000, {}, uint8_t(rate), uint8_t(max_rate), decrease, exponential};
  if (rate < 44) r.step *= 1 << (11 - shift);
  else if (rate >= 48) r.inc = 0x8000 >> (shift - 11);
  r.linear = {r.step, min_increment(r.inc, rate, max_rate)};
  return r;
}

// Step and counter increment of a rate at a level. magnitude is what the
// exponential modes scale by (the envelope level, or a sweep's magnitude).
inline RateStep rate_at(const Rate& r, int32_t magnitude) {
  if (!r.exponential) return r.linear;
  int32_t step = r.step, inc = r.inc;
  {
    if (r.decrease) {
      step = (step * magnitude) >> 15;
    } else if (magnitude >= 0x6000) {  // slower near the top
      if (r.rate < 40) {
        step >>= 2;
      } else if (r.rate < 44) {
        step >>= 1;
        inc >>= 1;
      } else {
        inc >>= 2;
      }
    }
  }
  return {step, min_increment(inc, r.rate, r.max_rate)};
}

template <typename Counter>
inline bool rate_tick(Counter& counter, int32_t inc) {
  counter = Counter(counter + Counter(inc));
  if (!(counter & 0x8000)) return false;
  counter = 0;
  return true;
}

// The four phase rates and the sustain level of an ADSR word (high << 16 | low).
struct Envelope {
  Rate attack, decay, sustain, release;
  int32_t sustain_level;
};

constexpr Envelope make_envelope(uint32_t adsr) {
  return {make_rate(int(adsr >> 8) & 0x7F, false, adsr & 0x8000, 127),
          make_rate(int((adsr >> 4) & 0xF) * 4, true, true, 127),
          make_rate(int(adsr >> 22) & 0x7F, adsr & (1u << 30), adsr & (1u << 31), 127),
          make_rate(int((adsr >> 16) & 0x1F) * 4, true, adsr & (1u << 21), 124),
          int32_t((adsr & 0xF) + 1) * 0x800};
}

// One envelope step. Returns false when a release reached level 0 (the voice
// ends).
inline bool envelope_step(Voice& vc, const Envelope& env) {
  int32_t level = vc.env_level;
  bool alive = true;
  switch (vc.env_phase) {
    case kAttack:
      if (level < 0x7FFF) {
        RateStep rs = rate_at(env.attack, level & 0x7FFF);
        if (rate_tick(vc.env_counter, rs.inc)) {
          level += rs.step;
          if (level > 0x7FFF) level = 0x7FFF;
        }
        break;
      }
      // A full attack turns into decay, which steps in this same sample.
      vc.env_phase = kDecay;
      [[fallthrough]];
    case kDecay: {
      RateStep rs = rate_at(env.decay, level);
      if (rate_tick(vc.env_counter, rs.inc)) {
        level += rs.step;
        if (level < 0) level = 0;
        if (level < env.sustain_level) vc.env_phase = kSustain;
      }
      break;
    }
    case kSustain: {
      RateStep rs = rate_at(env.sustain, level);
      if (rate_tick(vc.env_counter, rs.inc)) {
        level += rs.step;
        if (env.sustain.decrease && level < 0) level = 0;
        if (!env.sustain.decrease && level > 0x7FFF) level = 0x7FFF;
      }
      break;
    }
    default: {  // release
      RateStep rs = rate_at(env.release, level);
      if (rate_tick(vc.env_counter, rs.inc)) {
        level += rs.step;
        if (level < 0) level = 0;
      }
      alive = level != 0;
      break;
    }
  }
  vc.env_level = int16_t(level);
  return alive;
}

// The rate of a volume register in sweep mode (bit 14 exponential, bit 13
// decrease, bits 0..6 rate).
constexpr Rate sweep_rate(uint16_t reg) { return make_rate(reg & 0x7F, reg & 0x2000, reg & 0x4000, 127); }

// One step of a volume in sweep mode; bit 12 of the register is the
// negative phase.
inline void sweep_step(Sweep& sw, uint16_t reg, const Rate& rate) {
  const bool negative = reg & 0x1000;
  int32_t level = sw.level;
  int32_t base = !negative ? (level > 0 ? level : 0) : level > 0 ? 0 : level == -0x8000 ? 0x7FFF : -level;
  RateStep rs = rate_at(rate, base);
  if (!rate_tick(sw.counter, rs.inc)) return;
  int32_t m = base + rs.step;
  m = m < 0 ? 0 : m > 0x7FFF ? 0x7FFF : m;
  sw.level = int16_t(negative ? -m : m);
}

// Decodes one 16-byte ADPCM block into the voice's sample buffer, keeping the
// outgoing block's last three samples as history.
inline void decode_block(Voice& vc, const uint8_t* block) {
  static constexpr int32_t kPositive[16] = {0, 60, 115, 98, 122};
  static constexpr int32_t kNegative[16] = {0, 0, -52, -55, -60};
  vc.buf[0] = vc.buf[28];
  vc.buf[1] = vc.buf[29];
  vc.buf[2] = vc.buf[30];
  int shift = block[0] & 0xF;
  if (shift > 12) shift = 12;
  const int32_t pos = kPositive[block[0] >> 4], neg = kNegative[block[0] >> 4];
  // The 16 nibble values, sign-extended, times 4096, shifted.
  int32_t scaled[16];
  for (int n = 0; n < 16; ++n) scaled[n] = int32_t(int16_t(uint16_t(n << 12))) >> shift;
  int32_t s1 = vc.adpcm_new, s2 = vc.adpcm_old;
  int16_t* out = vc.buf + 3;
  // Each sample depends on the one before, so the clamp is a branch that is
  // almost never taken rather than a select on that chain.
  auto next = [&](int nibble) {
    int32_t s = scaled[nibble] + ((s1 * pos + s2 * neg + 32) >> 6);
    if (PSX_UNLIKELY(uint32_t(s + 0x8000) > 0xFFFF)) s = s < 0 ? -0x8000 : 0x7FFF;
    s2 = s1;
    s1 = s;
    return int16_t(s);
  };
  for (int i = 0; i < 14; ++i) {  // two samples a byte, low nibble first
    const uint8_t byte = block[2 + i];
    out[2 * i] = next(byte & 0xF);
    out[2 * i + 1] = next(byte >> 4);
  }
  vc.adpcm_new = int16_t(s1);
  vc.adpcm_old = int16_t(s2);
}

}  // namespace spu
