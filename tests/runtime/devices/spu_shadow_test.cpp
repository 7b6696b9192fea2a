// The SPU shadow mix: the enabled decision, the verifier's judgements,
// engagement on plain voice material and the fall-back when CD audio
// dominates the mix.
#include <stdlib.h>

#include <string>

#include "runtime/devices/spu/spu_shadow.h"
#include "spu_fixture.h"

namespace spu_test {
namespace {

class SpuShadow : public SpuTest {
 protected:
  void TearDown() override {
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(0);
    SpuTest::TearDown();
  }
};

TEST_F(SpuShadow, EnabledFromTheEnvironmentOrTheHostFlag) {
  struct Case {
    const char* env;  // null: unset
    int host, enabled;
  } cases[] = {
      {nullptr, 1, 1}, {nullptr, 0, 0}, {"0", 1, 0},   {"yes", 0, 1}, {"Yes", 0, 1}, {"true", 0, 1},
      {"On", 0, 1},    {"1", 0, 1},     {"no", 1, 0},  {"", 1, 0},    {"false", 1, 0},
  };
  for (const Case& c : cases) {
    if (c.env) setenv("PSX_AUDIO_SHADOW", c.env, 1);
    else unsetenv("PSX_AUDIO_SHADOW");
    EXPECT_EQ(spu_shadow_set_enabled(c.host), c.host);
    EXPECT_EQ(spu_shadow_enabled(), c.enabled) << (c.env ? c.env : "unset") << " host " << c.host;
  }
  // The decision is cached until the host flag is set again.
  setenv("PSX_AUDIO_SHADOW", "1", 1);
  spu_shadow_set_enabled(0);
  EXPECT_EQ(spu_shadow_enabled(), 1);
  setenv("PSX_AUDIO_SHADOW", "0", 1);
  EXPECT_EQ(spu_shadow_enabled(), 1);
}

constexpr int kJudgement = 65536;  // frames between judgements

// Feeds frames of constant levels; returns the last non-zero result.
int feed(ShadowVerifier* v, int frames, float canon, float shadow) {
  int last = 0;
  for (int i = 0; i < frames; ++i)
    if (int r = shadow_verifier_judge(v, canon, -canon, shadow, -shadow)) last = r;
  return last;
}

// A judgement needs a full history (65,536 frames). The first one still sees
// the followers rise from 0 and then settle: no lag of the settled canonical
// window has variance to correlate, so it rejects. Later histories of a
// steady canonical level are flat, which counts as correlated.
TEST(ShadowVerifier, EngagesDegradesAndNeedsTwiceTheStreakAfterwards) {
  static ShadowVerifier v;
  shadow_verifier_init(&v);
  EXPECT_EQ(v.gain, 1.0f);
  EXPECT_EQ(v.required_streak, 1u);
  EXPECT_EQ(feed(&v, kJudgement - 1, 0.3f, 0.3f), 0) << "no judgement before the history is full";
  EXPECT_EQ(feed(&v, 1, 0.3f, 0.3f), 2) << "the followers were still rising";
  EXPECT_EQ(feed(&v, kJudgement, 0.3f, 0.3f), 1);
  EXPECT_EQ(v.engaged, 1);

  // A shadow at a tenth of the level: rejected; the third rejection degrades.
  EXPECT_EQ(feed(&v, 2 * kJudgement, 0.3f, 0.03f), 2);
  EXPECT_EQ(v.engaged, 1);
  EXPECT_EQ(feed(&v, kJudgement, 0.3f, 0.03f), 2);
  EXPECT_EQ(v.engaged, 0);
  EXPECT_EQ(v.degrade_count, 1u);
  EXPECT_EQ(v.required_streak, 2u);
  EXPECT_EQ(std::string(v.message).rfind("shadow/canon correlation 1.00, level ratio 0.10", 0), 0u) << v.message;

  EXPECT_EQ(feed(&v, kJudgement, 0.3f, 0.3f), 1);
  EXPECT_EQ(v.engaged, 0) << "one good judgement is no longer enough";
  EXPECT_EQ(feed(&v, kJudgement, 0.3f, 0.3f), 1);
  EXPECT_EQ(v.engaged, 1);
}

TEST(ShadowVerifier, SilenceNeverEngagesAndSteadyLevelOffsetsCalibrateTheGain) {
  static ShadowVerifier v;
  shadow_verifier_init(&v);
  EXPECT_EQ(feed(&v, 4 * kJudgement, 0.001f, 0.001f), 0);
  EXPECT_EQ(v.engaged, 0);

  // A shadow steadily 30% louder: three matching ratios calibrate the gain.
  shadow_verifier_init(&v);
  feed(&v, 3 * kJudgement, 0.2f, 0.26f);
  EXPECT_EQ(v.gain_calibrated, 0);
  EXPECT_EQ(feed(&v, kJudgement, 0.2f, 0.26f), 0) << "the calibrating judgement";
  EXPECT_EQ(v.gain_calibrated, 1);
  EXPECT_NEAR(v.gain, 1.0f / 1.3f, 0.01f);
}

// A voice of constant samples: the canonical mix and the shadow agree, so the
// shadow engages at the second judgement and its output (cubic interpolation,
// exact unity gain) replaces the Gaussian one. Loud CD audio then makes the
// mix something the shadow cannot follow, and it falls back once.
TEST_F(SpuShadow, EngagesOnVoicesAndFallsBackWhenCdAudioDominates) {
  spu_shadow_set_enabled(1);
  spu_init();
  put(0x1000, constant_block(5, kLoopStart | kLoopEnd | kRepeat));
  reg(kSpuCnt, kOn | 0x0001);
  reg(0x1F801D80, 0x3FFF);
  reg(0x1F801D82, 0x3FFF);
  setup_voice(0, 0x1000, 0x1000, kAdsrLoHold, kAdsrHiHold, 0x0800);
  key_on(1);
  auto before = render(2 * kJudgement - 2048);
  SpuShadowInfo info{};
  spu_shadow_get_info(&info);
  EXPECT_EQ(info.active, 1);
  EXPECT_EQ(info.engaged, 0);
  EXPECT_EQ(spu_shadow_tap_count(), 2048);
  EXPECT_EQ(spu_shadow_tap_buffer()[0].voices[0].valid, 1);

  auto engaged = render(2048);
  spu_shadow_get_info(&info);
  EXPECT_EQ(info.engaged, 1);
  const int16_t canon = before.back(), shadow = engaged.back();
  EXPECT_NE(shadow, canon);
  EXPECT_NEAR(shadow, canon, canon / 50);

  // Full-scale CD audio (not in the shadow) for three more judgements.
  std::vector<int16_t> cd(2 * 3 * kJudgement, 30000);
  spu_cd_audio_push(cd.data(), 3 * kJudgement);
  reg(0x1F801DB0, 0x7FFF);
  reg(0x1F801DB2, 0x7FFF);
  testing::internal::CaptureStderr();
  auto cd_mix = render(3 * kJudgement);
  std::string err = testing::internal::GetCapturedStderr();
  spu_shadow_get_info(&info);
  EXPECT_EQ(info.engaged, 0);
  EXPECT_EQ(info.degrade_count, 1u);
  const std::string line = "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 shadow/canon correlation";
  EXPECT_EQ(err.rfind(line, 0), 0u) << err;
  EXPECT_EQ(err.find(line, 1), std::string::npos) << "one line";
  EXPECT_EQ(std::string(info.message).rfind("shadow/canon correlation", 0), 0u);
  // Back on the canonical mix: the CD audio is heard.
  EXPECT_GT(cd_mix.back(), 20000);
}

TEST_F(SpuShadow, OffByDefaultAndLeavesTheOutputAlone) {
  spu_init();
  put(0x1000, constant_block(5, kLoopStart | kLoopEnd | kRepeat));
  reg(kSpuCnt, kOn);
  reg(0x1F801D80, 0x3FFF);
  setup_voice(0, 0x1000, 0x1000);
  key_on(1);
  render(kJudgement + 10);
  SpuShadowInfo info{};
  spu_shadow_get_info(&info);
  EXPECT_EQ(info.active, 0);
  EXPECT_EQ(info.gain, 1.0f);
  EXPECT_EQ(spu_shadow_tap_count(), 0);
}

}  // namespace
}  // namespace spu_test
