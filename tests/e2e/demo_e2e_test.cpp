// The demo, booted from its disc by the test ROM through the CD-ROM drive
// and run for a fixed number of VBlanks with a scripted pad 1, as the
// player would see and hear it:
// - the boot went through the drive (its command history: GetStat, Init,
//   Setmode, then Setloc / ReadN / Pause reads) and named the demo's file;
// - the displayed picture at chosen VBlanks matches its golden digest (each
//   is written as e2e_frame_<vblank>.png in the working folder for a
//   person to look at);
// - the sound processor's output is not silent and its opening note has
//   the tune's pitch, A4 at 440 Hz, measured by autocorrelation;
// - the memory card file holds the demo's save;
// - the pad moved the sprite: right, then up.
// The run happens once per process; the cases read what it left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "demo_pad_script.h"
#include "guest_harness.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

constexpr int kVblanks = 240;
constexpr int kFramesPerVblank = 735;  // 44,100 Hz output at 60 VBlanks a second
// VBlanks whose displayed picture is checked, with its golden digest,
// frozen from pictures checked by eye: at 60 the scene (title, flat and
// gouraud triangles, the textured quad, the cube, the sprite at 160,176,
// the stream's bar, "CARD SAVED AND LOADED"); at 140 pad right held and the
// sprite further right; at 220 the sprite moved right and up (220,136).
const std::map<int, uint64_t> kGolden = {
    {60, 0xE33D75A1D27F2A6Cull},
    {140, 0xE97498C2765CE2F6ull},
    {220, 0xDA252526DA31F666ull},
};

struct DemoResult {
  int vblanks = 0;
  std::vector<int16_t> audio;                       // stereo frames, left first
  std::map<int, std::vector<uint16_t>> pictures;    // by VBlank
  std::map<int, std::pair<int, int>> picture_size;
  std::vector<CdromCommandEntry> commands;
  uint64_t command_total = 0;
  std::string console;
  std::vector<uint8_t> card;
  std::string error;
};

DemoResult* s_run = nullptr;

// The displayed picture as VRAM holds it: the display's width and lines
// from its start (a vertical range outside the video standard's visible
// lines shows fewer of them).
void grab_picture(int vblank) {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const int h = d.height;
  std::vector<uint16_t>& p = s_run->pictures[vblank];
  p.resize(size_t(d.width) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < d.width; ++x)
      p[size_t(y) * d.width + x] = gpu_vram_peek(uint32_t(d.vram_x + x), uint32_t(d.vram_y + y));
  s_run->picture_size[vblank] = {d.width, h};
}

void on_vblank() {
  const int n = ++s_run->vblanks;
  std::vector<int16_t>& a = s_run->audio;
  a.resize(a.size() + 2 * kFramesPerVblank);
  spu_render(a.data() + a.size() - 2 * kFramesPerVblank, kFramesPerVblank);
  if (kGolden.count(n)) grab_picture(n);
  sio_set_pad_state(demo_script::pad_at(n));
  if (n >= kVblanks) psx_request_stop();
}

std::vector<uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class DemoRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_run = new DemoResult;
    PsxCpuContext* ctx = new PsxCpuContext;
    // CTest runs every case in a process of its own, side by side: each
    // process keeps its cards in a folder of its own.
    const std::filesystem::path cards =
        std::filesystem::current_path() / ("e2e_cards_" + std::to_string(getpid()));
    std::filesystem::remove_all(cards);
    std::filesystem::create_directories(cards);
    if (!guest::run_disc(*ctx, TESTROM_ROM, "TESTROM", DEMO_CUE, cards.c_str(), on_vblank, nullptr, s_run->error))
      return;

    s_run->commands.resize(CDROM_COMMAND_HISTORY);
    s_run->command_total = cdrom_debug_get_command_history(s_run->commands.data());
    s_run->console = guest::console();
    s_run->card = read_file(cards / "card1.mcd");
    std::filesystem::remove_all(cards);
  }
  void SetUp() override { ASSERT_TRUE(s_run->error.empty()) << s_run->error; }
};

uint64_t digest(const std::vector<uint16_t>& pixels) {
  uint64_t d = 0x14650FB0739D0383ull;
  for (uint16_t p : pixels) {
    d = (d ^ (p & 0xFF)) * 0x100000001B3ull;
    d = (d ^ (p >> 8)) * 0x100000001B3ull;
  }
  return d;
}

void write_png(const std::string& path, const std::vector<uint16_t>& p, int w, int h) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (size_t i = 0; i < p.size(); ++i) {
    rgb[3 * i] = uint8_t((p[i] & 31) << 3);
    rgb[3 * i + 1] = uint8_t(((p[i] >> 5) & 31) << 3);
    rgb[3 * i + 2] = uint8_t(((p[i] >> 10) & 31) << 3);
  }
  stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3);
}

TEST_F(DemoRun, RanTheWholeScript) {
  EXPECT_EQ(s_run->vblanks, kVblanks) << s_run->console;
  EXPECT_NE(s_run->console.find("demo: first frame"), std::string::npos) << s_run->console;
  EXPECT_EQ(s_run->console.find("FAIL"), std::string::npos) << s_run->console;
}

TEST_F(DemoRun, BootedThroughTheCdromDrive) {
  EXPECT_NE(s_run->console.find("boot: cd-rom\nboot: DEMO.EXE\n"), std::string::npos) << s_run->console;
  std::string executed;
  for (uint64_t n = 0; n < s_run->command_total && n < CDROM_COMMAND_HISTORY; ++n) {
    const CdromCommandEntry& e = s_run->commands[n];
    if ((e.command_kind & 0xFF) == 'C') executed += char(e.command_kind >> 8);
  }
  // The ROM's: GetStat, Init, Setmode, and five reads (volume descriptor,
  // root directory, SYSTEM.CNF, the EXE's header, its text).
  std::string boot = "\x01\x0A\x0E";
  for (int read = 0; read < 5; ++read) boot += "\x02\x06\x09";
  EXPECT_EQ(executed.substr(0, boot.size()), boot);
  // Then the demo's own reads of its stream file.
  EXPECT_NE(executed.find('\x06', boot.size()), std::string::npos);
  EXPECT_NE(s_run->console.find("demo: stream ok"), std::string::npos) << s_run->console;
}

TEST_F(DemoRun, PicturesMatchTheirGoldens) {
  for (const auto& [vblank, golden] : kGolden) {
    SCOPED_TRACE(vblank);
    ASSERT_TRUE(s_run->pictures.count(vblank));
    const auto [w, h] = s_run->picture_size[vblank];
    const std::string png = "e2e_frame_" + std::to_string(vblank) + ".png";
    write_png(png, s_run->pictures[vblank], w, h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(digest(s_run->pictures[vblank]), golden)
        << "see " << png << " (0x" << std::hex << digest(s_run->pictures[vblank]) << ")";
  }
}

TEST_F(DemoRun, SoundIsTheTune) {
  const std::vector<int16_t>& a = s_run->audio;
  size_t onset = 0;
  while (onset < a.size() / 2 && std::abs(a[2 * onset]) < 64) ++onset;
  ASSERT_LT(onset, a.size() / 2) << "silent";
  // The opening A4 lasts 40 frames (about 0.66 s): measure 0.4 s of it,
  // after its attack.
  const size_t start = onset + 2205, n = 17640;
  ASSERT_LE(start + n, a.size() / 2);
  std::vector<double> x(n);
  double energy = 0;
  for (size_t i = 0; i < n; ++i) {
    x[i] = a[2 * (start + i)];
    energy += x[i] * x[i];
  }
  EXPECT_GT(std::sqrt(energy / double(n)), 200.0) << "too quiet";
  // Normalised autocorrelation from 100 Hz to 1 kHz; the period is the
  // first peak that comes close to the highest (its multiples match too).
  const int lo = 44100 / 1000, hi = 44100 / 100;
  std::vector<double> r(hi + 2, 0.0);
  for (int lag = lo; lag <= hi + 1; ++lag) {
    double c = 0, e0 = 0, e1 = 0;
    for (size_t i = 0; i + size_t(lag) < n; ++i) {
      c += x[i] * x[i + lag];
      e0 += x[i] * x[i];
      e1 += x[i + lag] * x[i + lag];
    }
    r[lag] = c / std::sqrt(e0 * e1 + 1e-9);
  }
  double best = 0;
  for (int lag = lo; lag <= hi; ++lag) best = std::max(best, r[lag]);
  int best_lag = 0;
  for (int lag = lo + 1; lag <= hi && !best_lag; ++lag)
    if (r[lag] >= 0.95 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) best_lag = lag;
  ASSERT_GT(best_lag, 0);
  // Parabolic interpolation around the peak for a fractional period.
  const double r0 = r[best_lag - 1], r1 = r[best_lag], r2 = r[best_lag + 1];
  const double period = best_lag + 0.5 * (r0 - r2) / (r0 - 2 * r1 + r2);
  const double pitch = 44100.0 / period;
  EXPECT_GT(best, 0.9);
  EXPECT_NEAR(pitch, 440.0, 440.0 * 0.02) << "lag " << best_lag;
}

TEST_F(DemoRun, MemoryCardHoldsTheSave) {
  ASSERT_EQ(s_run->card.size(), 131072u);
  const std::string card(s_run->card.begin(), s_run->card.end());
  const size_t entry = card.find("BADEMO-00026CVDEMO");
  ASSERT_NE(entry, std::string::npos);
  EXPECT_LT(entry, 16u * 128u) << "the file's name is not in the directory";
  EXPECT_EQ(uint8_t(card[entry - 10]), 0x51) << "the directory entry is not a file's first block";
  EXPECT_GE(card.find("CORVANE DEMO SAVE 1"), 8192u) << "the save's text is not in a data block";
  EXPECT_NE(card.find("CORVANE DEMO SAVE 1"), std::string::npos);
  EXPECT_NE(s_run->console.find("demo: card saved\ndemo: card loaded\n"), std::string::npos) << s_run->console;
}

TEST_F(DemoRun, PadMovedTheSprite) { demo_script::expect_sprite_moved(guest::console_lines(), s_run->console); }

}  // namespace
