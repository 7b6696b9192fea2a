// Per-voice arithmetic of the SPU mixer: ADPCM block decoding, the ADSR
// envelope and the volume sweeps. Inline, since the mixer runs them for every
// voice on every output frame. Callers hold the SPU lock.
//
// Rates are 7-bit values R (shift R >> 2, step code R & 3). A step fires when
// the counter, advanced by the rate's increment, has bit 15 set; the counter
// then restarts at 0 and the level moves by the rate's step.
#pragma once

#include <stdint.h>

#include "runtime/devices/spu_core.h"

namespace spu {

struct RateStep {
  int32_t step;
  int32_t inc;
};

// Step and counter increment of rate R. magnitude is the level the
// exponential modes scale by (the envelope level, or a sweep's magnitude);
// max_rate is the largest rate of the field, whose increment may stay 0.
inline RateStep rate_step(int rate, bool decrease, bool exponential, int32_t magnitude, int max_rate) {
  int shift = rate >> 2, code = rate & 3;
  int32_t step = decrease ? code - 8 : 7 - code;
  int32_t inc = 0x8000;
  if (rate < 44) step *= 1 << (11 - shift);
  else if (rate >= 48) inc = 0x8000 >> (shift - 11);
  if (exponential) {
    if (decrease) {
      step = (step * magnitude) >> 15;
    } else if (magnitude >= 0x6000) {  // slower near the top
      if (rate < 40) {
        step >>= 2;
      } else if (rate < 44) {
        step >>= 1;
        inc >>= 1;
      } else {
        inc >>= 2;
      }
    }
  }
  if (inc == 0 && rate != max_rate) inc = 1;
  return {step, inc};
}

template <typename Counter>
inline bool rate_tick(Counter& counter, int32_t inc) {
  counter = Counter(counter + Counter(inc));
  if (!(counter & 0x8000)) return false;
  counter = 0;
  return true;
}

// One envelope step. Returns false when a release reached level 0 (the voice
// ends).
inline bool envelope_step(Voice& vc, uint32_t adsr) {
  int32_t level = vc.env_level;
  bool alive = true;
  switch (vc.env_phase) {
    case kAttack:
      if (level < 0x7FFF) {
        RateStep rs = rate_step(int(adsr >> 8) & 0x7F, false, adsr & 0x8000, level & 0x7FFF, 127);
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
      RateStep rs = rate_step(int((adsr >> 4) & 0xF) * 4, true, true, level, 127);
      if (rate_tick(vc.env_counter, rs.inc)) {
        level += rs.step;
        if (level < 0) level = 0;
        if (level < int32_t((adsr & 0xF) + 1) * 0x800) vc.env_phase = kSustain;
      }
      break;
    }
    case kSustain: {
      bool decrease = adsr & (1u << 30);
      RateStep rs = rate_step(int(adsr >> 22) & 0x7F, decrease, adsr & (1u << 31), level, 127);
      if (rate_tick(vc.env_counter, rs.inc)) {
        level += rs.step;
        if (decrease && level < 0) level = 0;
        if (!decrease && level > 0x7FFF) level = 0x7FFF;
      }
      break;
    }
    default: {  // release
      RateStep rs = rate_step(int((adsr >> 16) & 0x1F) * 4, true, adsr & (1u << 21), level, 124);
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

// One step of a volume register in sweep mode (bit 14 exponential, bit 13
// decrease, bit 12 negative phase, bits 0..6 rate).
inline void sweep_step(Sweep& sw, uint16_t reg) {
  const bool negative = reg & 0x1000;
  int32_t level = sw.level;
  int32_t base = !negative ? (level > 0 ? level : 0) : level > 0 ? 0 : level == -0x8000 ? 0x7FFF : -level;
  RateStep rs = rate_step(reg & 0x7F, reg & 0x2000, reg & 0x4000, base, 127);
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
  for (int i = 0; i < 28; ++i) {
    const int nibble = (block[2 + (i >> 1)] >> ((i & 1) * 4)) & 0xF;
    const int32_t s = clamp16(scaled[nibble] + ((s1 * pos + s2 * neg + 32) >> 6));
    s2 = s1;
    s1 = s;
    vc.buf[3 + i] = int16_t(s);
  }
  vc.adpcm_new = int16_t(s1);
  vc.adpcm_old = int16_t(s2);
}

}  // namespace spu
