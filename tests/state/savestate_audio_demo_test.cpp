// The sound after a savestate load, on the demo booted from its disc with
// the host's audio pump installed (no audio device: the pump renders and
// discards, and the mixer's output tap digests every frame). Run A saves
// slot 0 at VBlank 120, while the drive is idle, and goes on for 300
// VBlanks; run B, a process of its own, loads that slot at its first safe
// point and goes on for 300 VBlanks. The mixer's output from the save on
// and from the load on is the same, frame for frame: no frame owed at the
// save or at the load is lost or rendered twice.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/temp_dir.h"
#include "guest_harness.h"
#include "host/audio/audio_pump.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/spu/spu.h"
#include "state/savestate/savestate.h"
#include "demo_machine.h"
#include "state_fixture.h"

using namespace state_test;
namespace fs = std::filesystem;

namespace {

constexpr int kSaveAt = 120;
constexpr int kVblanks = 300;

struct RunRecord {
  int ok;
  uint64_t frames;   // the mixer's frames from the save or load on
  uint64_t sounding; // those not silent
  uint32_t crc;      // and the CRC-32 of them all
  char error[160];
};

RunRecord* s_rec;
PsxCpuContext s_ctx;
bool s_load;    // run B
int s_vblanks;
int s_counted;  // VBlanks since the save or load; -1 before it

void start_counting() {
  audio_trace_init();
  s_counted = 0;
}

void on_vblank() {
  ++s_vblanks;
  if (!s_load && s_vblanks == kSaveAt) savestate_request_save(0);
  if (s_counted < 0 || ++s_counted < kVblanks) {
    if (s_vblanks > kSaveAt + 2 * kVblanks) psx_request_stop();  // the save or load never came
    return;
  }
  spu_sync_to_now();
  AudioTraceStats stats{};
  audio_trace_get_stats(&stats);
  s_rec->frames = stats.taps[0].frames;
  s_rec->sounding = stats.taps[0].nonzero_frames;
  s_rec->crc = stats.taps[0].crc;
  s_rec->ok = 1;
  psx_request_stop();
}

RunRecord run(bool load, const fs::path& dir, const char* name) {
  const fs::path cards = dir / (std::string("cards-") + name);
  fs::create_directories(cards);
  RunRecord out{};
  const bool exited = guest::run_in_child(&out, sizeof out, [&](void* record) {
    s_rec = static_cast<RunRecord*>(record);
    s_load = load;
    s_vblanks = 0;
    s_counted = -1;
    std::string error;
    if (!boot_demo_machine(s_ctx, cards.c_str(), error)) {
      std::snprintf(s_rec->error, sizeof s_rec->error, "%s", error.c_str());
      return;
    }
    savestate_configure((dir / "saves").c_str(), memory_get_bios_checksum(), kEntry, "openbios", 0);
    psx_audio_install_pump();
    if (load && !savestate_request_load(0)) std::snprintf(s_rec->error, sizeof s_rec->error, "load refused");
    psx_interrupts_set_vblank_host_hook(on_vblank);
    testing::internal::CaptureStderr();
    guest::run_from_reset(s_ctx);
    testing::internal::GetCapturedStderr();
    psx_audio_remove_pump();
    if (!s_rec->ok && !s_rec->error[0]) std::snprintf(s_rec->error, sizeof s_rec->error, "no save or load");
  });
  if (!exited) std::snprintf(out.error, sizeof out.error, "the %s run's process failed", name);
  return out;
}

}  // namespace

extern "C" void psx_frontend_on_savestate_notify(int op, int, int ok) {
  if (op == 0 && ok) start_counting();
}
extern "C" void psx_frontend_on_savestate_loaded(void) { start_counting(); }

TEST(SavestateAudioDemo, TheSoundAfterALoadIsTheSoundAfterTheSaveFrameForFrame) {
  TempDir dir;
  const RunRecord saved = run(false, dir.path(), "save");
  ASSERT_EQ(saved.ok, 1) << saved.error;
  const RunRecord loaded = run(true, dir.path(), "load");
  ASSERT_EQ(loaded.ok, 1) << loaded.error;
  // 300 VBlanks of 564,480 cycles are 220,500 frames of 768 cycles, less
  // the part of the first frame before the save point; the demo plays.
  EXPECT_GT(saved.frames, 219000u);
  EXPECT_LE(saved.frames, 220500u);
  EXPECT_GT(saved.sounding, 10000u);
  EXPECT_EQ(loaded.frames, saved.frames);
  EXPECT_EQ(loaded.sounding, saved.sounding);
  EXPECT_EQ(loaded.crc, saved.crc);
}
