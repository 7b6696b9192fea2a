// XA files as the disc-image builder lays them out (tools/disc/xa_file.h),
// played by the drive: with the filter on file 1, channel 0 only channel 0
// sounds, at its pitch, and the file's end stops the stream; the WAV reader
// refuses what XA cannot play.
#include <cmath>
#include <cstdio>
#include <fstream>

#include "cdrom_driver.h"
#include "tools/disc/cd_sector.h"
#include "tools/disc/xa_file.h"

using namespace cdrom_test;

namespace {

constexpr uint64_t kDoubleSpeedPeriod = 451584 / 2;

std::vector<uint8_t> wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, size_t samples) {
  std::vector<uint8_t> w;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w.push_back(uint8_t(v >> (8 * i)));
  };
  auto text = [&](const char* t) {
    while (*t) w.push_back(uint8_t(*t++));
  };
  const uint32_t data = uint32_t(samples * channels * bits / 8);
  text("RIFF");
  put(36 + data, 4);
  text("WAVEfmt ");
  put(16, 4);
  put(format, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * channels * bits / 8, 4);
  put(channels * bits / 8, 2);
  put(bits, 2);
  text("data");
  put(data, 4);
  for (size_t i = 0; i < samples * channels; ++i) put(uint16_t(int16_t(8000 * std::sin(2 * M_PI * 1000.0 * double(i / channels) / rate))), bits / 8);
  return w;
}

TEST(CdromXaFile, ChannelZeroPlaysAtItsPitchUntilTheEnd) {
  TempDir dir;
  disc_tools::XaSource src;
  std::string error;
  // Three sectors' worth of a 1 kHz tone, stereo at 37,800 Hz.
  ASSERT_TRUE(disc_tools::read_xa_wav(dir.write("tone.wav", wav(1, 2, 37800, 16, 3 * 2016)), src, error)) << error;
  ASSERT_EQ(disc_tools::xa_interleave(src), 8u);
  ASSERT_EQ(disc_tools::xa_sector_count(src), 24u);
  const std::vector<uint8_t> bin = disc_tools::xa_file_sectors(src, 0);
  ASSERT_EQ(bin.size(), 24u * disc_tools::kRawSector);
  for (uint32_t s = 0; s < 24; ++s) {
    const uint8_t* sub = &bin[s * disc_tools::kRawSector + 16];
    EXPECT_EQ(sub[0], 1) << s;
    EXPECT_EQ(sub[1], s % 8) << s;
    EXPECT_EQ(sub[2], s == 16 ? 0xE5 : 0x64) << s;  // the last channel-0 sector ends the file
    EXPECT_EQ(sub[3], 0x01) << s;
  }
  dir.write("xa.bin", bin);
  const std::string cue = dir.write("xa.cue", std::string());
  std::ofstream(cue) << "FILE \"xa.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";

  Driver d(nullptr);
  cdrom_init(cue.c_str());
  d.command(kSetfilter, {1, 0});
  d.next();
  d.start_read(0, 0xC8);  // double speed, XA-ADPCM, filter
  d.run(kDoubleSpeedPeriod * 26);
  // Three sectors of channel 0, at 44,100 Hz: 2,352 frames each; the silent
  // channels between them are filtered out.
  const std::vector<int16_t>& out = pushed_frames();
  ASSERT_EQ(out.size() / 2, 3u * 2352);
  int crossings = 0;
  for (size_t i = 1; i < out.size() / 2; ++i) crossings += (out[2 * (i - 1)] < 0) != (out[2 * i] < 0);
  const double pitch = crossings / 2.0 / (double(out.size() / 2) / 44100.0);
  EXPECT_NEAR(pitch, 1000.0, 20.0);
}

TEST(CdromXaFile, WavReaderRefusesWhatXaCannotPlay) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"44100 Hz", wav(1, 2, 44100, 16, 100)},
      {"8-bit", wav(1, 1, 37800, 8, 100)},
      {"three channels", wav(1, 3, 18900, 16, 100)},
      {"not PCM", wav(3, 1, 37800, 16, 100)},
      {"no samples", wav(1, 1, 37800, 16, 0)},
      {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    disc_tools::XaSource src;
    std::string error;
    EXPECT_FALSE(disc_tools::read_xa_wav(dir.write("x.wav", c.bytes), src, error));
    EXPECT_FALSE(error.empty());
  }
  std::vector<uint8_t> cut = wav(1, 1, 37800, 16, 100);
  cut.resize(cut.size() - 50);  // the data chunk runs past the end
  disc_tools::XaSource src;
  std::string error;
  EXPECT_FALSE(disc_tools::read_xa_wav(dir.write("cut.wav", cut), src, error));
}

}  // namespace
