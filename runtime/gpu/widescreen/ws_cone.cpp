// Aspect cone and angle widening (see ws_hooks.h).
//
// Some of the game's 3D culling tests angles rather than screen x: an object
// survives inside a view cone around the camera's forward vector (a dot
// product against a cosine threshold), and some code builds a half
// field-of-view from an immediate. A wider screen widens the horizontal
// half-angle by (M + 160)/160, the widened half screen over the 160-pixel
// half of the 320-pixel view, and leaves the vertical one alone.
//
// Cone sites replace the guest's SLT/SLTI by an exact widened cone test in
// double precision with two guards: a hysteresis band that keeps an object
// which was inside a little longer (512 open-addressed slots keyed by site
// and object, 8 probes, aged out after 120 frames, cleared whenever the
// margin drops below 1), and spawn-queue reserves that refuse an object only
// the widened cone admits while its queue is nearly full. Counters run for
// the whole program. Emulation thread only; nothing allocates.
#include <math.h>

#include "runtime/core/memory/memory.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_internal.h"

namespace {

constexpr int kSlots = 512, kProbes = 8;
constexpr uint32_t kSlotAge = 120;

// Per-site and global decision counters, in GpuWsConeSiteDebug's order.
struct ConeCounters {
  uint64_t calls, inactive, guest_inside, inner, widened, hysteresis, culled, queue_full;
};

struct Slot {
  uint32_t site, object, frame;
  uint8_t used, inside;
};

struct AngleStats {
  uint64_t calls, unwidened;
  int32_t max_input, max_widened;
};

struct ConeState {
  ConeCounters site[gpu_ws::kSiteListCapacity];
  ConeCounters total;
  uint32_t queue_max[3];
  Slot slots[kSlots];
  int in_use;
  AngleStats angles;
};
ConeState s_cone;

void count(uint64_t ConeCounters::*field, int site) {
  ++(s_cone.total.*field);
  ++(s_cone.site[site].*field);
}

int find_site(uint32_t address, uint32_t word, bool match_word) {
  const gpu_ws::Config& c = gpu_ws::config();
  const uint32_t a = address & gpu_ws::kPhysicalMask;
  for (int32_t i = 0; i < c.cone_count; ++i)
    if (c.cone[i].address == a && (!match_word || c.cone[i].expected == word)) return i;
  return -1;
}

Slot& slot_for(uint32_t site, uint32_t object) {
  const uint32_t now = gpu_ws::frame();
  const uint32_t hash = ((object >> 2) * 0x9E3779B1u) ^ ((site >> 2) * 0x85EBCA77u);
  Slot* taken = nullptr;
  Slot* oldest = nullptr;
  for (int k = 0; k < kProbes; ++k) {
    Slot& s = s_cone.slots[(hash + uint32_t(k)) % kSlots];
    if (s.used && s.site == site && s.object == object) {
      s.frame = now;
      return s;
    }
    if (!taken && (!s.used || now - s.frame > kSlotAge)) taken = &s;
    if (!oldest || now - s.frame > now - oldest->frame) oldest = &s;
  }
  Slot& s = taken ? *taken : *oldest;
  s = Slot{site, object, now, 1, 0};
  return s;
}

int16_t read_s16(uint32_t address) { return int16_t(uint16_t(psx_read_half(address))); }

// The spawn-queue reserve: true when the object's queue is nearly full.
bool queue_full(uint32_t object) {
  const gpu_ws::Config& c = gpu_ws::config();
  const uint32_t type = psx_read_byte(object + uint32_t(c.cone_object_type_offset));
  if (type > 31) return false;
  for (int q = 0; q < 3; ++q) {
    if (!(c.cone_queue_type_masks[q] & (1u << type))) continue;
    const int32_t capacity = c.cone_queue_capacities[q], reserve = c.cone_queue_reserve;
    if (!capacity || !c.cone_queue_count_addrs[q]) return false;
    const int32_t live = int32_t(psx_read_half(c.cone_queue_count_addrs[q]));
    return reserve >= capacity || live >= capacity - reserve;
  }
  return false;
}

}  // namespace

namespace gpu_ws {

void reset_cone_state() {
  const AngleStats angles = s_cone.angles;
  s_cone = ConeState{};
  s_cone.angles = angles;
}

void reset_angle_stats() { s_cone.angles = AngleStats{}; }

void cone_debug(GpuWsDebugInfo* out) {
  const ConeCounters& t = s_cone.total;
  out->cone_calls = t.calls;
  out->cone_inactive = t.inactive;
  out->cone_guest_inside = t.guest_inside;
  out->cone_inner = t.inner;
  out->cone_widened = t.widened;
  out->cone_hysteresis = t.hysteresis;
  out->cone_culled = t.culled;
  out->cone_queue_full = t.queue_full;
  for (int q = 0; q < 3; ++q) out->cone_queue_max[q] = s_cone.queue_max[q];
  out->angle_calls = s_cone.angles.calls;
  out->angle_unwidened = s_cone.angles.unwidened;
  out->angle_max_input = s_cone.angles.max_input;
  out->angle_max_widened = s_cone.angles.max_widened;
}

}  // namespace gpu_ws

int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin) {
  if (margin <= 0 || angle == 0) return angle;
  if (angle >= 1024) return 1023;
  const double turn = 2.0 * M_PI, factor = (margin + 160.0) / 160.0;
  const long r = lround(atan(factor * tan(angle * turn / 4096.0)) * 4096.0 / turn);
  return int32_t(r < 1 ? 1 : r > 1023 ? 1023 : r);
}

namespace {

uint32_t widen_counted(uint32_t imm) {
  AngleStats& st = s_cone.angles;
  ++st.calls;
  const int32_t m = gpu_ws::margin(), a = int32_t(int16_t(uint16_t(imm)));
  if (m <= 0) {
    ++st.unwidened;
    return uint32_t(a);
  }
  const int32_t r = psx_ws_widen_angle_q12(a, m);
  if (a > st.max_input) st.max_input = a;
  if (r > st.max_widened) st.max_widened = r;
  return uint32_t(r);
}

}  // namespace

int psx_ws_angle_site(uint32_t address, uint32_t word, uint32_t* out) {
  const gpu_ws::Config& c = gpu_ws::config();
  const uint32_t a = address & gpu_ws::kPhysicalMask;
  for (int32_t i = 0; i < c.angle_count; ++i) {
    if (c.angle[i].address != a || c.angle[i].expected != word) continue;
    if (out) *out = widen_counted(word & 0xFFFF);
    return 1;
  }
  return 0;
}

uint32_t psx_ws_angle_widen(uint32_t imm) { return widen_counted(imm); }

int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t f0, int32_t f1, int32_t f2,
                                int32_t cosine_threshold, int32_t margin) {
  if (cosine_threshold < 1 || cosine_threshold > 1023 || margin < 0) return 0;
  const double h = hypot(double(f0), double(f1));
  if (h < 1.0) return 0;
  const double d = (double(f0) * x + double(f1) * z + double(f2) * y) / 4096.0;
  if (d <= 0.0) return 0;
  const double k = cosine_threshold / 1024.0, t = sqrt((1.0 - k * k) / (k * k));
  const double v = (double(f0) * f2 * x - double(y) * h * h + double(f2) * f1 * z) / (4096.0 * h);
  if (fabs(v) > d * t) return 0;
  const double lateral = fabs((double(f1) * x - double(f0) * z) / h);
  return (margin + 160.0) / 160.0 * d * t >= lateral ? 1 : 0;
}

uint32_t psx_ws_aspect_cone_result(uint32_t address, uint32_t guest_result, uint32_t object, int32_t x, int32_t z,
                                   int32_t y) {
  const int site = find_site(address, 0, false);
  if (site < 0) return guest_result;
  const gpu_ws::Config& c = gpu_ws::config();
  const gpu_ws::ConeSite& cs = c.cone[site];
  count(&ConeCounters::calls, site);
  const int32_t margin = gpu_ws::margin();
  if (margin < 1) {
    count(&ConeCounters::inactive, site);
    if (s_cone.in_use) {
      for (Slot& s : s_cone.slots) s = Slot{};
      s_cone.in_use = 0;
    }
    return guest_result;
  }
  s_cone.in_use = 1;
  for (int q = 0; q < 3; ++q) {
    if (!c.cone_queue_count_addrs[q]) continue;
    const uint32_t live = psx_read_half(c.cone_queue_count_addrs[q]);
    if (live > s_cone.queue_max[q]) s_cone.queue_max[q] = live;
  }
  Slot& slot = slot_for(cs.address, object);
  if (guest_result == 0) {
    slot.inside = 1;
    count(&ConeCounters::guest_inside, site);
    return 0;
  }
  const uint32_t fwd = c.cone_forward_addr;
  const int32_t f0 = read_s16(fwd), f1 = read_s16(fwd + 2), f2 = read_s16(fwd + 4);
  const int32_t guard = c.cull_guard_pixels, inner = guard < margin ? margin - guard : 0;
  if (psx_ws_aspect_cone_contains(x, z, y, f0, f1, f2, cs.threshold, inner)) {
    slot.inside = 1;
    count(&ConeCounters::inner, site);
    return 0;
  }
  uint64_t ConeCounters::*kept;
  if (psx_ws_aspect_cone_contains(x, z, y, f0, f1, f2, cs.threshold, margin)) {
    kept = &ConeCounters::widened;
  } else if (!slot.inside ||
             !psx_ws_aspect_cone_contains(x, z, y, f0, f1, f2, cs.threshold, margin + c.cone_hysteresis_pixels)) {
    slot.inside = 0;
    count(&ConeCounters::culled, site);
    return 1;
  } else {
    kept = &ConeCounters::hysteresis;
  }
  if (cs.queue_guard && (object == 0 || queue_full(object))) {
    slot.inside = 0;
    count(&ConeCounters::queue_full, site);
    return 1;
  }
  slot.inside = 1;
  count(kept, site);
  return 0;
}

int psx_ws_aspect_cone_site(const uint32_t* gpr, uint32_t address, uint32_t word, uint32_t guest_result,
                            uint32_t* out) {
  const int site = find_site(address, word, word != 0);
  if (site < 0) return 0;
  if (!out) return 1;
  const gpu_ws::ConeSite& cs = gpu_ws::config().cone[site];
  const auto s16 = [&](int32_t reg) { return int32_t(int16_t(uint16_t(gpr[reg]))); };
  *out = psx_ws_aspect_cone_result(address, guest_result, gpr[cs.object_reg], s16(cs.x_reg), s16(cs.z_reg),
                                   s16(cs.y_reg));
  return 1;
}

int gpu_ws_get_aspect_cone_site_debug(uint32_t address, GpuWsConeSiteDebug* out) {
  const int site = find_site(address, 0, false);
  if (site < 0 || !out) return 0;
  const ConeCounters& k = s_cone.site[site];
  *out = GpuWsConeSiteDebug{gpu_ws::config().cone[site].address | 0x80000000u,
                            k.calls,
                            k.inactive,
                            k.guest_inside,
                            k.inner,
                            k.widened,
                            k.hysteresis,
                            k.culled,
                            k.queue_full};
  return 1;
}
