// The motion record's validation and the view of a handle.
//
// Validation is the whole rule set of a published record; publication runs it
// on every new record and the view on the first sight of a handle on each
// thread. The view's repository check runs on every call (a retired and
// released record must stop resolving at once); what the per-thread cache
// keeps is only that the bytes behind a handle passed validation, which
// cannot change because the handle includes the content digest.
//
// Any thread: the cache is thread-local and never shared or cleared.
#include <math.h>

#include "game/producers/motion/motion_records.h"

namespace {

bool finite3(const double v[3]) { return isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2]); }

bool unit_quaternion(const double q[4]) {
  const double n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  return fabs(n - 1.0) < 1e-6;  // false for NaN
}

// Translation, scale and shear finite, rotation of unit length.
bool pose_valid(const MotionPose& p) {
  return finite3(p.translation) && finite3(p.scale) && finite3(p.shear) && unit_quaternion(p.rotation);
}

bool within_s32_pixels(double offset) {
  const double v = offset * 65536.0;
  return isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0;
}

bool header_valid(const MotionRecord& r) {
  if (r.format != OD_RENDER_MOTION_FORMAT || r.entry_count < 1 || r.entry_count > OD_RENDER_MOTION_MAX_ENTRIES)
    return false;
  for (uint64_t w : r.scope_words)
    if (!w) return false;
  if (!r.entity_key || !r.source_words[0] || !r.source_words[1] || !r.source_words[2]) return false;
  if (r.discrete > 1 || r.chain > 1) return false;
  const MotionPose& c = r.camera_pose;
  if (!finite3(c.translation) || !finite3(c.scale) || !finite3(c.shear) || !unit_quaternion(c.rotation)) return false;
  if (r.mode > OD_RENDER_MOTION_MODE_CHAIN) return false;
  if (!(r.projection_distance > 0.0 && r.projection_distance <= 65535.0)) return false;
  if (!(r.unit_scale > 0.0) || !(fabs(r.depth_slope) <= 4.0)) return false;
  if ((r.chain == 1) != (r.mode == OD_RENDER_MOTION_MODE_CHAIN)) return false;
  if (!within_s32_pixels(r.screen_offset_x) || !within_s32_pixels(r.screen_offset_y)) return false;
  for (int k = 0; k < 3; ++k)
    if (!isfinite(r.wrap_anchor[k]) || !isfinite(r.wrap_period[k]) || r.wrap_period[k] < 0.0 ||
        !(c.scale[k] >= 1e-8))
      return false;
  return true;
}

bool entry_valid(const MotionRecord& r, uint32_t i) {
  const MotionEntry& e = r.entries[i];
  if (!e.part_id || e.parent_index < -1 || e.parent_index >= int32_t(i)) return false;
  if (e.parent_scale_compensation > 1 || e.s16_translation > 1) return false;
  if (!pose_valid(e.local_pose) || e.bindable > 1) return false;
  if (e.s16_translation) {
    for (double t : e.local_pose.translation)
      if (t < -32768.0 || t > 32767.0) return false;
  } else if (r.mode == OD_RENDER_MOTION_MODE_S16 || r.mode == OD_RENDER_MOTION_MODE_ROOTED) {
    return false;
  }
  // A chain links every entry to the one before it, without compensation.
  if (r.chain && (e.parent_index != int32_t(i) - 1 || e.parent_scale_compensation)) return false;
  if (r.mode == OD_RENDER_MOTION_MODE_ROOTED && i != 0 && e.parent_index < 0) return false;
  for (uint32_t j = 0; j < i; ++j)
    if (r.entries[j].part_id == e.part_id) return false;
  if (e.parent_index >= 0 && e.parent_scale_compensation) {
    const double* s = r.entries[e.parent_index].local_pose.scale;
    for (int k = 0; k < 3; ++k)
      if (!(fabs(s[k]) >= 1e-8)) return false;
  }
  return true;
}

// Two most recent handles, then 256 sets of two ways.
constexpr uint32_t kViewSets = 256;
struct ViewCache {
  od_render_motion_handle recent[2];
  od_render_motion_handle ways[kViewSets][2];
};
thread_local ViewCache t_view;

uint32_t view_set(const od_render_motion_handle& h) {
  const uint64_t id = h.ref.identity_id, serial = h.ref.generation;
  return uint32_t(((id ^ serial ^ (id >> 32)) * 0x9E3779B97F4A7C15ull) >> 56);
}

// Whether the handle's bytes are known valid (or are now, once validated).
bool validated(const od_render_motion_handle& h, const MotionRecord* record) {
  ViewCache& c = t_view;
  if (od_render_motion_same_handle(&c.recent[0], &h) || od_render_motion_same_handle(&c.recent[1], &h)) return true;
  od_render_motion_handle* ways = c.ways[view_set(h)];
  if (!od_render_motion_same_handle(&ways[0], &h) && !od_render_motion_same_handle(&ways[1], &h)) {
    if (!motion_record_validate(record)) return false;
    ways[1] = ways[0];
    ways[0] = h;
  }
  c.recent[1] = c.recent[0];
  c.recent[0] = h;
  return true;
}

}  // namespace

uint8_t motion_record_validate(const MotionRecord* r) {
  if (!r || !header_valid(*r)) return 0;
  for (uint32_t i = 0; i < r->entry_count; ++i)
    if (!entry_valid(*r, i)) return 0;
  return 1;
}

uint8_t od_render_motion_view(const MotionRecord** out, od_render_motion_handle h) {
  if (!out || !h.ref.identity_id || !h.ref.generation || !h.digest) return 0;
  ResourceView v;
  if (od_render_resource_view(h.ref.identity_id, h.ref.generation, &v)) return 0;
  if (v.kind != OD_RENDER_RESOURCE_NATIVE || v.state != OD_RENDER_RESOURCE_PUBLISHED || v.capability.ambient ||
      v.digest != h.digest || !v.data || v.size != OD_RENDER_MOTION_RECORD_BYTES)
    return 0;
  const MotionRecord* record = reinterpret_cast<const MotionRecord*>(v.data);
  if (!validated(h, record)) return 0;
  *out = record;
  return 1;
}
