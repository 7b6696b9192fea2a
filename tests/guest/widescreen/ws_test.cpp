// The widescreen road end to end, on the widescreen guest program booted
// through the test ROM: its cull routine keeps exactly the objects the hooks
// predict, interpreted at 4:3 and at 16:9 squeezed (the gate open by
// configuration), and the same program translated with its sites listed to
// the translator keeps what the interpreter keeps at 16:9, but for the kind
// only the interpreter's automatic detection widens, which keeps the 4:3
// set. Once the sites come through a game.toml and start-up's hand-over
// instead of the setters. The frame of the squeezed run shows the
// HUD clusters squashed around the left edge, the centre and the right edge
// and the triangles untouched; it is written as ws_frame.png in the
// working folder, and its golden is the digest of its pixels, frozen from a picture
// that was checked by eye.
//
// Each run is a fresh child process: the interpreter switch is read once per
// process and the runtime's state is process-wide.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/game_config.h"
#include "guest_harness.h"
#include "host/startup/game_config/game_config_apply.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "support/temp_path.h"
#include "ws_layout.h"
#include "ws_sites.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

constexpr int kW = 320, kH = 240;
constexpr uint64_t kGoldenDigest = 0xD84F40BF38301DDBull;

enum class Setup { kFourThree, kSqueezed, kSqueezedFromGameToml };

struct Outcome {
  uint32_t keep[WS_KEEP_WORDS];
  uint32_t predicted[WS_KEEP_WORDS];
  int32_t margin;
  int32_t passed;
  uint64_t interpreted;
  uint16_t frame[kW * kH];
};

// Registers of the cone site: the object in a0, x in t4, z in t5, no y.
constexpr int32_t kObjectReg = 4, kXReg = 12, kZReg = 13, kYReg = 0;
constexpr int32_t kThreshold = 916, kGuard = 20, kHysteresis = 16, kReserve = 2, kTypeOffset = 3;

void configure_cone() {
  const uint32_t sites[] = {WS_SITE_CONE}, words[] = {WS_SITE_CONE_WORD};
  const uint32_t counts[] = {WS_QUEUE_COUNTS, WS_QUEUE_COUNTS + 2, 0}, masks[] = {1u << 1, 1u << 2, 0};
  const int32_t thresholds[] = {kThreshold}, obj[] = {kObjectReg}, x[] = {kXReg}, z[] = {kZReg}, y[] = {kYReg};
  const int32_t guard[] = {1}, capacities[] = {8, 8, 8};
  gpu_ws_set_aspect_cone(sites, words, thresholds, obj, x, z, y, guard, 1, WS_FORWARD, kTypeOffset, kHysteresis,
                         kReserve, counts, capacities, masks);
}

void configure_by_setters() {
  gpu_ws_set_full_2d(1);
  const uint32_t state[] = {WS_PLAYING};
  gpu_ws_set_gameplay_state_gate(WS_GAME_STATE, state, 1);
  gpu_ws_set_auto_ui_squash(1);
  gpu_ws_set_cull_guard_pixels(kGuard);
  const uint32_t semantic[] = {WS_SITE_BIAS, WS_SITE_RANGE};
  const uint8_t kinds[] = {1, 2};
  gpu_ws_set_semantic_cull_sites(semantic, kinds, 2);
  const uint32_t angle[] = {WS_SITE_ANGLE}, angle_word[] = {WS_SITE_ANGLE_WORD};
  gpu_ws_set_angle_sites(angle, angle_word, 1);
  const uint32_t keep[] = {WS_SITE_KEEP}, keep_word[] = {WS_SITE_KEEP_WORD};
  const int32_t forced[] = {1};
  gpu_ws_set_cull_keep_sites(keep, keep_word, forced, 1);
  configure_cone();
  gpu_ws_set_auto_hooks(1, 0);
}

std::string hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "\"0x%08X\"", v);
  return b;
}

// The same sites as a game.toml, through the loader and start-up's hand-over.
void configure_from_game_toml() {
  std::string pattern = test_support::temp_path("corvane_ws_XXXXXX");
  const std::filesystem::path dir = mkdtemp(pattern.data());
  const std::filesystem::path file = dir / "game.toml";
  std::ofstream(file) << "[game]\nname = \"widescreen\"\nexe = \"widescreen.exe\"\nload_address = \"80010000\"\n"
                      << "entry_pc = \"80010000\"\ntext_size = \"800\"\n[zudeduiler]\nseeds = \"seeds.txt\"\n"
                      << "[widescreen]\nfull_2d = true\nauto_ui_squash = true\n"
                      << "gameplay_state_addr = " << hex(WS_GAME_STATE) << "\n"
                      << "gameplay_state_values = [" << hex(WS_PLAYING) << "]\n"
                      << "[widescreen.cull]\nauto_screen_x = true\nguard_pixels = " << kGuard << "\n"
                      << "[widescreen.cull.semantic]\nscreen_bias_sites = [" << hex(WS_SITE_BIAS) << "]\n"
                      << "world_range_sites = [" << hex(WS_SITE_RANGE) << "]\n"
                      << "[[widescreen.cull.keep]]\naddress = " << hex(WS_SITE_KEEP)
                      << "\nexpected = " << hex(WS_SITE_KEEP_WORD) << "\nresult = 1\n"
                      << "[[widescreen.cull.angle]]\naddress = " << hex(WS_SITE_ANGLE)
                      << "\nexpected = " << hex(WS_SITE_ANGLE_WORD) << "\n"
                      << "[widescreen.cull.aspect_cone]\nforward_addr = " << hex(WS_FORWARD)
                      << "\nobject_type_offset = " << kTypeOffset << "\nobject_reg = " << kObjectReg
                      << "\nx_reg = " << kXReg << "\nz_reg = " << kZReg << "\ny_reg = " << kYReg
                      << "\nhysteresis_pixels = " << kHysteresis << "\nqueue_reserve = " << kReserve
                      << "\nqueue_count_addrs = [" << hex(WS_QUEUE_COUNTS) << ", " << hex(WS_QUEUE_COUNTS + 2)
                      << ", \"0x0\"]\nqueue_capacities = [8, 8, 8]\nqueue_type_masks = [\"0x2\", \"0x4\", \"0x0\"]\n"
                      << "[[widescreen.cull.aspect_cone.sites]]\naddress = " << hex(WS_SITE_CONE)
                      << "\nexpected = " << hex(WS_SITE_CONE_WORD) << "\ncosine_threshold = " << kThreshold
                      << "\nqueue_guard = true\n";
  const CorvaneV4::GameConfig config = CorvaneV4::load_game_config(file);
  std::filesystem::remove_all(dir);
  host_hand_over_widescreen(config);
}

int32_t abs32(int32_t v) { return v < 0 ? -v : v; }

// What the hooks make of each object at the margin now in force. The cone's
// hysteresis starts afresh, as it did for the run, which met every object
// once.
void predict(uint32_t* out) {
  configure_cone();
  for (int i = 0; i < WS_COUNT; ++i) {
    const int32_t x = WS_X(i % WS_ROW);
    const uint32_t u = uint32_t(x);
    uint32_t kept = 0;
    switch (i / WS_ROW) {
      case 0: kept = psx_ws_guest_cull_world_range(psx_ws_guest_cull_screen_bias(u, 39), 399); break;
      case 1: kept = psx_ws_cull_sltiu(u, 321); break;  // y = 100 passes the height compare
      case 2: kept = !psx_ws_cull_bltz(u) && psx_ws_cull_slti(u, 320); break;
      case 3: kept = 4 * abs32(x - 160) < int32_t(psx_ws_angle_widen(512)); break;
      case 4: kept = psx_ws_cull_keep_result(x < 200, 1); break;
      default: {
        const uint32_t outside = WS_DEPTH < 2 * abs32(x - 160);
        const uint32_t object = WS_OBJECTS + uint32_t(i) * sizeof(ws_object);
        kept = psx_ws_aspect_cone_result(WS_SITE_CONE, outside, object, x - 160, WS_DEPTH, 0) == 0;
      }
    }
    if (kept) out[i / 32] |= 1u << (i % 32);
  }
}

void run_child(Outcome& out, bool interpreted, Setup setup) {
  guest::choose_interpreter(interpreted);
  static PsxCpuContext ctx;
  std::string error;
  if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) _exit(3);
  gpu_init();
  dma_init();
  if (setup == Setup::kSqueezedFromGameToml) configure_from_game_toml();
  else configure_by_setters();
  if (setup == Setup::kFourThree) gpu_ws_configure(4, 3, 0, 0, 0);
  else gpu_ws_configure(16, 9, 0, 0, 1);
  if (!guest::sideload_exe(GUEST_EXE, error)) _exit(4);
  guest::run_from_reset(ctx);
  for (int i = 0; i < WS_KEEP_WORDS; ++i) out.keep[i] = psx_read_word(WS_KEEP + 4 * uint32_t(i));
  predict(out.predicted);
  out.margin = psx_ws_x_margin();
  out.passed = guest::console_verdict("PASS widescreen");
  out.interpreted = g_dirty_ram_insns_run;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) out.frame[y * kW + x] = gpu_vram_peek(uint32_t(x), uint32_t(y));
}

Outcome run(bool interpreted, Setup setup) {
  static Outcome out;
  EXPECT_TRUE(guest::run_in_child(out, [&](Outcome& o) { run_child(o, interpreted, setup); })) << "the child's run";
  EXPECT_EQ(out.passed, 1) << "the program's PASS line";
  return out;
}

// The kept objects of one kind as their x values, for messages.
std::string kept_x(const uint32_t* keep, int kind) {
  std::string s;
  for (int j = 0; j < WS_ROW; ++j) {
    const int i = kind * WS_ROW + j;
    if (keep[i / 32] & (1u << (i % 32))) s += std::to_string(WS_X(j)) + " ";
  }
  return s;
}

void expect_keep(const Outcome& got, const uint32_t* want, const char* what) {
  for (int k = 0; k < WS_KINDS; ++k) EXPECT_EQ(kept_x(got.keep, k), kept_x(want, k)) << what << ", kind " << k;
}

uint64_t digest(const uint16_t* pixels, size_t n) {
  uint64_t d = 0x14650FB0739D0383ull;
  for (size_t i = 0; i < n; ++i) {
    d = (d ^ (pixels[i] & 0xFF)) * 0x100000001B3ull;
    d = (d ^ (pixels[i] >> 8)) * 0x100000001B3ull;
  }
  return d;
}

void write_png(const char* path, const uint16_t* pixels) {
  std::vector<uint8_t> rgb(kW * kH * 3);
  for (int i = 0; i < kW * kH; ++i) {
    rgb[i * 3 + 0] = uint8_t((pixels[i] & 31) << 3);
    rgb[i * 3 + 1] = uint8_t(((pixels[i] >> 5) & 31) << 3);
    rgb[i * 3 + 2] = uint8_t(((pixels[i] >> 10) & 31) << 3);
  }
  stbi_write_png(path, kW, kH, 3, rgb.data(), kW * 3);
}

TEST(GuestWidescreen, InterpretedKeepsWhatTheHooksPredict) {
  const Outcome narrow = run(true, Setup::kFourThree);
  EXPECT_EQ(narrow.margin, 0);
  EXPECT_GT(narrow.interpreted, 10000u);
  expect_keep(narrow, narrow.predicted, "4:3 interpreted");

  const Outcome wide = run(true, Setup::kSqueezed);
  EXPECT_EQ(wide.margin, 53);
  expect_keep(wide, wide.predicted, "16:9 interpreted");
  for (int k = 0; k < WS_KINDS; ++k)
    EXPECT_NE(kept_x(wide.keep, k), kept_x(narrow.keep, k)) << "the widened kind " << k << " keeps more";

  const Outcome translated = run(false, Setup::kSqueezed);
  EXPECT_EQ(translated.interpreted, 0u);
  constexpr int kAutomaticOnly = 1;  // the screen compares, which no site list names
  for (int k = 0; k < WS_KINDS; ++k)
    EXPECT_EQ(kept_x(translated.keep, k), kept_x(k == kAutomaticOnly ? narrow.keep : wide.keep, k))
        << "16:9 translated, kind " << k;

  const Outcome from_toml = run(true, Setup::kSqueezedFromGameToml);
  expect_keep(from_toml, wide.keep, "16:9 interpreted, sites from game.toml");

  write_png("ws_frame.png", wide.frame);
  EXPECT_EQ(digest(wide.frame, kW * kH), kGoldenDigest) << "see ws_frame.png";
  EXPECT_EQ(digest(from_toml.frame, kW * kH), kGoldenDigest);
}

}  // namespace
