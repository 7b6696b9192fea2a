// Native operations of native-work commits: the rules of each kind, the
// pins an operation adds (its temporal coverage and motion, a VRAM upload's
// pixels, a mesh's instance and geometry) and the stored record, which keeps
// only its kind's fields.
//
// Everything runs under the commit lock and calls the repository, the motion
// services and the mesh views inside it; none of those call back into
// commits. The operation array grows before the operation is checked, so a
// refused operation may leave it larger; nothing else of a refusal stays,
// except a motion a refused mesh draw had already pinned.
#include <cstring>

#include "game/native_render/commits/commit_rules.h"
#include "game/native_render/commits/source_commit_internal.h"
#include "game/native_render/commits/temporal_coverage.h"
#include "game/native_render/motion_services.h"
#include "game/native_render/native_work/native_mesh.h"

namespace {

using od_render::SpinGuard;
using namespace od_render_commits;

bool unbound(const TemporalBinding& t) {
  return !t.coverage.ref.identity_id && !t.coverage.ref.generation && !t.coverage.digest && !t.component_id;
}

bool same_reference(const ResourceSnapshotRef& a, const ResourceSnapshotRef& b) {
  return a.ref.identity_id == b.ref.identity_id && a.ref.generation == b.ref.generation && a.digest == b.digest;
}

// A semantic draw's temporal binding names a component whose draw key is
// the draw's temporal key (its interpolation scene and id).
bool temporal_binding_valid(const SourceCommitNativeOperation& op) {
  const TemporalBinding& t = op.temporal;
  if (t.coverage.ref.identity_id == 0)
    return !t.coverage.ref.generation && !t.coverage.digest && !t.component_id;
  TemporalCoverageView v;
  if (!od_render_temporal_coverage_view(&v, t.coverage)) return false;
  uint32_t lo = 0, hi = v.header->component_count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (v.components[mid].component_id < t.component_id) lo = mid + 1;
    else hi = mid;
  }
  if (lo == v.header->component_count || v.components[lo].component_id != t.component_id) return false;
  const TemporalCoverageComponent& c = v.components[lo];
  return c.draw_key == op.semantic.interpolation_scene && c.draw_key_word == op.semantic.interpolation_id;
}

bool rectangle_valid(const SourceCommitNativeOperation& op) {
  return op.x <= 1023 && op.y <= 511 && op.width >= 1 && op.width <= 1024 && op.height >= 1 && op.height <= 512;
}

bool upload_source_valid(const SourceCommitNativeOperation& op) {
  const ResourceSnapshotRef& p = op.pixels;
  if (!p.ref.identity_id || !p.ref.generation || !p.digest) return false;
  ResourceView v;
  if (od_render_resource_view(p.ref.identity_id, p.ref.generation, &v) || !v.data || v.digest != p.digest) return false;
  const ResourceDescriptor& d = v.descriptor;
  if (d.version != 1 || !od_render_resource_descriptor_validate(&d)) return false;
  if (d.kind != OD_RENDER_DESCRIPTOR_16BIT && d.kind != OD_RENDER_DESCRIPTOR_PALETTE) return false;
  if (d.width != op.width || d.height != op.height || uint64_t(d.pitch) < 2ull * d.width) return false;
  return v.size >= uint64_t(d.pitch) * (d.height - 1) + 2ull * d.width;
}

bool mesh_valid(const SourceCommitNativeOperation& op) {
  const GpuSemanticDraw& s = op.semantic;
  if (s.kind != GPU_SEMANTIC_POLYGON || s.triangle_count || s.line_count || !unbound(op.temporal)) return false;
  const uint8_t* instance = nullptr;
  const uint8_t* geometry = nullptr;
  if (!od_render_native_mesh_instance_view(&instance, op.mesh_instance)) return false;
  ResourceSnapshotRef named;
  std::memcpy(&named, instance + OD_RENDER_MESH_INSTANCE_GEOMETRY_OFFSET, sizeof named);
  return same_reference(named, op.mesh_geometry) && od_render_native_mesh_geometry_view(&geometry, op.mesh_geometry) &&
         od_render_motion_mesh_binding_valid(&op.motion.binding);
}

// Step 3: the kind's rules.
bool operation_valid(const SourceCommitNativeOperation& op) {
  switch (op.kind) {
    case OD_RENDER_NATIVE_SEMANTIC_DRAW: {
      if (!temporal_binding_valid(op) || !semantic_draw_valid(op.semantic)) return false;
      const MotionBinding& m = op.motion.binding;
      if (!od_render_motion_binding_valid(&m)) return false;
      return m.motion.ref.identity_id == 0 ||
             (op.semantic.kind == GPU_SEMANTIC_POLYGON && op.semantic.triangle_count == m.triangle_count);
    }
    case OD_RENDER_NATIVE_MESH_DRAW: return mesh_valid(op);
    case OD_RENDER_NATIVE_VRAM_UPLOAD: return rectangle_valid(op) && upload_source_valid(op);
    case OD_RENDER_NATIVE_VRAM_COPY: return rectangle_valid(op) && op.source_x <= 1023 && op.source_y <= 511;
    case OD_RENDER_NATIVE_VRAM_FILL: return rectangle_valid(op);
    case OD_RENDER_NATIVE_VRAM_REGION:
      return rectangle_valid(op) && op.x + op.width <= 1024 && op.y + op.height <= 512;
    case OD_RENDER_NATIVE_HOST_VRAM: return rectangle_valid(op) && op.host_value != 0;
    default: return false;
  }
}

// Binds the operation's motion into the commit's motion resources: 0, 3 or 4.
uint32_t bind_motion(Lane& l, const ResourceSnapshotRef& m) {
  if (m.ref.identity_id == 0) return OD_RENDER_COMMIT_OK;
  SourceCommitHeader& h = l.header;
  for (uint32_t i = h.motion_resource_count; i-- > 0;) {
    const ResourceSnapshotRef& r = l.motions[i];
    if (r.ref.identity_id == m.ref.identity_id && r.ref.generation == m.ref.generation)
      return r.digest == m.digest ? OD_RENDER_COMMIT_OK : OD_RENDER_COMMIT_INVALID_CONTENT;
  }
  const MotionRecord* record = nullptr;
  if (!od_render_motion_view(&record, m)) return OD_RENDER_COMMIT_INVALID_CONTENT;
  // The record's presentation epoch and, in the low 32 bits of its authority
  // epoch, the scene generation of the commit it belongs to.
  if (record->scope_words[0] != h.identity.epoch || uint32_t(record->scope_words[1]) != h.identity.scene_generation)
    return OD_RENDER_COMMIT_INVALID_CONTENT;
  if (h.motion_resource_count == OD_RENDER_COMMIT_MOTION_RESOURCES) return OD_RENDER_COMMIT_CAPACITY;
  if (od_render_resource_acquire_snapshot(m.ref.identity_id, m.ref.generation, m.digest))
    return OD_RENDER_COMMIT_INVALID_CONTENT;
  l.motions[h.motion_resource_count++] = m;
  return OD_RENDER_COMMIT_OK;
}

bool pin(const ResourceSnapshotRef& r) {
  return od_render_resource_acquire_snapshot(r.ref.identity_id, r.ref.generation, r.digest) == 0;
}

void unpin(const ResourceSnapshotRef& r) { od_render_resource_release(r.ref.identity_id, r.ref.generation); }

// Step 4: the pins. The refusals undo what this step added, except a mesh
// draw's motion.
uint32_t pin_references(Lane& l, const SourceCommitNativeOperation& op) {
  switch (op.kind) {
    case OD_RENDER_NATIVE_SEMANTIC_DRAW: {
      bool added = false;
      if (uint32_t code = bind_coverage(l, op.temporal.coverage, &added)) return code;
      if (uint32_t code = bind_motion(l, op.motion.binding.motion)) {
        if (added) unpin(l.coverages[--l.header.temporal_coverage_count]);
        return code;
      }
      return OD_RENDER_COMMIT_OK;
    }
    case OD_RENDER_NATIVE_MESH_DRAW:
      if (uint32_t code = bind_motion(l, op.motion.binding.motion)) return code;
      if (!pin(op.mesh_instance)) return OD_RENDER_COMMIT_INVALID_CONTENT;
      if (!pin(op.mesh_geometry)) {
        unpin(op.mesh_instance);
        return OD_RENDER_COMMIT_INVALID_CONTENT;
      }
      return OD_RENDER_COMMIT_OK;
    case OD_RENDER_NATIVE_VRAM_UPLOAD: return pin(op.pixels) ? OD_RENDER_COMMIT_OK : OD_RENDER_COMMIT_INVALID_CONTENT;
    default: return OD_RENDER_COMMIT_OK;
  }
}

// Step 5: the record with only the kind's fields.
void store_kept(const SourceCommitNativeOperation& in, SourceCommitNativeOperation& out) {
  std::memset(&out, 0, sizeof out);
  out.kind = in.kind;
  switch (in.kind) {
    case OD_RENDER_NATIVE_SEMANTIC_DRAW:
      out.semantic = in.semantic;
      out.motion = in.motion;
      out.temporal = in.temporal;
      std::memcpy(out.hd_texture, in.hd_texture, sizeof out.hd_texture);
      out.feedback_source = in.feedback_source;
      out.wave_tag = in.wave_tag;
      return;
    case OD_RENDER_NATIVE_MESH_DRAW:
      out.semantic = in.semantic;
      out.motion = in.motion;
      out.mesh_instance = in.mesh_instance;
      out.mesh_geometry = in.mesh_geometry;
      return;
    default: break;
  }
  out.x = in.x;
  out.y = in.y;
  out.width = in.width;
  out.height = in.height;
  if (in.kind != OD_RENDER_NATIVE_VRAM_REGION) {
    out.set_mask = in.set_mask;
    out.check_mask = in.check_mask;
  }
  if (in.kind == OD_RENDER_NATIVE_VRAM_UPLOAD) out.pixels = in.pixels;
  if (in.kind == OD_RENDER_NATIVE_VRAM_COPY) {
    out.source_x = in.source_x;
    out.source_y = in.source_y;
    out.semantic.field_wave = in.semantic.field_wave;
  }
  if (in.kind == OD_RENDER_NATIVE_VRAM_FILL) out.fill = in.fill;
  if (in.kind == OD_RENDER_NATIVE_HOST_VRAM) out.host_value = in.host_value;
}

}  // namespace

uint32_t od_render_source_commit_append_native_operation(uint64_t handle, const SourceCommitNativeOperation* op) {
  SpinGuard guard(g_commits.lock);
  Lane* l = building_lane(handle, true);
  if (!l) return OD_RENDER_COMMIT_INVALID_HANDLE;
  if (!op) return OD_RENDER_COMMIT_INVALID_ARGUMENT;
  if (uint32_t code = grow_operations(*l)) return code;
  if (!operation_valid(*op)) return OD_RENDER_COMMIT_INVALID_CONTENT;
  if (uint32_t code = pin_references(*l, *op)) return code;
  store_kept(*op, l->operations[l->header.native_operation_count++]);
  return OD_RENDER_COMMIT_OK;
}
