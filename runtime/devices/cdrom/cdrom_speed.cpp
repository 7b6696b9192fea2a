// CD-ROM read speed: the speed mode and instant rate, the data read policy
// that the game-specific host code supplies, warm routes (recorded Setloc
// sequences whose sectors come at a configured rate), and the read bursts
// that tell the host the game is loading.
//
// Rates are sectors per frame of 564,480 cycles. XA streaming and the XA
// modes (filter or ADPCM on) always keep console timing. The policy answer
// is cached per LBA range, so the callback runs once per range even though
// the device clock asks for the rate at every step.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "runtime/devices/cdrom/cdrom_internal.h"

namespace psx_cdrom {

namespace {

constexpr uint8_t kModeXaTiming = 0x48;  // filter or XA-ADPCM
// Longest gap, in host frames, that still counts as the same load. It is inclusive: with the last
// sector at frame 100, one at 130 joins the burst and one at 131 opens a new one.
constexpr int32_t kLoadFrames = 30;

// The floor of 1 matters because sector_interval divides by these rates.
int32_t clamp_rate(int32_t r) { return r < 1 ? 1 : (r > kMaxRate ? kMaxRate : r); }

bool route_valid() { return g_cd.active_route >= 0 && g_cd.active_route < g_cd.route_count; }

// Drops only the progress through a route; the registered routes, their switches and the counters
// stay.
void disarm() {
  g_cd.armed = 0;
  g_cd.armed_lba = -1;
  g_cd.active = 0;
  g_cd.active_route = -1;
  g_cd.next_entry = 0;
  g_cd.last_matched = -1;
}

uint64_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

}  // namespace

bool route_active() { return g_cd.active != 0; }

// Cycles until the next sector, chosen in the order route, policy, speed mode, instant rate. A
// route at rate 8 gives 564480 / 8 = 70560 cycles. start_read passes twice the nominal period, so
// in the nominal and speed-mode cases the first sector takes two periods.
int32_t sector_interval(int64_t nominal) {
  if (g_cd.xa_active || (g_cd.mode & kModeXaTiming)) return int32_t(nominal);
  int64_t v;
  if (g_cd.active) {
    v = route_valid() ? kFrameCycles / g_cd.routes[g_cd.active_route].rate : kFrameCycles / 32;
  } else if (int32_t b = policy_rate(); b > 0) {
    v = kFrameCycles / b;
    if (v < kMinInterval) v = kMinInterval;
    // A policy may only speed the drive up: a rate slower than the console yields the nominal
    // period. Route and instant rates have no such ceiling.
    return int32_t(v < nominal ? v : nominal);
  } else if (g_cd.speed_mode > 0) {
    v = nominal / g_cd.speed_mode;
  } else {
    v = kFrameCycles / g_cd_keep.instant_rate;
  }
  return int32_t(v < kMinInterval ? kMinInterval : v);
}

// An empty range: no LBA satisfies first <= e < end, so the next lookup has to ask the callback.
void policy_cache_clear() { g_cd.policy_cache = CdromReadRange{0, 0, 0}; }

// Returns 0 when no policy applies, and the callers then fall through to the speed mode or instant
// rate.
int32_t policy_rate() {
  // The enable setter leaves the cache alone, so a toggle is noticed here, before any old range
  // can answer.
  if (g_cd_keep.policy_enabled != g_cd.policy_seen_enabled) {
    policy_cache_clear();
    g_cd.policy_seen_enabled = g_cd_keep.policy_enabled;
  }
  if (!g_cd_keep.policy_enabled || !g_cd_keep.policy || g_cd.xa_active || (g_cd.mode & kModeXaTiming)) return 0;
  int32_t e = read_position_lba();
  CdromReadRange& c = g_cd.policy_cache;
  if (c.first <= e && e < c.end) return c.rate < 0 ? 0 : (c.rate > kMaxRate ? kMaxRate : c.rate);
  CdromReadRange a = g_cd_keep.policy(e);
  // An answer counts only if its range holds the LBA asked about and its rate is not negative.
  if (a.first <= e && e < a.end && a.rate >= 0) {
    c = a;
    return a.rate > kMaxRate ? kMaxRate : a.rate;
  }
  // A refused answer is cached as rate 0 for this one sector, so the callback is not asked again
  // until the read position moves.
  c = CdromReadRange{e, e + 1, 0};
  return 0;
}

void warm_routes_clear() {
  g_cd.route_count = 0;
  g_cd.routes_configured = 0;
  g_cd.routes_enabled = 0;
  disarm();
}

// Advances the route state by one LBA. With arm LBA 100 and entries 200, 300: 100 arms, 200
// activates with next_entry 1, 300 moves it to 2, and any other LBA then disarms and counts a
// mismatch.
void warm_route_match(int32_t lba) {
  if (!g_cd.routes_configured || !g_cd.routes_enabled || g_cd.route_count == 0) return;
  for (int i = 0; i < g_cd.route_count; ++i) {
    // Arm LBAs are tested first, so one restarts matching even in the middle of an active route,
    // without counting a mismatch.
    if (g_cd.routes[i].arm_lba == lba) {
      disarm();
      g_cd.armed = 1;
      g_cd.armed_lba = lba;
      g_cd.last_matched = lba;
      return;
    }
  }
  if (g_cd.active) {
    // Repeating the last matched LBA neither advances nor breaks the route.
    if (lba == g_cd.last_matched) return;
    if (route_valid()) {
      const WarmRoute& r = g_cd.routes[g_cd.active_route];
      // After the last entry next_entry equals count; the route stays active until a different LBA
      // arrives.
      if (g_cd.next_entry < r.count && lba == r.entries[g_cd.next_entry]) {
        g_cd.last_matched = lba;
        ++g_cd.next_entry;
        return;
      }
    }
    ++g_cd.route_mismatches;
    disarm();
    return;
  }
  if (!g_cd.armed) return;
  for (int i = 0; i < g_cd.route_count; ++i) {
    const WarmRoute& r = g_cd.routes[i];
    // Routes may share an arm LBA, so the first entry picks among them; the lowest index wins if
    // that is equal too.
    if (r.arm_lba == g_cd.armed_lba && r.entries[0] == lba) {
      ++g_cd.route_matches;
      g_cd.armed = 0;
      g_cd.armed_lba = -1;
      g_cd.active = 1;
      g_cd.active_route = i;
      g_cd.next_entry = 1;
      g_cd.last_matched = lba;
      return;
    }
  }
  ++g_cd.route_mismatches;
  g_cd.armed = 0;
  g_cd.armed_lba = -1;
}

// Adds a delivered sector to the newest burst or opens another. burst_total counts every burst
// ever opened, and its remainder by CDROM_BURSTS is the ring slot, so old bursts are overwritten.
void note_burst_sector() {
  uint32_t f = host_frame();
  uint64_t t = monotonic_ms();
  CdromReadBurst* b = nullptr;
  if (g_cd.burst_total > 0) {
    b = &g_cd.bursts[(g_cd.burst_total - 1) % CDROM_BURSTS];
    // Widened to 64 bits so that the sum cannot wrap near the top of the frame counter.
    if (uint64_t(b->last_frame) + kLoadFrames < f) b = nullptr;
  }
  if (!b) {
    b = &g_cd.bursts[g_cd.burst_total % CDROM_BURSTS];
    ++g_cd.burst_total;
    *b = CdromReadBurst{f, f, t, t, 0, 0, 0};
  }
  ++b->sectors;
  b->last_frame = f;
  b->last_ms = t;
  int32_t policy = 0;
  if (g_cd.active && route_valid()) {
    b->rate = uint32_t(g_cd.routes[g_cd.active_route].rate);
  } else if ((policy = policy_rate()) > 0) {
    b->rate = uint32_t(policy);
  } else {
    b->rate = uint32_t(g_cd_keep.instant_rate);
  }
  // Zero means a route or the policy set the pace. The rate and speed are rewritten per sector, so
  // a burst reports those of its latest one.
  b->speed = (g_cd.active && route_valid()) || policy > 0 ? 0 : uint32_t(g_cd.speed_mode);
  if (g_cd.active) ++g_cd.route_sectors;
}

}  // namespace psx_cdrom

using namespace psx_cdrom;

// The countdown already running is kept; the new mode counts from the next interval computed.
void cdrom_set_speed(int32_t mode) { g_cd.speed_mode = mode; }
// Only stored here; it takes effect when cdrom_notify_game_started copies it.
void cdrom_set_game_speed(int32_t mode) { g_cd_keep.game_speed = mode; }
void cdrom_notify_game_started(void) { g_cd.speed_mode = g_cd_keep.game_speed; }

int cdrom_set_instant_rate(int32_t rate) {
  g_cd_keep.instant_rate = clamp_rate(rate);
  return 1;
}
int32_t cdrom_get_instant_rate(void) { return g_cd_keep.instant_rate; }

void cdrom_set_data_read_policy(CdromDataReadPolicy policy) {
  g_cd_keep.policy = policy;
  // Cached ranges came from the previous callback and must not outlive it.
  policy_cache_clear();
}
int cdrom_set_data_read_policy_enabled(int on) { return g_cd_keep.policy_enabled = on ? 1 : 0; }
int cdrom_data_read_policy_available(void) { return g_cd_keep.policy != nullptr; }
int cdrom_data_read_policy_enabled(void) { return g_cd_keep.policy_enabled; }

void cdrom_register_warm_route(int32_t arm_lba, const int32_t* entries, int32_t count, int32_t rate) {
  // Bad arguments or a full table are ignored silently. A count of at least 1 is what lets
  // warm_route_match read entries[0] unchecked.
  if (count < 1 || count > int32_t(CDROM_WARM_ROUTE_ENTRIES) || !entries || arm_lba < 0 ||
      g_cd.route_count >= int32_t(CDROM_WARM_ROUTES))
    return;
  WarmRoute& r = g_cd.routes[g_cd.route_count++];
  r.arm_lba = arm_lba;
  memcpy(r.entries, entries, sizeof(int32_t) * size_t(count));
  r.count = count;
  r.rate = clamp_rate(rate);
  g_cd.routes_configured = 1;
  g_cd.routes_enabled = 1;
  disarm();
}

// Switching off ends an active route at once; after switching on, an arm LBA must be seen again.
void cdrom_warm_route_set_enabled(int on) {
  g_cd.routes_enabled = on ? 1 : 0;
  if (!on) disarm();
}

// Writes bare members without enclosing braces, cut short if the buffer is too small. With no
// active route the details are those of the first registered one, while active_route reads -1.
void cdrom_warm_route_stats_json(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  int32_t arm = -1, entries = 0, rate = 0;
  const WarmRoute* r = nullptr;
  if (g_cd.active && g_cd.active_route >= 0 && g_cd.active_route < g_cd.route_count) r = &g_cd.routes[g_cd.active_route];
  else if (g_cd.route_count > 0) r = &g_cd.routes[0];
  if (r) {
    arm = r->arm_lba;
    entries = r->count;
    rate = r->rate;
  }
  snprintf(buffer, size_t(size),
           "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
           "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,\"mismatches\":%llu,"
           "\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
           g_cd.routes_configured, g_cd.routes_enabled, g_cd.armed, g_cd.active, g_cd.route_count,
           g_cd.active ? g_cd.active_route : -1, arm, entries, g_cd.next_entry, rate,
           (unsigned long long)g_cd.route_matches, (unsigned long long)g_cd.route_mismatches,
           (unsigned long long)g_cd.route_sectors, (unsigned long long)g_cd.route_waits,
           (unsigned long long)g_cd.route_wait_cycles);
}

int32_t cdrom_get_bursts(CdromReadBurst* out, int32_t max) {
  if (!out || max <= 0) return 0;
  uint32_t n = g_cd.burst_total < CDROM_BURSTS ? g_cd.burst_total : CDROM_BURSTS;
  if (uint32_t(max) < n) n = uint32_t(max);
  // Newest first: with five bursts recorded, out[0] comes from index 4 modulo the ring size.
  for (uint32_t i = 0; i < n; ++i) out[i] = g_cd.bursts[(g_cd.burst_total - 1 - i) % CDROM_BURSTS];
  return int32_t(n);
}

uint32_t cdrom_get_burst_total(void) { return g_cd.burst_total; }

// Stays true for kLoadFrames after the last delivered sector, which bridges the pauses between the
// reads of one load.
int cdrom_load_in_progress(void) {
  if (g_cd.xa_active) return 0;
  if (g_cd.reading) return 1;
  if (g_cd.burst_total == 0) return 0;
  const CdromReadBurst& b = g_cd.bursts[(g_cd.burst_total - 1) % CDROM_BURSTS];
  return uint64_t(b.last_frame) + kLoadFrames >= host_frame();
}
