// The netplay timing accumulators (see netplay_timing.h).
#include "host/frame/netplay_timing.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "host/frame/runtime_diag.h"
#include "runtime/core/util/env_switch.h"
#include "state/netplay/netplay.h"

namespace {

int s_flag = -1;  // PSX_NETPLAY_TIMING, -1 until read
HostNetplayTiming s_timing;

}  // namespace

int host_netplay_timing_on() {
  if (s_flag < 0) s_flag = psx_env_switch_on("PSX_NETPLAY_TIMING");
  return s_flag;
}

HostNetplayTiming host_netplay_timing() { return s_timing; }

void host_netplay_wait_begin_at(uint64_t t0) {
  // Before the first admission there is no run to measure, and a mark later than t0 would wrap the
  // unsigned difference.
  if (t0 && s_timing.admit_mark && s_timing.admit_mark <= t0) {
    ++s_timing.frames_waited;
    s_timing.guest_ticks += t0 - s_timing.admit_mark;
  }
}

uint64_t host_netplay_wait_begin() {
  if (!host_netplay_timing_on()) return 0;
  const uint64_t t0 = SDL_GetPerformanceCounter();
  host_netplay_wait_begin_at(t0);
  return t0;
}

void host_netplay_admitted_at(uint64_t t0, uint64_t now) {
  // Expects now at or after t0. Admitted at 1,000, waiting again at 1,600 and admitted at 1,700
  // adds 600 guest ticks and 100 admit ticks.
  s_timing.admit_ticks += now - t0;
  s_timing.admit_mark = now;
}

void host_netplay_admitted(uint64_t t0) {
  if (host_netplay_timing_on()) host_netplay_admitted_at(t0, SDL_GetPerformanceCounter());
}

int host_netplay_timing_line(double vblank_rate, double speed, uint64_t frame_count, uint64_t frequency) {
  const uint64_t waited = s_timing.frames_waited;
  // The zero test also protects the divisions by waited below.
  if (!host_netplay_timing_on() || waited == 0) return 0;
  const double f = double(frequency ? frequency : 1);
  uint32_t p95 = 0, max = 0;
  // Taken only after the early return, because reading the gaps empties them and an unprinted line
  // would lose them.
  host_present_gap_take_stats(&p95, &max);
  // Ticks become milliseconds per waited frame: 600,000 ticks at 1,000,000 Hz over 60 frames print
  // as 10.00.
  fprintf(stderr,
          "[FPS] game: %.1f fps (%.2fx) | frames: %llu | guest=%.2f ms/f admit=%.2f ms/f replay=%.0f%% "
          "present_gap_p95=%u ms max=%u ms (n=%llu)\n",
          vblank_rate, speed, (unsigned long long)frame_count, double(s_timing.guest_ticks) * 1000.0 / f / double(waited),
          double(s_timing.admit_ticks) * 1000.0 / f / double(waited),
          double(psx_netplay_rb_take_replay_ticks()) * 100.0 / double(waited), p95, max, (unsigned long long)waited);
  // admit_mark is kept so that the guest run in progress still counts towards the next line.
  s_timing.frames_waited = 0;
  s_timing.guest_ticks = 0;
  s_timing.admit_ticks = 0;
  return 1;
}
