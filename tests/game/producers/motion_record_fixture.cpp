/*
 * Builds posed motion records together with the matrices, draws and commands a guest would have
 * produced from them, so that tests can compare both sides. A record starts with an identity
 * camera and receives local poses; its guest matrices then come either from evaluating the record
 * itself or from a separate chain of double transforms, and both are rounded the same way.
 * Publishing yields a handle, which the command builders bind to model vertices, while the draw
 * builders project the same vertices through the guest matrix. One registered capability is shared
 * by all publications and must be forgotten whenever the repository is reset.
 */
#include "motion_record_fixture.h"

#include <cmath>
#include <cstring>

#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/resources/resource_repository.h"
#include "resources_fixture.h"

namespace motion_test {

namespace {

// A zero capability_id means that none is registered yet.
CapabilityRef g_capability{};

// A quad's vertices P, Q, R, S in packet order as two triangles.
const int kQuadTriangles[2][3] = {{0, 1, 2}, {2, 1, 3}};

// A rigid transform in doubles: rotation rows and translation.
struct Transform {
  // A point maps to r * point + t.
  double r[3][3];
  double t[3];
};

// Must turn the same way as pose with axis 1, or guest matrices and poses would disagree. At 90
// degrees the z axis goes to +x.
Transform about_y(double degrees, const double t[3]) {
  const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  return Transform{{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}, {t[0], t[1], t[2]}};
}

// Applies k first, then p, so the parent goes on the left. With p turned 90 degrees at (5, 0, 0)
// and k moved by (0, 0, 1000), the result sits at (1005, 0, 0).
Transform compose(const Transform& p, const Transform& k) {
  // Must start at zero, because the products are added up in place.
  Transform o{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      for (int n = 0; n < 3; ++n) o.r[i][j] += p.r[i][n] * k.r[n][j];
    o.t[i] = p.t[i];
    for (int n = 0; n < 3; ++n) o.t[i] += p.r[i][n] * k.t[n];
  }
  return o;
}

// A unit-scale pose turned by angle radians about one axis.
MotionPose pose(double tx, double ty, double tz, int axis, double angle) {
  // axis is 0 to 2; 3 would be overwritten by the cosine below. Shear stays zero.
  MotionPose p{};
  p.translation[0] = tx, p.translation[1] = ty, p.translation[2] = tz;
  p.rotation[axis] = std::sin(angle / 2);
  p.rotation[3] = std::cos(angle / 2);
  p.scale[0] = p.scale[1] = p.scale[2] = 1;
  return p;
}

// nudge shifts x in the pose only. The guest matrix is built elsewhere, so a test can tell which
// of the two was used.
MotionPose about_y_pose(double degrees, const double t[3], double nudge = 0) {
  return pose(t[0] + nudge, t[1], t[2], 1, degrees * M_PI / 180.0);
}

// Rounds a view-space transform to the guest's 4.12 rotation and whole-unit
// translation.
void set_guest(MotionEntry& e, const double r[3][3], const double t[3]) {
  // 1.0 becomes 4096. An element must stay below 8 in size to fit an int16_t.
  for (int i = 0; i < 9; ++i) e.guest_rotation[i] = int16_t(std::lround(r[i / 3][i % 3] * 4096));
  for (int i = 0; i < 3; ++i) e.guest_translation[i] = int32_t(std::lround(t[i]));
}

MotionRecord header(uint64_t entity, uint32_t count, uint32_t mode) {
  MotionRecord r{};
  r.entry_count = count;
  r.entity_key = entity;
  r.source_words[0] = 0x1D0;
  r.source_words[1] = 0x1D1;
  r.source_words[2] = 0xCA;
  r.mode = mode;
  // The flag has to agree with the mode, since publication refuses either one without the other.
  r.chain = mode == OD_RENDER_MOTION_MODE_CHAIN;
  // A zeroed pose has no valid quaternion, and a camera quaternion that is not unit length is
  // refused.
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
  // Registers once and then reuses the capability. After a repository reset the cached one no
  // longer refers to anything registered, hence forget_capability.
  if (!g_capability.capability_id)
    g_capability = resources_test::registered(resources_test::owner_desc(0x0DE5, 3, kAuthority));
  // As the authority's motion grant fills it: the presentation epoch (native
  // work's commits carry it) once presentation is open.
  PresentationDiagnostics presentation{};
  od_render_semantic_presentation_diagnostics(&presentation);
  MotionScope s{};
  s.capability = g_capability;
  // An epoch of zero means presentation is not open.
  s.words[0] = presentation.epoch ? presentation.epoch : kEpoch;
  s.words[1] = kAuthority;
  s.words[2] = kInterpolation;
  // Must not be zero, or the publication is refused.
  s.words[3] = frame_serial;
  return s;
}

void forget_capability() { g_capability = CapabilityRef{}; }

od_render_motion_handle publish(const MotionRecord& record, uint64_t frame_serial) {
  const MotionScope s = scope(frame_serial);
  od_render_motion_handle h{};
  if (!od_render_motion_publish(&s, &record, &h)) return od_render_motion_handle{};
  return h;
}

od_render_motion_handle publish_held(const MotionRecord& record, uint64_t frame_serial) {
  const MotionScope s = scope(frame_serial);
  od_render_motion_handle h{};
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has one to
  // return.
  EXPECT_EQ(od_render_motion_publish(&s, &record, &h), 1);
  // Repository calls report success as 0, motion calls as 1.
  EXPECT_EQ(od_render_resource_acquire_snapshot(h.ref.identity_id, h.ref.generation, h.digest), 0);
  return h;
}

MotionRecord model(uint32_t mode, double t, uint64_t entity) {
  MotionRecord r = header(entity, mode == OD_RENDER_MOTION_MODE_CHAIN ? 3 : 2, mode);
  r.camera_pose = pose(0, 0, -900, 1, 0.04 * t);
  r.projection_distance = 320;
  r.depth_slope = 0.25;
  // Hierarchy is the one mode here that leaves the flag off; the 16-bit mode is refused without
  // it.
  const bool s16 = mode != OD_RENDER_MOTION_MODE_HIERARCHY;
  if (r.chain) {
    // A chain of three links walking along x; x wraps every 4096 units.
    r.wrap_period[0] = 4096;
    // The anchor moves with the root's own x, so at t = 100 both are 4000, just short of the
    // period.
    r.wrap_anchor[0] = 40 * t;
    for (uint32_t i = 0; i < 3; ++i) {
      MotionEntry& e = r.entries[i];
      e.part_id = 10 + i;
      // Gives -1, 0, 1: one root, and each link hanging from the one before it.
      e.parent_index = int32_t(i) - 1;
      e.s16_translation = 1;
      e.local_pose = i == 0 ? pose(40 * t, 0, 0, 2, 0.1 * t) : pose(90, 10, 0, 2, 0.05 * t + 0.1 * i);
    }
    // Only the last link can be bound, so it alone gets a guest matrix.
    r.entries[2].bindable = 1;
  } else {
    MotionEntry& root = r.entries[0];
    root.part_id = 1;
    root.parent_index = -1;
    root.s16_translation = s16;
    root.local_pose = pose(10 * t, -20, 100, 1, 0.3 * t);
    root.bindable = 1;
    MotionEntry& child = r.entries[1];
    child.part_id = 2;
    child.parent_index = 0;
    child.s16_translation = s16;
    child.local_pose = pose(150, -40, 0, 0, 0.2 * t);
    child.bindable = 1;
  }
  // Must come after the camera and every pose are set, because the matrices are computed from
  // them.
  capture_guest_matrices(&r);
  return r;
}

void capture_guest_matrices(MotionRecord* r) {
  MotionMatrixSet set;
  double wrap[3] = {0, 0, 0};
  // The record stands on both sides of the evaluation, with no wrap offset, so the result is its
  // own pose. On failure ASSERT leaves only this function, and the guest matrices stay as they
  // were.
  ASSERT_TRUE(motion_evaluate_poses(r, r, wrap, 1, 0, &set, 1.0));
  for (uint32_t j = 0; j < r->entry_count; ++j) {
    if (!r->entries[j].bindable) continue;
    const auto& m = set.entries[j].m;
    const double rows[3][3] = {{m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]}, {m[2][0], m[2][1], m[2][2]}};
    const double t[3] = {m[0][3], m[1][3], m[2][3]};
    set_guest(r->entries[j], rows, t);
  }
}

MotionRecord rigid_record(uint64_t entity, const std::vector<Part>& parts, uint32_t mode, double pose_nudge) {
  MotionRecord r = header(entity, uint32_t(parts.size()), mode);
  std::vector<Transform> world(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    const Transform local = about_y(p.degrees, p.translation);
    // A parent must come before its children in parts: a later one would still be all zero here
    // and flatten the child.
    world[i] = p.parent < 0 ? local : compose(world[p.parent], local);
    MotionEntry& e = r.entries[i];
    e.part_id = uint32_t(i + 1);
    e.parent_index = p.parent;
    e.s16_translation = mode == 1 || mode == 2;
    e.local_pose = about_y_pose(p.degrees, p.translation, pose_nudge);
    e.bindable = 1;
    // Under the identity camera, world space is view space, so the world transform can serve as
    // the guest matrix directly.
    set_guest(e, world[i].r, world[i].t);
  }
  return r;
}

MotionRecord chain_record(uint64_t entity, double root_x, double period, double degrees) {
  MotionRecord r = header(entity, 2, OD_RENDER_MOTION_MODE_CHAIN);
  // Only x wraps. The anchor keeps the zero from header.
  r.wrap_period[0] = period;
  const double root_t[3] = {root_x, 0, 0}, last_t[3] = {0, 0, 1000};
  MotionEntry& root = r.entries[0];
  root.part_id = 1;
  root.parent_index = -1;
  root.local_pose = about_y_pose(0, root_t);
  MotionEntry& last = r.entries[1];
  last.part_id = 2;
  last.parent_index = 0;
  last.local_pose = about_y_pose(degrees, last_t);
  last.bindable = 1;
  // The root is not turned, so the last entry lands at (root_x, 0, 1000) whatever degrees is; its
  // own turn shows only in the rotation.
  const Transform world = compose(about_y(0, root_t), about_y(degrees, last_t));
  set_guest(last, world.r, world.t);
  return r;
}

Host3dMatrix entry_matrix(const MotionRecord& record, uint32_t entry) {
  Host3dMatrix m{};
  const MotionEntry& e = record.entries[entry];
  for (int i = 0; i < 9; ++i) m.rotation[i / 3][i % 3] = e.guest_rotation[i];
  for (int i = 0; i < 3; ++i) m.translation[i] = e.guest_translation[i];
  return m;
}

GpuSemanticVertex guest_vertex(const Host3dMatrix& m, const int16_t v[3]) {
  Host3dState state{};
  // Copies the matrix over the start of the state, which relies on the state beginning with the
  // same layout as Host3dMatrix.
  std::memcpy(&state, &m, sizeof m);
  state.screen_offset_x = int32_t(kOffsetX * 65536);
  state.screen_offset_y = int32_t(kOffsetY * 65536);
  state.projection_distance = uint16_t(kH);
  const Host3dVertex vertex{v[0], v[1], v[2], 0};
  ProjectedPosition p{};
  uint32_t flags = 0;
  EXPECT_EQ(od_host_3d_rtps(&state, &vertex, &p, &flags), 1);
  GpuSemanticVertex out{};
  // Multiplied rather than shifted, as the coordinate can be negative. The fraction is zero
  // because the projection yields whole pixels.
  out.x = int32_t(p.screen_x) * 65536;
  out.y = int32_t(p.screen_y) * 65536;
  out.r = out.g = out.b = 0x80;
  return out;
}

GpuSemanticDraw guest_draw(const Host3dMatrix& m, const int16_t (*v)[3], uint32_t vertices, uint32_t group,
                           uint32_t index) {
  GpuSemanticDraw d{};
  // The edges are inclusive: 319 and 239 cover 320 by 240 pixels.
  d.draw_right = 319;
  d.draw_bottom = 239;
  d.kind = GPU_SEMANTIC_POLYGON;
  d.triangle_count = vertices == 4 ? 2 : 1;
  for (uint8_t t = 0; t < d.triangle_count; ++t) {
    d.triangles[t].index = t;
    d.triangles[t].count = d.triangle_count;
    for (int k = 0; k < 3; ++k) d.triangles[t].v[k] = guest_vertex(m, v[kQuadTriangles[t][k]]);
  }
  // The same value as scope word 2, so draw and record share one interpolation identity.
  d.interpolation_scene = kInterpolation;
  d.interpolation_id = group;
  d.interpolation_index = index;
  d.interpolation_identity_set = 1;
  d.guest_source = -1;
  return d;
}

// Reads the corners through the same table as guest_draw, so slot n of the command and of the draw
// are the same vertex. For a quad, slots 3 to 5 hold vertices 2, 1, 3.
MotionCommand command(const od_render_motion_handle& h, uint32_t entry, const int16_t (*v)[3], uint32_t vertices) {
  MotionCommand c{};
  c.binding.motion = h;
  c.binding.entry_index = entry;
  c.binding.triangle_count = vertices == 4 ? 2 : 1;
  for (uint32_t t = 0; t < c.binding.triangle_count; ++t)
    for (int k = 0; k < 3; ++k) {
      std::memcpy(c.model_vertices[3 * t + k], v[kQuadTriangles[t][k]], sizeof c.model_vertices[0]);
      c.vertex_numbers[3 * t + k] = uint32_t(kQuadTriangles[t][k]);
    }
  return c;
}

MotionCommand quad_command(const od_render_motion_handle& handle, uint32_t entry, int16_t half) {
  const int16_t corner[4][3] = {{int16_t(-half), int16_t(-half), 0},
                                {half, int16_t(-half), 0},
                                {int16_t(-half), half, 0},
                                {half, half, 0}};
  return command(handle, entry, corner, 4);
}

// Zero means either that nobody holds the record or that it can no longer be viewed.
uint32_t uses(const od_render_motion_handle& h) {
  ResourceView v{};
  if (od_render_resource_view(h.ref.identity_id, h.ref.generation, &v)) return 0;
  return v.use_count;
}

void MotionRecords::SetUp() {
  // Motion goes first, so that it gives up its references while the repository still has the
  // entries.
  od_render_motion_reset();
  od_render_resource_repository_reset();
  forget_capability();
}

void MotionRecords::TearDown() {
  od_render_motion_reset();
  od_render_resource_repository_reset();
  forget_capability();
}

}  // namespace motion_test
