// GPU source frames and the pre-scene queue's front.
#include "game/authority/observation/gpu_source_frames.h"

#include <algorithm>

#include "game/authority/composition/runtime_composition_families.h"
#include "game/authority/composition/runtime_composition_internal.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/submission/ordering_table.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/standalone.h"
#include "game/native_render/vram/vram_resources.h"
#include "runtime/gpu/gpu.h"

namespace {

// While this is true the hooks below leave the frame alone; only the pre-scene functions keep
// working.
bool native_work() { return od_render_submission_native_work_mode(); }

// The compositor's frame descriptor of a boundary target.
SourceFrameDescriptor descriptor_of(const od_render_field_boundary_target& target) {
  // The target is described through the shared native work description, and only the four fields
  // the compositor's descriptor needs are carried over.
  NativeWorkDescription d{};
  composition_describe_target(target, &d);
  SourceFrameDescriptor out{};
  out.source_key = d.source_key;
  out.display = d.display;
  out.scene_generation = d.scene_generation;
  out.discontinuity = d.discontinuity;
  return out;
}

// The target from authority slot 6 and the GPU's display, with its source.
bool boundary_target(od_render_field_boundary_target* target, od_render_boundary_source* source) {
  const CompositionState& s = composition_state();
  // The authority's callbacks are optional, so each one is tested before use. A false from here
  // means there is no boundary to work with, and the callers then skip their boundary step.
  if (!s.configured || !s.authority.boundary_source) return false;
  uint64_t serial = 0;
  if (!s.authority.boundary_source(source, &serial)) return false;
  GpuDisplayInfo display{};
  gpu_get_display_info(&display);
  return od_render_boundary_target_fill(target, source, serial, &display);
}

// Offers the compositor every published surface; it keeps the first that
// sits at the display's position and size.
void set_boundary_target(const SourceFrameDescriptor& descriptor) {
  // Static storage keeps the publication array off the stack. It is shared between calls, so the
  // function relies on running on the guest thread alone and is not reentrant.
  static SurfacePublication publications[OD_RENDER_SURFACE_PUBLICATIONS];
  uint32_t count = 0;
  if (od_render_surface_graph_copy_publications(publications, OD_RENDER_SURFACE_PUBLICATIONS, &count) != 0) return;
  // Walks from the last publication to the first and stops at the first one the compositor takes.
  // Testing before the decrement keeps the unsigned index valid: a count of 3 visits 2, 1, 0 and a
  // count of 0 visits nothing.
  for (uint32_t i = count; i-- > 0;)
    if (od_render_semantic_compositor_set_field_boundary_target(
            &descriptor, ResourceSnapshotRef{publications[i].resource, publications[i].digest}))
      return;
}

// Drops the 16 fraction bits of a fixed-point coordinate: 0x00108000 (16.5) becomes 16.
uint16_t texel(int32_t fixed) { return uint16_t(fixed / 65536); }

}  // namespace

void composition_fill_draw_entry(const RenderPrimitive& p, od_render_pre_scene_entry* e) {
  *e = od_render_pre_scene_entry{};
  const RenderMaterial& m = p.material;
  e->draw_header = m.texture_page;
  const uint16_t words[6] = {m.clut_x, m.clut_y, m.area_left, m.area_top, m.area_right, m.area_bottom};
  std::copy(words, words + 6, e->draw_words);
  e->header_bytes[0] = m.textured;
  e->header_bytes[1] = m.raw_texture;
  e->header_bytes[2] = m.semi_transparent;
  e->header_byte = uint8_t(m.semi_transparency_mode);
  e->last_flag = m.dither;
  // A primitive with more than two triangles is classed 0, like an empty one. The class also
  // bounds the vertex loop below, so such a primitive has no vertex read.
  e->vertex_class = p.triangle_count <= 2 ? p.triangle_count : 0;
  // Minimums start at the top of their range and maximums at the bottom, so the first vertex
  // replaces them all. With class 0 they stay as they are, and a minimum above its maximum tells a
  // reader that the bounds are empty.
  uint16_t tex[4] = {0xFFFF, 0xFFFF, 0, 0};
  int32_t pos[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (uint32_t t = 0; t < e->vertex_class; ++t)
    for (const RenderVertex& v : p.triangles[t].vertices) {
      const uint16_t u = texel(v.u), w = texel(v.v);
      // Division rounds toward zero, unlike a right shift: -98304 (-1.5 pixels) gives -1, not -2.
      const int32_t x = v.x / 65536, y = v.y / 65536;
      tex[0] = std::min(tex[0], u), tex[1] = std::min(tex[1], w);
      tex[2] = std::max(tex[2], u), tex[3] = std::max(tex[3], w);
      pos[0] = std::min(pos[0], x), pos[1] = std::min(pos[1], y);
      pos[2] = std::max(pos[2], x), pos[3] = std::max(pos[3], y);
    }
  std::copy(tex, tex + 4, e->texture_bounds);
  std::copy(pos, pos + 4, e->position_bounds);
  if (e->vertex_class) {
    const RenderVertex& first = p.triangles[0].vertices[0];
    e->first_vertex_bytes[0] = first.r, e->first_vertex_bytes[1] = first.g, e->first_vertex_bytes[2] = first.b;
  }
  VramDrawResources r{};
  // Needs both a result of 1 and at least one resident found. The image wins over the CLUT when
  // both are present; otherwise the entry keeps the zero resource and cleared flags from the reset
  // at the top.
  if (od_render_vram_resources_resolve_draw(&p, &r) == 1 && (r.image_found || r.clut_found)) {
    e->resource = r.image_found ? ResourceSnapshotRef{r.image, r.image_digest} : ResourceSnapshotRef{r.clut, r.clut_digest};
    e->resolved = 1;
    e->current = 1;  // resolved residents are current by construction
  }
}

namespace {

void fill_entry(const SubmissionPrimitive& item, od_render_pre_scene_entry* e) {
  // This must come first: it resets the whole entry, so item words written earlier would be lost.
  composition_fill_draw_entry(item.primitive, e);
  e->item_words[0] = item.packet_address;
  e->item_words[1] = item.identity_id;
  e->item_value = item.identity_second_id;
}

}  // namespace

void od_render_runtime_composition_before_gpu_submission(uint32_t, const GpuGp0Source*) {
  if (native_work()) return;
  od_render_world_coordinator_before_gpu_submission(od_render_runtime_composition_world_coordinator_services());
}

void od_render_runtime_composition_note_gpu_semantic_current(const GpuSemanticDraw* draw, uint32_t command_id) {
  if (native_work()) return;
  // The submission layer is told of the current draw and its command before temporal coverage is
  // asked for that same draw.
  od_render_submission_note_semantic_current(draw, command_id);
  od_render_submission_cover_temporal_current(draw);
}

void od_render_runtime_composition_prepare_gpu_source_boundary(void) {
  if (native_work()) return;
  od_render_field_boundary_target target{};
  od_render_boundary_source source{};
  // Only a target in scene mode 1 goes on. Each later test narrows further, and the compositor is
  // handed a surface only when it says it needs one and the authority accepts this target and
  // source.
  if (!boundary_target(&target, &source) || target.scene_mode != 1) return;
  const SourceFrameDescriptor descriptor = descriptor_of(target);
  if (!od_render_semantic_compositor_field_boundary_target_required(&descriptor)) return;
  const CompositionState& s = composition_state();
  // A missing acceptance callback counts as a refusal.
  if (!s.authority.boundary_acceptance || !s.authority.boundary_acceptance(&target, &source)) return;
  set_boundary_target(descriptor);
}

int od_render_runtime_composition_complete_gpu_source_frame(void) {
  if (native_work()) return 1;
  // The world coordinator closes its part of the source frame before the fragment runtime
  // finalizes it.
  od_render_world_coordinator_complete_gpu_source_frame(od_render_runtime_composition_world_coordinator_services());
  od_render_field_boundary_target target{};
  od_render_boundary_source source{};
  // The boundary description is optional: without a target the frame is still finalized, just with
  // no description set by this call. Unlike the prepare step, no scene mode is required here.
  if (boundary_target(&target, &source)) {
    const SourceFrameDescriptor descriptor = descriptor_of(target);
    od_render_fragment_runtime_set_boundary_description(&descriptor);
  }
  return od_render_fragment_runtime_finalize_source_frame();
}

bool od_render_runtime_composition_flush_pre_scene(void) {
  if (od_render_submission_pre_scene_flush()) return true;
  // The blocker is read after the failed flush, so the producer learns what the queue reports at
  // that point.
  od_render_field_character_note_pre_scene_blocker(od_render_submission_pre_scene_blocker());
  return false;
}

void od_render_runtime_composition_pre_scene_status(uint32_t* out_count, uint32_t* out_blocker) {
  if (out_count) *out_count = od_render_submission_pre_scene_count();
  if (out_blocker) *out_blocker = od_render_submission_pre_scene_blocker();
}

uint32_t od_render_runtime_composition_pre_scene_snapshot(od_render_pre_scene_entry* out, uint32_t capacity) {
  // The full count is returned whatever the capacity, so a caller can pass null to size its buffer
  // first. With 5 items and a capacity of 3, entries 0 to 2 are visited and the answer is 5.
  const uint32_t count = od_render_submission_pre_scene_count();
  if (!out) return count;
  SubmissionPrimitive item;
  // An item that cannot be copied leaves its output entry as the caller had it; later entries keep
  // their own index and do not move up.
  for (uint32_t i = 0; i < count && i < capacity; ++i)
    if (od_render_submission_pre_scene_item_copy(i, &item)) fill_entry(item, &out[i]);
  return count;
}
