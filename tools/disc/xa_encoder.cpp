// XA-ADPCM encoder for disc images (see xa_encoder.h).
#include "tools/disc/xa_encoder.h"

#include <cstring>

#include "tools/disc/cd_sector.h"

namespace xa_adpcm {
namespace {

// Turns 16-bit PCM into XA-ADPCM sound units and wraps the audio in raw sectors. For each unit of
// 28 samples the encoder tries 4 filters with 13 ranges, keeps the result with the least squared
// error and passes its decoded history to the channel's next unit. Units must therefore be encoded
// in playing order, with the same history array carried from sector to sector.
constexpr int32_t kK0[4] = {0, 60, 115, 98};
constexpr int32_t kK1[4] = {0, 0, -52, -55};

int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Encodes with one filter and range; returns the squared error.
int64_t try_unit(const int16_t* s, int filter, int range, History h, uint8_t* nib, History* end) {
  // Range 0 gives steps of 4096 and range 12 steps of 1.
  int shift = 12 - range;
  int64_t err = 0;
  for (int i = 0; i < kUnitSamples; ++i) {
    int32_t pred = (h.old * kK0[filter] + h.older * kK1[filter] + 32) >> 6;
    int32_t r = s[i] - pred;
    // Rounds to the nearest step by magnitude, so both signs behave alike: at shift 12, 6144 gives
    // 2 and -6144 gives -2.
    int32_t q = r >= 0 ? (r + (1 << shift >> 1)) >> shift : -((-r + (1 << shift >> 1)) >> shift);
    q = q < -8 ? -8 : (q > 7 ? 7 : q);
    // The history takes this decoded value, not the input sample, so quantizing errors do not
    // build up unseen. The unsigned cast keeps the shift of a negative q well defined.
    int32_t v = clamp16(int32_t(uint32_t(q) << shift) + pred);
    err += int64_t(v - s[i]) * (v - s[i]);
    nib[i] = uint8_t(q & 15);
    h.older = h.old;
    h.old = v;
  }
  *end = h;
  return err;
}

uint8_t bcd(uint32_t v) { return uint8_t((v / 10) * 16 + v % 10); }

}  // namespace

uint8_t encode_unit(const int16_t* samples, History& h, uint8_t nibbles[kUnitSamples]) {
  int64_t best = -1;
  uint8_t param = 0;
  History best_end;
  uint8_t nib[kUnitSamples];
  for (int filter = 0; filter < 4; ++filter) {
    for (int range = 0; range <= 12; ++range) {
      History end;
      int64_t e = try_unit(samples, filter, range, h, nib, &end);
      // On a tie the earlier pair stays, so silence with a zero history gives parameter 0.
      if (best < 0 || e < best) {
        best = e;
        param = uint8_t(filter << 4 | range);
        best_end = end;
        std::memcpy(nibbles, nib, kUnitSamples);
      }
    }
  }
  // Updated only after the search, because every trial must start from the same history.
  h = best_end;
  return param;
}

void encode_sector(const int16_t* pcm, bool stereo, History hist[2], uint8_t* out) {
  std::memset(out, 0, kSectorAudioBytes);
  int16_t unit[kUnitSamples];
  uint8_t nib[kUnitSamples];
  for (int g = 0; g < kGroups; ++g) {
    uint8_t* group = out + g * kGroupBytes;
    for (int u = 0; u < 8; ++u) {
      if (stereo) {
        // Units 2k and 2k + 1 carry left and right of the same frames: group 1, unit 3 is the
        // right channel from frame 140.
        int first = (g * 4 + u / 2) * kUnitSamples;
        for (int i = 0; i < kUnitSamples; ++i) unit[i] = pcm[2 * (first + i) + (u & 1)];
      } else {
        int first = (g * 8 + u) * kUnitSamples;
        for (int i = 0; i < kUnitSamples; ++i) unit[i] = pcm[first + i];
      }
      History& h = hist[stereo ? (u & 1) : 0];
      uint8_t param = encode_unit(unit, h, nib);
      group[4 + u] = param;
      // The header repeats each parameter byte once more, as discs carry it.
      group[u < 4 ? u : 8 + u] = param;
      for (int i = 0; i < kUnitSamples; ++i) {
        // Samples of the eight units interleave, four bytes per sample index, with even units in
        // the low nibble: unit 5, sample 2 is the high nibble of byte 26.
        uint8_t& b = group[16 + 4 * i + u / 2];
        b = (u & 1) ? uint8_t((b & 0x0F) | nib[i] << 4) : uint8_t((b & 0xF0) | nib[i]);
      }
    }
  }
  if (!stereo) hist[1] = hist[0];
}

void make_xa_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding,
                    const uint8_t* audio, uint8_t* out) {
  static const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::memset(out, 0, disc_tools::kRawSector);
  std::memcpy(out, kSync, 12);
  uint32_t abs = lba + 150;
  out[12] = bcd(abs / 4500);
  out[13] = bcd(abs / 75 % 60);
  out[14] = bcd(abs % 75);
  out[15] = 2;
  const uint8_t sub[4] = {file, channel, submode, coding};
  std::memcpy(out + 16, sub, 4);
  std::memcpy(out + 20, sub, 4);
  std::memcpy(out + 24, audio, kSectorAudioBytes);
}

}  // namespace xa_adpcm
