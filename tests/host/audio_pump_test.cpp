// The audio pump on the ring road: frames owed per 768 cycles with the
// remainder kept, chunking, resynchronisation, the sink; and a guest tone
// that goes through the ring into SDL's disk audio driver (the dummy device
// that writes what reaches it to a file), captured and measured.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/audio/audio_pump.h"
#include "host/audio/sdl_audio.h"
#include "host/osd/osd.h"
#include "runtime/core/clock.h"
#include "runtime/devices/audio_trace.h"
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

TEST_F(AudioPump, OwesOneFramePer768CyclesAndKeepsTheRemainder) {
  struct Step {
    int64_t cycles;
    uint64_t frames;
  } steps[] = {
      {500, 0},           // too few: kept
      {300, 1},           // 800 in all: one frame, 32 kept
      {736, 1},           // 32 + 736 = 768
      {768 * 10 + 5, 10}, // 5 kept
      {763, 1},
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

TEST_F(AudioPump, ResyncAndABackwardClockReanchorWithoutRendering) {
  audio_pump_resync = 1;
  EXPECT_EQ(pump_after(768 * 100), 0u) << "audio owed across a load is dropped";
  EXPECT_EQ(audio_pump_resync, 0);
  EXPECT_EQ(pump_after(768), 1u);
  EXPECT_EQ(pump_after(-768 * 50), 0u) << "a clock that goes back re-anchors";
  EXPECT_EQ(pump_after(768 * 2 + 700), 2u);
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

std::vector<int16_t> read_pcm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> pcm(bytes.size() / 2);
  memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return pcm;
}

TEST_F(AudioPump, GuestToneReachesTheAudioStreamAtItsPitch) {
  const std::string out = testing::TempDir() + "/audio_pump_tone_" + std::to_string(getpid()) + ".raw";
  setenv("SDL_AUDIO_DRIVER", "disk", 1);
  SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, out.c_str());
  ASSERT_NE(psx_audio_open(48000), 0u) << SDL_GetError();
  EXPECT_EQ(g_audio_host_rate, 48000);
  start_square_tone();
  psx_audio_install_pump();

  // 200 ms of guest sound ahead, then the guest keeps pace with the wall clock.
  const double cycles_per_ms = 33868.8;
  uint64_t base = psx_cycle_count;
  psx_cycle_count = base + uint64_t(200 * cycles_per_ms);
  psx_audio_pump();
  uint64_t start = SDL_GetTicks();
  while (SDL_GetTicks() - start < 1500) {
    SDL_Delay(5);
    psx_cycle_count = base + uint64_t(double(200 + SDL_GetTicks() - start) * cycles_per_ms);
    psx_audio_pump();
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
  psx_audio_remove_pump();
  psx_audio_close();
  unsetenv("SDL_AUDIO_DRIVER");

  std::vector<int16_t> pcm = read_pcm(out);
  unlink(out.c_str());
  size_t frames = pcm.size() / 2;
  ASSERT_GT(frames, size_t(48000)) << "about 1.5 s of 16-bit stereo at 48 kHz reached the device";
  ASSERT_LT(frames, size_t(48000 * 3));
  // Silence while the ring fills, then the tone: measure its second half.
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
