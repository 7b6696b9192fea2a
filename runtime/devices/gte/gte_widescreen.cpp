// The widescreen projection state of the GTE (see gte_widescreen.h) and the
// adjustment of a projected vertex's X numerator that RTPS and RTPT make
// through the screen-X side channel:
//
//   a. with A/B not 1/1, X is scaled by A/B unless the frame is presented at
//      native 4:3, the call site is a dome site, or far-vertex suppression
//      is on and the vertex is far (SZ3 at least the threshold);
//   b. a vertex not scaled is multiplied by E/D when dome expansion is on
//      with a ratio other than 1/1, the frame is not native 4:3 and the
//      vertex is far;
//   c. the dome probe counts far projections per calling routine.
//
// The depth statistics count every projection that reaches a suppression
// or an expansion test; replays of recorded guest code are not counted and
// leave no probe entries. Module state; guest thread only.
#include "runtime/devices/gte/gte_widescreen.h"

#include <numeric>

#include "runtime/devices/gte/gte_side.h"
#include "runtime/devices/gte/gte_state.h"
#include "runtime/gpu/widescreen/ws_aspect.h"

namespace {

constexpr int32_t kDomeSiteCapacity = 32, kProbeEntries = 48;
constexpr uint32_t kPhysical = 0x1FFFFFFFu;

struct ProbeEntry {
  uint32_t caller, count, max_sz;
};

struct WidescreenProjection {
  int32_t a = 1, b = 1;              // the aspect scale A/B
  int32_t raw_w = 4, raw_h = 3;      // as given to gte_set_display_aspect_ex
  uint32_t dome[kDomeSiteCapacity] = {};
  int32_t dome_count = 0;
  bool expand = false;
  int32_t e = 1, d = 1;              // the dome ratio E/D
  bool suppress = false;
  int32_t far_threshold = 900;
  int32_t min_sz = 0x7FFFFFFF, max_sz = 0, count = 0, far_count = 0;
  bool probe = false;
  int32_t probe_threshold = 4000;
  ProbeEntry probe_table[kProbeEntries] = {};
  bool count_projections = false;
};
WidescreenProjection s_ws;

bool is_dome_site(uint32_t site) {
  for (int32_t i = 0; i < s_ws.dome_count; ++i)
    if (s_ws.dome[i] == site) return true;
  return false;
}

// One projection that reached a suppression or expansion test; true when it
// is far.
bool note_depth(uint16_t sz3) {
  const bool replay = Corvane::GTE::gte_replaying();
  if (!replay) {
    s_ws.min_sz = sz3 < s_ws.min_sz ? sz3 : s_ws.min_sz;
    s_ws.max_sz = sz3 > s_ws.max_sz ? sz3 : s_ws.max_sz;
    ++s_ws.count;
  }
  const bool far = sz3 >= s_ws.far_threshold;
  if (far && !replay) ++s_ws.far_count;
  return far;
}

void probe_record(uint32_t caller, uint16_t sz3) {
  ProbeEntry* free_entry = nullptr;
  for (ProbeEntry& e : s_ws.probe_table) {
    if (e.count == 0) {
      if (!free_entry) free_entry = &e;
      continue;
    }
    if (e.caller == caller) {
      ++e.count;
      e.max_sz = sz3 > e.max_sz ? sz3 : e.max_sz;
      return;
    }
  }
  if (free_entry) *free_entry = ProbeEntry{caller, 1, sz3};
}

}  // namespace

namespace Corvane::GTE {

bool gte_ws_screen_x_wanted() {
  return s_ws.a != s_ws.b || (s_ws.expand && s_ws.e != s_ws.d) || s_ws.probe;
}

bool gte_ws_projections_counted() { return s_ws.count_projections; }

int64_t gte_side_screen_x(int64_t nx, uint16_t sz3) {
  const GteCommandOrigin* o = gte_current_origin();
  bool scaled = false;
  if (s_ws.a != s_ws.b && !gpu_ws_present_native_43() && !is_dome_site((o->last_caller - 8) & kPhysical)) {
    if (!s_ws.suppress || !note_depth(sz3)) {
      nx = nx * s_ws.a / s_ws.b;
      scaled = true;
    }
  }
  if (!scaled && s_ws.expand && s_ws.e != s_ws.d && !gpu_ws_present_native_43() && note_depth(sz3))
    nx = nx * s_ws.e / s_ws.d;
  if (s_ws.probe && !gte_replaying() && sz3 >= s_ws.probe_threshold) probe_record(o->last_caller, sz3);
  return nx;
}

}  // namespace Corvane::GTE

void gte_set_display_aspect(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) {
    s_ws.a = s_ws.b = 1;
  } else {
    const int64_t n = 4 * int64_t(height), m = 3 * int64_t(width), g = std::gcd(n, m);
    s_ws.a = int32_t(n / g);
    s_ws.b = int32_t(m / g);
  }
  Corvane::GTE::gte_side_refresh();
}

void gte_set_display_aspect_ex(int32_t width, int32_t height) {
  s_ws.raw_w = width;
  s_ws.raw_h = height;
  gte_set_display_aspect(width, height);
}

void gte_get_display_aspect(int32_t* width, int32_t* height) {
  if (width) *width = s_ws.raw_w;
  if (height) *height = s_ws.raw_h;
}

void gte_get_display_aspect_scale(int32_t* numerator, int32_t* denominator) {
  if (numerator) *numerator = s_ws.a;
  if (denominator) *denominator = s_ws.b;
}

void gte_ws_configure_dome_sites(const uint32_t* addresses, int32_t count) {
  s_ws.dome_count = addresses && count > 0 ? (count < kDomeSiteCapacity ? count : kDomeSiteCapacity) : 0;
  for (int32_t i = 0; i < s_ws.dome_count; ++i) s_ws.dome[i] = addresses[i] & kPhysical;
}

int32_t gte_ws_dome_site_count(void) { return s_ws.dome_count; }

uint32_t gte_ws_dome_site(int32_t index) {
  return index >= 0 && index < s_ws.dome_count ? s_ws.dome[index] : 0;
}

void gte_ws_set_dome_expand(int32_t on, int32_t width, int32_t height) {
  s_ws.expand = on != 0;
  const int64_t d = 4 * int64_t(height), e = 3 * int64_t(width);
  if (d > 0 && d < e && e <= INT32_MAX) {
    s_ws.e = int32_t(e);
    s_ws.d = int32_t(d);
  } else {
    s_ws.e = s_ws.d = 1;
  }
  Corvane::GTE::gte_side_refresh();
}

int32_t gte_ws_set_suppress(int32_t on) { return (s_ws.suppress = on != 0) ? 1 : 0; }
void gte_ws_set_far_threshold(int32_t threshold) { s_ws.far_threshold = threshold; }
int32_t gte_ws_get_far_threshold(void) { return s_ws.far_threshold; }

void gte_ws_get_sz_stats(int32_t* min_sz, int32_t* max_sz, int32_t* count, int32_t* far_count) {
  if (min_sz) *min_sz = s_ws.count ? s_ws.min_sz : 0;
  if (max_sz) *max_sz = s_ws.max_sz;
  if (count) *count = s_ws.count;
  if (far_count) *far_count = s_ws.far_count;
  s_ws.min_sz = 0x7FFFFFFF;
  s_ws.max_sz = s_ws.count = s_ws.far_count = 0;
}

void gte_dome_probe(int32_t on, int32_t threshold) {
  s_ws.probe = on != 0;
  if (threshold > 0) s_ws.probe_threshold = threshold;
  if (s_ws.probe)
    for (ProbeEntry& e : s_ws.probe_table) e = ProbeEntry{};
  Corvane::GTE::gte_side_refresh();
}

int32_t gte_dome_probe_dump(uint32_t* addresses, uint32_t* counts, uint32_t* max_sz, int32_t capacity) {
  if (capacity <= 0) return 0;
  int32_t n = 0;
  for (const ProbeEntry& e : s_ws.probe_table) {
    if (e.count == 0) continue;
    if (n == capacity) break;
    if (addresses) addresses[n] = e.caller;
    if (counts) counts[n] = e.count;
    if (max_sz) max_sz[n] = e.max_sz;
    ++n;
  }
  return n;
}

void gte_ws_count_projections(int on) {
  s_ws.count_projections = on != 0;
  Corvane::GTE::gte_side_refresh();
}
