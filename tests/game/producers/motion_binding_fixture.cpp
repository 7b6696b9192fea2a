/*
 * Builds motion records, commands and guest draws that agree with each other because they come
 * from the same transforms. Each bindable part gets a local pose in doubles and a rounded guest
 * matrix. A record is published under a scope, a command names the resulting handle, and a draw
 * projects the same vertices through the guest matrix, so the command's vertices can be matched to
 * it. The capability behind the scopes is registered on first use and shared until it is
 * forgotten.
 */
#include "motion_binding_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/native_render/presentation/presentation_state.h"
#include "resources_fixture.h"

namespace motion_binding_test {

namespace {

CapabilityRef g_capability{};

// A quad's vertices P, Q, R, S in packet order as two triangles.
const int kQuadTriangles[2][3] = {{0, 1, 2}, {2, 1, 3}};

// A rigid transform in doubles: rotation rows and translation.
struct Transform {
  double r[3][3];
  double t[3];
};

// Rows multiply column vectors: at 90 degrees the point (0, 0, 1) goes to (1, 0, 0).
Transform about_y(double degrees, const double t[3]) {
  const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  return Transform{{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}, {t[0], t[1], t[2]}};
}

// Applies k first, then p. With p turned 90 degrees at (0, 0, 1000) and k at (300, 0, 0), the
// result lies at (0, 0, 700). The sums accumulate, so o must start zeroed.
Transform compose(const Transform& p, const Transform& k) {
  Transform o{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      for (int n = 0; n < 3; ++n) o.r[i][j] += p.r[i][n] * k.r[n][j];
    o.t[i] = p.t[i];
    for (int n = 0; n < 3; ++n) o.t[i] += p.r[i][n] * k.t[n];
  }
  return o;
}

// The quaternion is stored x, y, z, w and takes half the angle: 90 degrees gives (0, 0.707, 0,
// 0.707). The nudge shifts the pose alone, never the guest matrix, which gives refinement a known
// difference to find.
MotionPose pose_of(double degrees, const double t[3], double nudge) {
  const double half = degrees * M_PI / 360.0;
  MotionPose p{};
  p.translation[0] = t[0] + nudge;
  p.translation[1] = t[1];
  p.translation[2] = t[2];
  p.rotation[1] = std::sin(half);
  p.rotation[3] = std::cos(half);
  p.scale[0] = p.scale[1] = p.scale[2] = 1;
  return p;
}

// 4096 stands for 1.0, so cos 20 degrees becomes 3849. Translations round to whole units, and only
// the pose keeps the fraction.
void set_guest(MotionEntry& e, const Transform& world) {
  for (int i = 0; i < 9; ++i) e.guest_rotation[i] = int16_t(std::lround(world.r[i / 3][i % 3] * 4096));
  for (int i = 0; i < 3; ++i) e.guest_translation[i] = int32_t(std::lround(world.t[i]));
}

MotionRecord header(uint64_t entity, uint32_t count, uint32_t mode) {
  MotionRecord r{};
  r.entry_count = count;
  r.entity_key = entity;
  r.source_words[0] = 0x1D0;
  r.source_words[1] = 0x1D1;
  r.source_words[2] = 0xCA;
  r.mode = mode;
  r.chain = mode == OD_RENDER_MOTION_MODE_CHAIN;
  // A zeroed quaternion is no rotation, so the identity camera needs w and the scales set.
  r.camera_pose.rotation[3] = 1;
  r.camera_pose.scale[0] = r.camera_pose.scale[1] = r.camera_pose.scale[2] = 1;
  r.screen_offset_x = kOffsetX;
  r.screen_offset_y = kOffsetY;
  r.projection_distance = kH;
  r.unit_scale = 1;
  return r;
}

}  // namespace

MotionScope scope(uint64_t frame_serial) {
  if (!g_capability.capability_id)
    g_capability = resources_test::registered(resources_test::owner_desc(0x0DE5, 3, kAuthority));
  // As the authority's motion grant fills it: the presentation epoch (native
  // work's commits carry it) once presentation is open.
  PresentationDiagnostics presentation{};
  od_render_semantic_presentation_diagnostics(&presentation);
  MotionScope s{};
  s.capability = g_capability;
  // Epoch 0 means presentation is not open yet, and the fixed epoch stands in.
  s.words[0] = presentation.epoch ? presentation.epoch : kEpoch;
  s.words[1] = kAuthority;
  s.words[2] = kInterpolation;
  s.words[3] = frame_serial;
  return s;
}

// Clears only the cached reference and revokes nothing; the next scope registers a new capability.
void forget_capability() { g_capability = CapabilityRef{}; }

// A parent must come before its children, because its world transform is read while the list is
// being filled. For a root turned 20 degrees at (0, 0, 1000), a child at (300, 0, 0) gets the
// guest translation (282, 0, 897).
MotionRecord rigid_record(uint64_t entity, const std::vector<Part>& parts, uint32_t mode, double pose_nudge) {
  MotionRecord r = header(entity, uint32_t(parts.size()), mode);
  std::vector<Transform> world(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    const Transform local = about_y(p.degrees, p.translation);
    world[i] = p.parent < 0 ? local : compose(world[p.parent], local);
    MotionEntry& e = r.entries[i];
    e.part_id = uint32_t(i + 1);
    e.parent_index = p.parent;
    e.s16_translation = mode == 1 || mode == 2;
    e.local_pose = pose_of(p.degrees, p.translation, pose_nudge);
    e.bindable = 1;
    set_guest(e, world[i]);
  }
  return r;
}

// Only the last entry is bindable and has a guest matrix; the root's stays zero. With root_x 10
// the last entry lies at (10, 0, 1000).
MotionRecord chain_record(uint64_t entity, double root_x, double period, double degrees) {
  MotionRecord r = header(entity, 2, OD_RENDER_MOTION_MODE_CHAIN);
  r.wrap_period[0] = period;
  const double root_t[3] = {root_x, 0, 0}, last_t[3] = {0, 0, 1000};
  MotionEntry& root = r.entries[0];
  root.part_id = 1;
  root.parent_index = -1;
  root.local_pose = pose_of(0, root_t, 0);
  MotionEntry& last = r.entries[1];
  last.part_id = 2;
  last.parent_index = 0;
  last.local_pose = pose_of(degrees, last_t, 0);
  last.bindable = 1;
  set_guest(last, compose(about_y(0, root_t), about_y(degrees, last_t)));
  return r;
}

Host3dMatrix entry_matrix(const MotionRecord& record, uint32_t entry) {
  Host3dMatrix m{};
  const MotionEntry& e = record.entries[entry];
  for (int i = 0; i < 9; ++i) m.rotation[i / 3][i % 3] = e.guest_rotation[i];
  for (int i = 0; i < 3; ++i) m.translation[i] = e.guest_translation[i];
  return m;
}

// A refused publication gives a zero handle, so callers check identity_id before using it.
od_render_motion_handle publish(const MotionRecord& record, uint64_t frame_serial) {
  const MotionScope s = scope(frame_serial);
  od_render_motion_handle h{};
  if (!od_render_motion_publish(&s, &record, &h)) return od_render_motion_handle{};
  return h;
}

GpuSemanticVertex guest_vertex(const Host3dMatrix& m, const int16_t v[3]) {
  Host3dState state{};
  // The copy relies on the matrix being the leading part of the state, with the same layout.
  std::memcpy(&state, &m, sizeof m);
  state.screen_offset_x = int32_t(kOffsetX * 65536);
  state.screen_offset_y = int32_t(kOffsetY * 65536);
  state.projection_distance = uint16_t(kH);
  const Host3dVertex vertex{v[0], v[1], v[2], 0};
  ProjectedPosition p{};
  uint32_t flags = 0;
  EXPECT_EQ(od_host_3d_rtps(&state, &vertex, &p, &flags), 1);
  GpuSemanticVertex out{};
  // The projection yields whole pixels, stored here in 16.16: pixel 12 becomes 786432. The lost
  // fraction is why a native position can differ slightly from the drawn one.
  out.x = int32_t(p.screen_x) * 65536;
  out.y = int32_t(p.screen_y) * 65536;
  out.r = out.g = out.b = 0x80;
  return out;
}

// The group and index must equal those the command was registered with, or the draw stays unbound.
// Any vertex count other than 4 makes one triangle from the first three vertices.
GpuSemanticDraw guest_draw(const Host3dMatrix& m, const int16_t (*v)[3], uint32_t vertices, uint32_t group,
                           uint32_t index) {
  GpuSemanticDraw d{};
  d.draw_right = 319;
  d.draw_bottom = 239;
  d.kind = GPU_SEMANTIC_POLYGON;
  d.triangle_count = vertices == 4 ? 2 : 1;
  for (uint8_t t = 0; t < d.triangle_count; ++t) {
    d.triangles[t].index = t;
    d.triangles[t].count = d.triangle_count;
    for (int k = 0; k < 3; ++k) d.triangles[t].v[k] = guest_vertex(m, v[kQuadTriangles[t][k]]);
  }
  d.interpolation_scene = kInterpolation;
  d.interpolation_id = group;
  d.interpolation_index = index;
  d.interpolation_identity_set = 1;
  d.guest_source = -1;
  return d;
}

MotionCommand command(const od_render_motion_handle& h, uint32_t entry, const int16_t (*v)[3], uint32_t vertices) {
  MotionCommand c{};
  c.binding.motion = h;
  c.binding.entry_index = entry;
  c.binding.triangle_count = vertices == 4 ? 2 : 1;
  for (uint32_t t = 0; t < c.binding.triangle_count; ++t)
    for (int k = 0; k < 3; ++k) {
      // Corners follow the same triangle table as the draw, which keeps them comparable one by
      // one. Corner 5 is triangle 1, k 2, and so vertex 3.
      std::memcpy(c.model_vertices[3 * t + k], v[kQuadTriangles[t][k]], sizeof c.model_vertices[0]);
      c.vertex_numbers[3 * t + k] = uint32_t(kQuadTriangles[t][k]);
    }
  return c;
}

// Returns 0 both for a record nobody holds and for one that is gone.
uint32_t uses(const od_render_motion_handle& h) {
  ResourceView v{};
  if (od_render_resource_view(h.ref.identity_id, h.ref.generation, &v)) return 0;
  return v.use_count;
}

}  // namespace motion_binding_test
