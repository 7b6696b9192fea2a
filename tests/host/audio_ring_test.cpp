// The resampling ring: configuration checks, the start-up geometry, silence
// until the target fill, the fill controller's trim limits, overflow drops,
// and hold-and-fade on starvation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/audio/resample_ring.h"

namespace {

// Everything but the two rates comes from rab_config_defaults. With 44,100 Hz in, a fill in ms
// times 44.1 gives frames: the 180 ms target is 7,938.
RabConfig startup_config(double out_rate) {
  RabConfig c;
  rab_config_defaults(&c);
  c.in_rate = 44100.0;
  c.out_rate = out_rate;
  return c;
}

struct Ring {
  RabBuffer rb{};
  explicit Ring(double out_rate = 48000.0) {
    RabConfig c = startup_config(out_rate);
    EXPECT_EQ(rab_init(&rb, &c), RAB_OK);
  }
  ~Ring() { rab_free(&rb); }
  void push_constant(int32_t frames, int16_t value) {
    std::vector<int16_t> pcm(size_t(frames) * 2, value);
    rab_push(&rb, pcm.data(), frames);
  }
  // The 0x7777 filling makes a sample that rab_pull leaves unwritten differ from both silence and
  // the pushed level.
  std::vector<int16_t> pull(int32_t frames) {
    std::vector<int16_t> out(size_t(frames) * 2, 0x7777);
    rab_pull(&rb, out.data(), frames);
    return out;
  }
  // Tops the ring up so that the next pull sees fill_ms.
  void hold_fill(double fill_ms, int16_t value = 8000) {
    double want = fill_ms * 44100.0 / 1000.0;
    // read_pos carries a fraction, so the shortfall is worked out in double and rounded up. A ring
    // that is already fuller than fill_ms is left alone and comes down only through pulls.
    double have = double(rb.write_count) - rb.read_pos;
    if (want > have) push_constant(int32_t(std::ceil(want - have)), value);
  }
};

bool silent(const std::vector<int16_t>& pcm) {
  for (int16_t s : pcm)
    if (s != 0) return false;
  return true;
}

TEST(ResampleRing, RejectsBadConfigurationsAndLeavesTheRecordAlone) {
  struct Case {
    const char* what;
    void (*edit)(RabConfig&);
    int32_t code;
  } cases[] = {
      {"three channels", [](RabConfig& c) { c.channels = 3; }, RAB_ERR_CHANNELS},
      {"no channels", [](RabConfig& c) { c.channels = 0; }, RAB_ERR_CHANNELS},
      {"odd taps", [](RabConfig& c) { c.taps = 33; }, RAB_ERR_TAPS},
      {"two taps", [](RabConfig& c) { c.taps = 2; }, RAB_ERR_TAPS},
      {"eight phases", [](RabConfig& c) { c.phases = 8; }, RAB_ERR_PHASES},
      {"zero input rate", [](RabConfig& c) { c.in_rate = 0; }, RAB_ERR_RATE},
      {"negative output rate", [](RabConfig& c) { c.out_rate = -48000; }, RAB_ERR_RATE},
  };
  for (const Case& k : cases) {
    RabConfig c = startup_config(48000);
    k.edit(c);
    RabBuffer rb;
    // The 0xA5 pattern lets the memcmp below catch bytes that a refused rab_init has written.
    memset(&rb, 0xA5, sizeof rb);
    RabBuffer before = rb;
    EXPECT_EQ(rab_init(&rb, &c), k.code) << k.what;
    EXPECT_EQ(memcmp(&rb, &before, sizeof rb), 0) << k.what;
  }
  RabConfig c = startup_config(48000);
  EXPECT_EQ(rab_init(nullptr, &c), RAB_ERR_NULL);
  RabBuffer rb{};
  EXPECT_EQ(rab_init(&rb, nullptr), RAB_ERR_NULL);
  rab_free(nullptr);
}

TEST(ResampleRing, StartUpGeometryAndUnitGainFilter) {
  Ring r48(48000), r44(44100);
  EXPECT_EQ(r48.rb.capacity, 12382);
  EXPECT_EQ(r48.rb.half, 16);
  // The filter has 15 taps before the read position, so reading starts at half - 1 = 15 and no tap
  // falls before frame 0. The step is input frames per output frame: 44,100 / 48,000 = 0.91875.
  EXPECT_DOUBLE_EQ(r48.rb.read_pos, 15.0);
  EXPECT_DOUBLE_EQ(r48.rb.step, 0.91875);
  EXPECT_DOUBLE_EQ(r44.rb.step, 1.0);
  for (int p : {0, 1, 255, 511}) {
    double sum = 0;
    // Weights lie phase after phase, 32 to a row. If a row did not sum to 1, a constant input
    // would change level with the fractional read position.
    for (int t = 0; t < 32; ++t) sum += r48.rb.filter[p * 32 + t];
    EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
  }
  // Phase 0 of a 44.1 to 48 kHz ring: the tap on the read position carries
  // the largest weight, and the cutoff of 0.92 gives side lobes.
  const float* row = r48.rb.filter;
  for (int t = 0; t < 32; ++t) {
    if (t != 15) {
      EXPECT_LT(row[t], row[15]);
    }
  }
}

TEST(ResampleRing, SilentUntilTheTargetFillThenPassesDcAtUnitGain) {
  Ring r;
  r.push_constant(7937, 16384);
  EXPECT_TRUE(silent(r.pull(480)));
  r.push_constant(1, 16384);  // 7,938 frames: 180 ms pushed
  EXPECT_TRUE(silent(r.pull(480)));
  EXPECT_EQ(r.rb.started, 0) << "the read position starts 15 frames in";
  // The fill is write_count - read_pos, so the 7,938 frames pushed count as 7,923. This adds the
  // other 15, and the next pull starts playback.
  r.hold_fill(180.0, 16384);
  auto out = r.pull(480);
  EXPECT_EQ(r.rb.started, 1);
  // The gain ramps over 3 ms (144 frames at 48 kHz), then DC passes whole.
  EXPECT_LT(std::abs(out[0]), 200);
  EXPECT_NEAR(out[2 * 300], 16384, 2);
  EXPECT_NEAR(out[2 * 300 + 1], 16384, 2);
  RabStats s;
  rab_get_stats(&r.rb, &s);
  EXPECT_EQ(s.pulled, 1440u);
  EXPECT_EQ(s.underruns, 0u) << "silence before the start is not starvation";
}

TEST(ResampleRing, TrimStaysWithinItsLimitAndSlewsSlowly) {
  Ring r;
  r.hold_fill(200.0);
  double peak = 0, largest_step = 0, prev = 0;
  for (int i = 0; i < 200; ++i) {
    r.hold_fill(270.0);  // far above the target: the trim wants +0.025
    r.pull(480);         // 10 ms
    peak = std::max(peak, r.rb.trim);
    largest_step = std::max(largest_step, std::abs(r.rb.trim - prev));
    prev = r.rb.trim;
  }
  EXPECT_NEAR(r.rb.trim, 0.005, 1e-12);
  EXPECT_LE(peak, 0.005);
  // At no more than 0.000075 a pull the trim needs at least 67 pulls to reach 0.005, so the 200
  // above leave it time to settle there.
  EXPECT_LE(largest_step, 0.000075 + 1e-12);
  EXPECT_NEAR(r.rb.step, 0.91875 * 1.005, 1e-12);

  // Inside the dead band the error counts as 0: the trim decays.
  for (int i = 0; i < 2000; ++i) {
    // Nothing is added until the surplus of the first loop has drained: at about 10 ms a pull,
    // some eight pulls from 260 ms.
    r.hold_fill(180.5);
    r.pull(480);
  }
  EXPECT_LT(std::abs(r.rb.trim), 2e-4);
  EXPECT_LT(std::abs(r.rb.err_avg), 1e-4);
  RabStats s;
  rab_get_stats(&r.rb, &s);
  EXPECT_DOUBLE_EQ(s.trim, r.rb.trim);
}

TEST(ResampleRing, StarvedRingTrimsTheOtherWay) {
  Ring r;
  r.hold_fill(185.0);
  r.pull(480);
  // Once started, the ring plays on below its target. Topped up to 100 ms after each pull, it
  // stays about 80 ms short without running dry, so the trim goes to its lower limit.
  for (int i = 0; i < 200; ++i) {
    r.pull(480);
    r.hold_fill(100.0);
  }
  EXPECT_NEAR(r.rb.trim, -0.005, 1e-12);
}

TEST(ResampleRing, FullRingKeepsTheNewestFramesAndCountsTheDropped) {
  Ring r;
  const int32_t n = 20000;
  std::vector<int16_t> pcm(size_t(n) * 2);
  for (int32_t i = 0; i < n; ++i) pcm[2 * i] = pcm[2 * i + 1] = int16_t(i);
  rab_push(&r.rb, pcm.data(), n);
  RabStats s;
  rab_get_stats(&r.rb, &s);
  // Both counters are running frame numbers, not offsets into the ring. With 20,000 pushed and
  // capacity - 1 = 12,381 kept, read_pos moves to 7,619, and 7,619 - 15 = 7,604 frames count as
  // dropped.
  EXPECT_DOUBLE_EQ(double(r.rb.write_count) - r.rb.read_pos, 12381.0);
  EXPECT_EQ(s.pushed, uint64_t(n));
  EXPECT_EQ(s.dropped, uint64_t(r.rb.read_pos - 15.0));
  for (int32_t i = n - 12381; i < n; ++i)
    ASSERT_EQ(r.rb.ring[(i % r.rb.capacity) * 2], float(i) / 32768.0f) << i;
}

TEST(ResampleRing, StarvationHoldsFadesAndCountsThenRecovers) {
  Ring r;
  r.hold_fill(200.0, 16384);
  r.pull(4000);
  // Drain everything that is buffered, then 300 frames more.
  int32_t avail = int32_t((double(r.rb.write_count) - 16 - r.rb.read_pos) / r.rb.step);
  // The count leaves out the 16 frames that the filter needs ahead of read_pos, and dividing by
  // the step turns input frames into output frames. The trim can change the step during the pull,
  // so the checks below allow for up to 10 frames left over.
  r.pull(avail);
  RabStats before;
  rab_get_stats(&r.rb, &before);
  double pos = r.rb.read_pos;
  auto starved = r.pull(300);
  RabStats after;
  rab_get_stats(&r.rb, &after);
  EXPECT_GE(after.underruns - before.underruns, 290u);
  EXPECT_LE(after.underruns - before.underruns, 300u);
  EXPECT_LE(std::abs(r.rb.read_pos - pos), 10 * r.rb.step);
  EXPECT_EQ(starved[2 * 299], 0) << "faded to silence within 3 ms";
  // At most 10 good frames and the 144 of the fade are over by frame 154, so frame 160 is already
  // silent.
  EXPECT_EQ(starved[2 * 160], 0);

  // 4,000 frames are about 91 ms, half the target: a ring that has started once resumes without
  // waiting for 180 ms.
  r.push_constant(4000, 16384);
  auto back = r.pull(300);
  EXPECT_LT(std::abs(back[0]), 400);
  EXPECT_NEAR(back[2 * 145], 16384, 2) << "full gain 3 ms after data returns";
}

TEST(ResampleRing, MonoRingWritesOneChannel) {
  RabConfig c = startup_config(44100);
  c.channels = 1;
  RabBuffer rb{};
  ASSERT_EQ(rab_init(&rb, &c), RAB_OK);
  std::vector<int16_t> in(9000, -12000);
  rab_push(&rb, in.data(), 9000);
  // The extra element is a guard that a two-channel write would change.
  std::vector<int16_t> out(1001, 0x1234);
  rab_pull(&rb, out.data(), 1000);
  EXPECT_NEAR(out[999], -12000, 2);
  EXPECT_EQ(out[1000], 0x1234) << "one sample per frame";
  rab_free(&rb);
}

}  // namespace
