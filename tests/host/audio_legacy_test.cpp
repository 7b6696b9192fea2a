// The audio pump's legacy road (CORVANE_AUDIO_LEGACY), which queues the
// rendered frames straight into the SDL stream: the master volume and its
// truncation, the 200 ms queue limit, and the resynchronisation that drops
// the queue. The device is SDL's dummy driver, paused so that nothing
// drains the queue while a case looks at it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <SDL3/SDL.h>

#include <vector>

#include "host/audio/audio_pump.h"
#include "host/audio/sdl_audio.h"
#include "host/osd/osd.h"
#include "runtime/core/time/clock.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/spu_fixture.h"

namespace {

using namespace spu_test;

// The legacy mode is read once per process.
[[maybe_unused]] const bool kEnvironment = (setenv("CORVANE_AUDIO_LEGACY", "1", 1),
                                            setenv("SDL_AUDIO_DRIVER", "dummy", 1), true);

class AudioLegacy : public ::testing::Test {
 protected:
  void SetUp() override {
    spu_set_sync_callback(nullptr);
    spu_init();
    audio_trace_init();
    host_osd_init();
    ASSERT_NE(psx_audio_open(44100), 0u) << SDL_GetError();
    SDL_PauseAudioDevice(psx_audio_device());
    psx_audio_install_pump();
    psx_sdl_audio_clear();
  }
  void TearDown() override {
    psx_audio_remove_pump();
    psx_audio_close();
  }
  void pump_frames(int frames) {
    psx_cycle_count += uint64_t(768) * uint64_t(frames);
    psx_audio_pump();
  }
};

// Plays constant CD audio of the given value and returns the largest sample
// that reached the stream.
uint32_t cd_peak(int16_t value, int volume) {
  spu_init();
  audio_trace_init();
  reg(kSpuCnt, kOn | 0x0001);  // CD audio on
  reg(0x1F801D80, 0x3FFF);
  reg(0x1F801D82, 0x3FFF);
  reg(0x1F801DB0, 0x7FFF);
  reg(0x1F801DB2, 0x7FFF);
  std::vector<int16_t> cd(200, value);
  spu_cd_audio_push(cd.data(), 100);
  host_volume_set(volume);
  psx_cycle_count += 768 * 64;
  psx_audio_pump();
  AudioTraceStats s{};
  audio_trace_get_stats(&s);
  return s.taps[2].peak;
}

TEST_F(AudioLegacy, VolumeScalesEverySampleAndTruncates) {
  EXPECT_EQ(psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  // Find a CD level that comes out of the mixer at 1,001.
  int16_t level = 0;
  for (int16_t v = 1001; v < 1100 && !level; ++v)
    if (cd_peak(v, 100) == 1001) level = v;
  ASSERT_NE(level, 0);
  EXPECT_EQ(cd_peak(level, 50), 500u) << "1,001 at half volume is 500, truncated";
  EXPECT_EQ(cd_peak(level, 0), 0u);
  EXPECT_EQ(cd_peak(level, 99), 990u);  // 1,001 x 0.99 = 990.99
}

TEST_F(AudioLegacy, FullQueueRendersButQueuesNothing) {
  std::vector<uint8_t> silence(40000);
  ASSERT_EQ(psx_sdl_audio_queue(silence.data(), 40000), 0);
  SpuDebugInfo before{}, after{};
  spu_debug_info(&before);
  pump_frames(100);
  spu_debug_info(&after);
  EXPECT_EQ(after.frames_rendered - before.frames_rendered, 100u);
  EXPECT_EQ(psx_sdl_audio_queued_size(), 40000);
  AudioTraceStats s{};
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.kind3_count, 1u);

  double fill = 0;
  int32_t legacy = 0;
  psx_audio_out_stats(&fill, nullptr, nullptr, nullptr, nullptr, &legacy, nullptr);
  EXPECT_EQ(legacy, 1);
  EXPECT_NEAR(fill, 40000.0 / 176400.0 * 1000.0, 1e-9);
}

TEST_F(AudioLegacy, QueuesFramesAndCountsAStarvedQueue) {
  pump_frames(100);
  EXPECT_EQ(psx_sdl_audio_queued_size(), 400);
  psx_sdl_audio_clear();  // as if the device had played it all
  pump_frames(10);
  uint64_t starvations = 0;
  psx_audio_out_stats(nullptr, nullptr, &starvations, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(starvations, 1u);
  audio_pump_resync = 1;
  pump_frames(10);
  EXPECT_EQ(psx_sdl_audio_queued_size(), 0) << "a resync drops the queue";
}

TEST(SdlAudioShim, SecondOpenIsRefusedAndLeavesTheFirstStream) {
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
  PsxAudioSpec want{44100, PSX_AUDIO_S16LE, 2, 1024, 0, nullptr, nullptr};
  PsxAudioSpec have{};
  uint32_t id = psx_sdl_audio_open(&want, &have);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(have.rate, 44100);
  EXPECT_EQ(have.format, PSX_AUDIO_S16LE);
  EXPECT_EQ(have.channels, 2);
  EXPECT_EQ(have.buffer_frames, 1024);
  EXPECT_EQ(psx_sdl_audio_open(&want, nullptr), 0u);
  EXPECT_EQ(psx_sdl_audio_open(nullptr, nullptr), 0u);
  uint8_t bytes[64] = {};
  EXPECT_EQ(psx_sdl_audio_queue(bytes, 64), 0) << "the first stream is still open";
  psx_sdl_audio_close();
  EXPECT_EQ(psx_sdl_audio_queue(bytes, 64), -1);
  EXPECT_EQ(psx_sdl_audio_queued_size(), 0);
  EXPECT_EQ(psx_sdl_audio_resume(), -1);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
