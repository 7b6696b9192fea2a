// The SPU's CD audio input ring and how the mixer consumes, hears and
// captures it.
#include <vector>

#include "spu_fixture.h"

namespace spu_test {
namespace {

using SpuCdInput = SpuTest;

SpuDebugInfo info() {
  SpuDebugInfo d{};
  EXPECT_EQ(spu_debug_info(&d), 1);
  return d;
}

// CD input at full volume, main volume 0x3FFF.
void full_volumes() {
  reg(0x1F801DB0, 0x7FFF);
  reg(0x1F801DB2, 0x7FFF);
  reg(0x1F801D80, 0x3FFF);
  reg(0x1F801D82, 0x3FFF);
}

// Frame i of a ramp: left i, right -i (both wrapped to 16 bits).
std::vector<int16_t> ramp(uint32_t first, uint32_t count) {
  std::vector<int16_t> f(size_t(count) * 2);
  for (uint32_t i = 0; i < count; ++i) {
    f[2 * i] = int16_t(first + i);
    f[2 * i + 1] = int16_t(-int32_t(first + i));
  }
  return f;
}

TEST_F(SpuCdInput, FullRingKeepsTheNewestFrames) {
  struct Case {
    uint32_t first_push, second_push;
    uint32_t fill;
    uint64_t dropped;
    uint32_t oldest;  // ramp value of the oldest frame kept
  } cases[] = {
      {400000, 0, SPU_CD_RING_FRAMES, 47200, 47200},
      {300000, 100000, SPU_CD_RING_FRAMES, 47200, 47200},
      {SPU_CD_RING_FRAMES, 1, SPU_CD_RING_FRAMES, 1, 1},
      {1000, 2000, 3000, 0, 0},
  };
  for (const Case& c : cases) {
    spu_init();
    auto a = ramp(0, c.first_push);
    spu_cd_audio_push(a.data(), c.first_push);
    if (c.second_push) {
      auto b = ramp(c.first_push, c.second_push);
      spu_cd_audio_push(b.data(), c.second_push);
    }
    SpuDebugInfo d = info();
    EXPECT_EQ(d.cd_fill, c.fill) << c.first_push << "+" << c.second_push;
    EXPECT_EQ(d.cd_dropped, c.dropped) << c.first_push << "+" << c.second_push;
    EXPECT_EQ(d.cd_pushed, uint64_t(c.first_push) + c.second_push);
    // The oldest frame kept is the next one heard (through the capture buffer).
    reg(kSpuCnt, kOn | 0x0001);
    render(1);
    EXPECT_EQ(ram16(0x000), int16_t(c.oldest)) << c.first_push << "+" << c.second_push;
    EXPECT_EQ(ram16(0x400), int16_t(-int32_t(c.oldest)));
  }
}

TEST_F(SpuCdInput, SpuOffConsumesNothingAndIsSilent) {
  auto f = ramp(100, 100);
  spu_cd_audio_push(f.data(), 100);
  full_volumes();
  reg(kSpuCnt, 0x0001);  // CD audio on, SPU off
  auto out = render(50);
  for (int16_t s : out) ASSERT_EQ(s, 0);
  EXPECT_EQ(info().cd_fill, 100u);
  EXPECT_EQ(ram16(0x000), 0) << "nothing captured";
  EXPECT_EQ(global().capture_index, 0u);
  EXPECT_EQ(global().noise_level, 0) << "no state advances";
  EXPECT_EQ(info().frames_rendered, 50u);
}

TEST_F(SpuCdInput, CdBitClearConsumesAndCapturesWithoutHearing) {
  auto f = ramp(1000, 10);
  spu_cd_audio_push(f.data(), 10);
  full_volumes();
  reg(kSpuCnt, kOn);
  auto out = render(10);
  for (int16_t s : out) ASSERT_EQ(s, 0);
  EXPECT_EQ(info().cd_fill, 0u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(ram16(0x000 + 2 * i), 1000 + i);
    EXPECT_EQ(ram16(0x400 + 2 * i), -(1000 + i));
  }
  EXPECT_EQ(info().cd_underruns, 0u) << "an empty ring is no underrun while CD audio is off";
  render(5);
  EXPECT_EQ(info().cd_underruns, 0u);

  // Heard once bit 0 is set, at the CD volume.
  spu_cd_audio_push(f.data(), 1);
  reg(kSpuCnt, kOn | 0x0001);
  out = render(1);
  EXPECT_EQ(out[0], ((1000 * 0x7FFF >> 15) * 0x7FFE) >> 15);
  EXPECT_EQ(out[1], ((-1000 * 0x7FFF >> 15) * 0x7FFE) >> 15);
}

TEST_F(SpuCdInput, UnderrunsCountOnlyAfterAudioArrived) {
  reg(kSpuCnt, kOn | 0x0001);
  render(8);
  EXPECT_EQ(info().cd_underruns, 0u) << "nothing was ever pushed";
  auto f = ramp(0, 5);
  spu_cd_audio_push(f.data(), 5);
  render(8);
  EXPECT_EQ(info().cd_underruns, 3u);
  spu_cd_audio_reset();
  SpuDebugInfo d = info();
  EXPECT_EQ(d.cd_underruns, 0u);
  EXPECT_EQ(d.cd_pushed, 0u);
  EXPECT_EQ(d.cd_fill, 0u);
  spu_cd_audio_push(nullptr, 5);
  spu_cd_audio_push(f.data(), 0);
  EXPECT_EQ(info().cd_pushed, 0u);
}

}  // namespace
}  // namespace spu_test
