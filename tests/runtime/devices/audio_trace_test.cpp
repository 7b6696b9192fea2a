// The audio trace: tap statistics, the last event with its per-kind
// counters, the taps the SPU feeds, and the WAV dump.
#include "runtime/devices/spu/audio_trace.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/core/util/checksum.h"
#include "spu_fixture.h"

namespace spu_test {
namespace {

// The trace is global state, so each test starts by clearing it. The tap rates are set back one by
// one because WavDumpHoldsTheTapsMostRecentFrame moves tap 0 to 48,000 Hz, which must not reach a
// later test.
class AudioTrace : public SpuTest {
 protected:
  void SetUp() override {
    SpuTest::SetUp();
    audio_trace_init();
    for (int t = 0; t < AUDIO_TRACE_TAPS; ++t) audio_trace_set_tap_rate(t, AUDIO_TRACE_DEFAULT_RATE);
    dir_ = testing::TempDir();
  }
  std::string path(const char* name) { return dir_ + "/" + name; }
  std::string dir_;
};

// A file that cannot be opened gives an empty vector instead of an error, so callers check the
// size before they index into the bytes.
std::vector<uint8_t> slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Reads four bytes with no range check. The top byte is widened to uint32_t before the shift,
// since a byte of 0x80 or more promoted to int would overflow when shifted by 24.
uint32_t le32(const std::vector<uint8_t>& b, size_t o) {
  return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | uint32_t(b[o + 3]) << 24;
}

TEST_F(AudioTrace, TapStatistics) {
  // Six stereo frames: (0, 0), (100, -50), (-300, 10), (0, 257), (-32768, 0) and (5, 6). A frame
  // counts as nonzero or loud when either channel does, hence 5 nonzero ones.
  const int16_t frames[] = {0, 0, 100, -50, -300, 10, 0, 257, -32768, 0, 5, 6};
  audio_trace_pcm(2, frames, 2);  // in two chunks: the CRC runs on across them
  audio_trace_pcm(2, frames + 4, 4);
  // An empty chunk changes nothing, and taps 4 and -1 are out of range: their frames must not land
  // in a neighbouring tap.
  audio_trace_pcm(2, frames, 0);
  audio_trace_pcm(4, frames, 6);
  audio_trace_pcm(-1, frames, 6);
  AudioTraceStats s{};
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.taps[2].frames, 6u);
  EXPECT_EQ(s.taps[2].nonzero_frames, 5u);
  EXPECT_EQ(s.taps[2].loud_frames, 3u);  // 300, 257 and 32,768 exceed 256
  // The magnitude of -32,768 does not fit in int16_t, so the peak has to be taken in a wider type.
  EXPECT_EQ(s.taps[2].peak, 32768u);
  EXPECT_EQ(s.taps[2].crc, crc32_compute(frames, sizeof frames));
  EXPECT_EQ(s.taps[0].frames, 0u);
  EXPECT_EQ(s.taps[0].crc, 0u) << "the CRC of nothing";
  EXPECT_EQ(audio_trace_tap_total(2), 6u);
  EXPECT_EQ(audio_trace_tap_total(9), 0u);
}

TEST_F(AudioTrace, EventsAndPerKindCounters) {
  AudioTraceEvent e{};
  EXPECT_EQ(audio_trace_events_get(&e, 1), 0) << "no event yet";
  // The noted frame number is stamped on the events that follow, which is where host_frame 77
  // comes from.
  audio_trace_note_frame(77);
  audio_trace_event(2, 512, 9000);
  audio_trace_event(2, 512, 3000);
  audio_trace_event(3, 0, 0);
  audio_trace_event(6, 0, 0);
  audio_trace_event(5, 1, 2);
  // Kind 9 has no counter of its own, yet it counts in the total and becomes the last event.
  audio_trace_event(9, -4, 70000);
  EXPECT_EQ(audio_trace_events_total(), 6u);
  ASSERT_EQ(audio_trace_events_get(&e, 1), 1);
  EXPECT_EQ(e.number, 6u);
  EXPECT_EQ(e.kind, 9);
  EXPECT_EQ(e.a, -4);
  EXPECT_EQ(e.b, 70000);
  EXPECT_EQ(e.host_frame, 77u);
  // No room or no buffer gives 0 copied events, even though six were recorded.
  EXPECT_EQ(audio_trace_events_get(&e, 0), 0);
  EXPECT_EQ(audio_trace_events_get(nullptr, 1), 0);
  AudioTraceStats s{};
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.kind2_count, 2u);
  EXPECT_EQ(s.kind2_max, 9000u);
  EXPECT_EQ(s.kind2_min, 3000u);
  EXPECT_EQ(s.kind3_count, 1u);
  EXPECT_EQ(s.kind4_count, 0u);
  EXPECT_EQ(s.kind5_count, 1u);
  EXPECT_EQ(s.kind6_count, 1u);
  EXPECT_EQ(s.events, 6u);
  audio_trace_init();
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.kind2_min, 0u) << "0 when there is none";
  EXPECT_EQ(s.events, 0u);
}

TEST_F(AudioTrace, TheSpuFeedsItsTapsAndEvents) {
  // A register write leaves an event with the address in a and the value in b.
  reg(kSpuCnt, kOn);
  AudioTraceEvent e{};
  ASSERT_EQ(audio_trace_events_get(&e, 1), 1);
  EXPECT_EQ(e.kind, AUDIO_EVENT_SPU_WRITE);
  EXPECT_EQ(uint32_t(e.a), kSpuCnt);
  EXPECT_EQ(e.b, kOn);
  int16_t cd[6] = {1, 2, 3, 4, 5, 6};
  spu_cd_audio_push(cd, 3);
  ASSERT_EQ(audio_trace_events_get(&e, 1), 1);
  EXPECT_EQ(e.kind, AUDIO_EVENT_CD_PUSH);
  EXPECT_EQ(e.b, 3) << "ring fill";
  render(3000);  // more than one tap's worth in one call is collected as silence
  std::vector<int16_t> out(2 * 3000);
  spu_render(out.data(), 3000);
  // Taps 0 and 3 count both renders, 3,000 + 3,000 frames; tap 1 counts the three frames pushed as
  // CD audio.
  EXPECT_EQ(audio_trace_tap_total(0), 6000u);
  EXPECT_EQ(audio_trace_tap_total(1), 3u);
  EXPECT_EQ(audio_trace_tap_total(3), 6000u);
}

TEST_F(AudioTrace, WavDumpHoldsTheTapsMostRecentFrame) {
  audio_trace_set_tap_rate(0, 48000);
  audio_trace_set_tap_rate(0, 0);  // ignored
  EXPECT_EQ(audio_trace_tap_rate(0), 48000u);
  EXPECT_EQ(audio_trace_tap_rate(7), 44100u);
  const int16_t frames[] = {1, 2, 3, 4, -5, 6};
  audio_trace_pcm(0, frames, 3);

  const std::string wav = path("tap0.wav");
  EXPECT_EQ(audio_trace_dump_wav(0, wav.c_str(), -1, 0), 1);
  auto b = slurp(wav);
  // A 44-byte header and one stereo 16-bit frame of 4 bytes. The RIFF size leaves out the first 8
  // bytes, 48 - 8 = 40, and the byte rate is 48,000 * 4 = 192,000.
  ASSERT_EQ(b.size(), 48u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(le32(b, 4), 40u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(b, 24), 48000u);
  EXPECT_EQ(le32(b, 28), 192000u);
  EXPECT_EQ(le32(b, 40), 4u);
  EXPECT_EQ(int16_t(b[44] | b[45] << 8), -5);
  EXPECT_EQ(int16_t(b[46] | b[47] << 8), 6);
  EXPECT_EQ(audio_trace_dump_wav(0, wav.c_str(), 1, 10), 1) << "any start inside is the last frame";

  struct Case {
    const char* what;
    int tap;
    std::string path;
    // Tap 0 holds three frames, so start 3 is the first index past the end, while start 1 above
    // was accepted.
    int64_t start;
  } bad[] = {
      {"tap outside 0..3", 4, wav, -1},
      {"empty path", 0, "", -1},
      {"tap without frames", 1, wav, -1},
      {"start at the frame count", 0, wav, 3},
      {"file cannot be created", 0, path("no/such/dir/x.wav"), -1},
  };
  for (const Case& c : bad) EXPECT_EQ(audio_trace_dump_wav(c.tap, c.path.c_str(), c.start, 0), -1) << c.what;
  // Kept out of the table because a std::string cannot hold a null path.
  EXPECT_EQ(audio_trace_dump_wav(0, nullptr, -1, 0), -1);
}

TEST_F(AudioTrace, DumpAfterRenderingWritesFortyEightBytes) {
  reg(kSpuCnt, kOn);
  // A hundred frames rendered still leave one frame in the file: 44 + 4 bytes.
  render(100);
  const std::string wav = path("render.wav");
  EXPECT_EQ(audio_trace_dump_wav(0, wav.c_str(), -1, 0), 1);
  EXPECT_EQ(slurp(wav).size(), 48u);
}

}  // namespace
}  // namespace spu_test
