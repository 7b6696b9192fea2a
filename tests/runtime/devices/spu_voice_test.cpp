// SPU voices through the mixer: ADPCM decoding, the Gaussian interpolation,
// loops and ENDX, pitch, ADSR envelopes, volume sweeps, noise, the mixer's
// IRQ checks and the main volume.
#include "runtime/devices/spu/spu_core.h"
#include "runtime/devices/spu/spu_gauss_table.h"
#include "runtime/devices/spu/spu_voice.h"
#include "spu_fixture.h"

namespace spu_test {
namespace {

using SpuVoices = SpuTest;

// With filter 0 a sample is the signed nibble times 4096, shifted right by the block's shift: 7
// gives 28,672 at shift 0 and 7 at shift 12. The predictor rounds to nearest: filter 1 on 1,000
// gives 937.5, stored as 938, and then 879 from that 938.
TEST(SpuAdpcm, DecodesShiftsFiltersAndHistory) {
  struct Case {
    int shift, filter, nibble;
    int16_t newest, previous;  // filter history before the block
    int16_t first, second;     // the block's first two samples
  } cases[] = {
      {0, 0, 7, 0, 0, 28672, 28672},
      {0, 0, 8, 0, 0, -32768, -32768},   // nibbles are signed
      {12, 0, 7, 0, 0, 7, 7},
      {13, 0, 7, 0, 0, 7, 7},            // shifts 13..15 decode like 12
      {15, 0, -1, 0, 0, -1, -1},
      {12, 1, 0, 1000, 500, 938, 879},   // 60/64 of the newest sample
      {12, 2, 0, 1000, 500, 1391, 1687}, // (115 newest - 52 previous) / 64
      {12, 3, 0, 1000, 500, 1102, 828},
      {12, 4, 0, 1000, 500, 1438, 1804},
      {12, 5, 0, 1000, 500, 0, 0},       // filters 5..15: no prediction
      {12, 15, 3, 1000, 500, 3, 3},
      {0, 1, 7, 32000, 0, 32767, 32767}, // clamped to 16 bits
  };
  for (const Case& c : cases) {
    spu::Voice v{};
    v.adpcm_new = c.newest;
    v.adpcm_old = c.previous;
    // Equal nibbles throughout mean that the second sample differs from the first only through the
    // prediction, which by then uses the first sample as its newest history.
    std::array<int, 28> n;
    n.fill(c.nibble);
    auto b = block(c.shift, c.filter, 0, n);
    spu::decode_block(v, b.data());
    // The block's own samples start at buf[3]; the three entries before them hold the tail of the
    // previous block, so the four-tap interpolation can reach back across the boundary.
    EXPECT_EQ(v.buf[3], c.first) << "shift " << c.shift << " filter " << c.filter;
    EXPECT_EQ(v.buf[4], c.second) << "shift " << c.shift << " filter " << c.filter;
  }
  // The next block keeps samples 25..27 of this one as history.
  spu::Voice v{};
  std::array<int, 28> n{};
  n[25] = 1, n[26] = 2, n[27] = 3;
  auto b = block(0, 0, 0, n);
  spu::decode_block(v, b.data());
  // The second decode moves the first one's last three samples to the front. At shift 0 the
  // nibbles 1, 2 and 3 become 4,096, 8,192 and 12,288.
  spu::decode_block(v, b.data());
  EXPECT_EQ(v.buf[0], 4096);
  EXPECT_EQ(v.buf[1], 8192);
  EXPECT_EQ(v.buf[2], 12288);
}

TEST(SpuGauss, TableWeightsSumToUnity) {
  struct Entry {
    int index, value;
  } telling[] = {{0, -1}, {15, -1}, {64, 39}, {128, 424}, {192, 1789}, {255, 4807},
                 {256, 4871}, {320, 9901}, {384, 15948}, {448, 21004}, {511, 22963}};
  for (const Entry& e : telling) EXPECT_EQ(spu::kGaussTable[e.index], e.value) << e.index;
  // Each of the 256 fractional positions takes four table entries. Their sum stays near 32,640, a
  // little under 0x8000, so interpolating a constant signal loses slightly under half a percent of
  // its level.
  for (int g = 0; g < 256; ++g) {
    int sum = spu::kGaussTable[255 - g] + spu::kGaussTable[511 - g] + spu::kGaussTable[256 + g] + spu::kGaussTable[g];
    const int16_t* taps = spu::kGaussTaps.w[g];
    EXPECT_EQ(taps[0] + taps[1] + taps[2] + taps[3], sum) << g;
    // Tap 3 weights the newest sample; the impulse test below depends on this order.
    EXPECT_EQ(taps[3], spu::kGaussTable[g]) << g;
    EXPECT_GE(sum, 32639) << g;
    EXPECT_LE(sum, 32641) << g;
  }
}

// An impulse at block sample 5, played at pitch 0x1000 (table index 0), reaches
// voice 1's capture buffer through the four taps one frame at a time,
// scaled by the envelope (0x7FFF from the fourth frame on).
TEST_F(SpuVoices, GaussianImpulseResponseInTheCaptureBuffer) {
  std::array<int, 28> n{};
  n[5] = 7;
  put(0x1000, block(0, 0, 0, n));
  reg(kSpuCnt, kOn);
  setup_voice(1, 0x1000, 0x1000);
  key_on(1u << 1);
  render(10);
  // The impulse is 7 * 4096 = 28,672. The newest-sample weight of -1 meets it first, in frame 5,
  // followed by 4871, 22963 and 4807. For the largest, (28,672 * 22,963) >> 15 = 20,092, and the
  // envelope's 32,767 / 32,768 takes it to 20,091.
  const int16_t want[10] = {0, 0, 0, 0, 0, -1, 4261, 20091, 4205, 0};
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(ram16(0x800 + 2 * k), want[k]) << "frame " << k;
    EXPECT_EQ(ram16(0xC00 + 2 * k), 0) << "voice 3 is silent";
  }
}

TEST_F(SpuVoices, PitchMovesThePosition) {
  // A frame adds the pitch to the counter, moves the index by the whole multiples of 0x1000 and
  // keeps the remainder: five frames of 0x0800 make 0x2800, so index 2 and 0x800 left. At 0x3000,
  // frame 10 would reach sample 30, so the index stops at 28 and 0x2000 waits. Frame 11 fetches
  // the next block, and 0x2000 + 0x3000 gives index 5.
  struct Case {
    uint16_t pitch;
    int frames, index;
    uint32_t counter;
  } cases[] = {
      {0x1000, 5, 5, 0},       // one sample per frame
      {0x0800, 5, 2, 0x800},
      {0x4000, 5, 0, 0},       // only 14 bits count: frozen
      {0x7FFF, 1, 3, 0xFFF},
      {0x3000, 10, 28, 0x2000},  // stops past the block; the counter carries
      {0x3000, 11, 5, 0},
  };
  for (const Case& c : cases) {
    spu_init();
    put(0x1000, constant_block(1, kLoopStart | kLoopEnd | kRepeat));
    reg(kSpuCnt, kOn);
    setup_voice(0, 0x1000, c.pitch);
    key_on(1);
    render(c.frames);
    SpuVoiceState s = voice(0);
    EXPECT_EQ(s.sample_index, c.index) << std::hex << c.pitch;
    EXPECT_EQ(s.pitch_counter, c.counter) << std::hex << c.pitch;
  }
}

TEST_F(SpuVoices, LoopEndWithoutRepeatEndsTheVoice) {
  put(0x1000, constant_block(2, kLoopEnd));
  put(0x2000, constant_block(3, 0));
  reg(kSpuCnt, kOn);
  setup_voice(0, 0x1000, 0x3FFF);
  // The repeat register counts in units of 8 bytes. Pointing it at a different block makes the
  // jump visible in the voice's address afterwards.
  reg(voice_addr(0, 0xE), 0x2000 / 8);
  key_on(1);
  render(1);
  EXPECT_EQ(reg(0x1F801D9C) & 1, 1) << "ENDX set when the loop-end block is decoded";
  // At pitch 0x3FFF eight frames advance just under 32 samples, which uses up the 28 of the first
  // block. The voice therefore stays active through frame 8, and frame 9 does the next fetch.
  render(7);
  EXPECT_EQ(voice(0).active, 1);
  render(1);  // the next fetch follows the loop end and releases at level 0
  SpuVoiceState s = voice(0);
  EXPECT_EQ(s.active, 0);
  // The jump to 0x2000 is taken even though the voice ends, and the address has already moved one
  // 16-byte block on.
  EXPECT_EQ(s.cur_addr, 0x2010u);
  SpuEventRecord e{};
  ASSERT_EQ(spu_event_get(&e, 1), 1);
  EXPECT_EQ(e.kind, SPU_EVENT_LOOP_RELEASE);
  EXPECT_EQ(e.voice, 0);
  EXPECT_EQ(global().active_mask, 0u);
}

TEST_F(SpuVoices, LoopStartAndRepeatKeepTheVoicePlaying) {
  put(0x1000, constant_block(2, kLoopStart));
  put(0x1010, constant_block(3, kLoopEnd | kRepeat));
  reg(kSpuCnt, kOn);
  setup_voice(0, 0x1000, 0x3FFF);
  key_on(1);
  render(1);
  EXPECT_EQ(voice(0).repeat_addr, 0x1000u);
  EXPECT_EQ(reg(voice_addr(0, 0xE)), 0x200) << "loop start writes the repeat register";
  // ENDX is still clear because the loop-end block at 0x1010 has not been decoded after one frame.
  EXPECT_EQ(reg(0x1F801D9C) & 1, 0);
  render(40);
  SpuVoiceState s = voice(0);
  EXPECT_EQ(s.active, 1);
  EXPECT_EQ(reg(0x1F801D9C) & 1, 1);
  // The address names the block after the one being played. The jump back happens at the next
  // fetch, so 0x1020 is a normal value while the loop-end block sounds.
  EXPECT_TRUE(s.cur_addr == 0x1010u || s.cur_addr == 0x1020u) << std::hex << s.cur_addr;
  SpuEventRecord e{};
  ASSERT_EQ(spu_event_get(&e, 1), 1);
  EXPECT_EQ(e.kind, SPU_EVENT_LOOP_REPEAT);
  EXPECT_EQ(e.value, 0x1000);
}

// The linear attack at rate 0 adds 14,336 a frame: 14,336, 28,672, then 32,767 at the cap. The
// phase changes one frame later, in frame 4, which also starts the 16-frame wait for the first
// decay step, so the drop of 8 to 32,759 lands in frame 19.
TEST_F(SpuVoices, EnvelopePhases) {
  struct Case {
    const char* what;
    uint16_t adsr_lo, adsr_hi;
    int frames;
    int16_t level;
    int phase;
  } cases[] = {
      {"linear attack rate 0", kAdsrLoHold, kAdsrHiHold, 1, 14336, 0},
      {"attack reaches the top", kAdsrLoHold, kAdsrHiHold, 3, 32767, 0},
      {"a full attack turns to decay", kAdsrLoHold, kAdsrHiHold, 4, 32767, 1},
      {"decay steps every 16 frames", kAdsrLoHold, kAdsrHiHold, 18, 32767, 1},
      {"decay below the sustain level", kAdsrLoHold, kAdsrHiHold, 19, 32759, 2},
      {"sustain rate 127 holds", kAdsrLoHold, kAdsrHiHold, 500, 32759, 2},
      {"attack rate 127 never advances", 0x7FFF, kAdsrHiHold, 1000, 0, 0},
      {"exponential attack rate 127", 0xFFFF, kAdsrHiHold, 1000, 0, 0},
      {"exponential attack slows above 0x6000", 0x80FF, kAdsrHiHold, 3, 32256, 0},
      {"attack rate 1", 0x01FF, kAdsrHiHold, 1, 12288, 0},
      {"attack rate 44", 0x2CFF, kAdsrHiHold, 10, 70, 0},
      {"attack rate 52: every fourth frame", 0x34FF, kAdsrHiHold, 10, 14, 0},
      {"linear sustain decrease", kAdsrLoHold, 0x4000, 20, 16375, 2},
      {"sustain decrease stops at 0", kAdsrLoHold, 0x4000, 21, 0, 2},
  };
  for (const Case& c : cases) {
    spu_init();
    put(0x1000, constant_block(1, kLoopStart | kLoopEnd | kRepeat));
    reg(kSpuCnt, kOn);
    setup_voice(0, 0x1000, 0x1000, c.adsr_lo, c.adsr_hi);
    key_on(1);
    render(c.frames);
    SpuVoiceState s = voice(0);
    EXPECT_EQ(s.env_level, c.level) << c.what;
    EXPECT_EQ(s.env_phase, c.phase) << c.what;
    // Level 0 does not end a voice in attack or sustain; among these phases that is left to
    // release.
    EXPECT_EQ(s.active, 1) << c.what;
    EXPECT_EQ(int16_t(reg(voice_addr(0, 0xC))), c.level) << c.what;
  }
}

TEST_F(SpuVoices, ReleaseEndsTheVoiceAtLevelZero) {
  struct Case {
    const char* what;
    uint16_t adsr_hi;
    int frames_to_end;  // after key off; 0: never
  } cases[] = {
      {"linear release rate 0", kAdsrHiHold, 2},
      {"exponential release rate 0 halves the level", kAdsrHiHold | 0x20, 15},
      {"release rate 124 never moves", kAdsrHiHold | 0x1F, 0},
  };
  for (const Case& c : cases) {
    spu_init();
    put(0x1000, constant_block(1, kLoopStart | kLoopEnd | kRepeat));
    reg(kSpuCnt, kOn);
    setup_voice(0, 0x1000, 0x1000, kAdsrLoHold, c.adsr_hi);
    key_on(1);
    // Nineteen frames bring the envelope to 32,759 in sustain, the starting level for the counts
    // in the table. The linear release then goes to 16,375 and 0, while the exponential one halves
    // with rounding down, 16,379, 8,189 and so on to 1 in frame 14 and 0 in frame 15.
    render(19);
    key_off(1);
    EXPECT_EQ(voice(0).env_phase, 3) << c.what;
    if (c.frames_to_end) {
      render(c.frames_to_end - 1);
      EXPECT_EQ(voice(0).active, 1) << c.what;
      render(1);
      EXPECT_EQ(voice(0).active, 0) << c.what;
      EXPECT_EQ(voice(0).env_level, 0) << c.what;
    } else {
      render(1000);
      EXPECT_EQ(voice(0).active, 1) << c.what;
      EXPECT_EQ(voice(0).env_level, 32759) << c.what;
    }
  }
}

TEST_F(SpuVoices, MainVolumeSweeps) {
  struct Case {
    const char* what;
    uint16_t fixed, sweep;
    std::vector<int16_t> levels;  // after each frame
  } cases[] = {
      {"linear increase", 0x0000, 0x8000, {14336, 28672, 32767, 32767}},
      {"linear decrease", 0x3FFF, 0xA000, {16382, 0, 0}},
      {"exponential decrease", 0x3FFF, 0xE000, {16383, 8191}},
      {"exponential increase slows above 0x5FFF", 0x0000, 0xC000, {14336, 28672, 32256, 32767}},
      {"negative phase", 0x3FFF, 0x9000, {-14336, -28672, -32767}},
      {"rate 48: every second frame", 0x0000, 0x8030, {0, 7, 7, 14}},
      {"rate 127 holds", 0x2000, 0x807F, {16384, 16384, 16384}},
  };
  for (const Case& c : cases) {
    spu_init();
    reg(kSpuCnt, kOn);
    reg(0x1F801D80, c.fixed);
    // The sweep takes over from the level the fixed write left, which is twice the register value:
    // 0x3FFF gives 32,766, and the linear decrease goes on to 16,382. The order of the two writes
    // therefore matters. The negative-phase case counts down from 0 instead.
    reg(0x1F801D80, c.sweep);
    for (size_t i = 0; i < c.levels.size(); ++i) {
      render(1);
      EXPECT_EQ(int16_t(reg(0x1F801DB8)), c.levels[i]) << c.what << ", frame " << i;
      // Reading the volume register during a sweep gives the current level, not the sweep setting
      // that was written.
      EXPECT_EQ(int16_t(reg(0x1F801D80)), c.levels[i]) << c.what << ", frame " << i;
    }
  }
}

TEST_F(SpuVoices, VoiceSweepsStepOnlyWhileSomeVoiceIsActive) {
  reg(kSpuCnt, kOn);
  reg(voice_addr(0, 0), 0x8000);  // voice 0 left: linear increase, voice inactive
  render(5);
  EXPECT_EQ(reg(0x1F801E00), 0);
  put(0x1000, constant_block(1, kLoopStart | kLoopEnd | kRepeat));
  setup_voice(1, 0x1000, 0x1000);
  key_on(1u << 1);
  render(2);
  // Two steps of 14,336 show that the sweep began with voice 1's key-on; the five earlier frames
  // added nothing.
  EXPECT_EQ(reg(0x1F801E00), 28672) << "voice 0 sweeps although it is inactive";
  EXPECT_EQ(global().sweep_mask_l, 1u);
}

TEST_F(SpuVoices, NoiseGeneratorAndNoiseVoices) {
  // Shift 15 and step 7: the period is 4 and the level moves every frame.
  reg(kSpuCnt, kOn | 0x3C00 | 0x0300);
  reg(0x1F801D94, 1u << 1);  // voice 1 plays noise
  put(0x1000, constant_block(1, kLoopStart | kLoopEnd | kRepeat));
  setup_voice(1, 0x1000, 0x1000);
  key_on(1u << 1);
  // Each step shifts the level left and brings in a feedback bit taken from its higher bits. The
  // bit is 1 until 0x7FF sets bit 10, which makes the next one 0 and gives 0xFFE.
  const uint16_t want[] = {0x1, 0x3, 0x7, 0xF, 0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFE, 0x1FFD, 0x3FFA};
  for (size_t i = 0; i < std::size(want); ++i) {
    render(1);
    EXPECT_EQ(global().noise_level, want[i]) << "frame " << i;
  }
  // The voice's raw sample is the level before the frame's step, enveloped.
  EXPECT_EQ(ram16(0x800 + 2 * 5), (0x1F * 32767) >> 15);
  // Frame 12 plays the level that frame 11 left, 0xFFE, or 4,094, which the envelope scales to
  // 4,093.
  EXPECT_EQ(ram16(0x800 + 2 * 12), (0xFFE * 32767) >> 15);

  // Default control: step 4, period 0x20000; the first step comes at once.
  spu_init();
  reg(kSpuCnt, kOn);
  render(1);
  EXPECT_EQ(global().noise_level, 1);
  // The period of 0x20000 at step 4 is 32,768 frames, so this stops one frame short of the second
  // step.
  render(32767);
  EXPECT_EQ(global().noise_level, 1);
  render(1);
  EXPECT_EQ(global().noise_level, 3);
}

TEST_F(SpuVoices, MixerIrqChecks) {
  struct Case {
    const char* what;
    uint16_t irq_unit;
    bool irq_enabled;
    int quiet_frames;  // frames rendered without an interrupt, then one more fires it (-1: never)
  } cases[] = {
      {"voice block fetch", 0x1010 / 8, true, 8},
      {"block fetch with IRQ disabled", 0x1010 / 8, false, -1},
      {"voice 1 capture at index 0", 0x800 / 8, true, 0},
      {"voice 1 capture at index 8", 0x808 / 8, true, 4},
      {"CD right capture", 0x400 / 8, true, 0},
  };
  for (const Case& c : cases) {
    spu_init();
    i_stat = 0;
    put(0x1000, constant_block(1, 0));
    put(0x1010, constant_block(1, 0));
    reg(0x1F801DA4, c.irq_unit);
    // The transfer address is moved away from every IRQ address in the table, so that an interrupt
    // can come only from the mixer's own accesses.
    reg(0x1F801DA6, 0x3000 / 8);  // transfers elsewhere
    reg(kSpuCnt, uint16_t(kOn | (c.irq_enabled ? kIrqOn : 0)));
    setup_voice(0, 0x1000, 0x3FFF);
    key_on(1);
    if (c.quiet_frames < 0) {
      render(100);
      EXPECT_EQ(i_stat, 0u) << c.what;
      continue;
    }
    // Where quiet_frames is 0 this renders nothing, and the check after it shows that the set-up
    // and key-on alone raise no interrupt. The block fetch case waits 8 frames, the time the first
    // block lasts at pitch 0x3FFF.
    render(c.quiet_frames);
    EXPECT_EQ(i_stat, 0u) << c.what;
    render(1);
    EXPECT_EQ(i_stat, 1u << 9) << c.what;
    SpuEventRecord e{};
    ASSERT_EQ(spu_event_get(&e, 1), 1);
    EXPECT_EQ(e.kind, SPU_EVENT_IRQ) << c.what;
    // The event carries a byte address while the register holds units of 8 bytes: 0x202 is
    // reported as 0x1010.
    EXPECT_EQ(uint32_t(e.value), uint32_t(c.irq_unit) * 8) << c.what;
  }
}

// A saturated mix of a loud voice and full-scale CD audio through the main
// volume.
TEST_F(SpuVoices, MainVolumeScalesTheClampedMix) {
  struct Case {
    uint16_t main;
    int16_t cd;
    int nibble;
    int16_t out;
  } cases[] = {
      {0x3FFF, 32767, 7, 32765},    // level 0x7FFE scales 32,767 to 32,765
      {0x4000, -32768, 8, 32767},   // level -0x8000 times -0x8000 gives +32,768, held at 32,767
      {0x4000, 32767, 7, -32767},
      {0x3FFF, -32768, 8, -32766},
  };
  for (const Case& c : cases) {
    spu_init();
    put(0x1000, constant_block(c.nibble, kLoopStart | kLoopEnd | kRepeat));
    reg(kSpuCnt, kOn | 0x0001);
    reg(0x1F801DB0, 0x7FFF);
    reg(0x1F801DB2, 0x7FFF);
    reg(0x1F801D80, c.main);
    reg(0x1F801D82, c.main);
    // Eighty values are 40 stereo frames, one for each rendered frame, so CD audio is still
    // present in the last frame, the one checked. CD audio and voice have the same sign in each
    // case, so their sum passes the 16-bit range and is clamped before the main volume applies.
    std::vector<int16_t> cd(80, c.cd);
    spu_cd_audio_push(cd.data(), 40);
    setup_voice(0, 0x1000, 0x1000);
    key_on(1);
    auto out = render(40);
    EXPECT_EQ(out[78], c.out) << std::hex << c.main << " " << c.cd;
    EXPECT_EQ(out[79], c.out) << std::hex << c.main << " " << c.cd;
  }
}

}  // namespace
}  // namespace spu_test
