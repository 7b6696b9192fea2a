// The test discs of the CD-ROM tests, as the build makes them (cdrom_fixture)
// and as the tests read them: file names, track layouts and the contents a
// test can predict.
//
// data.cue (Mode 2 Form 1), data_mode1.cue, data.iso (2,048-byte sectors):
//   kDataSectors sectors; the user data of LBA n begins with n (little
//   endian) and continues with data_byte(n, i).
// mixed.cue: track 1 data (kMixedDataSectors), tracks 2 and 3 CD audio
//   (kMixedAudioSectors each; every left sample of sector s of track t is
//   audio_left(t, s), its right sample the negation), track 4 data.
// xa.cue: one Mode 2 track laid out as the kXa* constants say; audio sectors
//   carry xa_wave, encoded as a continuous stream per (file, channel).
#pragma once

#include <cmath>
#include <cstdint>

namespace cdrom_discs {

constexpr uint32_t kDataSectors = 600;
constexpr uint32_t kMixedDataSectors = 40;
constexpr uint32_t kMixedAudioSectors = 30;
constexpr uint32_t kMixedTailSectors = 20;

inline uint8_t data_byte(uint32_t lba, uint32_t i) { return uint8_t(lba * 7 + i); }
inline int16_t audio_left(int track, uint32_t sector) { return int16_t(track * 1000 + sector); }

// XA disc: file 1 throughout.
constexpr uint8_t kXaFile = 1;
constexpr uint32_t kXaStereo = 10;      // 10..17 stereo 37,800 Hz, channel 1 (coding 0x01)
constexpr uint32_t kXaMono = 18;        // 18..21 mono 37,800 Hz, channel 1 (0x00)
constexpr uint32_t kXaStereoHalf = 22;  // 22..25 stereo 18,900 Hz, channel 1 (0x05)
constexpr uint32_t kXaMonoHalf = 26;    // 26..29 mono 18,900 Hz, channel 1 (0x04)
constexpr uint32_t kXaInterleave = 30;  // 30..37 stereo 37,800 Hz: channel 1 at even LBAs, 2 at odd
constexpr uint32_t kXaEightBit = 38;    // channel 1, coding 0x11 (8-bit samples): never played
constexpr uint32_t kXaEof = 39;         // channel 1 stereo, submode EOF | real-time | audio
constexpr uint32_t kXaTail = 40;        // 40..49 data
constexpr uint32_t kXaSectors = 50;
constexpr uint8_t kSubmodeAudio = 0x64;     // real-time, Form 2, audio
constexpr uint8_t kSubmodeAudioEof = 0xE4;  // the same with end of file
// Data sectors of the XA disc (0..9, 40..49) are tagged like data.cue's.

// The waveform of a stream: `which` 0 left, 1 right, 2 mono; n the sample
// index within the stream; rate its sample rate.
inline int16_t xa_wave(int which, int64_t n, int rate) {
  static const double kHz[3] = {440.0, 660.0, 300.0};
  static const double kAmp[3] = {8000.0, 6000.0, 7000.0};
  return int16_t(std::lround(kAmp[which] * std::sin(2.0 * M_PI * kHz[which] * double(n) / rate)));
}

}  // namespace cdrom_discs

namespace cdrom_discs {
// data_sbi.cue: data.bin with an SBI file that replaces the Q of kSbiLba.
constexpr uint32_t kSbiLba = 5;
}  // namespace cdrom_discs
