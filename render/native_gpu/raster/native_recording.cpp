// Recording into the work item (see native_recording.h). Spans are compared
// 64 words at a time and uploaded only when they differ; in dirty-mark mode
// (the renderer draws into the very VRAM words it records from) only spans
// the CPU wrote since their last comparison are compared at all.
#include "render/native_gpu/raster/native_recording.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_work_item.h"

namespace {

// The number of recent operations a draw examines for one to join. Operations on other targets
// count too, which bounds the search per draw.
constexpr uint32_t kLookBack = 8;

bool ensure_copy(NativeWorkItem* item) {
  if (item->vram_copy) return true;
  // The copy starts zeroed, so a span of zeros compares equal and is not uploaded until it
  // changes.
  item->vram_copy = static_cast<uint16_t*>(calloc(1024u * 512u, sizeof(uint16_t)));
  return item->vram_copy != nullptr;
}

// A span is 64 words of one row, 128 bytes. Group 3 of row 10 starts at word 10 x 1024 + 192 =
// 10432.
bool upload_span(NativeWorkItem* item, const uint16_t* vram, uint32_t group, uint32_t row) {
  NativeWorkOp* op = native_work_push_op(item, NATIVE_OP_UPLOAD_VRAM);
  if (!op) return false;
  op->x = int32_t(group * 64u);
  op->y = int32_t(row);
  op->w = 64;
  op->h = 1;
  uint32_t offset = 0;
  if (!native_byte_buffer_append(item, vram + row * 1024u + group * 64u, 128, &offset)) return false;
  // The operation is reached through the item again, so nothing depends on op staying valid across
  // the append.
  item->ops[item->op_count - 1].byte_offset = offset;
  // The copy changes only once the bytes are stored, so it never claims data that was not
  // recorded.
  memcpy(item->vram_copy + row * 1024u + group * 64u, vram + row * 1024u + group * 64u, 128);
  return true;
}

bool span_differs(const NativeWorkItem* item, const uint16_t* vram, uint32_t group, uint32_t row) {
  return memcmp(item->vram_copy + row * 1024u + group * 64u, vram + row * 1024u + group * 64u, 128) != 0;
}

// Spans across a texture page: 64, 128 or 256 words wide, depending on the colour depth.
uint32_t page_groups(const NativeTextureState& t) { return t.depth == 0 ? 1u : (t.depth == 1 ? 2u : 4u); }
// Spans touched by a palette of 16 entries (depth 0) or 256 (depth 1), rounded up. A 16-entry
// palette at x 56 covers words 56..71 and crosses into a second span: (56 + 79) >> 6 = 2. Other
// depths have no palette.
uint32_t clut_groups(const NativeTextureState& t) {
  if (t.depth == 0) return ((t.clut_x & 63u) + 79u) >> 6;
  if (t.depth == 1) return ((t.clut_x & 63u) + 319u) >> 6;
  return 0;
}

// Whether b, drawn with dither byte `dither_b`, can join a's operation.
bool same_state(const SourceCommitDraw& a, const SourceCommitDraw& b, uint8_t dither_b) {
  // Texture page, palette, shading and blending are not compared, because each mesh primitive
  // carries them in its own material. What is compared exists once per operation, so a difference
  // there must prevent a merge.
  const RenderMaterial &ma = a.primitive.material, &mb = b.primitive.material;
  return ma.area_left == mb.area_left && ma.area_top == mb.area_top && ma.area_right == mb.area_right &&
         ma.area_bottom == mb.area_bottom && ma.offset_x == mb.offset_x && ma.offset_y == mb.offset_y &&
         ma.window_mask_x == mb.window_mask_x && ma.window_mask_y == mb.window_mask_y &&
         ma.window_offset_x == mb.window_offset_x && ma.window_offset_y == mb.window_offset_y &&
         ma.dither == dither_b && ma.set_mask == mb.set_mask && ma.check_mask == mb.check_mask &&
         a.primitive.reserved == b.primitive.reserved && a.classification == b.classification &&
         a.indexed == b.indexed && a.index == b.index && a.sprite == b.sprite &&
         memcmp(a.origin, b.origin, sizeof(a.origin)) == 0 && a.feedback == b.feedback &&
         a.feedback_source == b.feedback_source && a.wave_tag == b.wave_tag && a.wave_entry == b.wave_entry &&
         memcmp(&a.hd_key, &b.hd_key, sizeof(a.hd_key)) == 0;
}

// Anything with a form or a line count is kept away from texture sync, merging and depth
// statistics.
bool is_line(const SourceCommitDraw& d) { return d.form != 0 || d.line_count != 0; }

// Horizontal offset in the low byte, vertical above it: 2 and 3 pack to 0x0302. The shift binds
// tighter than the or.
uint32_t dither_offsets(const NativeReferenceRenderer* r) { return uint32_t(r->dither_x) | uint32_t(r->dither_y) << 8; }

// The draw's own triangles as mesh primitives.
uint32_t own_primitives(const SourceCommitDraw& d, NativeMeshPrimitive out[2]) {
  const uint32_t n = d.primitive.triangle_count < 2 ? d.primitive.triangle_count : 2;
  for (uint32_t k = 0; k < n; ++k) {
    // Clearing first leaves no indeterminate bytes in data that is appended to the byte buffer as
    // raw memory.
    memset(&out[k], 0, sizeof(out[k]));
    out[k].triangle = d.primitive.triangles[k];
    out[k].material = native_mesh_material(d.primitive.material);
  }
  return n;
}

// The history surface a history-mode draw samples (target feedback), as the
// draw operation's source: its pass target and the target's rectangle in
// it. False when the draw samples none, or only its own target t.
bool feedback_source(NativeReferenceRenderer* r, const SourceCommitDraw& d, uint32_t t, NativeWorkOp* source) {
  NativeHistory* h = r->history;
  if (!r->history_mode || !h) return false;
  const int f = native_reference_history_target_for_draw(h, d);
  if (f < 0) return false;
  const NativeTarget& target = h->targets[f];
  const int s = native_surface_find_or_add(h, target.x, target.w);
  // Surface s is pass target s + 1, since target 0 is not a surface. A draw sampling the target it
  // draws into is refused.
  if (s < 0 || uint32_t(s) + 1 == t) return false;
  const RenderMaterial& m = d.primitive.material;
  source->source = uint32_t(s) + 1;
  // The page's position relative to the target's left edge: page 5 starts at 320, so a target at
  // 256 gives 64. The result may be negative, hence the signed arithmetic.
  source->sx = float(int32_t(m.page_x) * 64 - target.x), source->sy = float(m.page_y * 256u);
  source->sw = float(target.w), source->sh = 512.0f;
  return true;
}

// The depth of a corner for the depth statistics: its depth word, else its
// projective payload; 0 when it has neither.
double corner_depth(const RenderVertex& v) {
  if (v.native_depth_q12 >= 1) return double(v.native_depth_q12);
  // The scaling gives the distance the same 12 fractional bits as the depth word: 3 becomes 12288.
  if (v.projection_valid && v.projection_distance >= 1) return double(v.projection_distance) * 4096.0;
  return 0;
}

// Folds the keys of the opaque corners inside the renderer's window into
// the source copy's depth range, for draws that write depth into a history
// surface.
void depth_statistics(NativeReferenceRenderer* r, const SourceCommitDraw& d, uint32_t t,
                      const NativeMeshPrimitive* primitives, uint32_t count) {
  // Only mode 2 draws write depth, and only pass targets 1 to 64 are counted.
  if (!r->copy || t < 1 || t > 64 || !r->history || !r->history->depth_plane || native_draw_depth_mode(d) != 2)
    return;
  const RenderMaterial& m = d.primitive.material;
  NativeReferenceCounters& k = r->copy->reference;
  auto fold = [&](const RenderTriangle& tri) {
    for (const RenderVertex& v : tri.vertices) {
      const int64_t x = int64_t(m.offset_x) + (v.x >> 16), y = int64_t(m.offset_y) + (v.y >> 16);
      if (x < 0 || y < 0) continue;
      // A window width or height of zero means no limit in that direction.
      if (r->window_width && (x < r->window_x || x - r->window_x >= r->window_width)) continue;
      if (r->window_height && (y < r->window_y || y - r->window_y >= r->window_height)) continue;
      const double depth = corner_depth(v);
      if (depth <= 0) continue;
      // Nearer corners give larger keys: a depth of 4096 gives 2^28. Depths of 256 and below reach
      // 2^32 or more, so the value is capped before the conversion, which would otherwise be
      // undefined.
      const uint32_t key = uint32_t(std::min(4294967295.0, 1099511627776.0 / depth));  // 2^40 / depth
      // A minimum of 0 means nothing has been folded yet, so a key of 0 must never be stored as
      // one.
      if (key && (k.depth_min == 0 || key < k.depth_min)) k.depth_min = key;
      if (key > k.depth_max) k.depth_max = key;
    }
  };
  // Mesh primitives are judged opaque one by one; the draw's own triangles share the material's
  // flag.
  if (primitives) {
    for (uint32_t i = 0; i < count; ++i)
      if (!primitives[i].material.semi_transparent) fold(primitives[i].triangle);
  } else if (!m.semi_transparent) {
    for (uint32_t i = 0; i < d.primitive.triangle_count && i < 2; ++i) fold(d.primitive.triangles[i]);
  }
}

bool pad_to_8(NativeWorkItem* item) {
  // The outer mask turns a padding of 8 into 0 when the buffer is already aligned; 13 bytes get 3
  // more.
  const uint64_t pad = (8 - (item->byte_count & 7)) & 7;
  return pad == 0 || native_byte_buffer_append(item, nullptr, pad, nullptr);
}


// A draw reduced to one of its triangles, drawn alone.
void reduce_to(SourceCommitDraw& d, const RenderTriangle& tri) {
  d.primitive.triangle_count = 1;
  d.primitive.triangles[0] = tri;
  // The triangle's own index and count must agree with it now being the only one.
  d.primitive.triangles[0].index = 0;
  d.primitive.triangles[0].count = 1;
}

// A new draw operation's dither byte, surface source and rectangle.
void finish_op(NativeWorkOp& op, const NativeReferenceRenderer* r, const NativeWorkOp& source, uint8_t dither,
               int32_t row_origin) {
  // The effective dither byte replaces the draw's own, and same_state later compares new draws
  // against this stored value.
  op.draw.primitive.material.dither = dither;
  op.source = source.source;
  op.sx = source.sx, op.sy = source.sy, op.sw = source.sw, op.sh = source.sh;
  // Draw operations use x and y for the dither offsets and the row origin rather than a position.
  // The merge test reads both back, and the vertex builder subtracts y.
  op.y = row_origin;
  op.x = int32_t(dither_offsets(r));
}

}  // namespace

// These are the properties that may vary between primitives of one operation.
NativeMeshMaterial native_mesh_material(const RenderMaterial& m) {
  return NativeMeshMaterial{m.texture_page, m.page_x,          m.page_y,        m.clut_x,
                            m.clut_y,       uint8_t(m.color_depth), uint8_t(m.shading), m.textured,
                            m.raw_texture,  m.semi_transparent, uint8_t(m.semi_transparency_mode)};
}

bool native_reference_sync_texture_spans(NativeReferenceRenderer* r, NativeWorkItem* item,
                                         const NativeTextureState& tex) {
  const uint16_t* vram = r->vram;
  // True when the renderer's own mirror is the very memory being recorded from. The marks then say
  // which spans need comparing; otherwise they are set here for spans that were uploaded.
  const bool marks = r->vram_target && r->vram_target->mirror && r->vram_target->mirror == vram;
  const uint32_t groups = page_groups(tex), cluts = clut_groups(tex);
  const uint32_t band = tex.page_y & 1u, first_row = band * 256u, clut_row = tex.clut_y & 511u;
  if (marks) {
    bool dirty = false;
    for (uint32_t k = 0; k < groups && !dirty; ++k) {
      const uint32_t g = (tex.page_x + k) & 15u;
      // The band mark sums up 256 rows, so a group without it is skipped without looking at its
      // rows.
      if (!(item->band_marks[band] & (1u << g))) continue;
      for (uint32_t row = first_row; row < first_row + 256u && !dirty; ++row) dirty = item->row_marks[row] & (1u << g);
    }
    // The palette lies on a single row, so its row marks are tested directly.
    for (uint32_t k = 0; k < cluts && !dirty; ++k) dirty = item->row_marks[clut_row] & (1u << (((tex.clut_x >> 6) + k) & 15u));
    if (!dirty) return true;
  }
  if (!vram || !ensure_copy(item)) return false;
  auto sync = [&](uint32_t g, uint32_t row) {
    if (marks) {
      if (!(item->row_marks[row] & (1u << g))) return true;
      // The comparison consumes the mark, whether or not the span turns out to differ.
      item->row_marks[row] = uint16_t(item->row_marks[row] & ~(1u << g));
    }
    if (!span_differs(item, vram, g, row)) return true;
    if (!upload_span(item, vram, g, row)) return false;
    if (!marks) {
      item->row_marks[row] = uint16_t(item->row_marks[row] | 1u << g);
      item->band_marks[row >> 8] = uint16_t(item->band_marks[row >> 8] | 1u << g);
    }
    return true;
  };
  for (uint32_t k = 0; k < groups; ++k) {
    // Groups wrap at the right edge of VRAM: a four-group page at 15 uses groups 15, 0, 1 and 2.
    const uint32_t g = (tex.page_x + k) & 15u;
    for (uint32_t row = first_row; row < first_row + 256u; ++row)
      if (!sync(g, row)) return false;
    // The band mark goes only after all 256 rows of the group are done, so stopping early keeps
    // the remaining rows reachable.
    if (marks) item->band_marks[band] = uint16_t(item->band_marks[band] & ~(1u << g));
  }
  // The band mark stays set here, because other rows of the same group may still be waiting.
  for (uint32_t k = 0; k < cluts; ++k)
    if (!sync(((tex.clut_x >> 6) + k) & 15u, clut_row)) return false;
  return true;
}

// Each span remembers the source pointer it was last compared with and is skipped while that
// pointer returns. This relies on the words behind a given pointer not changing; new contents need
// a different pointer.
bool native_reference_sync_texture_spans_cached(NativeWorkItem* item, const uint16_t* source,
                                                const NativeTextureState& tex) {
  if (!source || !ensure_copy(item)) return false;
  if (!item->row_source) {
    item->row_source = static_cast<const uint16_t**>(calloc(512u * 16u, sizeof(const uint16_t*)));
    if (!item->row_source) return false;
  }
  const uint32_t band = tex.page_y & 1u, first_row = band * 256u;
  auto sync = [&](uint32_t g, uint32_t row) {
    const uint16_t*& seen = item->row_source[row * 16u + g];
    if (seen == source) return true;
    seen = source;
    if (!span_differs(item, source, g, row)) return true;
    if (!upload_span(item, source, g, row)) return false;
    // The copy now holds this source's words, so an earlier claim that the whole band matches some
    // source no longer stands. An equal span needs no reset, as the copy did not change.
    item->band_source[row >> 8][g] = nullptr;
    return true;
  };
  for (uint32_t k = 0; k < page_groups(tex); ++k) {
    const uint32_t g = (tex.page_x + k) & 15u;
    // A band already matched in full costs one comparison instead of 256 row checks.
    if (item->band_source[band][g] == source) continue;
    for (uint32_t row = first_row; row < first_row + 256u; ++row)
      if (!sync(g, row)) return false;
    item->band_source[band][g] = source;
  }
  for (uint32_t k = 0; k < clut_groups(tex); ++k)
    if (!sync(((tex.clut_x >> 6) + k) & 15u, tex.clut_y & 511u)) return false;
  return true;
}

bool native_work_append_mesh(NativeWorkItem* item, uint32_t index, const NativeMeshPrimitive* primitives,
                             uint32_t count) {
  const uint64_t size = uint64_t(count) * sizeof(NativeMeshPrimitive);
  // A count of 0 means the triangles still sit inside the draw, so they move to the byte buffer
  // first and the new ones can follow them.
  if (item->ops[index].count == 0) {
    NativeMeshPrimitive own[2];
    const uint32_t n = own_primitives(item->ops[index].draw, own);
    uint32_t offset = 0;
    if (!pad_to_8(item) || !native_byte_buffer_append(item, own, n * sizeof(NativeMeshPrimitive), &offset))
      return false;
    NativeWorkOp& op = item->ops[index];
    op.count = n;
    op.byte_offset = offset;
    // From here on count alone gives the number of primitives.
    op.draw.primitive.triangle_count = 0;
  }
  const NativeWorkOp& op = item->ops[index];
  // If nothing was appended after the operation's primitives, the new ones extend the same range
  // and no operation is added.
  if (uint64_t(op.byte_offset) + uint64_t(op.count) * sizeof(NativeMeshPrimitive) == item->byte_count) {
    if (!native_byte_buffer_append(item, primitives, size, nullptr)) return false;
    item->ops[index].count += count;
    return true;
  }
  // Otherwise the primitives need their own range and operation. The state is copied by value,
  // since pushing an operation may move the array that op refers to.
  NativeWorkOp copy = op;
  uint32_t offset = 0;
  if (!pad_to_8(item) || !native_byte_buffer_append(item, primitives, size, &offset)) return false;
  NativeWorkOp* added = native_work_push_op(item, NATIVE_OP_DRAW_PRIMITIVES);
  if (!added) return false;
  *added = copy;
  added->count = count;
  added->byte_offset = offset;
  return true;
}

namespace {

// Brings the spans a textured material samples up to date in the item's copy.
bool sync_draw_texture(NativeReferenceRenderer* r, NativeWorkItem* item, const NativeMeshMaterial& m) {
  if (!m.textured) return true;
  const NativeTextureState tex{m.page_x, m.page_y, m.clut_x, m.clut_y, m.color_depth};
  // Pass targets above 64 in GPU-only mode sync by source pointer; the others compare words or
  // follow the marks.
  return r->gpu_only && r->work_target > 64 ? native_reference_sync_texture_spans_cached(item, r->vram, tex)
                                            : native_reference_sync_texture_spans(r, item, tex);
}

}  // namespace

bool native_reference_record_draw(NativeReferenceRenderer* r, const SourceCommitDraw& draw, int32_t row_origin,
                                  const NativeMeshPrimitive* primitives, uint32_t count) {
  NativeWorkItem* item = r->work_item;
  if (!item) return true;
  const uint32_t t = r->work_target;
  // Texture sync: the draw's texture, or each run of equal materials.
  auto sync = [&](const NativeMeshMaterial& m) { return sync_draw_texture(r, item, m); };
  if (primitives) {
    // Neighbouring primitives with the same material are synced once, so a mesh sorted by material
    // costs one check per run.
    for (uint32_t i = 0; i < count; ++i)
      if ((i == 0 || memcmp(&primitives[i].material, &primitives[i - 1].material, sizeof(NativeMeshMaterial)) != 0) &&
          !sync(primitives[i].material))
        return false;
  } else if (!is_line(draw) && !sync(native_mesh_material(draw.primitive.material))) {
    return false;
  }
  NativeWorkOp source{};
  const bool feedback = !is_line(draw) && feedback_source(r, draw, t, &source);
  // Reduced to 0 or 1, the same form finish_op stores, so equal settings compare equal in
  // same_state.
  const uint8_t dither = draw.primitive.material.dither && !r->dither_off;
  // This runs before the merge search, so draws that join an earlier operation are counted too.
  if (!is_line(draw)) depth_statistics(r, draw, t, primitives, count);

  if (t != 0 && !feedback && !is_line(draw)) {
    // The search stops at the published operations, so those are never extended.
    for (uint32_t back = 0, i = item->op_count; i > item->published && back < kLookBack; ++back) {
      const NativeWorkOp& op = item->ops[--i];
      // Any other kind of operation ends the search, including an upload the sync above may just
      // have pushed. Joining a draw from before it would sample the old texels.
      if (op.kind != NATIVE_OP_DRAW_PRIMITIVES || op.source != 0) break;
      // Draws into other targets can be stepped over, because the order between them and this draw
      // does not affect target t.
      if (op.target != t) continue;
      if (uint32_t(op.x) != dither_offsets(r) || op.y != row_origin || is_line(op.draw) ||
          !same_state(op.draw, draw, dither))
        break;
      NativeMeshPrimitive own[2];
      const uint32_t n = primitives ? count : own_primitives(draw, own);
      return native_work_append_mesh(item, i, primitives ? primitives : own, n);
    }
  }
  NativeWorkOp* added = native_work_push_draw_op(item, draw);
  if (!added) return false;
  // The index is kept instead of the pointer, because the appends below come between the push and
  // the last writes.
  const uint32_t index = item->op_count - 1;
  added->target = t;
  if (primitives) {
    uint32_t offset = 0;
    if (!pad_to_8(item) ||
        !native_byte_buffer_append(item, primitives, uint64_t(count) * sizeof(NativeMeshPrimitive), &offset))
      return false;
    item->ops[index].count = count;
    item->ops[index].byte_offset = offset;
    item->ops[index].draw.primitive.triangle_count = 0;
  }
  finish_op(item->ops[index], r, source, dither, row_origin);
  return true;
}

bool native_reference_record_triangle(NativeReferenceRenderer* r, const SourceCommitDraw& draw,
                                      const RenderTriangle& tri, int32_t row_origin) {
  NativeWorkItem* item = r->work_item;
  if (!item) return true;
  // Into pass target 0 outside history mode a draw is never merged, never
  // samples a surface and adds no depth statistics: only the operation
  // holds the triangle, so the draw is copied once, into it.
  if (r->work_target != 0 || r->history_mode || is_line(draw)) {
    // The caller's draw is const, so the reduction works on a copy.
    SourceCommitDraw one = draw;
    reduce_to(one, tri);
    return native_reference_record_draw(r, one, row_origin, nullptr, 0);
  }
  // Uploads are recorded before the draw is pushed, so they precede it in the operation list.
  if (!sync_draw_texture(r, item, native_mesh_material(draw.primitive.material))) return false;
  NativeWorkOp* added = native_work_push_draw_op(item, draw);
  if (!added) return false;
  reduce_to(added->draw, tri);
  // The empty operation stands for no surface source and a zero rectangle.
  finish_op(*added, r, NativeWorkOp{}, uint8_t(draw.primitive.material.dither && !r->dither_off), row_origin);
  return true;
}
