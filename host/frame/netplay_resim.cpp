// The netplay re-simulation step (see netplay_resim.h).
#include "host/frame/netplay_resim.h"

#include <cstdio>

#include "host/frame/present.h"
#include "state/netplay/netplay.h"

namespace {

struct Resim {
  uint32_t highest_tick = 0;
  uint32_t reported_tick = 0;
  uint64_t live_ms = 0;  // the last replayed frame shown, 0 = none
} s_resim;

bool valid_tick(uint32_t tick) { return tick != 0 && tick != 0xFFFFFFFFu; }

bool holds(uint32_t tick, uint64_t now_ms) {
  // A tick past every one seen is live: only a netplay movie holds it.
  if (valid_tick(tick) && tick > s_resim.highest_tick) return psx_netplay_rb_fmv_media_active() != 0;
  if (psx_netplay_rb_fmv_media_active()) return true;
  const uint32_t remaining = psx_netplay_rb_confirmed_remaining();
  if (remaining < 25 && s_resim.live_ms && now_ms - s_resim.live_ms < 150) return true;
  s_resim.live_ms = now_ms ? now_ms : 1;
  if (tick != s_resim.reported_tick) {
    s_resim.reported_tick = tick;
    std::fprintf(stderr, "corvane: rb catchup frontier_rem=%u sim=%u target=%u present=live\n", remaining, tick,
                 psx_netplay_rb_episode_target());
    std::fflush(stderr);
  }
  return false;
}

}  // namespace

int host_netplay_resim_step(uint64_t now_ms) {
  const uint32_t tick = psx_netplay_sim_tick();
  if (psx_netplay_is_resimulating() && holds(tick, now_ms)) {
    netplay_hold_present_at(now_ms);
    return 1;
  }
  if (valid_tick(tick) && tick > s_resim.highest_tick) s_resim.highest_tick = tick;
  return 0;
}
