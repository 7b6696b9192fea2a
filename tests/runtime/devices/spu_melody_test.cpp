// A four-note melody played by one SPU voice from an ADPCM-encoded sine
// cycle, rendered to a WAV file and measured with sox: duration, level,
// peak and the pitch of every note.
#include <stdio.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/devices/spu/audio_trace.h"
#include "spu_fixture.h"

namespace spu_test {
namespace {

// ADPCM encoder for test material: for each block, the filter and shift
// with the smallest error, simulating the decoder's prediction. The first
// block uses filter 0, so that a loop back to it does not depend on the
// history the loop's end leaves.
std::vector<std::array<uint8_t, 16>> encode(const std::vector<int>& samples, int last_flags) {
  static const int pos[5] = {0, 60, 115, 98, 122}, neg[5] = {0, 0, -52, -55, -60};
  std::vector<std::array<uint8_t, 16>> blocks;
  int s1 = 0, s2 = 0;
  for (size_t b = 0; b * 28 < samples.size(); ++b) {
    double best = 1e300;
    std::array<int, 28> best_n{};
    int best_shift = 0, best_filter = 0, best_s1 = 0, best_s2 = 0;
    for (int filter = 0; filter < (b == 0 ? 1 : 5); ++filter) {
      for (int shift = 0; shift <= 12; ++shift) {
        int p1 = s1, p2 = s2;
        double err = 0;
        std::array<int, 28> n{};
        for (int i = 0; i < 28; ++i) {
          int target = samples[b * 28 + i];
          int predicted = (p1 * pos[filter] + p2 * neg[filter] + 32) >> 6;
          double ideal = double(target - predicted) * (1 << shift) / 4096.0;
          int q = int(std::lround(ideal));
          q = q < -8 ? -8 : q > 7 ? 7 : q;
          int out = ((q * 4096) >> shift) + predicted;
          out = out < -32768 ? -32768 : out > 32767 ? 32767 : out;
          err += double(out - target) * (out - target);
          n[i] = q;
          p2 = p1;
          p1 = out;
        }
        if (err < best) {
          best = err, best_n = n, best_shift = shift, best_filter = filter, best_s1 = p1, best_s2 = p2;
        }
      }
    }
    s1 = best_s1, s2 = best_s2;
    int flags = b == 0 ? kLoopStart : 0;
    if ((b + 1) * 28 >= samples.size()) flags |= last_flags;
    blocks.push_back(block(best_shift, best_filter, flags, best_n));
  }
  return blocks;
}

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// The value after "<field>:" in sox's stat report; NaN when absent.
double stat_field(const std::string& report, const std::string& field) {
  size_t at = report.find(field + ":");
  if (at == std::string::npos) return NAN;
  return std::strtod(report.c_str() + at + field.size() + 1, nullptr);
}

// The frequency of the strongest line in sox's "stat -freq" listing (lines of
// frequency and power).
double spectral_peak(const std::string& report) {
  double best_f = NAN, best_p = -1;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    double f, power;
    char extra;
    if (sscanf(line.c_str(), "%lf %lf %c", &f, &power, &extra) == 2 && power > best_p) {
      best_f = f;
      best_p = power;
    }
  }
  return best_f;
}

TEST(SpuMelody, RendersToAWavFileThatSoxMeasures) {
  ASSERT_EQ(run("command -v sox >/dev/null && echo ok"), "ok\n") << "sox is needed (scripts/setup-deps)";
  spu_set_sync_callback(nullptr);
  spu_init();

  // One sine cycle of 56 samples, looped: 787.5 Hz at pitch 0x1000.
  std::vector<int> sine(56);
  for (int i = 0; i < 56; ++i) sine[i] = int(std::lround(29000 * std::sin(2 * M_PI * i / 56)));
  auto blocks = encode(sine, kLoopEnd | kRepeat);
  for (size_t b = 0; b < blocks.size(); ++b) put(0x2000 + 16 * uint32_t(b), blocks[b]);

  reg(kSpuCnt, kOn);
  reg(0x1F801D80, 0x3FFF);
  reg(0x1F801D82, 0x3FFF);
  const double notes[] = {523.25, 659.25, 783.99, 1046.50};  // C5 E5 G5 C6
  const int note_frames = 13230, held_frames = 11025;         // 0.3 s, key off after 0.25 s
  std::vector<int16_t> pcm;
  for (double f : notes) {
    uint16_t pitch = uint16_t(std::lround(f / (44100.0 / 56) * 4096));
    // Attack rate 32, decay to sustain level 0xA, hold, linear release rate 40.
    setup_voice(0, 0x2000, pitch, 0x208A, 0x1FCA, 0x3000);
    reg(voice_addr(0, 0x2), 0x2000);
    key_on(1);
    auto on = render(held_frames);
    key_off(1);
    auto off = render(note_frames - held_frames);
    pcm.insert(pcm.end(), on.begin(), on.end());
    pcm.insert(pcm.end(), off.begin(), off.end());
  }
  auto tail = render(note_frames);
  pcm.insert(pcm.end(), tail.begin(), tail.end());
  EXPECT_EQ(voice(0).active, 0) << "released by the end";

  const std::string wav = testing::TempDir() + "/spu_melody_" + std::to_string(getpid()) + ".wav";
  ASSERT_EQ(audio_trace_write_wav(wav.c_str(), 44100, pcm.data(), uint32_t(pcm.size() / 2)), 1);

  const std::string all = run("sox '" + wav + "' -n stat 2>&1");
  EXPECT_NEAR(stat_field(all, "Length (seconds)"), 1.5, 1e-3) << all;
  EXPECT_GT(stat_field(all, "RMS     amplitude"), 0.1) << all;
  const double peak = stat_field(all, "Maximum amplitude");
  EXPECT_GT(peak, 0.55) << all;  // 29,000 through the left volume 0x6000: about 0.66
  EXPECT_LT(peak, 0.75) << all;
  // The left channel is louder than the right (0x6000 against 0x4000).
  const double left = stat_field(run("sox '" + wav + "' -n remix 1 stat 2>&1"), "RMS     amplitude");
  const double right = stat_field(run("sox '" + wav + "' -n remix 2 stat 2>&1"), "RMS     amplitude");
  EXPECT_NEAR(left / right, 1.5, 0.02);
  // The tail after the last release is silent.
  const std::string end = run("sox '" + wav + "' -n trim 1.45 0.05 stat 2>&1");
  EXPECT_EQ(stat_field(end, "Maximum amplitude"), 0.0) << end;

  // Each note's strongest spectral line (sox's bins are 10.8 Hz wide).
  for (size_t i = 0; i < std::size(notes); ++i) {
    std::string trim = " trim " + std::to_string(0.3 * double(i) + 0.05) + " 0.2";
    double f = spectral_peak(run("sox '" + wav + "' -n remix 1" + trim + " stat -freq 2>&1"));
    EXPECT_NEAR(f, notes[i], 11.0) << "note " << i;
  }
  unlink(wav.c_str());
}

}  // namespace
}  // namespace spu_test
