// Synthetic motion records (see motion_fixture.h).
#include "motion_fixture.h"

#include <math.h>
#include <string.h>

#include <memory>

#include "resources_fixture.h"

namespace motion_fixture {

namespace {

const Record* record_of(const MotionRecord* m) { return reinterpret_cast<const Record*>(m); }

// Resolves a reference to the published bytes themselves, not to a copy, or gives null when
// od_render_motion_view refuses it.
const Record* view(const MotionTriple& t) {
  const MotionRecord* m = nullptr;
  if (!od_render_motion_view(&m, ResourceSnapshotRef{{t.words[0], t.words[1]}, t.words[2]})) return nullptr;
  return record_of(m);
}

// Decides whether two records may be interpolated. The sequence must strictly rise: 4 then 5
// passes, while a record paired with itself fails and gives an evaluation that is not continuous.
// Equal entry counts let one entry index serve both records.
bool compatible(const Record& a, const Record& b) {
  return a.epoch == b.epoch && a.scene == b.scene && a.entity_id == b.entity_id && a.identity[0] == b.identity[0] &&
         a.identity[1] == b.identity[1] && a.camera_id == b.camera_id && a.sequence < b.sequence &&
         a.entry_count == b.entry_count;
}

// The records an evaluation holds: the previous one is the current one
// when the pair does not interpolate.
bool records_of(const MotionEvaluation* c, const Record** old, const Record** cur) {
  *cur = view(MotionTriple{{c->current.ref.identity_id, c->current.ref.generation, c->current.digest}});
  *old = c->continuous ? view(MotionTriple{{c->previous.ref.identity_id, c->previous.ref.generation,
                                            c->previous.digest}})
                       : *cur;
  // An evaluation stores references and no pointers, so its records are looked up afresh on each
  // use, and the callers fail once either can no longer be viewed.
  return *cur && *old;
}

// The view position of a model vertex of entry e, between the records at t.
void pose_at(const Record& old, const Record& cur, uint32_t e, const int16_t v[3], double t, double out[3]) {
  // Moves the entry in a straight line and adds the vertex unscaled and unrotated. An entry going
  // from x 4 to 8 with a vertex x of 10 is at 16 for t = 0.5.
  for (int a = 0; a < 3; ++a) out[a] = old.entries[e][a] + (cur.entries[e][a] - old.entries[e][a]) * t + v[a];
}

// Perspective projection that keeps the depth as third value; p[2] must not be zero. With distance
// 200, offset 160 and depth 200, x = 16 lands on pixel 176.
void project(const Record& r, const double* p, double out[3]) {
  out[0] = r.offset_x + r.distance * p[0] / p[2];
  out[1] = r.offset_y + r.distance * p[1] / p[2];
  out[2] = p[2];
}

// A command may be evaluated only against the record it was bound to, so id, generation and digest
// must all equal those of the evaluation's current record.
bool same_triple(const MotionEvaluation* c, const MotionCommand* b) {
  const ResourceSnapshotRef& m = b->binding.motion;
  return c->current.ref.identity_id == m.ref.identity_id && c->current.ref.generation == m.ref.generation &&
         c->current.digest == m.digest;
}

}  // namespace

// The identity words and the camera are the same for every record made here, so two records of one
// entity, epoch, scene and entry count with rising sequences are compatible.
Record record(uint64_t entity, uint64_t sequence, uint32_t n, uint64_t epoch, uint64_t scene) {
  Record r{};
  r.format = OD_RENDER_MOTION_FORMAT;
  r.entry_count = n;
  r.epoch = epoch, r.scene = scene;
  r.interpolation_id = 0x3D, r.sequence = sequence, r.entity_id = entity;
  r.identity[0] = 0x11, r.identity[1] = 0x12;
  r.camera_id = 0xCA;
  r.unit_scale = 1.0;
  r.distance = 200, r.offset_x = 160, r.offset_y = 120;
  // Lays the entries out ten to a row, 4 apart: entry 13 is at x 12, y 4. At depth 200 and
  // distance 200 one model unit is one pixel. A count above kMaxEntries stays in entry_count, and
  // od_render_motion_view then refuses the record.
  for (uint32_t e = 0; e < n && e < kMaxEntries; ++e) {
    r.entries[e][0] = double(e % 10) * 4;
    r.entries[e][1] = double(e / 10) * 4;
    r.entries[e][2] = 200;
  }
  return r;
}

ResourceSnapshotRef publish(const Record& r) {
  static uint64_t next_id = 0x5800;
  // Nothing is ever removed, so the bytes of each published record stay alive and in place until
  // the process ends.
  static std::vector<std::unique_ptr<std::vector<uint8_t>>> kept;
  // Sized to the full record and zero past the end of Record, because the view accepts no other
  // size.
  kept.push_back(std::make_unique<std::vector<uint8_t>>(OD_RENDER_MOTION_RECORD_BYTES, 0));
  std::vector<uint8_t>& bytes = *kept.back();
  memcpy(bytes.data(), &r, sizeof r);
  const uint64_t id = next_id++;
  CapabilityRef cap = resources_test::registered(resources_test::importer_desc(id + 0x10000, 4, r.scene));
  ResourceImport in = resources_test::import_of(id, bytes, cap, 4, r.scene, 2, OD_RENDER_RESOURCE_NATIVE);
  ResourceRef ref{};
  // The empty reference has identity 0, which od_render_motion_view refuses, so a failed import
  // shows up at first use.
  if (od_render_resource_import_native(&in, &ref) != 0) return ResourceSnapshotRef{};
  return ResourceSnapshotRef{ref, in.expected_digest};
}

}  // namespace motion_fixture

using motion_fixture::Record;


// Writes *out only on success; the callers rely on the return value.
uint8_t od_render_motion_view(const MotionRecord** out, od_render_motion_handle motion) {
  if (!out || !motion.ref.identity_id || !motion.ref.generation || !motion.digest) return 0;
  ResourceView v;
  // Here a nonzero result means failure, the opposite sense of this function's own return value.
  if (od_render_resource_view(motion.ref.identity_id, motion.ref.generation, &v)) return 0;
  // The digest ties the reference to the contents it was made for, and the size must be checked
  // before the header is read through the cast below.
  if (v.state != OD_RENDER_RESOURCE_PUBLISHED || v.kind != OD_RENDER_RESOURCE_NATIVE || v.capability.ambient ||
      v.digest != motion.digest || !v.data || v.size != OD_RENDER_MOTION_RECORD_BYTES)
    return 0;
  const Record* r = reinterpret_cast<const Record*>(v.data);
  if (r->format != OD_RENDER_MOTION_FORMAT || r->entry_count > motion_fixture::kMaxEntries) return 0;
  *out = reinterpret_cast<const MotionRecord*>(v.data);
  return 1;
}

// Without a motion the binding is valid only with no triangles; with one it needs one or two
// triangles and a record that can be viewed.
uint8_t od_render_motion_binding_valid(const MotionBinding* b) {
  if (!b) return 0;
  const MotionRecord* m = nullptr;
  if (!b->motion.ref.identity_id) return b->triangle_count == 0;
  return (b->triangle_count == 1 || b->triangle_count == 2) && od_render_motion_view(&m, b->motion);
}

// A mesh binding must have a triangle count of 0, and its motion is optional, but one that is
// named has to resolve.
uint8_t od_render_motion_mesh_binding_valid(const MotionBinding* b) {
  const MotionRecord* m = nullptr;
  if (!b || b->triangle_count) return 0;
  return !b->motion.ref.identity_id || od_render_motion_view(&m, b->motion);
}

// Binds nothing: the result is 0 for every operation, and a semantic draw also has its motion
// cleared.
uint8_t od_render_motion_bind_command(uint32_t, SourceCommitNativeOperation* op) {
  if (!op || op->kind != OD_RENDER_NATIVE_SEMANTIC_DRAW) return 0;
  memset(&op->motion, 0, sizeof op->motion);
  return 0;
}

// Only a bad t or an unreadable current record fails. A missing or incompatible previous record
// still gives a valid evaluation, with the current reference in both places and the phase held at
// 1.
uint8_t od_render_motion_evaluate(MotionEvaluation* c, double t, od_render_motion_handle previous,
                                  od_render_motion_handle current) {
  if (!c || !isfinite(t) || t < 0 || t > 1) return 0;
  const Record* cur =
      motion_fixture::view(MotionTriple{{current.ref.identity_id, current.ref.generation, current.digest}});
  if (!cur) return 0;
  const Record* old =
      motion_fixture::view(MotionTriple{{previous.ref.identity_id, previous.ref.generation, previous.digest}});
  // Cleared only after the checks, so a failure leaves the caller's evaluation as it was. The
  // handles are passed by value and may therefore come from c itself.
  memset(c, 0, sizeof *c);
  c->entry_count = cur->entry_count;
  c->continuous = old && motion_fixture::compatible(*old, *cur) ? 1 : 0;
  c->previous = c->continuous ? previous : current;
  c->current = current;
  c->phase = c->continuous ? t : 1;
  // The camera is the current record's even for a continuous pair, in line with the projections
  // below.
  c->reference_phase.projection_distance = cur->distance;
  c->reference_phase.screen_offset_x = cur->offset_x, c->reference_phase.screen_offset_y = cur->offset_y;
  return 1;
}

// Changes the phase alone, and leaves it at 1 when the pair is not continuous.
uint8_t od_render_motion_advance(MotionEvaluation* c, double t) {
  if (!c || !isfinite(t) || t < 0 || t > 1) return 0;
  const Record *old, *cur;
  if (!motion_fixture::records_of(c, &old, &cur) || cur->entry_count != c->entry_count) return 0;
  c->phase = c->continuous ? t : 1;
  return 1;
}

uint8_t od_render_motion_vertex_endpoints(const MotionEvaluation* c, uint32_t e, const int16_t* v,
                                          MotionVertexEndpoints* out) {
  if (!out) return 0;
  // Cleared before the other checks, so every later failure leaves valid at 0.
  memset(out, 0, sizeof *out);
  const Record *old, *cur;
  if (!c || !v || !c->continuous || e >= c->entry_count || !motion_fixture::records_of(c, &old, &cur)) return 0;
  double start[3], end[3], at[3];
  motion_fixture::pose_at(*old, *cur, e, v, 0, at);
  // Both ends go through the current camera, so a camera change between the records does not
  // appear as vertex motion.
  motion_fixture::project(*cur, at, start);
  motion_fixture::pose_at(*old, *cur, e, v, 1, at);
  motion_fixture::project(*cur, at, end);
  out->previous_native_x = start[0], out->previous_native_y = start[1];
  out->current_native_x = end[0], out->current_native_y = end[1];
  out->reference_depth = end[2];
  out->valid = 1;
  return 1;
}

uint8_t od_render_motion_vertex_phase(const MotionEvaluation* c, uint32_t e, const int16_t* v,
                                      const MotionVertexEndpoints* ends, double phase[3], double reference[3],
                                      double view[6]) {
  const Record *old, *cur;
  if (!c || !v || !ends || !ends->valid || !phase || !reference || e >= c->entry_count || !c->continuous ||
      !motion_fixture::records_of(c, &old, &cur))
    return 0;
  double pose[3], p[3];
  motion_fixture::pose_at(*old, *cur, e, v, c->phase, pose);
  motion_fixture::project(*cur, pose, p);
  // The offset is measured from the current pose and is zero at phase 1. A vertex going from pixel
  // 170 to 174 at constant depth is at 171 for phase 0.25, which gives -3.
  phase[0] = reference[0] = p[0] - ends->current_native_x;
  phase[1] = reference[1] = p[1] - ends->current_native_y;
  // The depth is absolute, unlike x and y.
  phase[2] = reference[2] = p[2];
  if (view) {
    memcpy(view, pose, sizeof pose);
    view[3] = cur->offset_x, view[4] = cur->offset_y, view[5] = cur->distance;
  }
  return 1;
}

uint8_t od_render_motion_project_endpoints(const MotionEvaluation* c, const MotionCommand* b,
                                           MotionVertexEndpoints out[6]) {
  if (!c || !b || !out || !motion_fixture::same_triple(c, b)) return 0;
  const uint32_t n = b->binding.triangle_count;
  if (n != 1 && n != 2) return 0;
  // The result of each vertex is in its own valid flag; the function returns 1 even if some fail,
  // for example for an entry index out of range. With one triangle, out[3] to out[5] are not
  // written.
  for (uint32_t k = 0; k < 3 * n; ++k)
    od_render_motion_vertex_endpoints(c, b->binding.entry_index, b->model_vertices[k], &out[k]);
  return 1;
}

// Returns 0 when the offsets are written, 1 when the pair does not interpolate and 3 for bad
// input, so zero is success here, unlike in the functions above.
int od_render_motion_project_shared(const MotionEvaluation* c, const MotionCommand* b, const MotionVertexEndpoints*,
                                    double primary[6][3], double secondary[6][3]) {
  if (!c || !b || !primary || !secondary || !motion_fixture::same_triple(c, b)) return 3;
  const uint32_t n = b->binding.triangle_count;
  if (n != 1 && n != 2) return 3;
  // Tested before continuity, so a bad entry index gives 3 even for a pair that does not
  // interpolate.
  if (b->binding.entry_index >= c->entry_count) return 3;
  if (!c->continuous) return 1;
  const Record *old, *cur;
  if (!motion_fixture::records_of(c, &old, &cur)) return 3;
  for (uint32_t k = 0; k < 3 * n; ++k) {
    const uint32_t e = b->binding.entry_index;
    double pose[3], now[3], at[3], end[3];
    motion_fixture::pose_at(*old, *cur, e, b->model_vertices[k], c->phase, pose);
    motion_fixture::project(*cur, pose, now);
    motion_fixture::pose_at(*old, *cur, e, b->model_vertices[k], 1, at);
    motion_fixture::project(*cur, at, end);
    for (int a = 0; a < 2; ++a) primary[k][a] = secondary[k][a] = now[a] - end[a];
    primary[k][2] = secondary[k][2] = now[2];
  }
  return 0;
}
