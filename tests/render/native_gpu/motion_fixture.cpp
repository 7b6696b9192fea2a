// Synthetic motion records (see motion_fixture.h).
#include "motion_fixture.h"

#include <math.h>
#include <string.h>

#include <memory>

#include "resources_fixture.h"

namespace motion_fixture {

namespace {

const Record* record_of(const MotionRecord* m) { return reinterpret_cast<const Record*>(m); }

const Record* view(const MotionTriple& t) {
  const MotionRecord* m = nullptr;
  if (!od_render_motion_view(&m, ResourceSnapshotRef{{t.words[0], t.words[1]}, t.words[2]})) return nullptr;
  return record_of(m);
}

bool compatible(const Record& a, const Record& b) {
  return a.epoch == b.epoch && a.scene == b.scene && a.entity_id == b.entity_id && a.identity[0] == b.identity[0] &&
         a.identity[1] == b.identity[1] && a.camera_id == b.camera_id && a.sequence < b.sequence &&
         a.vertex_count == b.vertex_count;
}

void pose_at(MotionEvalContext* c, double t) {
  if (!c->interpolating) t = 1;
  c->t = t;
  for (uint32_t v = 0; v < c->vertex_count; ++v)
    for (int a = 0; a < 3; ++a) c->pose[v][a] = c->start[v][a] + (c->end[v][a] - c->start[v][a]) * t;
}

void project(const MotionEvalContext* c, const double* p, double out[3]) {
  out[0] = c->offset_x + c->distance * p[0] / p[2];
  out[1] = c->offset_y + c->distance * p[1] / p[2];
  out[2] = p[2];
}

bool same_triple(const MotionEvalContext* c, const MotionCommand* b) {
  const ResourceSnapshotRef& m = b->binding.motion;
  return c->current.words[0] == m.ref.identity_id && c->current.words[1] == m.ref.generation &&
         c->current.words[2] == m.digest;
}

}  // namespace

Record record(uint64_t entity, uint64_t sequence, uint32_t n, uint64_t epoch, uint64_t scene) {
  Record r{};
  r.format = OD_RENDER_MOTION_FORMAT;
  r.vertex_count = n;
  r.epoch = epoch, r.scene = scene;
  r.interpolation_id = 0x3D, r.sequence = sequence, r.entity_id = entity;
  r.identity[0] = 0x11, r.identity[1] = 0x12;
  r.camera_id = 0xCA;
  r.unit_scale = 1.0;
  r.distance = 200, r.offset_x = 160, r.offset_y = 120;
  for (uint32_t v = 0; v < n && v < kMaxVertices; ++v) {
    r.vertices[v][0] = double(v % 10) * 4;
    r.vertices[v][1] = double(v / 10) * 4;
    r.vertices[v][2] = 200;
  }
  return r;
}

ResourceSnapshotRef publish(const Record& r) {
  static uint64_t next_id = 0x5800;
  static std::vector<std::unique_ptr<std::vector<uint8_t>>> kept;
  kept.push_back(std::make_unique<std::vector<uint8_t>>(OD_RENDER_MOTION_RECORD_BYTES, 0));
  std::vector<uint8_t>& bytes = *kept.back();
  memcpy(bytes.data(), &r, sizeof r);
  const uint64_t id = next_id++;
  CapabilityRef cap = resources_test::registered(resources_test::importer_desc(id + 0x10000, 4, r.scene));
  ResourceImport in = resources_test::import_of(id, bytes, cap, 4, r.scene, 2, OD_RENDER_RESOURCE_NATIVE);
  ResourceRef ref{};
  if (od_render_resource_import_native(&in, &ref) != 0) return ResourceSnapshotRef{};
  return ResourceSnapshotRef{ref, in.expected_digest};
}

}  // namespace motion_fixture

using motion_fixture::Record;


uint8_t od_render_motion_view(const MotionRecord** out, od_render_motion_handle motion) {
  if (!out || !motion.ref.identity_id || !motion.ref.generation || !motion.digest) return 0;
  ResourceView v;
  if (od_render_resource_view(motion.ref.identity_id, motion.ref.generation, &v)) return 0;
  if (v.state != OD_RENDER_RESOURCE_PUBLISHED || v.kind != OD_RENDER_RESOURCE_NATIVE || v.capability.ambient ||
      v.digest != motion.digest || !v.data || v.size != OD_RENDER_MOTION_RECORD_BYTES)
    return 0;
  const Record* r = reinterpret_cast<const Record*>(v.data);
  if (r->format != OD_RENDER_MOTION_FORMAT || r->vertex_count > motion_fixture::kMaxVertices) return 0;
  *out = reinterpret_cast<const MotionRecord*>(v.data);
  return 1;
}

int od_render_motion_binding_valid(const MotionBinding* b) {
  if (!b) return 0;
  const MotionRecord* m = nullptr;
  if (!b->motion.ref.identity_id) return b->triangle_count == 0;
  return (b->triangle_count == 1 || b->triangle_count == 2) && od_render_motion_view(&m, b->motion);
}

int od_render_motion_mesh_binding_valid(const MotionBinding* b) {
  const MotionRecord* m = nullptr;
  if (!b || b->triangle_count) return 0;
  return !b->motion.ref.identity_id || od_render_motion_view(&m, b->motion);
}

int od_render_motion_bind_command(uint32_t, SourceCommitNativeOperation* op) {
  if (!op || op->kind != OD_RENDER_NATIVE_SEMANTIC_DRAW) return 0;
  memset(&op->motion, 0, sizeof op->motion);
  return 0;
}

int od_render_motion_evaluate(MotionEvalContext* c, double t, const MotionTriple* previous,
                              const MotionTriple* current) {
  if (!c || !current || !isfinite(t) || t < 0 || t > 1) return 0;
  const Record* cur = motion_fixture::view(*current);
  if (!cur) return 0;
  const Record* old = previous ? motion_fixture::view(*previous) : nullptr;
  c->vertex_count = cur->vertex_count;
  c->interpolating = old && motion_fixture::compatible(*old, *cur) ? 1 : 0;
  c->previous = previous ? *previous : MotionTriple{};
  c->current = *current;
  c->distance = cur->distance, c->offset_x = cur->offset_x, c->offset_y = cur->offset_y;
  for (uint32_t v = 0; v < c->vertex_count; ++v)
    for (int a = 0; a < 3; ++a) {
      c->end[v][a] = cur->vertices[v][a];
      c->start[v][a] = c->interpolating ? old->vertices[v][a] : cur->vertices[v][a];
    }
  motion_fixture::pose_at(c, t);
  return 1;
}

int od_render_motion_advance(MotionEvalContext* c, double t) {
  if (!c || !isfinite(t) || t < 0 || t > 1) return 0;
  const Record* cur = motion_fixture::view(c->current);
  if (!cur || cur->vertex_count != c->vertex_count) return 0;
  motion_fixture::pose_at(c, t);
  return 1;
}

int od_render_motion_vertex_endpoints(const MotionEvalContext* c, uint32_t id, const uint16_t*,
                                      MotionEndpointRecord* out, double) {
  if (!out) return 0;
  memset(out, 0, sizeof *out);
  if (!c || !c->interpolating || id >= c->vertex_count) return 0;
  motion_fixture::project(c, c->start[id], out->start);
  motion_fixture::project(c, c->end[id], out->end);
  out->valid = 1;
  return 1;
}

int od_render_motion_vertex_phase(const MotionEvalContext* c, uint32_t id, const uint16_t*,
                                  const MotionEndpointRecord* ends, MotionVertexPhase* out, double* secondary,
                                  double* depth) {
  if (!c || !ends || !ends->valid || !out || id >= c->vertex_count || !c->interpolating) return 0;
  double p[3];
  motion_fixture::project(c, c->pose[id], p);
  out->x = p[0] - ends->end[0], out->y = p[1] - ends->end[1], out->depth = p[2];
  for (int a = 0; a < 3; ++a) out->view[a] = c->pose[id][a];
  out->valid = 1;
  if (secondary) secondary[0] = out->x, secondary[1] = out->y;
  if (depth) *depth = p[2];
  return 1;
}

int od_render_motion_project_endpoints(const MotionEvalContext* c, const MotionCommand* b,
                                       MotionEndpointRecord* out) {
  if (!c || !b || !out || !motion_fixture::same_triple(c, b)) return 0;
  const uint32_t n = b->binding.triangle_count;
  if (n != 1 && n != 2) return 0;
  for (uint32_t k = 0; k < 3 * n; ++k)
    if (!od_render_motion_vertex_endpoints(c, b->vertex_numbers[k], nullptr, &out[k], 0)) return 0;
  return 1;
}

int od_render_motion_project_shared(const MotionEvalContext* c, const MotionCommand* b, const MotionEndpointRecord*,
                                    double primary[2][3][3], double secondary[2][3][3]) {
  if (!c || !b || !primary || !secondary || !motion_fixture::same_triple(c, b)) return 3;
  const uint32_t n = b->binding.triangle_count;
  if (n != 1 && n != 2) return 3;
  for (uint32_t k = 0; k < 3 * n; ++k)
    if (b->vertex_numbers[k] >= c->vertex_count) return 3;
  if (!c->interpolating) return 1;
  for (uint32_t t = 0; t < n; ++t)
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t v = b->vertex_numbers[t * 3 + k];
      if (c->pose[v][2] < 0.5 * c->distance + 8) return 2;
      double now[3], end[3];
      motion_fixture::project(c, c->pose[v], now);
      motion_fixture::project(c, c->end[v], end);
      primary[t][k][0] = secondary[t][k][0] = now[0] - end[0];
      primary[t][k][1] = secondary[t][k][1] = now[1] - end[1];
      primary[t][k][2] = secondary[t][k][2] = now[2];
    }
  return 0;
}
