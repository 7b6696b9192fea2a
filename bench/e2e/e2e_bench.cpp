// Whole-system benchmark: the demo booted from its disc by the test ROM
// through the CD-ROM drive and run for a number of VBlanks (600 unless
// given: ten seconds of guest time) with every device running, the GPU on
// the software rasteriser, the sound processor mixed at every VBlank, and
// no frame pacing. Prints guest seconds per wall second for the whole run
// and for the part after the demo's first frame (the boot excluded).
//   bench_e2e [vblanks]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "guest_harness.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/spu/spu.h"

namespace {

using Clock = std::chrono::steady_clock;

int s_limit = 600;
int s_vblanks = 0;
int s_first_frame_vblank = -1;
Clock::time_point s_first_frame_at;
std::vector<int16_t> s_audio(2 * 735);

void on_vblank() {
  ++s_vblanks;
  spu_render(s_audio.data(), 735);
  // The demo prints its first frame's line once it has drawn it.
  if (s_first_frame_vblank < 0 && guest::console().find("demo: first frame") != std::string::npos) {
    s_first_frame_vblank = s_vblanks;
    s_first_frame_at = Clock::now();
  }
  // Pad 1 moves the sprite now and then, as a player would.
  sio_set_pad_state((s_vblanks / 90) % 2 ? 0xFFDF : 0xFFFF);
  if (s_vblanks >= s_limit) psx_request_stop();
}

// The clock starts when the guest does.
Clock::time_point s_start;
void mark_start() { s_start = Clock::now(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) s_limit = std::atoi(argv[1]);
  if (s_limit < 1) s_limit = 600;
  PsxCpuContext ctx;
  std::string error;
  // A card folder of this run alone, starting empty: runs side by side do
  // not share cards, and each one does the same guest work.
  const std::filesystem::path cards =
      std::filesystem::temp_directory_path() / ("corvane_bench_e2e_cards." + std::to_string(getpid()));
  std::filesystem::remove_all(cards);
  std::filesystem::create_directories(cards);
  if (!guest::run_disc(ctx, TESTROM_ROM, "TESTROM", DEMO_CUE, cards.c_str(), on_vblank, mark_start, error)) {
    std::fprintf(stderr, "bench_e2e: %s\n", error.c_str());
    return 1;
  }
  const Clock::time_point end = Clock::now();
  std::filesystem::remove_all(cards);

  const double wall = std::chrono::duration<double>(end - s_start).count();
  const double guest_s = double(psx_get_cycle_count()) / 33868800.0;
  std::printf("road: guest harness (test ROM and demo translated, software rasteriser, no frame pacing)\n");
  std::printf("vblanks: %d, guest %.2f s, wall %.3f s\n", s_vblanks, guest_s, wall);
  std::printf("whole run: %.2f guest seconds per wall second\n", guest_s / wall);
  if (s_first_frame_vblank > 0 && s_vblanks > s_first_frame_vblank) {
    const double demo_wall = std::chrono::duration<double>(end - s_first_frame_at).count();
    const double demo_guest = double(s_vblanks - s_first_frame_vblank) / 60.0;
    std::printf("boot to the demo's first frame: %d vblanks\n", s_first_frame_vblank);
    std::printf("demo after its first frame: %.2f guest seconds per wall second\n", demo_guest / demo_wall);
  }
  return s_vblanks == s_limit ? 0 : 1;
}
