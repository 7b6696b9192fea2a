// Savestate benchmark: the demo booted from its disc by the test ROM and
// stopped at VBlank 120, then, on that state and on a copy whose RAM is
// high-entropy (random bytes, which do not compress), the median time of:
// - a compressed boot_state_save_buffer (a slot save),
// - the emulation thread's share of a raw capture (a rewind capture, VRAM
//   dirty tracking on, the record reused), and the encode of that capture
//   (the rewind encoder thread's work),
// - boot_state_load_buffer of the compressed image,
// - one full set of the determinism self-check's device digests.
// Then, each in a process of its own on the running demo:
// - rewind at interval 15 and at interval 4 with high-entropy RAM beyond
//   the demo's own: the emulation thread's time per capture (the raw
//   capture, from the capture performance report) and the captures that
//   had to wait for the encoder;
// - the determinism self-check (interval 120, span 8) against the same run
//   without it: the extra time per window.
//   bench_savestate [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "guest_harness.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/gpu/render/vram_dirty.h"
#include "state/savestate/boot_state.h"
#include "state/selfcheck/device_digests.h"
#include "state/rewind/rewind.h"
#include "state/selfcheck/selfcheck.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kEntry = 0x80010000;
constexpr int kStopAt = 120;
int s_vblanks = 0;

void on_vblank() {
  if (++s_vblanks >= kStopAt) psx_request_stop();
}

double median_ms(int n, const std::function<void()>& run) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) {
    const Clock::time_point a = Clock::now();
    run();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The self-check's set of digests after one frame.
uint32_t digest_set(const PsxCpuContext& ctx) {
  NetplayCoreDigestParts core;
  NetplaySioDigestParts sio;
  netplay_core_digest_parts(&ctx, &core);
  netplay_sio_digest_parts(&sio);
  return core.core ^ netplay_av_digest() ^ netplay_aux_digest() ^ netplay_cdrom_digest() ^ netplay_spad_digest() ^
         netplay_dma_digest() ^ sio.part[0];
}

void measure(const char* name, PsxCpuContext& ctx, int n, bool high_entropy) {
  const uint32_t bios = memory_get_bios_checksum();
  uint8_t* image = nullptr;
  size_t length = 0;
  const double save = median_ms(n, [&] {
    free(image);
    boot_state_save_buffer(&ctx, bios, kEntry, &image, &length);
  });

  gpu_vram_dirty_set_tracking(1);
  BootStateRawCapture* capture = boot_state_capture_raw(&ctx, bios, kEntry, boot_state_prepare_raw());
  const double capture_ms = median_ms(n, [&] { capture = boot_state_capture_raw(&ctx, bios, kEntry, capture); });
  size_t raw_length = capture ? capture->image_length : 0;
  // Each capture is encoded once: every round captures again, untimed.
  std::vector<double> encodes;
  for (int i = 0; capture && i < n; ++i) {
    const Clock::time_point a = Clock::now();
    boot_state_encode_raw(capture);
    encodes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    uint8_t* out = nullptr;
    size_t out_length = 0;
    boot_state_finish_raw(capture, &out, &out_length, &capture);
    free(out);
    capture = boot_state_capture_raw(&ctx, bios, kEntry, capture);
  }
  std::sort(encodes.begin(), encodes.end());
  const double encode = encodes.empty() ? 0.0 : encodes[encodes.size() / 2];
  boot_state_free_raw(capture);
  gpu_vram_dirty_set_tracking(0);

  int loaded = 0;
  const double load = median_ms(n, [&] { loaded += boot_state_load_buffer(image, length, bios, kEntry, &ctx); });
  uint32_t sink = 0;
  const double digests = median_ms(n * 5, [&] { sink ^= digest_set(ctx); });

  // The goals: a slot save, a load and a frame's digests on the demo's own
  // state; the encoder's share on RAM that does not compress.
  const char* demo_goal[] = {"goal <= 50 ms", "goal <= 1 ms", "", "goal <= 20 ms", "goal <= 4 ms"};
  const char* entropy_goal[] = {"", "goal <= 1 ms", "goal <= 100 ms", "", ""};
  const char** goal = high_entropy ? entropy_goal : demo_goal;
  std::printf("%s:\n", name);
  std::printf("  compressed save        %8.2f ms  %9zu bytes  %s\n", save, length, goal[0]);
  std::printf("  raw capture (guest)    %8.3f ms  %9zu bytes  %s\n", capture_ms, raw_length, goal[1]);
  std::printf("  encode of the capture  %8.2f ms                  %s\n", encode, goal[2]);
  std::printf("  load                   %8.2f ms  %2d of %2d loads  %s\n", load, loaded, n, goal[3]);
  std::printf("  device digests         %8.3f ms  (%08X)        %s\n", digests, sink, goal[4]);
  free(image);
}

// ---- Rewind and the self-check on the running demo ------------------------------

struct RunFigures {
  int ok;
  double wall_ms;
  uint64_t captures, stored, waits, windows, cycles;
  double capture_avg_ms, capture_max_ms;
};

struct RunPlan {
  int frames;
  bool rewind, entropy, selfcheck;
};
RunPlan s_plan;
RunFigures* s_fig;
int s_frame;

void run_vblank() {
  ++s_frame;
  if (s_plan.rewind) psx_rewind_note_frame();
  if (s_plan.selfcheck) {
    const uint32_t before = psx_selfcheck_state();
    psx_selfcheck_finish_frame(0);
    if (before == 5 && psx_selfcheck_state() == 1) ++s_fig->windows;
  }
  if (s_frame >= s_plan.frames) {
    psx_request_stop();
    return;
  }
  if (s_plan.selfcheck) psx_selfcheck_flush_load();
}

// A JSON member's number in the capture performance report.
double member(const char* json, const char* key) {
  const char* at = std::strstr(json, key);
  return at ? std::atof(at + std::strlen(key)) : 0.0;
}

RunFigures run_demo(const RunPlan& plan, const char* cards_dir) {
  RunFigures out{};
  guest::run_in_child(&out, sizeof out, [&](void* record) {
    s_fig = static_cast<RunFigures*>(record);
    s_plan = plan;
    setenv("PSX_SNAPSHOT_PERF", "1", 1);
    if (plan.entropy) setenv("PSX_REWIND_INTERVAL", "4", 1);
    if (plan.selfcheck) {
      setenv("PSX_RB_SELFCHECK", "1", 1);
      setenv("PSX_RB_SELFCHECK_INTERVAL", "120", 1);
      setenv("PSX_RB_SELFCHECK_SPAN", "8", 1);
    }
    PsxCpuContext ctx;
    std::string error;
    if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error) || !guest::insert_disc(DEMO_CUE, error)) return;
    sio_init();
    sio_connect_pad(0);
    memcard_init(cards_dir);
    ram_provenance_init(memory_get_ram_size());
    ram_provenance_reset();
    BootStateNativeCheckpointHooks disabled{};
    disabled.disabled = 1;
    boot_state_set_native_checkpoint_hooks(&disabled);
    if (plan.entropy) {
      // Random bytes in RAM the demo leaves alone (between its image and
      // its stack), which no capture compresses.
      std::mt19937 random(7);
      uint8_t* ram = memory_get_ram_ptr();
      for (uint32_t i = 0x100000; i < 0x1C0000; i += 4) {
        const uint32_t v = random();
        std::memcpy(ram + i, &v, 4);
      }
    }
    if (plan.rewind) {
      psx_rewind_set_enabled(1);
      psx_rewind_configure(memory_get_bios_checksum(), kEntry);
    }
    psx_selfcheck_init(&ctx, memory_get_bios_checksum(), kEntry);
    s_frame = 0;
    psx_interrupts_set_vblank_host_hook(run_vblank);
    const Clock::time_point a = Clock::now();
    guest::run_from_reset(ctx);
    s_fig->wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - a).count();
    s_fig->cycles = psx_get_cycle_count();
    char report[2048] = "";
    boot_state_save_perf_json(report, sizeof report);
    RewindStats st{};
    psx_rewind_stats(&st);
    psx_rewind_shutdown();
    s_fig->captures = st.submitted;
    s_fig->stored = st.stored;
    s_fig->waits = st.waits;
    const double succeeded = member(report, "\"succeeded\":");
    s_fig->capture_avg_ms = succeeded > 0 ? member(report, "\"total_ms\":") / succeeded : 0.0;
    s_fig->capture_max_ms = member(report, "\"max_ms\":");
    s_fig->ok = 1;
  });
  return out;
}

void measure_running(const std::filesystem::path& cards) {
  const int frames = 1200;
  std::printf("running demo, %d frames, each in a process of its own:\n", frames);
  const RunFigures plain = run_demo({frames, false, false, false}, cards.c_str());
  const RunFigures rw15 = run_demo({frames, true, false, false}, cards.c_str());
  const RunFigures rw4 = run_demo({frames, true, true, false}, cards.c_str());
  const RunFigures sc = run_demo({frames, false, false, true}, cards.c_str());
  if (!plain.ok || !rw15.ok || !rw4.ok || !sc.ok) {
    std::printf("  a run failed\n");
    return;
  }
  std::printf("  plain run              %8.1f ms\n", plain.wall_ms);
  std::printf("  rewind interval 15     %8.3f ms per capture (max %.3f)  %llu captures  %llu waits  "
              "goal <= 1 ms, no waits\n",
              rw15.capture_avg_ms, rw15.capture_max_ms, (unsigned long long)rw15.captures,
              (unsigned long long)rw15.waits);
  std::printf("  rewind interval 4, high-entropy RAM  %8.3f ms per capture (max %.3f)  %llu captures  %llu waits "
              "(unpaced: 4 frames last less than one encode)\n",
              rw4.capture_avg_ms, rw4.capture_max_ms, (unsigned long long)rw4.captures,
              (unsigned long long)rw4.waits);
  // Restores take the guest back, so the self-check's run gets less far in
  // the same frames: its extra time is what it took beyond the plain run's
  // pace for the guest time it reached.
  const double pace = plain.cycles ? plain.wall_ms / double(plain.cycles) : 0.0;
  const double extra = sc.windows ? (sc.wall_ms - pace * double(sc.cycles)) / double(sc.windows) : 0.0;
  std::printf("  self-check             %8.1f ms per window  (%llu windows, %.1f ms in all)\n", extra,
              (unsigned long long)sc.windows, sc.wall_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 15;
  PsxCpuContext ctx;
  std::string error;
  const std::filesystem::path cards =
      std::filesystem::temp_directory_path() / ("corvane_bench_savestate_cards." + std::to_string(getpid()));
  std::filesystem::remove_all(cards);
  std::filesystem::create_directories(cards);
  // The running-demo figures first: their processes start from this one
  // before any guest has run in it.
  measure_running(cards);
  if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error) || !guest::insert_disc(DEMO_CUE, error)) {
    std::fprintf(stderr, "bench_savestate: %s\n", error.c_str());
    return 1;
  }
  sio_init();
  sio_connect_pad(0);
  memcard_init(cards.c_str());
  ram_provenance_init(memory_get_ram_size());
  ram_provenance_reset();
  BootStateNativeCheckpointHooks disabled{};
  disabled.disabled = 1;
  boot_state_set_native_checkpoint_hooks(&disabled);
  psx_interrupts_set_vblank_host_hook(on_vblank);
  guest::run_from_reset(ctx);
  psx_interrupts_set_vblank_host_hook(nullptr);
  memcard_flush_all();
  std::filesystem::remove_all(cards);
  if (s_vblanks != kStopAt) {
    std::fprintf(stderr, "bench_savestate: the demo stopped at VBlank %d\n", s_vblanks);
    return 1;
  }
  // Load timing lines go to standard error; the figures to standard output.
  std::printf("state: the demo at VBlank %d, %d repetitions, medians\n", kStopAt, n);
  measure("demo state", ctx, n, false);
  std::mt19937 random(42);
  uint8_t* ram = memory_get_ram_ptr();
  for (uint32_t i = 0; i < memory_get_ram_size(); i += 4) {
    const uint32_t v = random();
    std::memcpy(ram + i, &v, 4);
  }
  measure("high-entropy RAM", ctx, n, true);
  return 0;
}
