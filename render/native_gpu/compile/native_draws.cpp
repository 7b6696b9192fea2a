// Native draws and target begins of a native work commit: each draw goes to
// the recipe of every target it lands on and is drawn by the CPU reference
// renderer into the compile's VRAM images (see native_compile_state.h).
#include <algorithm>

#include "render/native_gpu/compile/native_compile_state.h"
#include "render/native_gpu/compile/native_prepared_draw.h"
#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/compile/native_surfaces.h"

namespace {

bool is_full(const NativeHistory* h, uint32_t w) { return h->wide_width != 0 && w + 2u * h->margin == h->wide_width; }

// The target a textured draw samples: one the game filled with its own
// display copy (state 1) that holds the draw's texture page.
int feedback_target(const NativeHistory* h, const GpuSemanticDraw& d) {
  if (!d.textured) return -1;
  const uint32_t x = uint32_t(d.page_x) * 64u, y = uint32_t(d.page_y) * 256u;
  const uint32_t w = std::min(64u << std::min<uint32_t>(d.depth, 2), 1024u - x);
  for (uint32_t i = 0; i < h->target_count; ++i) {
    const NativeTarget& t = h->targets[i];
    if (t.state == 1 && x < uint32_t(t.x) + t.w && t.x < x + w && y < uint32_t(t.y) + t.h && t.y < y + 256u) return int(i);
  }
  return -1;
}

bool meets(const NativeTarget& t, const RenderMaterial& m) {
  return m.area_left < t.x + t.w && t.x <= m.area_right && m.area_top < t.y + t.h && t.y <= m.area_bottom;
}

bool display_copy_for(const NativeHistory* h, const NativeTarget& u) {
  const int c = h->current_target;
  return c >= 0 && uint32_t(c) < h->target_count && h->wide_width != 0 && is_full(h, u.w) &&
         h->targets[c].x == u.x && h->targets[c].w == u.w;
}

// Stamps the spans under the draw's box so snapshots taken before it are
// seen as stale.
void stamp_draw(NativeCompile* c, const SourceCommitDraw& d) {
  const RenderMaterial& m = d.primitive.material;
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  auto add = [&](const RenderVertex& v) {
    x0 = std::min<int64_t>(x0, (v.x >> 16) + m.offset_x), x1 = std::max<int64_t>(x1, ((v.x + 0xFFFF) >> 16) + m.offset_x);
    y0 = std::min<int64_t>(y0, (v.y >> 16) + m.offset_y), y1 = std::max<int64_t>(y1, ((v.y + 0xFFFF) >> 16) + m.offset_y);
  };
  if (d.form == GPU_SEMANTIC_LINE)
    for (uint32_t k = 0; k < d.line_count; ++k)
      for (const RenderVertex& v : d.line_primitive.lines[k].vertices) add(v);
  else
    for (uint32_t k = 0; k < d.primitive.triangle_count; ++k)
      for (const RenderVertex& v : d.primitive.triangles[k].vertices) add(v);
  x0 = std::max<int64_t>({x0, m.area_left, 0}), y0 = std::max<int64_t>({y0, m.area_top, 0});
  x1 = std::min<int64_t>({x1, m.area_right, 1023}), y1 = std::min<int64_t>({y1, m.area_bottom, 511});
  for (int64_t y = y0; y <= y1 && x0 <= x1; ++y) native_compile_stamp(c, uint32_t(y), uint32_t(x0), uint32_t(x1));
}

}  // namespace

uint32_t native_compile_draw(NativeCompile* c, const SourceCommitNativeOperation& op) {
  NativeHistory* h = c->history;
  SourceCommitDraw prepared;
  if (op.kind == OD_RENDER_NATIVE_MESH_DRAW) return NATIVE_BLOCKER_VRAM_OPERATION;
  if (!native_prepared_draw_from_semantic(op.semantic, &prepared)) return NATIVE_BLOCKER_VRAM_OPERATION;
  prepared.wave_tag = int32_t(op.wave_tag);
  prepared.wave_entry = op.semantic.field_wave_column;
  prepared.feedback_source = op.feedback_source;
  const int f = feedback_target(h, op.semantic);
  if (f < 0) {
    native_target_snapshot_for_draw(h, prepared);
  } else {
    prepared.feedback = 1;
    prepared.feedback_source = 0;
    for (RenderTriangle& t : prepared.primitive.triangles)
      for (RenderVertex& v : t.vertices) v.native_valid = 0, v.projection_valid = 0;
  }
  const RenderMaterial& m = prepared.primitive.material;
  for (uint32_t u = 0; u < h->target_count; ++u) {
    NativeTarget& t = h->targets[u];
    if (f < 0 || !meets(t, m))
      native_recipe_append(h, u, op, c->source, c->vram16, display_copy_for(h, t), nullptr);
    else
      native_slot_retire_commit(&t, __LINE__, "native_compile_native_work");
  }
  if (!native_reference_draw(&c->reference, &c->vram_target, prepared, c->index)) return NATIVE_BLOCKER_VRAM_OPERATION;
  stamp_draw(c, prepared);
  native_recipe_note_draw(h, op, c->source, c->vram16);
  return 0;
}

uint32_t native_compile_target_begin(NativeCompile* c, const SourceCommitNativeOperation& op) {
  NativeHistory* h = c->history;
  const int ti = native_target_find_or_add(h, op.x, op.y, op.width, op.height);
  if (ti < 0) return NATIVE_BLOCKER_ALLOCATION;
  NativeTarget& t = h->targets[ti];
  if (!t.pixels && !native_texture_rows_acquire(h, uint32_t(ti), c->vram32)) return NATIVE_BLOCKER_ALLOCATION;
  if (!t.recipe || (t.recipe->snapshot_id != 0 && (t.motion_flag || h->current_target != ti)))
    native_recipe_begin_snapshot(h, uint32_t(ti));
  h->current_target = ti;
  t.sequence = ++h->target_sequence;
  native_target_clear_wave(&t);
  return 0;
}
