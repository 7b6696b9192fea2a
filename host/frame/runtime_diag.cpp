// The recording rings (see runtime_diag.h).
#include "host/frame/runtime_diag.h"

#include <SDL3/SDL.h>

#include <algorithm>

#include "host/frame/netplay_timing.h"
#include "runtime/gpu/widescreen/ws_state.h"
#include "state/netplay/netplay.h"

static_assert(sizeof(PresentRingEntry) == 24, "the present ring's entries are 24 bytes");
static_assert(sizeof(LoadTransitionEntry) == 16, "the load-transition ring's entries are 16 bytes");


// ---- Present ring ----------------------------------------------------------

namespace {

struct PresentRing {
  PresentRingEntry e[HOST_PRESENT_RING];
  uint64_t count;
} s_present;

uint16_t cap16(int64_t v) { return uint16_t(std::clamp<int64_t>(v, 0, 65535)); }

}  // namespace

PresentRingEntry* present_ring_note(uint8_t kind, uint16_t display_width, uint16_t picture_height,
                                    uint16_t present_width) {
  GpuWsDebugInfo d{};
  gpu_ws_get_debug(&d);
  PresentRingEntry& e = s_present.e[s_present.count++ % HOST_PRESENT_RING];
  e.frame = uint32_t(d.frame);
  e.display_width = display_width;
  e.picture_height = picture_height;
  e.present_width = present_width;
  e.ws_extra = cap16(d.native_extra);
  e.kind = kind;
  e.fallback = 0;
  e.scene_2d = uint8_t(d.auto_ui_squash != 0);
  e.wide_suppressed = uint8_t(d.frame_suppressed != 0);
  e.sprite_tag_age = present_ring_sprite_tag_age(d.frame, d.last_sprite_tag_frame);
  e.projections = cap16(d.projections_last_frame);
  e.offscreen = cap16(d.offscreen_prev_count);
  return &e;
}

int32_t present_ring_sprite_tag_age(uint64_t frame, int32_t tag_frame) {
  const int64_t age = int64_t(frame) - int64_t(tag_frame);
  return age < INT32_MIN || age > INT32_MAX ? INT32_MAX : int32_t(age);
}

void present_ring_fall_back(PresentRingEntry* e) {
  e->kind = 3;
  e->fallback = 1;
  e->present_width = e->display_width;
}

uint64_t present_ring_total(void) { return s_present.count; }

int32_t present_ring_get(uint64_t seq, PresentRingEntry* out) {
  if (!out || seq >= s_present.count || s_present.count - seq > HOST_PRESENT_RING) return 0;
  *out = s_present.e[seq % HOST_PRESENT_RING];
  return 1;
}

// ---- Load-transition ring --------------------------------------------------

namespace {

struct LoadRing {
  LoadTransitionEntry e[HOST_LOAD_TRANSITION_RING];
  uint64_t count;
  int read = -1, load = -1, turbo = -1;  // the last entry's inputs
} s_load;

}  // namespace

void load_transition_note(uint64_t frame_count, uint32_t host_ms, int read, int loading, int accelerated,
                          int32_t streak) {
  if (read == s_load.read && loading == s_load.load && accelerated == s_load.turbo) return;
  LoadTransitionEntry& e = s_load.e[s_load.count++ % HOST_LOAD_TRANSITION_RING];
  e.frame = uint32_t(frame_count);
  e.host_ms = host_ms;
  e.load_run = cap16(streak);
  e.read = read != 0;
  e.load = uint8_t(loading);
  e.turbo = uint8_t(accelerated);
  s_load.read = read;
  s_load.load = loading;
  s_load.turbo = accelerated;
}

uint64_t load_transition_total(void) { return s_load.count; }

int32_t load_transition_get(uint64_t seq, LoadTransitionEntry* out) {
  if (!out || seq >= s_load.count || s_load.count - seq > HOST_LOAD_TRANSITION_RING) return 0;
  *out = s_load.e[seq % HOST_LOAD_TRANSITION_RING];
  return 1;
}

// ---- Netplay present gaps --------------------------------------------------

namespace {

struct PresentGaps {
  uint32_t samples[128];
  uint32_t count;
  uint64_t last_ms;
} s_gaps;

}  // namespace

void host_present_gap_at(uint64_t now_ms) {
  if (s_gaps.last_ms && now_ms >= s_gaps.last_ms && s_gaps.count < 128)
    s_gaps.samples[s_gaps.count++] = uint32_t(now_ms - s_gaps.last_ms);
  s_gaps.last_ms = now_ms ? now_ms : 1;
}

void note_present_gap_at(uint64_t now_ms) {
  if (psx_netplay_active() && host_netplay_timing_on()) host_present_gap_at(now_ms);
}

void note_present_gap() { note_present_gap_at(SDL_GetTicks()); }

void host_present_gap_stats(uint32_t* samples, uint32_t n, uint32_t* p95, uint32_t* max) {
  *p95 = *max = 0;
  if (n == 0) return;
  std::sort(samples, samples + n);
  *p95 = samples[n == 1 ? 0 : (95 * n - 95) / 100];
  *max = samples[n - 1];
}

void host_present_gap_take_stats(uint32_t* p95, uint32_t* max) {
  host_present_gap_stats(s_gaps.samples, s_gaps.count, p95, max);
  s_gaps.count = 0;
}
