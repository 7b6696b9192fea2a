// The demo recorded and played back through the guest harness on the OpenGL
// backend (a context on SDL's offscreen driver), each run in a process of
// its own, the host frame's record and replay steps made as the host makes
// them:
// - run 1 records the e2e pad script on close, handing each VBlank's two
//   pads to the recorder and to the serial port, with the render baseline
//   armed on the scene overlay's frame builder once the first field is live
//   (a 200-VBlank budget, finalised after 180), the overlay run by the
//   interpreter;
// - run 2 replays that file through the virtual gamepads, read back by the
//   host's snapshot road: every device digest at VBlanks 60, 140 and 220,
//   the completed baseline and the demo's pad lines equal run 1's;
// - another pad script gives another baseline digest;
// - a record stopping on the demo's second field publishes by itself, and
//   its replay stops at that checkpoint.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "demo_pad_script.h"
#include "game/authority/boundaries/replay_baseline.h"
#include "game/authority/boundaries/scene_tracker.h"
#include "guest_harness.h"
#include "host/input/host_input.h"
#include "host/input/pad_routing.h"
#include "host/input/player_input.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/gl_test_context.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_cache.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/disc/game_identity.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "scene_symbols.h"
#include "state/selfcheck/device_digests.h"
#include "state/replay/input_replay.h"
#include "state/replay/render_baseline.h"
#include "support/temp_path.h"

namespace {

constexpr int kChecked[] = {60, 140, 220};
constexpr int kVblanks = 220;  // the last digests are taken
constexpr uint32_t kBudget = 200, kAutoFinalize = 180;
constexpr uint16_t kSecondField = 2;
constexpr PsxNetPad kNeutral = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1};

// Every device digest at one VBlank.
struct Digests {
  NetplayCoreDigestParts core;
  NetplaySioDigestParts sio_parts;
  uint32_t master, av, cdrom, spu_regs, spu, mdec, aux, spad, dma, sio, baseline_ext;
};

enum class Mode { record_on_close, record_stop_field, replay, script_only };
enum class Script { e2e, left };

// What a run's process hands back.
struct RunRecord {
  int vblanks;
  int published;  // the record completed
  uint32_t stop_reason;
  Digests at[3];
  NativeRenderBaselineState baseline;
  char pad_lines[2048];
  char error[256];
};

struct Run {
  Mode mode;
  Script script;
  const char* path;
  RunRecord* out;
  PsxCpuContext* ctx;
  bool armed;
};
Run* s_run = nullptr;
std::vector<int16_t> s_audio(2 * 735);

uint16_t script_pad(Script script, int vblank) {
  if (script == Script::e2e) return demo_script::pad_at(vblank);
  return vblank >= 100 && vblank < 160 ? 0xFF7F : 0xFFFF;  // left held
}

void fail(const std::string& why) {
  if (!s_run->out->error[0]) std::snprintf(s_run->out->error, sizeof s_run->out->error, "%s", why.c_str());
  psx_request_stop();
}

Digests digests_now() {
  Digests d{};
  netplay_core_digest_parts(s_run->ctx, &d.core);
  netplay_sio_digest_parts(&d.sio_parts);
  d.master = netplay_master_digest(s_run->ctx);
  d.av = netplay_av_digest();
  d.cdrom = netplay_cdrom_digest();
  d.spu_regs = netplay_spu_regs_digest();
  d.spu = netplay_spu_digest();
  d.mdec = netplay_mdec_digest();
  d.aux = netplay_aux_digest();
  d.spad = netplay_spad_digest();
  d.dma = netplay_dma_digest();
  d.sio = netplay_sio_digest();
  d.baseline_ext = netplay_baseline_ext_digest();
  return d;
}

// The baseline on the scene overlay's frame builder, once the first field
// is live, as a replay arms it.
void arm_baseline(const input_replay::Snapshot& scene) {
  if (s_run->armed || !scene.context_valid) return;
  s_run->armed = true;
  NativeRenderBaselineRequest request{};
  const OdNativeRenderBaselineResult configured = od_native_render_baseline_configure(
      reinterpret_cast<const uint8_t*>(psx_game_identity_runtime()), kBudget, &request);
  request.producer_entry = SCENE_DRAW;
  if (!configured.ok || !native_render_baseline_arm(&request)) return fail("the baseline was not armed");
  native_render_baseline_set_auto_finalize_vblanks(kAutoFinalize);
  const OdNativeRenderBaselineResult sample = od_native_render_baseline_sample(memory_get_ram_ptr(), 0x200000u);
  if (sample.ok) native_render_baseline_note_camera_actor_digest(sample.digest);
}

void set_port(int port, bool connected, bool digital) {
  sio_set_pad_connected(port, connected);
  sio_set_pad_config_capable(port, !digital);
}

// The pads of this VBlank: the script's (both ports connected, digital)
// when recording, the latched replay entry read back through the snapshot
// road when replaying.
void apply_pads(int n) {
  std::string error;
  if (s_run->mode != Mode::replay) {
    PsxNetPad p1 = kNeutral;
    p1.buttons = script_pad(s_run->script, n);
    for (int port = 0; port < 2; ++port) set_port(port, true, true);
    const host_input::HostInputSnapshot host(std::array<uint8_t, 512>{}, {});
    if (input_replay::recording() && !input_replay::record_snapshot(host, p1, kNeutral, &error))
      return fail("record: " + error);
    psx_input_apply_pads(p1, kNeutral);
    return;
  }
  if (!input_replay::latch_vblank()) return psx_request_stop();
  for (int p = 0; p < 2; ++p) {
    bool connected = false;
    input_replay::PadMode mode = input_replay::PadMode::digital;
    if (!input_replay::current_pad_config(p, &connected, &mode)) continue;
    const bool digital = mode == input_replay::PadMode::digital;
    psx_input_bind_replay_gamepad(p, connected ? input_replay::controller(p) : nullptr, digital);
    set_port(p, connected, digital);
  }
  SDL_UpdateGamepads();  // the host frame's event pump
  const host_input::HostInputSnapshot host = host_input::HostInputSnapshot::capture();
  PsxNetPad pads[2];
  for (int p = 0; p < 2; ++p)
    if (!psx_input_capture_player_pad(host, p, &pads[p])) pads[p] = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0};
  psx_input_apply_pads(pads[0], pads[1]);
}

void on_vblank() {
  RunRecord& out = *s_run->out;
  const int n = ++out.vblanks;
  spu_render(s_audio.data(), 735);
  for (size_t i = 0; i < std::size(kChecked); ++i)
    if (n == kChecked[i]) out.at[i] = digests_now();

  input_replay::note_guest_vblank();
  input_replay::record_note_guest_vblank();
  const input_replay::Snapshot scene = input_replay::scene_now();
  input_replay::note_snapshot(scene);
  input_replay::record_note_scene(scene, input_replay::loader_now());
  arm_baseline(scene);
  apply_pads(n);
  if (input_replay::record_complete()) {
    out.published = 1;
    psx_request_stop();
  }
  uint32_t address = 0;
  uint16_t value = 0;
  if (input_replay::active() && input_replay::checkpoint(&address, &value)) {
    input_replay::observe_checkpoint(uint16_t(psx_read_half(address)));
    if (input_replay::finished()) psx_request_stop();
  }

  // The frame the host presents now, when the baseline asks for it.
  if (g_native_render_baseline_armed && native_render_baseline_host_framebuffer_capture_due()) {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    uint64_t digest = 0;
    if (gr_canonical_framebuffer_digest(d.vram_x, d.vram_y, d.width, d.height, &digest))
      native_render_baseline_note_host_framebuffer_digest(digest);
  }
  // A run that only compares baselines ends once its baseline is done.
  const bool baseline_done = s_run->armed && !g_native_render_baseline_armed;
  if (n >= kVblanks || (s_run->mode == Mode::script_only && baseline_done)) psx_request_stop();
}

void pad_lines(RunRecord& out) {
  std::string lines;
  for (const std::string& line : guest::console_lines())
    if (line.rfind("demo: pad ", 0) == 0) lines += line + "\n";
  std::snprintf(out.pad_lines, sizeof out.pad_lines, "%s", lines.c_str());
}

void run_in_process(Run& run) {
  RunRecord& out = *run.out;
  std::string error;
  // As the host's window bring-up sets it: the replay's gamepads drive the
  // game while the window has no keyboard focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_Window* window = gl_test::open_window(nullptr, &error);
  if (!window) return fail("no window: " + error);
  if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) return fail(std::string("no gamepads: ") + SDL_GetError());
  if (!gl_renderer_init_context(window)) return fail("no OpenGL context");
  gr_set_backend(GR_BACKEND_OPENGL);
  SDL_Gamepad* slots[2] = {nullptr, nullptr};
  bool ok = true;
  if (run.mode == Mode::replay) {
    ok = input_replay::load(run.path, &error) && input_replay::attach(slots, &error);
    if (ok) {
      psx_input_close_player_gamepads();
      psx_input_bind_replay_gamepad(0, slots[0], false);
    }
  } else if (run.mode == Mode::record_on_close) {
    ok = input_replay::record_begin_until_close(run.path, 600, &error);
  } else if (run.mode == Mode::record_stop_field) {
    ok = input_replay::record_begin(run.path, kSecondField, 600, &error);
  }
  if (!ok) return fail(error);
  // The overlay loader, started as the host starts it for a game with an
  // overlay cache, finds no shard of the scene overlay, which this build
  // did not translate: the interpreter runs it.
  const std::filesystem::path dir = std::filesystem::path(run.path).parent_path();
  const std::filesystem::path cards = dir / ("cards_" + std::to_string(getpid()));
  const std::filesystem::path cache = dir / ("cache_" + std::to_string(getpid()));
  std::filesystem::create_directories(cards);
  std::filesystem::create_directories(cache);
  if (!overlay_loader_init(cache.c_str(), "corvane_demo", 0)) return fail("the overlay loader did not start");
  PsxCpuContext* ctx = new PsxCpuContext;
  run.ctx = ctx;
  if (!guest::run_disc(*ctx, TESTROM_ROM, "TESTROM", DEMO_CUE, cards.c_str(), on_vblank, nullptr, error))
    return fail(error);
  if (input_replay::recording() && !input_replay::record_close(&error)) fail("close: " + error);
  if (input_replay::record_complete()) out.published = 1;
  out.stop_reason = input_replay::stop_reason();
  native_render_baseline_snapshot(&out.baseline);
  pad_lines(out);
  if (run.mode == Mode::replay) input_replay::detach(slots);
  gl_renderer_shutdown();
  gl_test::close_window(window);
}

RunRecord run_demo(Mode mode, Script script, const std::string& path) {
  RunRecord out{};
  const bool ran = guest::run_in_child(&out, sizeof out, [&](void* record) {
    Run run{mode, script, path.c_str(), static_cast<RunRecord*>(record), nullptr, false};
    s_run = &run;
    run_in_process(run);
  });
  if (!ran && !out.error[0]) std::snprintf(out.error, sizeof out.error, "the run's process failed");
  return out;
}

class DemoReplay : public testing::Test {
 protected:
  void SetUp() override {
    std::string dir_template = test_support::temp_path("corvane_replay_e2e_XXXXXX");
    ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

void expect_same_digests(const RunRecord& a, const RunRecord& b) {
  for (size_t i = 0; i < std::size(kChecked); ++i) {
    const Digests &x = a.at[i], &y = b.at[i];
    SCOPED_TRACE("VBlank " + std::to_string(kChecked[i]));
    EXPECT_EQ(x.core.cpu, y.core.cpu);
    EXPECT_EQ(x.core.clk, y.core.clk);
    EXPECT_EQ(x.core.tim, y.core.tim);
    EXPECT_EQ(x.core.ram, y.core.ram);
    EXPECT_EQ(x.core.dirty, y.core.dirty);
    EXPECT_EQ(x.core.core, y.core.core);
    for (int s = 0; s < 5; ++s) EXPECT_EQ(x.sio_parts.part[s], y.sio_parts.part[s]) << "sio part " << s;
    EXPECT_EQ(x.master, y.master);
    EXPECT_EQ(x.av, y.av);
    EXPECT_EQ(x.cdrom, y.cdrom);
    EXPECT_EQ(x.spu_regs, y.spu_regs);
    EXPECT_EQ(x.spu, y.spu);
    EXPECT_EQ(x.mdec, y.mdec);
    EXPECT_EQ(x.aux, y.aux);
    EXPECT_EQ(x.spad, y.spad);
    EXPECT_EQ(x.dma, y.dma);
    EXPECT_EQ(x.sio, y.sio);
    EXPECT_EQ(x.baseline_ext, y.baseline_ext);
  }
}

void expect_complete(const RunRecord& r) {
  EXPECT_EQ(r.baseline.complete, 1u);
  EXPECT_EQ(r.baseline.reason, 0u);
  EXPECT_EQ(r.baseline.field_completeness_mask, 0x7FFu);
  EXPECT_GT(r.baseline.interpreter_calls, 100u);  // the frame builder, once a frame
  EXPECT_NE(r.baseline.normalized_digest, 0u);
}

TEST_F(DemoReplay, ReplayOfARecordMatchesItFrameByFrame) {
  const std::string trace = file("run1.replay");
  const RunRecord recorded = run_demo(Mode::record_on_close, Script::e2e, trace);
  ASSERT_FALSE(recorded.error[0]) << recorded.error;
  ASSERT_EQ(recorded.published, 1);
  ASSERT_TRUE(std::filesystem::exists(trace));
  expect_complete(recorded);

  const RunRecord replayed = run_demo(Mode::replay, Script::e2e, trace);
  ASSERT_FALSE(replayed.error[0]) << replayed.error;
  EXPECT_EQ(replayed.vblanks, kVblanks);
  expect_same_digests(recorded, replayed);
  expect_complete(replayed);
  EXPECT_EQ(replayed.baseline.normalized_digest, recorded.baseline.normalized_digest);
  EXPECT_STREQ(replayed.pad_lines, recorded.pad_lines);
  EXPECT_NE(std::string(recorded.pad_lines).find("demo: pad FFDF"), std::string::npos) << recorded.pad_lines;

  const RunRecord other = run_demo(Mode::script_only, Script::left, trace);
  ASSERT_FALSE(other.error[0]) << other.error;
  expect_complete(other);
  EXPECT_NE(other.baseline.normalized_digest, recorded.baseline.normalized_digest);
}

TEST_F(DemoReplay, AStopFieldRecordReplaysToItsCheckpoint) {
  const std::string trace = file("field.replay");
  const RunRecord recorded = run_demo(Mode::record_stop_field, Script::e2e, trace);
  ASSERT_FALSE(recorded.error[0]) << recorded.error;
  ASSERT_EQ(recorded.published, 1);
  EXPECT_LT(recorded.vblanks, kVblanks);
  std::ifstream in(trace);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("record_stop_field = 2"), std::string::npos) << text.str();

  const RunRecord replayed = run_demo(Mode::replay, Script::e2e, trace);
  ASSERT_FALSE(replayed.error[0]) << replayed.error;
  EXPECT_EQ(replayed.stop_reason, 1u);
  EXPECT_LT(replayed.vblanks, kVblanks);
}

}  // namespace
