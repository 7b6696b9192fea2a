// CD audio: XA-ADPCM sectors decoded during a read (against the waveform the
// test disc was encoded from, and against hand-made sound units), the frame
// counts of each coding, the volume matrix, and CD-DA playback with its
// reports, track changes and end.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "cdrom_driver.h"
#include "support/temp_path.h"
#include "tools/disc/cd_sector.h"
#include "tools/disc/xa_encoder.h"
#include "runtime/devices/spu/spu.h"

using namespace cdrom_test;
using namespace cdrom_discs;

namespace {

constexpr uint64_t kIrqDelay = 5000;
constexpr uint64_t kPeriod = 451584;

size_t pushed() { return pushed_frames().size() / 2; }

uint64_t ring_pushed() {
  SpuDebugInfo info;
  spu_debug_info(&info);
  return info.cd_pushed;
}

// Reads `sectors` sectors from lba with mode, at console timing; the drive
// goes on reading.
void read_sectors(Driver& d, uint32_t lba, uint8_t mode, int sectors) {
  d.start_read(int32_t(lba), mode);
  uint64_t period = (mode & 0x80) ? kPeriod / 2 : kPeriod;
  d.run(period * uint64_t(sectors + 1) - 1);
}

void set_volumes(Driver& d, uint8_t ll, uint8_t lr, uint8_t rl, uint8_t rr, bool apply) {
  d.reg_write(2, kReg2, ll);
  d.reg_write(2, kReg3, lr);
  d.reg_write(3, kReg2, rl);
  d.reg_write(3, kReg1, rr);
  if (apply) d.reg_write(3, kReg3, 0x20);
}

// ---- XA-ADPCM.

TEST(CdromXa, FramesPerSectorOfEachCoding) {
  struct Case {
    const char* name;
    uint32_t lba;
    size_t frames;
  } cases[] = {
      {"stereo 37,800 Hz", kXaStereo, 2352},
      {"mono 37,800 Hz", kXaMono, 4704},
      {"stereo 18,900 Hz", kXaStereoHalf, 4704},
      {"mono 18,900 Hz", kXaMonoHalf, 9408},
      {"8-bit samples", kXaEightBit, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d("xa.cue");
    read_sectors(d, c.lba, 0xC0, 1);
    EXPECT_EQ(pushed(), c.frames);
    EXPECT_EQ(ring_pushed(), c.frames) << "they reach the SPU's CD input";
    EXPECT_EQ(cdrom_xa_stream_active(), c.frames ? 1 : 0);
  }
}

// The expected output frame m of a stream decoded from xa_wave: linear
// interpolation of the source at m * rate / 44,100.
int16_t expected(int which, uint64_t m, int rate, int64_t base) {
  uint64_t num = m * uint64_t(rate);
  int64_t i = int64_t(num / 44100);
  double frac = double(num % 44100) / 44100.0;
  double a = xa_wave(which, base + i, rate), b = xa_wave(which, base + i + 1, rate);
  return int16_t(std::lround(a + (b - a) * frac));
}

// Largest difference between the pushed frames [from, from + count) and the
// stereo stream whose source sample `base` is the first of frame `from`.
int max_error(size_t from, size_t count, int rate, int64_t base, bool stereo) {
  int worst = 0;
  for (size_t m = 0; m < count; ++m) {
    for (int ch = 0; ch < 2; ++ch) {
      int which = stereo ? ch : 2;
      int e = abs(pushed_frames()[2 * (from + m) + ch] - expected(which, m, rate, base));
      if (e > worst) worst = e;
    }
  }
  return worst;
}

// Within the 4-bit precision of the encoding (the amplitudes are 6,000 to
// 8,000), frame by frame and channel by channel.
constexpr int kTolerance = 300;

TEST(CdromXa, DecodesTheEncodedWaveform) {
  struct Case {
    const char* name;
    uint32_t lba;
    int sectors;
    int rate;
    bool stereo;
  } cases[] = {
      {"stereo 37,800 Hz", kXaStereo, 8, 37800, true},
      {"mono 37,800 Hz", kXaMono, 4, 37800, false},
      {"stereo 18,900 Hz", kXaStereoHalf, 4, 18900, true},
      {"mono 18,900 Hz", kXaMonoHalf, 4, 18900, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d("xa.cue");
    d.command(kSetfilter, {kXaFile, 1});
    d.next();
    read_sectors(d, c.lba, 0xC8, c.sectors);
    size_t per = c.stereo ? (c.rate == 37800 ? 2352 : 4704) : (c.rate == 37800 ? 4704 : 9408);
    int64_t source = c.stereo ? 2016 : 4032;
    ASSERT_EQ(pushed(), per * size_t(c.sectors));
    // The last frames of a sector have no next source sample to blend with.
    for (int s = 0; s < c.sectors; ++s)
      EXPECT_LE(max_error(per * size_t(s), per - 3, c.rate, s * source, c.stereo), kTolerance) << "sector " << s;
  }
}

// Channel 1's sectors of the interleave were encoded as one stream. With
// the filter on they decode as one; with it off the channel-2 sector
// between them restarts the decoder, and the next channel-1 sector begins
// from an empty history.
TEST(CdromXa, StreamContinuityAcrossInterleavedChannels) {
  Driver on("xa.cue");
  on.command(kSetfilter, {kXaFile, 1});
  on.next();
  read_sectors(on, kXaInterleave, 0xC8, 3);
  ASSERT_EQ(pushed(), 2u * 2352);
  EXPECT_LE(max_error(2352, 40, 37800, 2016, true), kTolerance) << "the second channel-1 sector continues";

  Driver off("xa.cue");
  read_sectors(off, kXaInterleave, 0xC0, 3);
  ASSERT_EQ(pushed(), 3u * 2352);
  EXPECT_GT(max_error(2 * 2352, 40, 37800, 2016, true), kTolerance) << "restarted from an empty history";
}

// A disc of one hand-made stereo 37,800 Hz sector in a temporary folder.
class HandSector {
 public:
  HandSector() {
    std::string templ = test_support::temp_path("corvane-cdrom-XXXXXX");
    dir_ = mkdtemp(templ.data());
    std::memset(audio_, 0, sizeof audio_);
  }
  ~HandSector() {
    unlink((dir_ + "/hand.bin").c_str());
    unlink((dir_ + "/hand.cue").c_str());
    rmdir(dir_.c_str());
  }
  // Sound unit u of group 0: parameter byte and nibbles.
  void unit(int u, uint8_t param, std::initializer_list<uint8_t> nibbles) {
    audio_[4 + u] = param;
    int i = 0;
    for (uint8_t n : nibbles) {
      uint8_t& b = audio_[16 + 4 * i++ + u / 2];
      b = (u & 1) ? uint8_t((b & 0x0F) | n << 4) : uint8_t((b & 0xF0) | n);
    }
  }
  std::string write() {
    uint8_t raw[2352];
    xa_adpcm::make_xa_sector(0, 1, 1, kSubmodeAudio, 0x01, audio_, raw);
    std::ofstream(dir_ + "/hand.bin", std::ios::binary).write(reinterpret_cast<char*>(raw), sizeof raw);
    std::ofstream(dir_ + "/hand.cue") << "FILE \"hand.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    return dir_ + "/hand.cue";
  }

 private:
  std::string dir_;
  uint8_t audio_[xa_adpcm::kSectorAudioBytes];
};

// Output frames 7k are source frames 6k exactly (no interpolation).
TEST(CdromXa, SoundUnitArithmetic) {
  HandSector h;
  h.unit(0, 0x38, {7, 7});                     // filter 3, shift 4: 112, 284, 339, 275, 130, -37, -168
  h.unit(1, 0x0D, {7, 0, 0, 0, 0, 0, 0xF});   // range 13: shift 0, sample 6 is -1
  h.unit(3, 0x0F, {0, 0, 0x9});               // range 15: shift 0, frame 30 is -7
  h.unit(5, 0x0E, {0, 0, 0, 0, 0x7});         // range 14: shift 0, frame 60 is 7
  h.unit(6, 0x00, {0, 0, 0, 0, 0, 0, 0x8});   // range 0: shift 12, frame 90 is -32,768
  Driver d(nullptr);
  cdrom_init(h.write().c_str());
  read_sectors(d, 0, 0xC0, 1);
  ASSERT_EQ(pushed(), 2352u);
  struct Frame {
    size_t out;
    int16_t left, right;
  } frames[] = {{0, 112, 7}, {7, -168, -1}, {35, 0, -7}, {70, 0, 7}, {105, -32768, 0}};
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.out);
    EXPECT_EQ(pushed_frames()[2 * f.out], f.left);
    EXPECT_EQ(pushed_frames()[2 * f.out + 1], f.right);
  }
}

TEST(CdromXa, MutedDriveDeliversAudioSectorsAsData) {
  Driver d("xa.cue");
  d.command(kMute);
  d.next();
  read_sectors(d, kXaStereo, 0xC0, 1);
  EXPECT_EQ(pushed(), 0u);
  EXPECT_EQ(cdrom_get_dataready_fires(), 1u);
}

// ---- CD-DA.

// Plays track 2 of the mixed disc: its first sector comes one single-speed
// period after Play.
TEST(CdromCdda, PlaysSectorsAtSingleSpeed) {
  Driver d("mixed.cue");
  d.command(kSetmode, {0x80});  // double speed does not apply to CD-DA
  d.next();
  uint64_t t0 = d.now();
  d.command(kPlay, {0x02});
  EXPECT_EQ(hex(d.next().bytes), "82");
  d.run(t0 + kPeriod - 1 - d.now());
  EXPECT_EQ(pushed(), 0u);
  d.run(1);
  ASSERT_EQ(pushed(), 588u);
  d.run(3 * kPeriod);
  ASSERT_EQ(pushed(), 4u * 588);
  EXPECT_EQ(ring_pushed(), 4u * 588);
  for (uint32_t s = 0; s < 4; ++s) {
    EXPECT_EQ(pushed_frames()[2 * 588 * s], audio_left(2, s));
    EXPECT_EQ(pushed_frames()[2 * 588 * s + 1], -audio_left(2, s));
  }
}

TEST(CdromCdda, VolumeMatrix) {
  struct Case {
    const char* name;
    uint8_t ll, lr, rl, rr;
    bool apply;
    int16_t left, right;  // of the first frame: left 2,000, right -2,000
  } cases[] = {
      {"identity", 0x80, 0x00, 0x00, 0x80, true, 2000, -2000},
      {"halved", 0x40, 0x00, 0x00, 0x40, true, 1000, -1000},
      {"swapped", 0x00, 0x80, 0x80, 0x00, true, -2000, 2000},
      {"mixed to mono", 0x40, 0x40, 0x40, 0x40, true, 0, 0},
      {"not applied", 0x40, 0x00, 0x00, 0x40, false, 2000, -2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d("mixed.cue");
    set_volumes(d, c.ll, c.lr, c.rl, c.rr, c.apply);
    d.command(kPlay, {0x02});
    d.next();
    d.run(kPeriod + 1000);
    ASSERT_EQ(pushed(), 588u);
    EXPECT_EQ(pushed_frames()[0], c.left);
    EXPECT_EQ(pushed_frames()[1], c.right);
  }
}

TEST(CdromCdda, HalvingShiftsArithmetically) {
  Driver d("mixed.cue");
  set_volumes(d, 0x40, 0x00, 0x00, 0x40, true);
  d.command(kPlay, {0x02});
  d.next();
  d.run(2 * kPeriod + 1000);
  ASSERT_EQ(pushed(), 2u * 588);
  EXPECT_EQ(pushed_frames()[2 * 588], 1000);       // 2,001 >> 1
  EXPECT_EQ(pushed_frames()[2 * 588 + 1], -1001);  // -2,001 >> 1
}

// With report mode on: an INT1 report at every tenth frame of a second,
// absolute and relative positions alternating, with the sector's peak.
TEST(CdromCdda, Reports) {
  Driver d("mixed.cue");
  d.command(kSetmode, {0x04});
  d.next();
  d.command(kPlay, {0x02});
  d.next();
  // Track 2 starts at LBA 40: absolute frame 190 = 00:02:40. Reports fall on
  // absolute frames 40, 50 and 60 of second 2 (LBAs 40, 50, 60).
  struct Report {
    const char* bytes;
  } reports[] = {
      {"82 02 01 00 02 40 D0 07"},  // even tenth: absolute 00:02:40, peak 2,000
      {"82 02 01 00 80 10 DA 07"},  // odd tenth: relative 00:00:10 with 0x80 in the seconds
      {"82 02 01 00 02 60 E4 07"},
  };
  for (const Report& r : reports) {
    Driver::Answer a = d.next(12 * kPeriod);
    EXPECT_EQ(a.type, 1);
    EXPECT_EQ(hex(a.bytes), r.bytes);
  }
}

TEST(CdromCdda, NoReportWhileAnInterruptIsUnacknowledged) {
  Driver d("mixed.cue");
  d.command(kSetmode, {0x04});
  d.next();
  d.command(kPlay, {0x02});
  ASSERT_NE(d.wait_irq(kIrqDelay), kNoIrq);  // INT3 raised and left unacknowledged
  d.run(12 * kPeriod);
  EXPECT_EQ(d.iflags(), 3);
  EXPECT_EQ(hex(d.response()), "82");
  EXPECT_EQ(pushed(), 12u * 588) << "the audio goes on";
}

TEST(CdromCdda, MuteKeepsTimingAndReportsAndPushesSilence) {
  Driver d("mixed.cue");
  d.command(kSetmode, {0x04});
  d.next();
  d.command(kMute);
  d.next();
  d.command(kPlay, {0x02});
  d.next();
  Driver::Answer a = d.next(2 * kPeriod);
  EXPECT_EQ(a.type, 1);
  EXPECT_EQ(hex(a.bytes), "82 02 01 00 02 40 D0 07") << "the peak is the disc's";
  ASSERT_GE(pushed(), 588u);
  for (size_t i = 0; i < 2 * 588; ++i) ASSERT_EQ(pushed_frames()[i], 0);
}

// Track 2 runs into track 3 (audio) without a word to the guest; at the
// data track 4 playing stops with INT4. Auto-pause stops at track 2's end.
TEST(CdromCdda, TrackEnds) {
  struct Case {
    uint8_t mode;
    size_t sectors;
  } cases[] = {{0x00, 60}, {0x02, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Driver d("mixed.cue");
    d.command(kSetmode, {c.mode});
    d.next();
    uint64_t t0 = d.now();
    d.command(kPlay, {0x02});
    d.next();
    Driver::Answer end = d.next(70 * kPeriod);
    EXPECT_EQ(end.type, 4);
    EXPECT_EQ(hex(end.bytes), "02") << "the playing bit is clear";
    // CD-DA sectors are not events of the device clock: they come at the first
    // service step after their time, which is at most 16,384 cycles late.
    EXPECT_GE(end.at, t0 + c.sectors * kPeriod + kIrqDelay);
    EXPECT_LE(end.at, t0 + c.sectors * kPeriod + kIrqDelay + PSX_SERVICE_INTERVAL_MAX);
    EXPECT_EQ(pushed(), c.sectors * 588);
    if (c.sectors == 60) {
      EXPECT_EQ(pushed_frames()[2 * 588 * 30], audio_left(3, 0));
    }
  }
}

// Play without a track starts where Setloc points when that is audio.
TEST(CdromCdda, PlayFromTheSetlocPosition) {
  Driver d("mixed.cue");
  d.setloc_lba(75);
  d.next();
  d.command(kPlay);
  d.next();
  d.run(kPeriod);
  ASSERT_EQ(pushed(), 588u);
  EXPECT_EQ(pushed_frames()[0], audio_left(3, 5));
  d.command(kGetlocP);
  EXPECT_EQ(hex(d.next().bytes), "03 01 00 00 06 00 03 01") << "track 3, 6 sectors in, absolute 00:03:01";
}

// A device step of many periods plays at most 16 sectors and drops the rest.
TEST(CdromCdda, LongStepPlaysSixteenSectors) {
  Driver d("mixed.cue");
  d.command(kPlay, {0x02});
  d.next();
  psx_cycle_count += 20 * kPeriod;
  cdrom_advance(uint32_t(20 * kPeriod));
  EXPECT_EQ(pushed(), 16u * 588);
  d.run(kPeriod - 1);
  EXPECT_EQ(pushed(), 16u * 588);
  d.run(1);
  EXPECT_EQ(pushed(), 17u * 588);
}

TEST(CdromCdda, StopEndsPlaying) {
  Driver d("mixed.cue");
  d.command(kPlay, {0x02});
  d.next();
  d.run(2 * kPeriod);
  d.command(kStop);
  EXPECT_EQ(hex(d.next().bytes), "02");
  size_t n = pushed();
  d.run(4 * kPeriod);
  EXPECT_EQ(pushed(), n);
}

// An audio track whose middle hunk is damaged plays on: that hunk's sectors
// as silence, the others as stored, and one line names the image and the
// hunk.
TEST(CdromCdda, ADamagedHunkPlaysAsSilenceAndIsSaidOnce) {
  disc_tools::ChdTrack audio;
  audio.type = "AUDIO";
  audio.sectors = disc_tools::audio_sectors(12);
  TempDir dir;
  // Frames 0 to 3 are the data track, 4 to 15 the audio; hunk 2 holds LBAs 8 to 11.
  const std::string image = dir.write("damaged.chd", chd_with_damaged_hunk({numbered_data_track(4), audio}, 2));
  testing::internal::CaptureStderr();
  Driver d(image.c_str());
  d.command(kPlay, {0x02});
  EXPECT_EQ(hex(d.next().bytes), "82");
  d.run(12 * kPeriod);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(pushed(), 12u * 588);
  for (uint32_t s = 0; s < 12; ++s) {
    bool silent = true;
    for (size_t i = 2 * 588 * s; i < 2 * 588 * (s + 1); ++i) silent &= pushed_frames()[i] == 0;
    EXPECT_EQ(silent, s >= 4 && s < 8) << "sector " << s;
  }
  const std::string line = "corvane: disc read error at sector 8: " + image + ": hunk 2 is damaged (";
  EXPECT_EQ(err.rfind(line, 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
}

}  // namespace
