// The demo booted from its disc (a Mode 2 cue/bin image with SYSTEM.CNF and
// the stream file) by the test ROM on the guest harness for a fixed number
// of VBlanks, with pad 1 scripted by VBlank and a memory card in slot 1.
// Each test looks at one of the things the demo does: the frames it draws
// (compared with golden digests, and written as demo_frame_<vblank>.png next
// to the test binary for a person to look at; the goldens were frozen from
// pictures checked by eye), the sprite pad 1 moves, the file it saves on the
// card, the file it streams from the disc, the tune it plays, the scene
// record it keeps at the game's addresses and the markers its screen-edge
// cull keeps past the 4:3 view, compiled and interpreted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "demo_symbols.h"
#include "game/authority/render_authority_facade.h"
#include "game/authority/boundaries/scene_tracker.h"
#include "guest_harness.h"
#include "host/startup/game_config/game_config_apply.h"
#include "host/startup/hooks/hook_adapters.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_hooks.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

namespace fs = std::filesystem;

constexpr int kW = 640, kH = 240;  // both frame buffers
constexpr uint16_t kRight = 0x0020, kDown = 0x0040, kLeft = 0x0080;

uint64_t digest_vram() {
  uint64_t d = 0x14650FB0739D0383ull;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint16_t p = gpu_vram_peek(uint32_t(x), uint32_t(y));
      d = (d ^ (p & 0xFF)) * 0x100000001B3ull;
      d = (d ^ (p >> 8)) * 0x100000001B3ull;
    }
  return d;
}

void write_png(const std::string& name) {
  std::vector<uint8_t> rgb(kW * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint16_t p = gpu_vram_peek(uint32_t(x), uint32_t(y));
      uint8_t* o = &rgb[(y * kW + x) * 3];
      o[0] = uint8_t((p & 31) << 3);
      o[1] = uint8_t(((p >> 5) & 31) << 3);
      o[2] = uint8_t(((p >> 10) & 31) << 3);
    }
  stbi_write_png(name.c_str(), kW, kH, 3, rgb.data(), kW * 3);
}

// VBlanks below count from the one at which the demo shows its first frame
// (its "demo: first frame" line), so the boot's length does not move them.

// A pad held from VBlank `from` up to (not including) VBlank `to`.
struct Press {
  int from, to;
  uint16_t pressed;
};

// The run: VBlanks counted by the GPU's callback, pad 1 set from the script,
// frames captured at the chosen VBlanks, a stop requested after the last
// (or when the demo has not started after kBootLimit VBlanks).
constexpr int kBootLimit = 600;
struct DemoRun {
  std::string disc = DEMO_DISC;  // empty: no disc
  std::string card_dir;
  std::vector<uint8_t> card;     // a card image to start from, else the file's
  std::vector<Press> pad;
  bool analog = false;           // pad 1 in analog mode (sticks centred)
  std::vector<int> capture_at;
  int stop_at = 0;
  bool envelopes = false;        // render the sound sample by sample, watching the envelopes
  int vblanks = 0;
  int first = 0;  // the VBlank of the first frame
  std::vector<uint64_t> digests;
  int largest_step[2] = {0, 0};  // envelope change from one sample to the next, by voice
  int attacks[2] = {0, 0};       // notes that rose from silence
  std::vector<std::string> scenes;  // the scene as the game's reader sees it, each change once
  // With the host's source-boundary adapter as the GPU's hook: the scene
  // generation and the render authority's epoch seen at each scene change,
  // and a savestate load's tracker reset at VBlank reset_at (0: none) with
  // the two values before it and one VBlank after.
  bool boundaries = false;
  std::vector<std::pair<uint32_t, uint64_t>> scene_marks;
  int reset_at = 0;
  std::pair<uint32_t, uint64_t> before_reset, after_reset;
  void (*ready)() = nullptr;  // after the machine and the disc are set up
};
DemoRun* s_run;

// One VBlank of sound, a sample at a time, with the envelopes of the tune's
// two voices after each.
void watch_envelopes(DemoRun& r) {
  static int16_t last[2];
  for (int i = 0; i < 735; ++i) {
    int16_t out[2];
    spu_render(out, 1);
    for (int v = 0; v < 2; ++v) {
      SpuVoiceState st;
      spu_get_voice_state(v, &st);
      r.largest_step[v] = std::max(r.largest_step[v], std::abs(st.env_level - last[v]));
      if (last[v] == 0 && st.env_level > 0 && st.env_phase == 0) ++r.attacks[v];
      last[v] = st.env_level;
    }
  }
}

void on_vblank() {
  DemoRun& r = *s_run;
  ++r.vblanks;
  if (r.envelopes) watch_envelopes(r);
  psx_orvandale_scene sc;
  psx_orvandale_read_scene(&sc);
  char scene[96];
  std::snprintf(scene, sizeof scene, "requested %X active %X field %u%s", sc.requested_module, sc.active_module,
                sc.field_id, sc.valid ? " valid" : "");
  OdRenderAuthSummary authority{};
  psx_od_render_auth_state_summary(&authority);
  const std::pair<uint32_t, uint64_t> mark{psx_orvandale_scene_generation(), authority.epoch};
  if (r.scenes.empty() || r.scenes.back() != scene) {
    r.scenes.push_back(scene);
    r.scene_marks.push_back(mark);
  }
  if (r.reset_at && r.first && r.vblanks - r.first == r.reset_at) {
    r.before_reset = mark;
    psx_orvandale_scene_reset();
  }
  if (r.reset_at && r.first && r.vblanks - r.first == r.reset_at + 1) r.after_reset = mark;
  if (!r.first) {
    if (guest::console().find("demo: first frame\n") != std::string::npos) r.first = r.vblanks;
    if (r.vblanks >= kBootLimit) psx_request_stop();
    if (!r.first) return;
  }
  const int t = r.vblanks - r.first;
  uint16_t buttons = 0xFFFF;
  for (const Press& p : r.pad)
    if (t >= p.from && t < p.to) buttons &= uint16_t(~p.pressed);
  sio_set_pad_state_slot(0, buttons);
  for (int at : r.capture_at)
    if (at == t) {
      r.digests.push_back(digest_vram());
      write_png("demo_frame_" + std::to_string(at) + ".png");
    }
  if (t >= r.stop_at) psx_request_stop();
}

// A fresh card folder of this name for the running test (tests run in
// parallel in one folder).
std::string card_dir(const char* name) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string id = std::string(test->test_suite_name()) + "_" + test->name() + "_" + name;
  for (char& ch : id)
    if (ch == '/') ch = '_';
  const fs::path dir = fs::current_path() / ("demo_cards_" + id);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

// One boot per test process: the run's stop request stays set once made.
std::vector<std::string> boot(DemoRun& run) {
  if (psx_stop_requested()) {
    ADD_FAILURE() << "one boot per process";
    return {};
  }
  PsxCpuContext ctx;
  std::string error;
  if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) {
    ADD_FAILURE() << error;
    return {};
  }
  sio_init();
  sio_connect_pad(0);
  sio_set_pad_state_slot(0, 0xFFFF);
  if (run.analog) sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
  if (run.card_dir.empty()) run.card_dir = card_dir("default");
  memcard_init(run.card_dir.c_str());
  if (!run.card.empty()) {
    EXPECT_EQ(memcard_import_raw(0, run.card.data()), 0);
  }
  // From the disc as the console boots a game, or without one placed in
  // RAM for the shell.
  if (!run.disc.empty() ? !guest::insert_disc(run.disc.c_str(), error)
                        : (gpu_init(), dma_init(), spu_init(), !guest::sideload_exe(DEMO_EXE, error))) {
    ADD_FAILURE() << error;
    return {};
  }
  if (run.ready) run.ready();
  s_run = &run;
  if (run.boundaries) {
    psx_orvandale_scene_reset();  // as start-up does
    gpu_set_source_boundary_hook(psx_host_source_boundary);
  }
  gpu_set_vblank_callback(on_vblank);
  EXPECT_EQ(guest::run_from_reset(ctx), PSX_SCHED_END_STOP) << guest::console();
  gpu_set_vblank_callback(nullptr);
  return guest::console_lines();
}

bool has_line(const std::vector<std::string>& lines, const std::string& want) {
  for (const std::string& l : lines)
    if (l == want) return true;
  return false;
}

std::vector<std::string> demo_lines(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(Demo, DrawsAFixedSceneForEachFrame) {
  DemoRun run;
  run.capture_at = {3, 4, 87};
  run.stop_at = 87;
  const std::vector<std::string> lines = boot(run);
  EXPECT_TRUE(has_line(lines, "demo: start")) << guest::console();
  EXPECT_TRUE(has_line(lines, "demo: first frame")) << guest::console();
  ASSERT_EQ(run.digests.size(), 3u);
  // The scene moves from frame to frame, and the frames are the goldens.
  EXPECT_NE(run.digests[0], run.digests[1]);
  const uint64_t golden[] = {0xAEE32D4A9B46CD8Dull, 0xFE2647E612348F6Aull, 0xC1EE8AF0DEF0C3BCull};
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(run.digests[i], golden[i]) << std::hex << "0x" << run.digests[i] << ": see demo_frame_"
                                         << std::dec << run.capture_at[i] << ".png";
}

// Right for 20 VBlanks, then down and left together for 10: one poll a
// frame, two pixels a poll, from a digital pad and from an analog one (whose
// answer carries the sticks after the buttons).
class DemoPad : public ::testing::TestWithParam<bool> {};

TEST_P(DemoPad, MovesTheSprite) {
  DemoRun run;
  run.analog = GetParam();
  run.pad = {{27, 47, kRight}, {57, 67, kDown | kLeft}};
  run.stop_at = 77;
  const std::vector<std::string> pads = demo_lines(boot(run), "demo: pad ");
  const std::vector<std::string> want = {
      "demo: pad FFDF at 160,176",
      "demo: pad FFFF at 200,176",
      "demo: pad FF3F at 200,176",
      "demo: pad FFFF at 180,196",
  };
  EXPECT_EQ(pads, want) << guest::console();
  EXPECT_EQ(sio_get_pad_analog(0), run.analog ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Pads, DemoPad, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "analog" : "digital"); });

// ---- The card.

constexpr char kSaveName[] = "BADEMO-00026CVDEMO";

uint8_t frame_sum(const uint8_t* f) {
  uint8_t sum = 0;
  for (int i = 0; i < 127; ++i) sum ^= f[i];
  return sum;
}

// A card as the runtime formats a new one.
std::vector<uint8_t> formatted_card() {
  memcard_init(card_dir("format").c_str());
  std::vector<uint8_t> card(MEMCARD_BYTES);
  EXPECT_EQ(memcard_export_raw(0, card.data()), 0);
  return card;
}

// Directory entry e in use by a one-block file of this name, its third
// frame holding text.
void put_file(std::vector<uint8_t>& card, int e, const char* name, const char* text) {
  uint8_t* f = &card[e * 128];
  std::memset(f, 0, 128);
  f[0] = 0x51;
  f[5] = 0x20;
  f[8] = f[9] = 0xFF;
  std::strcpy(reinterpret_cast<char*>(f + 10), name);
  f[127] = frame_sum(f);
  uint8_t* data = &card[(e * 64 + 2) * 128];
  std::memset(data, 0, 128);
  std::strcpy(reinterpret_cast<char*>(data), text);
  data[127] = frame_sum(data);
}

struct CardCase {
  const char* name;
  int start;  // 0 the runtime's new card, 1 a blank one, 2 one with saves
  int entry;  // where the save must be
};

void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class DemoCard : public ::testing::TestWithParam<CardCase> {};

TEST_P(DemoCard, SavesAndReloadsItsFile) {
  const CardCase& c = GetParam();
  DemoRun run;
  if (c.start == 1) run.card.assign(MEMCARD_BYTES, 0);
  if (c.start == 2) {
    // Another program's file first, then an older save of the demo.
    run.card = formatted_card();
    put_file(run.card, 1, "BAOTHER-00001GAME", "NOT OURS");
    put_file(run.card, 2, kSaveName, "OLD SAVE");
  }
  run.card_dir = card_dir(c.name);
  run.stop_at = 27;
  const std::vector<std::string> lines = boot(run);
  EXPECT_TRUE(has_line(lines, "demo: card saved")) << guest::console();
  EXPECT_TRUE(has_line(lines, "demo: card loaded")) << guest::console();
  memcard_flush_all();
  const std::vector<uint8_t> card = read_file(fs::path(run.card_dir) / "card1.mcd");
  ASSERT_EQ(card.size(), MEMCARD_BYTES);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&card[0]), 2), "MC");
  std::vector<int> entries;
  for (int e = 1; e < 16; ++e) {
    const uint8_t* f = &card[e * 128];
    if (f[0] == 0x51 && std::strcmp(reinterpret_cast<const char*>(f + 10), kSaveName) == 0) entries.push_back(e);
  }
  ASSERT_EQ(entries, std::vector<int>{c.entry});
  const uint8_t* entry = &card[c.entry * 128];
  EXPECT_EQ(entry[127], frame_sum(entry));
  const uint8_t* block = &card[c.entry * 64 * 128];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 2), "SC");
  EXPECT_STREQ(reinterpret_cast<const char*>(block + 2 * 128), "CORVANE DEMO SAVE 1");
  if (c.start == 2) {
    EXPECT_STREQ(reinterpret_cast<const char*>(&card[(64 + 2) * 128]), "NOT OURS");
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, DemoCard,
                         ::testing::Values(CardCase{"formatted", 0, 1}, CardCase{"blank", 1, 1},
                                           CardCase{"saved", 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The stream.

// A copy of the demo's disc as `name`.cue/.bin, its image changed by edit
// (raw Mode 2 sectors: the user data at byte 24).
template <typename Edit>
std::string disc_copy(const std::string& name, Edit edit) {
  const fs::path cue = DEMO_DISC, bin = fs::path(cue).replace_extension(".bin");
  std::vector<uint8_t> image = read_file(bin);
  edit(image);
  const fs::path out = fs::current_path() / (name + ".bin");
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  const fs::path out_cue = fs::current_path() / (name + ".cue");
  std::ofstream(out_cue) << "FILE \"" << name << ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  return out_cue.string();
}

// One word of the stream's sector `sector` changed.
std::string corrupt_disc(int sector) {
  return disc_copy("demo_corrupt", [sector](std::vector<uint8_t>& image) {
    size_t found = 0;
    for (size_t at = 0; at + 2352 <= image.size(); at += 2352)
      if (std::memcmp(&image[at + 24], "STRM", 4) == 0 && image[at + 28] == sector) found = at;
    EXPECT_NE(found, 0u);
    image[found + 24 + 100] ^= 0x55;
  });
}

// 100 stray bytes after the last sector, as a careless copy leaves them.
std::string padded_disc() {
  return disc_copy("demo_padded", [](std::vector<uint8_t>& image) { image.resize(image.size() + 100, 0); });
}

struct StreamCase {
  const char* name;
  int disc;  // 0 the demo's, 1 with sector 5 corrupted, 2 none, 3 with stray bytes at the end
  const char* found;
  const char* result;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class DemoStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DemoStream, ReadsItsFileWhileRunning) {
  const StreamCase& c = GetParam();
  DemoRun run;
  run.disc = c.disc == 0   ? std::string(DEMO_DISC)
             : c.disc == 1 ? corrupt_disc(5)
             : c.disc == 3 ? padded_disc()
                           : std::string();
  run.stop_at = 107;
  const std::vector<std::string> lines = boot(run);
  EXPECT_TRUE(has_line(lines, c.found)) << guest::console();
  EXPECT_EQ(demo_lines(lines, "demo: stream ").size(), c.result ? 2u : 0u) << guest::console();
  if (c.result) {
    EXPECT_TRUE(has_line(lines, c.result)) << guest::console();
  }
  // The rest of the demo runs either way.
  EXPECT_TRUE(has_line(lines, "demo: card loaded")) << guest::console();
  if (c.disc != 0 && c.disc != 3) return;

  // The test ROM booted it from the disc.
  EXPECT_TRUE(has_line(lines, "boot: DEMO.EXE")) << guest::console();
  if (c.disc != 0) return;

  // The drive delivered the file's sectors in order, asked for by ReadN.
  static CdromSectorEntry sectors[CDROM_SECTOR_HISTORY];
  const uint64_t n = cdrom_debug_get_sector_history(sectors);
  std::vector<int32_t> lbas;
  for (uint64_t i = 0; i < n && i < CDROM_SECTOR_HISTORY; ++i)
    if (sectors[i].delivered) lbas.push_back(sectors[i].lba);
  ASSERT_GE(lbas.size(), 48u);
  for (size_t i = lbas.size() - 47; i < lbas.size(); ++i) EXPECT_EQ(lbas[i], lbas[i - 1] + 1);
  static CdromCommandEntry commands[CDROM_COMMAND_HISTORY];
  const uint64_t m = cdrom_debug_get_command_history(commands);
  int reads = 0;
  for (uint64_t i = 0; i < m && i < CDROM_COMMAND_HISTORY; ++i) reads += (commands[i].command_kind >> 8) == 0x06;
  // The boot's five reads, then the demo's: the volume descriptor, the root
  // directory, the stream.
  EXPECT_EQ(reads, 8);
}

INSTANTIATE_TEST_SUITE_P(
    Discs, DemoStream,
    ::testing::Values(StreamCase{"intact", 0, "demo: stream found (48 sectors)", "demo: stream ok (48 sectors)"},
                      StreamCase{"corrupt", 1, "demo: stream found (48 sectors)", "demo: stream failed at sector 5"},
                      StreamCase{"none", 2, "demo: no stream on the disc", nullptr},
                      StreamCase{"padded", 3, "demo: stream found (48 sectors)", "demo: stream ok (48 sectors)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The scene record.

// The boot lifecycle one step a frame, then field 1, and field 2 once the
// stream is read: each as the game's scene reader sees it.
TEST(DemoScene, GoesThroughTheBootLifecycleAndTwoFields) {
  DemoRun run;
  run.stop_at = 107;
  const std::vector<std::string> lines = boot(run);
  const std::vector<std::string> want = {
      "requested 0 active 0 field 0",
      "requested 1 active 0 field 0",
      "requested 1 active 1 field 0",
      "requested 0 active FFFFFFFF field 0",
      "requested 0 active FFFFFFFF field 1 valid",
      "requested 0 active FFFFFFFF field 2 valid",
  };
  ASSERT_GE(run.scenes.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(run.scenes.end() - long(want.size()), run.scenes.end()), want)
      << ::testing::PrintToString(run.scenes);
  const std::vector<std::string> fields = demo_lines(lines, "demo: field ");
  EXPECT_EQ(fields, (std::vector<std::string>{"demo: field 1", "demo: field 2"})) << guest::console();
  const std::string& console = guest::console();
  EXPECT_LT(console.find("demo: first frame"), console.find("demo: field 1"));
  EXPECT_LT(console.find("demo: stream ok"), console.find("demo: field 2")) << console;
}

// Through the host's source-boundary adapter the scene generation moves at
// each change of the requested module, of validity and of the field (not
// at the active module's), the render authority's epoch with it; the tracker
// reset of a savestate load makes the next VBlank a new scene for both.
TEST(DemoScene, BoundariesFollowTheSceneTracker) {
  DemoRun run;
  run.boundaries = true;
  run.stop_at = 107;
  run.reset_at = 100;
  boot(run);
  ASSERT_GE(run.scene_marks.size(), 6u);
  const std::vector<std::pair<uint32_t, uint64_t>> marks(run.scene_marks.end() - 6, run.scene_marks.end());
  // From the boot lifecycle's first step to field 2.
  const uint32_t moves[] = {1, 0, 1, 1, 1};
  for (size_t i = 1; i < marks.size(); ++i) {
    EXPECT_EQ(marks[i].first - marks[i - 1].first, moves[i - 1]) << run.scenes[run.scenes.size() - 6 + i];
    EXPECT_EQ(marks[i].second - marks[i - 1].second, moves[i - 1]) << run.scenes[run.scenes.size() - 6 + i];
  }
  EXPECT_GE(run.scene_marks.front().first, 1u);  // the first VBlank counts one
  EXPECT_EQ(run.after_reset.first, run.before_reset.first + 1);
  EXPECT_EQ(run.after_reset.second, run.before_reset.second + 1);
  gpu_set_source_boundary_hook(nullptr);
}

// ---- The screen-edge cull.

// The widescreen sections of the demo's game.toml handed over as start-up
// does, native-wide 16:9 on or widescreen off.
void widescreen_wide() {
  host_hand_over_widescreen(CorvaneV4::load_game_config(DEMO_GAME_TOML));
  gpu_ws_configure(16, 9, 0, 0, 2);
}
void widescreen_off() { host_hand_over_widescreen(CorvaneV4::load_game_config(DEMO_GAME_TOML)); }

struct EdgeRun {
  uint32_t kept;          // the markers of the last frame, bit i for marker i
  int32_t margin;
  uint64_t interpreted;   // instructions
};

// A fresh process a run: the interpreter switch is read once per process.
EdgeRun edge_run(bool interpreted, bool wide) {
  static EdgeRun out;
  EXPECT_TRUE(guest::run_in_child(out, [&](EdgeRun& r) {
    guest::choose_interpreter(interpreted);
    DemoRun run;
    run.ready = wide ? widescreen_wide : widescreen_off;
    run.stop_at = 4;
    boot(run);
    r.kept = psx_read_word(DEMO_EDGE_KEPT);
    r.margin = psx_ws_x_margin();
    r.interpreted = g_dirty_ram_insns_run;
  }));
  return out;
}

// The cull's two compares are sites of the demo's game.toml: at native-wide
// 16:9 (M = 53) the compiled demo keeps the same markers past the 4:3 edge as
// the interpreted one, the four within the margin of the six; with
// widescreen off both cull them all.
TEST(DemoWidescreen, CompiledAndInterpretedKeepTheSameMarkersPastTheEdge) {
  constexpr uint32_t kWithinTheMargin = 0x1E;
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "native-wide 16:9" : "widescreen off");
    const EdgeRun compiled = edge_run(false, wide), interpreted = edge_run(true, wide);
    EXPECT_EQ(compiled.margin, wide ? 53 : 0);
    EXPECT_GT(interpreted.interpreted, compiled.interpreted + 100000) << "the demo ran interpreted";
    EXPECT_EQ(compiled.kept, wide ? kWithinTheMargin : 0u) << "compiled";
    EXPECT_EQ(interpreted.kept, compiled.kept) << "interpreted";
  }
}

// ---- The tune.

// The pitch of the left channel from its rising zero crossings.
double pitch_hz(const std::vector<int16_t>& stereo) {
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = 2; i < stereo.size(); i += 2)
    if (stereo[i - 2] < 0 && stereo[i] >= 0) {
      if (!crossings++) first = i;
      last = i;
    }
  return crossings > 1 ? (crossings - 1) * 44100.0 / double((last - first) / 2) : 0;
}

TEST(Demo, OpensItsTuneWithA4OnTheLeadAlone) {
  DemoRun run;
  run.stop_at = 10;
  boot(run);
  std::vector<int16_t> out(2 * 11025);
  spu_render(out.data(), int32_t(out.size() / 2));
  int peak = 0;
  for (int16_t s : out) peak = std::max(peak, std::abs(int(s)));
  EXPECT_GT(peak, 4000);
  EXPECT_NEAR(pitch_hz(out), 440.0, 2.0);
  SpuVoiceState bass;
  ASSERT_TRUE(spu_get_voice_state(1, &bass));
  EXPECT_FALSE(bass.active);
}

// Every note starts from silence and ends in it: the envelope never moves
// by more than a release step (64) from one sample to the next, across the
// opening, a dozen melody notes and the first bass notes.
TEST(Demo, ItsNotesRiseAndFallWithoutAStep) {
  DemoRun run;
  run.envelopes = true;
  run.stop_at = 160;
  boot(run);
  EXPECT_GE(run.attacks[0], 8);
  EXPECT_GE(run.attacks[1], 2);
  for (int v = 0; v < 2; ++v) EXPECT_LE(run.largest_step[v], 64) << "voice " << v;
}

TEST(Demo, BringsInTheBassAfterTheOpening) {
  DemoRun run;
  run.stop_at = 87;
  boot(run);
  SpuVoiceState bass;
  ASSERT_TRUE(spu_get_voice_state(1, &bass));
  EXPECT_TRUE(bass.active);
  EXPECT_EQ(bass.start, 0x1080 / 8);
}

}  // namespace
