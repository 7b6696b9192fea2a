// A small XA-ADPCM encoder for disc images: 4-bit sound units chosen by
// trying every filter and range against the decoder's own arithmetic, so
// the encoder's history always equals the decoder's.
#pragma once

#include <cstdint>
#include <vector>

namespace xa_adpcm {

constexpr int kUnitSamples = 28;
constexpr int kGroups = 18;
constexpr int kGroupBytes = 128;
constexpr int kSectorAudioBytes = kGroups * kGroupBytes;  // 2,304 bytes at raw offset 24
constexpr int kStereoFrames = kGroups * 4 * kUnitSamples;  // 2,016 per sector
constexpr int kMonoSamples = kGroups * 8 * kUnitSamples;   // 4,032 per sector

// Decoder history of one channel: old, older.
struct History {
  int32_t old = 0, older = 0;
};

// One sound unit: the parameter byte and 28 nibbles for samples[0..27];
// the history advances as the decoder's would.
uint8_t encode_unit(const int16_t* samples, History& h, uint8_t nibbles[kUnitSamples]);

// The 2,304 audio bytes of one sector. Stereo takes kStereoFrames
// interleaved frames (left, right); mono takes kMonoSamples samples.
void encode_sector(const int16_t* pcm, bool stereo, History hist[2], uint8_t* out);

// Raw Mode 2 Form 2 sector at lba with the given subheader and the audio bytes.
void make_xa_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding,
                    const uint8_t* audio, uint8_t* out);

}  // namespace xa_adpcm
