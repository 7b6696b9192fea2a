// The audio pump on the ring road: frames owed for each multiple of 768
// guest cycles passed, chunking, resynchronisation (a resync request, a clock
// that goes back, a restored SPU), the sink; and a guest tone
// that goes through the ring and the SDL shim's feed into an SDL audio
// stream, captured and measured.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/audio/audio_pump.h"
#include "host/audio/sdl_audio.h"
#include "host/osd/osd.h"
#include "runtime/core/time/clock.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/spu_fixture.h"

namespace {

using namespace spu_test;

uint64_t frames_rendered() {
  SpuDebugInfo d{};
  spu_debug_info(&d);
  return d.frames_rendered;
}

class AudioPump : public ::testing::Test {
 protected:
  void SetUp() override {
    spu_set_sync_callback(nullptr);
    spu_init();
    audio_trace_init();
    host_osd_init();
    psx_cycle_count = 1000;
    g_turbo_audio_sink_active = 0;
    audio_pump_resync = 1;
    psx_audio_pump();  // anchors at 1,000
  }
  void TearDown() override {
    g_turbo_audio_sink_active = 0;
    psx_audio_remove_pump();
    psx_audio_close();
  }
  // Moves the guest clock and pumps; returns the frames rendered.
  uint64_t pump_after(int64_t cycles) {
    uint64_t before = frames_rendered();
    psx_cycle_count = uint64_t(int64_t(psx_cycle_count) + cycles);
    psx_audio_pump();
    return frames_rendered() - before;
  }
};

// Frames end on the guest's own multiples of 768 cycles: from the anchor at
// 1,000 the first ends at 1,536, whatever the pump was anchored at.
TEST_F(AudioPump, OwesOneFrameForEachMultipleOf768CyclesPassed) {
  struct Step {
    int64_t cycles;
    uint64_t frames;
  } steps[] = {
      {500, 0},           // 1,500: short of 1,536
      {36, 1},            // 1,536
      {767, 0},           // 2,303
      {1, 1},             // 2,304
      {768 * 10 + 5, 10}, // 9,989: the boundaries up to 9,984
      {763, 1},           // 10,752
  };
  for (const Step& s : steps) EXPECT_EQ(pump_after(s.cycles), s.frames) << s.cycles;
  EXPECT_EQ(psx_audio_device(), 0u) << "without audio the frames are rendered and discarded";
}

TEST_F(AudioPump, RendersInChunksOfAtMost2048Frames) {
  g_turbo_audio_sink_active = 1;  // the sink reports every chunk it discards
  uint64_t sunk = g_turbo_audio_sink_frames;
  AudioTraceStats before{};
  audio_trace_get_stats(&before);
  EXPECT_EQ(pump_after(768 * 5000), 5000u);
  AudioTraceStats after{};
  audio_trace_get_stats(&after);
  AudioTraceEvent last{};
  ASSERT_EQ(audio_trace_events_get(&last, 1), 1);
  // Three chunks of at most 2,048 that make 5,000 and end with 904: 2,048 + 2,048 + 904.
  EXPECT_EQ(after.kind2_count - before.kind2_count, 3u);
  EXPECT_EQ(last.kind, 10);
  EXPECT_EQ(last.a, 904);
  EXPECT_EQ(g_turbo_audio_sink_frames - sunk, 5000u);
}

TEST_F(AudioPump, ResyncABackwardClockAndARestoredSpuReanchorWithoutRendering) {
  audio_pump_resync = 1;
  EXPECT_EQ(pump_after(768 * 100), 0u) << "audio owed across a jump of the clock is dropped";
  EXPECT_EQ(audio_pump_resync, 0);
  EXPECT_EQ(pump_after(768), 1u);
  EXPECT_EQ(pump_after(-768 * 50), 0u) << "a clock that goes back re-anchors";
  EXPECT_EQ(pump_after(768 * 2), 2u);
  // A loaded SPU was rendered up to the loaded count: the cycles from the
  // last call to that count are nobody's to render.
  std::vector<uint8_t> state(spu_snapshot_bytes());
  spu_snapshot_write(state.data());
  ASSERT_EQ(spu_snapshot_read(state.data(), uint32_t(state.size())), 1);
  EXPECT_EQ(pump_after(768 * 40), 0u);
  EXPECT_EQ(pump_after(768), 1u);
}

TEST_F(AudioPump, InstallRunsOnceAndHooksTheSoundProcessor) {
  psx_cycle_count += 768 * 7;
  uint64_t before = frames_rendered();
  psx_audio_install_pump();
  EXPECT_EQ(frames_rendered(), before) << "installing re-anchors first";
  psx_cycle_count += 768 * 3;
  spu_read(0x1F801DAA);  // a register read syncs the mix through the pump
  EXPECT_EQ(frames_rendered() - before, 3u);
}

// A looping ADPCM block: 14 samples at +16,384, 14 at -16,384, so one period
// per 28 samples: 1,575 Hz at pitch 0x1000.
void start_square_tone() {
  std::array<int, 28> n{};
  for (int i = 0; i < 28; ++i) n[i] = i < 14 ? 4 : -4;
  put(0x1000, block(0, 0, kLoopStart | kLoopEnd | kRepeat, n));
  reg(kSpuCnt, kOn);
  reg(0x1F801D80, 0x3FFF);
  reg(0x1F801D82, 0x3FFF);
  setup_voice(0, 0x1000, 0x1000);
  key_on(1);
}

// The test plays the device on a clock of its own: the opened device is
// paused, and every 5 ms of test time the guest moves 5 ms on and the shim's
// feed fills an SDL stream of the test's with 5 ms of sound at 48 kHz, as
// the device's stream would be filled. Nothing depends on how the machine
// schedules the test.
TEST_F(AudioPump, GuestToneReachesTheAudioStreamAtItsPitch) {
  setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  ASSERT_NE(psx_audio_open(48000), 0u) << SDL_GetError();
  ASSERT_TRUE(SDL_PauseAudioDevice(psx_audio_device())) << SDL_GetError();
  EXPECT_EQ(g_audio_host_rate, 48000);
  const SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, 48000};
  SDL_AudioStream* stream = SDL_CreateAudioStream(&spec, &spec);
  ASSERT_NE(stream, nullptr) << SDL_GetError();
  start_square_tone();
  psx_audio_install_pump();

  // 200 ms of guest sound ahead, then the guest keeps pace with the device.
  constexpr int kStepMs = 5, kStepBytes = 48 * kStepMs * 4;
  const double cycles_per_ms = 33868.8;
  const uint64_t base = psx_cycle_count;
  psx_cycle_count = base + uint64_t(200 * cycles_per_ms);
  psx_audio_pump();
  std::vector<int16_t> pcm;
  int16_t chunk[kStepBytes / 2];
  for (int ms = kStepMs; ms <= 1500; ms += kStepMs) {
    psx_cycle_count = base + uint64_t(double(200 + ms) * cycles_per_ms);
    psx_audio_pump();
    psx_sdl_audio_lock();
    psx_sdl_audio_feed(nullptr, stream, kStepBytes, kStepBytes);
    psx_sdl_audio_unlock();
    ASSERT_EQ(SDL_GetAudioStreamData(stream, chunk, kStepBytes), kStepBytes) << ms;
    pcm.insert(pcm.end(), chunk, chunk + kStepBytes / 2);
  }
  double fill = 0, target = 0, trim = 0;
  uint64_t underruns = 0, dropped = 0;
  int32_t legacy = -1, rate = 0;
  EXPECT_EQ(psx_audio_out_stats(&fill, &target, &underruns, &dropped, &trim, &legacy, &rate), 1);
  EXPECT_EQ(legacy, 0);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(target, 180.0);
  EXPECT_GT(fill, 100.0);
  EXPECT_LE(std::abs(trim), 0.005);
  EXPECT_EQ(underruns, 0u);
  SDL_DestroyAudioStream(stream);
  psx_audio_remove_pump();
  psx_audio_close();
  unsetenv("SDL_AUDIO_DRIVER");

  // The tone from its first sample: measure its second half.
  const size_t frames = pcm.size() / 2;
  size_t first = 0;
  while (first < frames && pcm[2 * first] == 0) ++first;
  ASSERT_LT(first, frames / 2);
  size_t from = first + (frames - first) / 2, to = frames - 480;
  int peak = 0, rising = 0;
  size_t first_rise = 0, last_rise = 0;
  for (size_t i = from + 1; i < to; ++i) {
    peak = std::max(peak, std::abs(int(pcm[2 * i])));
    if (pcm[2 * (i - 1)] < 0 && pcm[2 * i] >= 0) {
      if (!rising) first_rise = i;
      last_rise = i;
      ++rising;
    }
  }
  ASSERT_GT(rising, 100);
  double hz = double(rising - 1) * 48000.0 / double(last_rise - first_rise);
  EXPECT_NEAR(hz, 1575.0, 1575.0 * 0.01);
  EXPECT_GT(peak, 2000);
}

}  // namespace
