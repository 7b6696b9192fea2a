// Native draws and target begins of a native work commit: each draw goes to
// the recipe of every target it lands on and is drawn by the CPU reference
// renderer into the compile's VRAM images (see native_compile_state.h).
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "game/native_render/native_work/native_mesh.h"

#include "render/native_gpu/compile/native_compile_state.h"
#include "render/native_gpu/compile/native_prepared_draw.h"
#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/compile/native_surfaces.h"
#include "render/native_gpu/compile/native_wave.h"
#include "render/native_gpu/raster/native_recording.h"
#include "render/native_gpu/raster/native_reference_pool.h"

namespace {

// The material area includes its right and bottom edges, while the target ends before x + w and y
// + h. A target at x 0 with width 320 meets an area starting at 319 but not one starting at 320.
bool meets(const NativeTarget& t, const RenderMaterial& m) {
  return m.area_left < t.x + t.w && t.x <= m.area_right && m.area_top < t.y + t.h && t.y <= m.area_bottom;
}

// True when the current target is in the same column as u, with equal x and width, and the history
// is wide. Rows are not compared, so a target above or below the current one qualifies too.
bool display_copy_for(const NativeHistory* h, const NativeTarget& u) {
  const int c = h->current_target;
  return c >= 0 && uint32_t(c) < h->target_count && h->wide_width != 0 && native_target_full_width(h, u.w) &&
         h->targets[c].x == u.x && h->targets[c].w == u.w;
}

// Stamps the spans under the draw's box so snapshots taken before it are
// seen as stale.
void stamp_draw(NativeCompile* c, const SourceCommitDraw& d) {
  const RenderMaterial& m = d.primitive.material;
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  auto add = [&](const RenderVertex& v) {
    // Vertices are 16.16 fixed point; the low edge rounds down and the high edge rounds up, so the
    // box covers partly touched pixels. An x of 0x18000, which is 1.5, gives 1 and 2 before the
    // offset is added.
    x0 = std::min<int64_t>(x0, (v.x >> 16) + m.offset_x), x1 = std::max<int64_t>(x1, ((v.x + 0xFFFF) >> 16) + m.offset_x);
    y0 = std::min<int64_t>(y0, (v.y >> 16) + m.offset_y), y1 = std::max<int64_t>(y1, ((v.y + 0xFFFF) >> 16) + m.offset_y);
  };
  if (d.form == GPU_SEMANTIC_LINE)
    for (uint32_t k = 0; k < d.line_count; ++k)
      for (const RenderVertex& v : d.line_primitive.lines[k].vertices) add(v);
  else
    for (uint32_t k = 0; k < d.primitive.triangle_count; ++k)
      for (const RenderVertex& v : d.primitive.triangles[k].vertices) add(v);
  // Clips to the draw area and to the 1024 by 512 VRAM. A draw without vertices keeps its inverted
  // start values, so the test below stamps nothing, and the casts to unsigned see no negative
  // number.
  x0 = std::max<int64_t>({x0, m.area_left, 0}), y0 = std::max<int64_t>({y0, m.area_top, 0});
  x1 = std::min<int64_t>({x1, m.area_right, 1023}), y1 = std::min<int64_t>({y1, m.area_bottom, 511});
  if (x0 <= x1 && y0 <= y1) native_compile_stamp_rows(c, uint32_t(y0), uint32_t(y1), uint32_t(x0), uint32_t(x1));
}


// The clear leaves projective at 0 when the vertex has no native position, so readers can tell a
// missing position from one at the origin.
void semantic_vertex_of(const RenderVertex& s, GpuSemanticVertex* d) {
  memset(d, 0, sizeof(*d));
  d->x = s.x, d->y = s.y, d->u = s.u, d->v = s.v, d->r = s.r, d->g = s.g, d->b = s.b;
  if (s.native_valid) d->projective_payload[0] = s.native_x, d->projective_payload[1] = s.native_y, d->projective = 1;
  d->native_value = s.native_depth_q12;
  d->view_x = s.view_x, d->view_y = s.view_y, d->view_z = s.view_z;
  d->ofx = s.screen_offset_x, d->ofy = s.screen_offset_y;
  d->wide_shift_x = s.native_margin;
  d->h = int16_t(s.projection_distance);
  d->in_range = s.projection_valid;
}

// The expanded triangles as a batch the recipes share. It has no material
// items: its primitives are bound as the draw is, by the draw's motion
// binding and interpolation identity.
NativeBatch* mesh_batch(const NativeMeshExpandedTriangle* t, uint32_t n, const GpuSemanticDraw& d) {
  // The result starts with one reference, which belongs to the caller and is given back with
  // native_batch_release.
  auto* b = static_cast<NativeBatch*>(calloc(1, sizeof(NativeBatch)));
  if (!b) return nullptr;
  b->entries = static_cast<NativeBatchEntry*>(calloc(n, sizeof(NativeBatchEntry)));
  b->states = static_cast<NativeBatchState*>(calloc(n, sizeof(NativeBatchState)));
  b->references = 1, b->length = n, b->capacity = n;
  // The reference count is already set here, so the ordinary release can dispose of a half-built
  // batch.
  if (!b->entries || !b->states) return native_batch_release(b), nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    NativeBatchEntry& e = b->entries[i];
    e.triangle.index = t[i].triangle.index, e.triangle.count = t[i].triangle.count;
    for (int k = 0; k < 3; ++k) semantic_vertex_of(t[i].triangle.vertices[k], &e.triangle.v[k]);
    memcpy(e.motion_payload, t[i].carried_words, sizeof(e.motion_payload));
    memcpy(e.material_ref, t[i].carried_tails, sizeof(e.material_ref));
    e.flag = t[i].flag;
    // Texture page, palette and blend state come from the draw, so the entries of one mesh share
    // equal states.
    b->states[i] = {d.texpage, uint16_t(d.page_x), uint16_t(d.page_y), uint16_t(d.clut_x), uint16_t(d.clut_y),
                    uint8_t(d.depth), {d.textured, d.raw_texture, d.semi_transparent, uint8_t(d.semi_mode)}, 0};
  }
  return b;
}

// Expands the instance and its geometry into triangles, records them for VRAM and the history
// surfaces, then appends the operation with the shared batch to the target recipes. Once the batch
// exists, failures go through code to the common end, where batch and triangles are freed; a
// failure skips the recipes.
uint32_t compile_mesh(NativeCompile* c, const SourceCommitNativeOperation& op) {
  NativeHistory* h = c->history;
  const uint8_t *instance = nullptr, *geometry = nullptr;
  SourceCommitDraw prepared;
  // The order matters: the texture wait reads the prepared draw, which the call before it fills.
  if (!od_render_native_mesh_instance_view(&instance, op.mesh_instance) ||
      !od_render_native_mesh_geometry_view(&geometry, op.mesh_geometry) ||
      !native_prepared_draw_from_semantic(op.semantic, &prepared) ||
      !native_reference_pool_wait_texture(c->reference.pool, prepared))
    return NATIVE_BLOCKER_VRAM_OPERATION;
  NativeMeshInstanceHeader ih;
  memcpy(&ih, instance, sizeof(ih));
  const uint32_t n = ih.face_count + ih.extra_count;
  // Faces and extras together give the number of triangles used below. At least one element is
  // requested, because malloc may return null for size zero and that would look like an allocation
  // failure.
  auto* expanded = static_cast<NativeMeshExpandedTriangle*>(malloc(uint64_t(n ? n : 1) * sizeof(NativeMeshExpandedTriangle)));
  if (!expanded) return NATIVE_BLOCKER_ALLOCATION;
  if (!od_render_native_mesh_expand(instance, geometry, expanded)) return free(expanded), NATIVE_BLOCKER_VRAM_OPERATION;
  NativeBatch* mesh = mesh_batch(expanded, n, op.semantic);
  if (!mesh) return free(expanded), NATIVE_BLOCKER_ALLOCATION;
  native_target_snapshot_for_draw(h, prepared);
  const RenderMaterial& m = prepared.primitive.material;
  uint32_t code = 0;
  // Without a work item or with an empty area nothing is recorded, yet the recipes below still get
  // the mesh.
  if (c->item && m.area_left <= m.area_right && m.area_top <= m.area_bottom) {
    auto* primitives = static_cast<NativeMeshPrimitive*>(malloc(uint64_t(n ? n : 1) * sizeof(NativeMeshPrimitive)));
    if (!primitives) {
      code = NATIVE_BLOCKER_VRAM_OPERATION;
    } else {
      const NativeMeshMaterial material = native_mesh_material(m);
      for (uint32_t i = 0; i < n; ++i) primitives[i] = {expanded[i].triangle, material};
      // Works on a copy of the renderer, so gpu_only and the mesh pointer set here do not stick to
      // the compile's own renderer.
      NativeReferenceRenderer recorder = c->reference;
      recorder.gpu_only = 1;
      if (!native_reference_record_draw(&recorder, prepared, 0, primitives, n)) code = NATIVE_BLOCKER_VRAM_OPERATION;
      // The history surfaces' share: the triangles without the flag that
      // keeps an extra triangle off them, mapped into each surface.
      uint32_t kept = 0;
      bool marked = false;
      // Packs the kept triangles to the front of the same array; flags 0, 1, 0 leave triangles 0
      // and 2 and kept at 2. This must follow the VRAM recording, which takes all n triangles. The
      // array is freed below, so neither call may hold on to its pointer.
      for (uint32_t i = 0; i < n; ++i) {
        if (expanded[i].flag & 1u) continue;
        primitives[kept++] = {expanded[i].triangle, material};
        for (const RenderVertex& v : expanded[i].triangle.vertices) marked |= v.native_valid || v.projection_valid;
      }
      recorder.mesh = primitives, recorder.mesh_count = kept;
      if (!code && !native_reference_queue_history_draw(&recorder, h, prepared, c->index, marked ? 1u : 0u))
        code = NATIVE_BLOCKER_VRAM_OPERATION;
      free(primitives);
    }
  }
  if (!code)
    for (uint32_t u = 0; u < h->target_count; ++u)
      native_recipe_append(h, u, op, c->source, c->vram16, display_copy_for(h, h->targets[u]), mesh);
  // Gives back the reference from mesh_batch; the recipes must hold their own to keep the batch
  // alive.
  native_batch_release(mesh);
  free(expanded);
  return code;
}

}  // namespace

// Meshes go to compile_mesh. Other draws are prepared, wait for their texels and then take the
// wave path, the feedback path or the plain one. Each of these three ends by drawing into VRAM,
// stamping the rows and noting the draw with the recipes. A nonzero return is the blocker code.
uint32_t native_compile_draw(NativeCompile* c, const SourceCommitNativeOperation& op) {
  NativeHistory* h = c->history;
  SourceCommitDraw prepared;
  if (op.kind == OD_RENDER_NATIVE_MESH_DRAW) return compile_mesh(c, op);
  if (!native_prepared_draw_from_semantic(op.semantic, &prepared)) return NATIVE_BLOCKER_VRAM_OPERATION;
  // Everything below may read the texels: queued VRAM draws that may write
  // them finish first.
  if (!native_reference_pool_wait_texture(c->reference.pool, prepared)) return NATIVE_BLOCKER_VRAM_OPERATION;
  prepared.wave_tag = int32_t(op.wave_tag);
  prepared.wave_entry = op.semantic.field_wave_column;
  prepared.feedback_source = op.feedback_source;
  const RenderMaterial& area = prepared.primitive.material;
  // A wave draw inside a full-width target is handled by native_wave_draw and returns early: it
  // appends to no target recipe here and queues no history draw.
  if (prepared.wave_tag == 1 && !c->reference_mode && h->wide_width != 0 && area.area_left <= area.area_right &&
      area.area_top <= area.area_bottom) {
    const int t = native_target_find_for_rect(h, h->target_count, area.area_left, area.area_top,
                                              uint32_t(area.area_right - area.area_left) + 1,
                                              uint32_t(area.area_bottom - area.area_top) + 1);
    if (t >= 0 && native_target_full_width(h, h->targets[t].w)) {
      if (const uint32_t code = native_wave_draw(h, uint32_t(t), prepared, c->source, &c->reference)) return code;
      if (!native_reference_draw_vram(&c->reference, prepared, c->index)) return NATIVE_BLOCKER_VRAM_OPERATION;
      stamp_draw(c, prepared);
      native_recipe_note_draw(h, op, c->source, c->vram16);
      return 0;
    }
  }
  const int f = native_reference_history_target_for_draw(h, prepared);
  if (f < 0) {
    native_target_snapshot_for_draw(h, prepared);
  } else {
    // A draw that matched a history target becomes a feedback draw: the operation's own feedback
    // source is dropped and native positions are switched off in all triangle slots, not just the
    // used ones.
    prepared.feedback = 1;
    prepared.feedback_source = 0;
    for (RenderTriangle& t : prepared.primitive.triangles)
      for (RenderVertex& v : t.vertices) v.native_valid = 0, v.projection_valid = 0;
  }
  const RenderMaterial& m = prepared.primitive.material;
  // The history surfaces' share of the draw goes to the reference pool.
  if (m.area_left <= m.area_right && m.area_top <= m.area_bottom) {
    // Feedback sets the mark by itself, because the vertex flags the loop looks for were cleared
    // above.
    bool marked = prepared.wave_tag != 0 || prepared.feedback;
    for (const RenderTriangle& tr : prepared.primitive.triangles)
      for (const RenderVertex& v : tr.vertices) marked |= v.native_valid || v.projection_valid;
    if (!native_reference_queue_history_draw(&c->reference, h, prepared, c->index, marked ? 1u : 0u))
      return NATIVE_BLOCKER_VRAM_OPERATION;
  }
  for (uint32_t u = 0; u < h->target_count; ++u) {
    NativeTarget& t = h->targets[u];
    // A plain draw is offered to each target's recipe. A feedback draw ends the recipe of the
    // targets its area meets and is appended to the others: for an area of x 0 to 319, a target at
    // 0 is retired and one at 320 still gets the draw, given equal rows.
    if (f < 0 || !meets(t, m))
      native_recipe_append(h, u, op, c->source, c->vram16, display_copy_for(h, t), nullptr);
    else
      native_slot_retire_commit(&t, __LINE__, "native_compile_native_work");
  }
  if (!native_reference_draw_vram(&c->reference, prepared, c->index)) return NATIVE_BLOCKER_VRAM_OPERATION;
  stamp_draw(c, prepared);
  native_recipe_note_draw(h, op, c->source, c->vram16);
  return 0;
}

// The target found can be larger than the requested rectangle, since native_target_find_or_add may
// return an enclosing full-width one.
uint32_t native_compile_target_begin(NativeCompile* c, const SourceCommitNativeOperation& op) {
  NativeHistory* h = c->history;
  const int ti = native_target_find_or_add(h, op.x, op.y, op.width, op.height);
  if (ti < 0) return NATIVE_BLOCKER_ALLOCATION;
  NativeTarget& t = h->targets[ti];
  if (!t.pixels && !native_texture_rows_acquire(h, uint32_t(ti), c->vram32)) return NATIVE_BLOCKER_ALLOCATION;
  // Beginning the current target again keeps its recipe unless the motion flag is set. The test
  // needs the old current_target, so it has to come before the assignment below.
  if (!t.recipe || (t.recipe->snapshot_id != 0 && (t.motion_flag || h->current_target != ti)))
    native_recipe_begin_snapshot(h, uint32_t(ti));
  h->current_target = ti;
  // The highest sequence wins when a later search finds several enclosing targets.
  t.sequence = ++h->target_sequence;
  native_target_clear_wave(&t);
  return 0;
}
