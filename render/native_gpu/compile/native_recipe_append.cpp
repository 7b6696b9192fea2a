// Appending a native draw to a target's recipe, and what a draw the CPU drew
// into VRAM changes in the recipes (see native_recipe.h).
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "game/native_render/motion_services.h"
#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/raster/native_footprint.h"
#include "render/native_gpu/raster/native_reference_pool.h"
#include "runtime/core/util/prefetch.h"

// Records a native draw in its target's recipe, and works out what a draw the CPU has made in VRAM
// changes in the recipes of the targets. An append first refuses what it can judge from the
// operation, then makes the recipe private, gathers the snapshot, motion binding and temporal
// binding, and writes and counts the draw record last. Failures along that path go through one
// helper that retires the target's slot, after which nothing more may be done with the recipe. The
// CPU-draw path spreads or clears derived texels in the bitmaps and, when a flat quad covers a
// whole target, begins its recipe anew and sends the quad through the same append. Recipes are
// shared copy-on-write, so both paths make one private before changing it and then read the
// pointer again from the target.
void* native_recipe_alloc(uint64_t bytes);

namespace {

// Set by the compile walk before each operation.
uint32_t s_append_bound = 0;

// The reason is stored before the slot is retired because the retirement files the last stored
// failure. Callers return straight afterwards.
void abandon(NativeHistory* h, uint32_t target, const char* reason, uint64_t detail = 0) {
  native_recipe_failure_set(reason, detail);
  native_slot_retire_commit(&h->targets[target], __LINE__, "native_recipe_append");
}

// The sum is taken in 64 bits so that the test itself cannot overflow: 2147483647 moved by 65536
// gives 2147549183, which is refused.
bool shift_fits(int32_t v, int64_t by) {
  const int64_t r = int64_t(v) + by;
  return r >= INT32_MIN && r <= INT32_MAX;
}

// Whether v moved by (dx, dy) stays within 32 bits, its alternative
// position included.
bool vertex_shift_fits(const GpuSemanticVertex& v, int64_t dx, int64_t dy) {
  // The payload is tested only when the vertex is projective, matching place_vertex, which moves
  // it under the same condition.
  return shift_fits(v.x, dx) && shift_fits(v.y, dy) &&
         (!v.projective || (shift_fits(v.projective_payload[0], dx) && shift_fits(v.projective_payload[1], dy)));
}

// Writes `from` moved by (dx, dy) into `to`, which already holds a copy of
// it; the caller has checked the move with vertex_shift_fits.
void place_vertex(const GpuSemanticVertex& from, GpuSemanticVertex& to, int64_t dx, int64_t dy, bool drop_alternative) {
  to.x = int32_t(int64_t(from.x) + dx), to.y = int32_t(int64_t(from.y) + dy);
  if (from.projective) {
    to.projective_payload[0] = int32_t(int64_t(from.projective_payload[0]) + dx);
    to.projective_payload[1] = int32_t(int64_t(from.projective_payload[1]) + dy);
  }
  // Only the flag is cleared; the payload words stay in the record but no longer count as a
  // position.
  if (drop_alternative) to.projective = 0;
}

// The texels the draw's page and CLUT rectangles name.
struct SampleRects {
  // Both rectangles are x, y, width, height in VRAM texels.
  int64_t page[4];
  int64_t clut[4];
  bool has_clut;
};
// Pages are named in steps of 64 by 256 texels, and their width doubles with the depth up to 256.
// With page_x 5, page_y 1 and depth 1 the page is 320, 256, 128, 256 and the CLUT is 256 texels in
// one row. A page may run past column 1023 (page_x 15 at depth 1 ends at 1088), so users must
// split it before indexing VRAM.
SampleRects sample_rects(const GpuSemanticDraw& d) {
  SampleRects s{};
  s.page[0] = int64_t(d.page_x) * 64, s.page[1] = int64_t(d.page_y) * 256;
  s.page[2] = 64ll << (d.depth > 2 ? 2 : d.depth), s.page[3] = 256;
  s.has_clut = d.depth != 2;
  s.clut[0] = d.clut_x, s.clut[1] = d.clut_y, s.clut[2] = d.depth == 1 ? 256 : 16, s.clut[3] = 1;
  return s;
}

// The right and bottom edges are exclusive: a target at x 320 with width 320 holds columns 320 to
// 639.
bool in_target(const NativeTarget& t, uint32_t x, uint32_t y) {
  return x >= t.x && x < uint32_t(t.x) + t.w && y >= t.y && y < uint32_t(t.y) + t.h;
}

// The 64-texel blocks (row * 16 + column block) the draw samples.
uint32_t sampled_blocks(const GpuSemanticDraw& d, bool mesh, uint16_t* out, NativeTextureFootprint* fp) {
  // A single primitive gets its exact texel footprint. A mesh gets its whole page and CLUT instead
  // and leaves `fp` unwritten, so the caller must not read the footprint's bitmap for a mesh.
  if (!mesh) {
    native_texture_footprint(d, fp, 1, nullptr);
    memcpy(out, fp->index, fp->count * sizeof(uint16_t));
    return fp->count;
  }
  const SampleRects s = sample_rects(d);
  // One flag for each of the 512 * 16 blocks. Page and CLUT may overlap, and listing a block once
  // keeps `out` within its 8192 entries.
  static thread_local uint8_t seen[8192];
  memset(seen, 0, sizeof(seen));
  uint32_t n = 0;
  for (int k = 0; k < (s.has_clut ? 2 : 1); ++k) {
    const int64_t* r = k ? s.clut : s.page;
    NativeVramRect p[4];
    const uint32_t np = native_rect_split(r[0], r[1], r[2], r[3], p);
    // The last column comes from the last texel, not the exclusive end: a CLUT at x 16 with 256
    // entries ends at texel 271 and so touches blocks 0 to 4.
    for (uint32_t i = 0; i < np; ++i)
      for (uint32_t y = p[i].y; y < p[i].y + p[i].h; ++y)
        for (uint32_t b = p[i].x >> 6; b <= (p[i].x + p[i].w - 1) >> 6; ++b)
          if (!seen[y * 16 + b]) seen[y * 16 + b] = 1, out[n++] = uint16_t(y * 16 + b);
  }
  return n;
}

// Step 6 of an append: the snapshot the draw samples. False when the recipe
// was abandoned.
bool take_snapshot(NativeHistory* h, uint32_t ti, NativeRecipe* r, const GpuSemanticDraw& d, bool mesh,
                   const uint16_t* vram16) {
  const NativeTarget& t = h->targets[ti];
  const SampleRects s = sample_rects(d);
  // The cheap way out: if the snapshot is still current for the page and for any CLUT, the draw
  // shares it and no block is walked.
  if (r->vram && native_recipe_snapshot_current(r, &t, h, s.page[0], s.page[1], s.page[2], s.page[3]) &&
      (!s.has_clut || native_recipe_snapshot_current(r, &t, h, s.clut[0], s.clut[1], s.clut[2], s.clut[3])))
    return true;
  static thread_local NativeTextureFootprint fp;
  static thread_local uint16_t blocks[8192];
  const uint32_t n = sampled_blocks(d, mesh, blocks, &fp);
  // These are coarse tests on whole blocks. They only decide whether the slower walk over single
  // texels is needed to look for feedback.
  bool derived = false, own = false;
  for (uint32_t i = 0; i < n && !derived; ++i) derived = r->derived.rows[blocks[i] / 16][blocks[i] % 16] != 0;
  if (!derived)
    for (uint32_t i = 0; i < n && !own; ++i) {
      // The block's 64 columns must overlap the target's. For a target at x 320, the block
      // starting at 256 fails, since 320 < 320 is false, and the one starting at 320 passes.
      const uint32_t y = blocks[i] / 16, x0 = (blocks[i] % 16) * 64u;
      own = y >= t.y && y < uint32_t(t.y) + t.h && x0 < uint32_t(t.x) + t.w && uint32_t(t.x) < x0 + 64;
    }
  // A recipe without a snapshot counts as differing, so a successful return leaves r->vram set.
  // The append relies on that when it takes the draw's reference.
  bool differs = !r->vram;
  if (derived || own) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t y = blocks[i] / 16, b = blocks[i] % 16;
      // A mesh has no exact footprint, so all 64 texels of its blocks count as sampled, and it can
      // be refused where a single primitive would pass.
      uint64_t bits = mesh ? ~0ull : fp.bitmap[blocks[i]];
      while (bits) {
        // Takes the lowest set bit, which the next line removes: bits 1 and 3 of block column 5
        // give x 321 and then 323.
        const uint32_t x = b * 64u + uint32_t(__builtin_ctzll(bits));
        bits &= bits - 1;
        // The recipe cannot sample its own picture or content derived from it, because the
        // snapshot would freeze the CPU's texels in their place. The detail packs y in the high
        // half and x in the low half.
        if (in_target(t, x, y)) return abandon(h, ti, "target_feedback", uint64_t(y) << 32 | x), false;
        if (native_bitmap_test(&r->derived, x, y))
          return abandon(h, ti, "target_feedback_alias", uint64_t(y) << 32 | x), false;
        // Once a difference is found the comparing stops but the walk goes on, since a later texel
        // may still be feedback.
        if (!differs && r->vram->texels[y * 1024 + x] != vram16[y * 1024 + x]) differs = true;
      }
    }
  } else if (!differs) {
    // No feedback is possible here, so whole blocks of 64 texels (128 bytes) are compared. A
    // change in an unsampled texel of a block costs an extra snapshot, not a wrong picture.
    for (uint32_t i = 0; i < n && !differs; ++i)
      differs = memcmp(r->vram->texels + blocks[i] * 64u, vram16 + blocks[i] * 64u, 128) != 0;
  }
  if (!differs) return true;
  if (r->snapshot_count == 0xFFFFFFFFu) return abandon(h, ti, "snapshot_count_overflow"), false;
  NativeVramSnapshot* snap = native_vram_snapshot_alloc();
  if (!snap) return abandon(h, ti, "snapshot_allocation"), false;
  // This first reference belongs to the recipe; each draw that samples the snapshot adds its own
  // in the append.
  snap->references = 1;
  snap->sequence = h->op_counter - 1;
  // The whole image, which queued draws may still write.
  native_reference_pool_wait_vram_writes(0, 0, 1023, 511);
  memcpy(snap->texels, vram16, sizeof(snap->texels));
  // Only the recipe's reference is dropped. Earlier draws that sampled the old snapshot hold their
  // own, so it is freed here only when no other holder is left.
  if (r->vram && --r->vram->references == 0) free(r->vram);
  r->vram = snap;
  ++r->snapshot_count;
  native_recipe_cache_reset(r);
  return true;
}

}  // namespace

// The value stays until the next call. With a bound of 0 the append still asks for room for one
// draw.
void native_recipe_set_append_bound(uint32_t draws) { s_append_bound = draws; }

void native_recipe_append(NativeHistory* h, uint32_t ti, const SourceCommitNativeOperation& op,
                          const NativeSourceCopy* source, const uint16_t* vram16, bool display_copy,
                          NativeBatch* mesh) {
  NativeTarget& t = h->targets[ti];
  if (!t.recipe) return;
  const GpuSemanticDraw& s = op.semantic;
  // The clip box is the drawing area cut to the target, in VRAM coordinates with inclusive edges.
  // A draw that misses the target leaves the recipe as it is and is no failure.
  const int32_t l = std::max<int32_t>(s.draw_left, t.x), top = std::max<int32_t>(s.draw_top, t.y);
  const int32_t r = std::min<int32_t>(s.draw_right, int32_t(t.x) + t.w - 1),
                b = std::min<int32_t>(s.draw_bottom, int32_t(t.y) + t.h - 1);
  if (r < l || b < top) return;
  const bool is_mesh = op.kind == OD_RENDER_NATIVE_MESH_DRAW;
  NativeRecipe* rec = t.recipe;
  if (s.native_tag & NATIVE_DRAW_VIEW_EFFECT) return abandon(h, ti, "native_view_effect");
  // A recipe holds at most 16384 draws, the same limit that caps the growth of the array below.
  if (rec->draw_count > 16383) return abandon(h, ti, "draw_capacity");
  if (rec->motion_count > 1023) return abandon(h, ti, "motion_capacity");
  const MotionBinding& mb = op.motion.binding;
  const bool has_motion = mb.motion.ref.identity_id != 0;
  // The motion snapshot must be among those the source copy lists, compared whole with its digest.
  // A mesh has its own validity test and is not held to the triangle count of the semantic draw.
  if (has_motion) {
    bool listed = false;
    for (uint32_t i = 0; i < source->motion_refs && !listed; ++i)
      listed = memcmp(&source->motion_ref[i], &mb.motion, sizeof(ResourceSnapshotRef)) == 0;
    const int valid = is_mesh ? od_render_motion_mesh_binding_valid(&mb) : od_render_motion_binding_valid(&mb);
    if (!listed || !valid || op.motion.exact_only != 0 || (!is_mesh && mb.triangle_count != s.triangle_count))
      return abandon(h, ti, "motion_binding");
  }
  // Target coordinates: the drawing offset folded into the vertices, minus
  // the target's origin (checked here, applied in the record at the end).
  const int64_t dx = int64_t(s.offset_x - int32_t(t.x)) * 65536, dy = int64_t(s.offset_y - int32_t(t.y)) * 65536;
  const bool drop_alternative = !display_copy && rec->full_width != 0;
  // All moves are checked before the recipe is made private, so that a refusal costs no copy and
  // place_vertex can narrow to 32 bits without a test.
  for (uint32_t k = 0; k < s.triangle_count && k < 2; ++k)
    for (const GpuSemanticVertex& v : s.triangles[k].v)
      if (!vertex_shift_fits(v, dx, dy)) return abandon(h, ti, "none");
  for (uint32_t k = 0; k < s.line_count && k < 2; ++k)
    for (const GpuSemanticVertex& v : s.lines[k].v)
      if (!vertex_shift_fits(v, dx, dy)) return abandon(h, ti, "none");
  if (!native_recipe_make_private(h, ti)) return;
  // Making the recipe private may have put another one in the target, so the earlier pointer must
  // not be used from here on.
  rec = t.recipe;
  // A full array grows once for every draw the compile can still append,
  // not by doubling; each record below is written whole, so the new
  // elements are not zeroed.
  const uint32_t needed =
      rec->draw_count + 1 > rec->draw_capacity ? std::min<uint32_t>(rec->draw_count + std::max(s_append_bound, 1u), 16384)
                                               : rec->draw_count + 1;
  // For example, a full array of 16 draws with a bound of 100 asks for 116 and gets 128, so it
  // need not grow again in this compile.
  auto* grown = static_cast<NativeRecipeDraw*>(
      native_array_reserve_unfilled(rec->draws, sizeof(NativeRecipeDraw), &rec->draw_capacity, needed));
  if (!grown) return abandon(h, ti, "none");
  rec->draws = grown;
  // The recipe follows the history's current registry and holds a reference to it. The two differ
  // here, so the release does not drop the one about to be taken.
  if (rec->registry != h->temporal_registry) {
    native_temporal_registry_release(rec->registry);
    rec->registry = h->temporal_registry;
    if (rec->registry) ++rec->registry->references;
  }
  rec->header_byte = source ? source->header.display.depth_plane : 0;
  const bool samples = s.textured != 0;
  if (samples && !take_snapshot(h, ti, rec, op.semantic, is_mesh, vram16)) return;
  uint32_t motion_index = 0xFFFFFFFFu;
  if (has_motion) {
    // Draws with the same identity and generation share one entry, so the resource is acquired
    // once per entry and not once per draw.
    for (uint32_t i = 0; i < rec->motion_count && motion_index == 0xFFFFFFFFu; ++i)
      if (rec->motion[i].resource_id == mb.motion.ref.identity_id && rec->motion[i].version == mb.motion.ref.generation)
        motion_index = i;
    if (motion_index == 0xFFFFFFFFu) {
      auto* m = static_cast<NativeMotionBindingEntry*>(native_array_reserve(
          rec->motion, sizeof(NativeMotionBindingEntry), &rec->motion_capacity, rec->motion_count + 1));
      if (!m) return abandon(h, ti, "none");
      rec->motion = m;
      // A nonzero result is a failure. The entry is counted only after the acquire succeeds, so
      // the list never names a resource the recipe does not hold.
      if (od_render_resource_acquire_snapshot(mb.motion.ref.identity_id, mb.motion.ref.generation, mb.motion.digest))
        return abandon(h, ti, "none");
      m[rec->motion_count] = {mb.motion.ref.identity_id, mb.motion.ref.generation, nullptr};
      motion_index = rec->motion_count++;
    }
  }
  // A draw bound to a temporal coverage keeps it retained in the recipe.
  uint32_t temporal_index = 0xFFFFFFFFu;
  const TemporalBinding& tb = op.temporal;
  // An identity of 0 means the draw has no coverage, and its index stays 0xFFFFFFFF.
  if (tb.coverage.ref.identity_id != 0) {
    bool listed = false;
    for (uint32_t i = 0; i < source->coverage_refs && !listed; ++i)
      listed = memcmp(&source->coverage_ref[i], &tb.coverage, sizeof(ResourceSnapshotRef)) == 0;
    if (!listed) return abandon(h, ti, "none");
    // Entries are matched on the whole reference, digest included, and are acquired before they
    // are counted, as with motion.
    for (uint32_t i = 0; i < rec->temporal_count && temporal_index == 0xFFFFFFFFu; ++i)
      if (memcmp(&rec->temporal[i].coverage, &tb.coverage, sizeof(ResourceSnapshotRef)) == 0) temporal_index = i;
    if (temporal_index == 0xFFFFFFFFu) {
      auto* e = static_cast<NativeTemporalBindingEntry*>(native_array_reserve(
          rec->temporal, sizeof(NativeTemporalBindingEntry), &rec->temporal_capacity, rec->temporal_count + 1));
      if (!e) return abandon(h, ti, "none");
      rec->temporal = e;
      if (od_render_resource_acquire_snapshot(tb.coverage.ref.identity_id, tb.coverage.ref.generation,
                                              tb.coverage.digest))
        return abandon(h, ti, "none");
      e[rec->temporal_count] = {tb.coverage, tb.component_id, {0, 0}};
      temporal_index = rec->temporal_count++;
    }
  }
  if (is_mesh && !mesh) return abandon(h, ti, "none");
  // This slot lies just past the counted draws, so it is not part of the recipe until draw_count
  // is raised at the end.
  NativeRecipeDraw& rd = rec->draws[rec->draw_count];
  // The semantic draw leads the record: copied whole, the rest zeroed, and
  // moved into target coordinates in place.
  static_assert(offsetof(NativeRecipeDraw, semantic) == 0, "the semantic draw leads the record");
  GpuSemanticDraw& d = rd.semantic;
  memcpy(&d, &s, sizeof(d));
  // The array's new elements are not zeroed, so this is what makes the snapshot, batch and view
  // pointers null for draws that set none.
  memset(reinterpret_cast<uint8_t*>(&rd) + sizeof(d), 0, sizeof(rd) - sizeof(d));
  // The moved vertices are worked out from the operation's draw and only
  // stored into the record: reading the fresh record back would wait for
  // the block copy's stores to reach it.
  for (uint32_t k = 0; k < s.triangle_count && k < 2; ++k)
    for (uint32_t i = 0; i < 3; ++i) place_vertex(s.triangles[k].v[i], d.triangles[k].v[i], dx, dy, drop_alternative);
  for (uint32_t k = 0; k < s.line_count && k < 2; ++k)
    for (uint32_t i = 0; i < 2; ++i) place_vertex(s.lines[k].v[i], d.lines[k].v[i], dx, dy, drop_alternative);
  // The vertices already contain the offset, and leaving it set would apply it twice. An offset of
  // 400 with a target at x 320 has moved them by 80 pixels, 5242880 in 16.16.
  d.offset_x = 0, d.offset_y = 0;
  d.draw_left = uint16_t(l - t.x), d.draw_top = uint16_t(top - t.y);
  d.draw_right = uint16_t(r - t.x), d.draw_bottom = uint16_t(b - t.y);
  rd.motion = op.motion;
  rd.translation[0] = int32_t(dx), rd.translation[1] = int32_t(dy);
  rd.motion_index = motion_index;
  rd.temporal_index = temporal_index;
  rd.temporal_key = tb.component_id;
  rd.display_copy = display_copy ? 1 : 0;
  // Bit 0 says the recipe has a full width, bit 1 that this draw is the display copy.
  rd.target_flags = uint8_t((rec->full_width ? 1u : 0u) | (display_copy ? 2u : 0u));
  rd.target_y = int16_t(t.y);
  rd.words[0] = op.wave_tag;
  rd.words[1] = uint32_t(op.feedback_source);
  if (samples) {
    rd.snapshot = rec->vram;
    ++rec->vram->references;
  }
  // The record takes its own reference to the batch; the caller keeps the one it came with.
  if (is_mesh) {
    rd.batch = mesh;
    ++mesh->references;
  }
  ++rec->draw_count;
  // Warms the slot the next append will write; a full array has no such slot.
  if (rec->draw_count < rec->draw_capacity) prefetch_lines_for_write(&rec->draws[rec->draw_count], sizeof(NativeRecipeDraw));
}

// ---- Draws the CPU drew into VRAM -------------------------------------------

namespace {

// Pixel corners, all inclusive.
struct Box {
  int32_t x0, y0, x1, y1;
};

// Bounds of the draw's vertices in VRAM pixels, cut to the drawing area. The shift rounds down, so
// -0.5 (-32768) becomes -1. A draw without vertices keeps the reversed start values and returns
// false.
bool draw_box(const GpuSemanticDraw& d, Box* out) {
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  auto add = [&](const GpuSemanticVertex& v) {
    const int64_t x = (v.x >> 16) + d.offset_x, y = (v.y >> 16) + d.offset_y;
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  };
  for (uint32_t k = 0; k < d.triangle_count && k < 2; ++k)
    for (const GpuSemanticVertex& v : d.triangles[k].v) add(v);
  for (uint32_t k = 0; k < d.line_count && k < 2; ++k)
    for (const GpuSemanticVertex& v : d.lines[k].v) add(v);
  x0 = std::max<int64_t>(x0, d.draw_left), y0 = std::max<int64_t>(y0, d.draw_top);
  x1 = std::min<int64_t>(x1, d.draw_right), y1 = std::min<int64_t>(y1, d.draw_bottom);
  if (x1 < x0 || y1 < y0) return false;
  *out = {int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
  return true;
}

bool contains_box(const NativeTarget& t, const Box& b) {
  return b.x0 >= t.x && b.y0 >= t.y && b.x1 < int32_t(t.x) + t.w && b.y1 < int32_t(t.y) + t.h;
}

// An untextured, unblended flat quad whose two triangles are the halves of
// an axis-aligned rectangle with integer corners.
bool clear_quad(const GpuSemanticDraw& d, Box* rect) {
  if (d.kind != GPU_SEMANTIC_POLYGON || d.triangle_count != 2 || d.textured || d.semi_transparent || d.gouraud)
    return false;
  const GpuSemanticVertex& c0 = d.triangles[0].v[0];
  int32_t xs[6], ys[6];
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 3; ++i) {
      const GpuSemanticVertex& v = d.triangles[k].v[i];
      // One colour throughout and no fractional bits, so that the quad fills whole pixels evenly.
      if (v.r != c0.r || v.g != c0.g || v.b != c0.b || (v.x & 0xFFFF) || (v.y & 0xFFFF)) return false;
      xs[k * 3 + i] = v.x >> 16, ys[k * 3 + i] = v.y >> 16;
    }
  const int32_t x0 = *std::min_element(xs, xs + 6), x1 = *std::max_element(xs, xs + 6);
  const int32_t y0 = *std::min_element(ys, ys + 6), y1 = *std::max_element(ys, ys + 6);
  if (x1 <= x0 || y1 <= y0) return false;
  // Every corner on the box, and the four corners all present.
  int corners = 0;
  for (int i = 0; i < 6; ++i) {
    if ((xs[i] != x0 && xs[i] != x1) || (ys[i] != y0 && ys[i] != y1)) return false;
    // Each corner sets one bit, numbered 1 for right plus 2 for bottom: top left is 1, top right
    // 2, bottom left 4, bottom right 8, and all four make 15.
    corners |= 1 << ((xs[i] == x1 ? 1 : 0) | (ys[i] == y1 ? 2 : 0));
  }
  if (corners != 15) return false;
  // The shared edge is a diagonal: two vertices of triangle 0 appear in 1.
  int shared = 0;
  for (const GpuSemanticVertex& a : d.triangles[0].v)
    for (const GpuSemanticVertex& b : d.triangles[1].v) shared += a.x == b.x && a.y == b.y;
  if (shared != 2) return false;
  *rect = {x0 + d.offset_x, y0 + d.offset_y, x1 + d.offset_x - 1, y1 + d.offset_y - 1};
  return true;
}

}  // namespace

void native_recipe_note_draw(NativeHistory* h, const SourceCommitNativeOperation& op, const NativeSourceCopy* source,
                             const uint16_t* vram16) {
  const GpuSemanticDraw& d = op.semantic;
  Box box;
  if (!draw_box(d, &box)) return;
  if (d.textured) {
    const SampleRects s = sample_rects(d);
    static thread_local NativeTextureFootprint fp;
    // The exact footprint is worked out at most once per draw, and only if some recipe passes the
    // rectangle test.
    bool have_fp = false;
    for (uint32_t i = 0; i < h->target_count; ++i) {
      NativeTarget& t = h->targets[i];
      // A draw that stays inside the target puts nothing outside it, so it adds no derived texels
      // for that recipe.
      if (!t.recipe || contains_box(t, box)) continue;
      if (!native_recipe_rect_cached(t.recipe, s.page[0], s.page[1], s.page[2], s.page[3]) &&
          !(s.has_clut && native_recipe_rect_cached(t.recipe, s.clut[0], s.clut[1], s.clut[2], s.clut[3])))
        continue;
      if (!have_fp) native_texture_footprint(d, &fp, 1, nullptr), have_fp = true;
      bool hit = false;
      // The rectangle test covers the whole page; this asks whether a texel really sampled is
      // derived.
      for (uint32_t k = 0; k < fp.count && !hit; ++k)
        hit = (t.recipe->derived.rows[fp.index[k] / 16][fp.index[k] % 16] & fp.bitmap[fp.index[k]]) != 0;
      if (!hit || !native_recipe_make_private(h, i)) continue;
      // The whole bounding box is marked, which may be more than the draw covered. Too many
      // derived texels can only refuse a later draw, while too few would hide feedback.
      native_dirty_bitmap_mark(&t.recipe->derived, box.x0, box.y0, box.x1, box.y1);
      native_recipe_cache_reset(t.recipe);
    }
  }
  // The box is inclusive: a quad with corners at 0 and 320 and no offset gives 0 to 319.
  Box q;
  if (op.motion.binding.motion.ref.identity_id != 0 || !clear_quad(d, &q)) return;
  const Box clipped = {std::max<int32_t>(q.x0, d.draw_left), std::max<int32_t>(q.y0, d.draw_top),
                       std::min<int32_t>(q.x1, d.draw_right), std::min<int32_t>(q.y1, d.draw_bottom)};
  native_bitmap_clear_rect(&h->native_coverage, clipped.x0, clipped.y0, clipped.x1, clipped.y1);
  for (uint32_t i = 0; i < h->target_count; ++i) {
    NativeTarget& t = h->targets[i];
    if (!t.recipe || contains_box(t, q) ||
        !native_rect_in_bitmap(&t.recipe->derived, q.x0, q.y0, q.x1 - q.x0 + 1, q.y1 - q.y0 + 1))
      continue;
    if (!native_recipe_make_private(h, i)) continue;
    native_bitmap_clear_rect(&t.recipe->derived, q.x0, q.y0, q.x1, q.y1);
    // The quad may have overlapped part of the target, so the target's own rectangle is marked
    // again after the clear, held within the 1024 by 512 VRAM.
    native_dirty_bitmap_mark(&t.recipe->derived, t.x, t.y, std::min(t.x + t.w - 1, 1023), std::min(t.y + t.h - 1, 511));
    native_recipe_cache_reset(t.recipe);
  }
  const bool alternative = [&] {
    for (const GpuSemanticTriangle& tr : d.triangles)
      for (const GpuSemanticVertex& v : tr.v)
        if (v.projective) return true;
    return false;
  }();
  for (uint32_t i = 0; i < h->target_count; ++i) {
    NativeTarget& t = h->targets[i];
    const Box tb = {t.x, t.y, t.x + t.w - 1, t.y + t.h - 1};
    // The target must lie wholly inside both the drawing area and the quad. Otherwise some of its
    // old texels survive and the recipe cannot start from this draw.
    if (tb.x0 < d.draw_left || tb.y0 < d.draw_top || tb.x1 > d.draw_right || tb.y1 > d.draw_bottom) continue;
    if (tb.x0 < q.x0 || tb.y0 < q.y0 || tb.x1 > q.x1 || tb.y1 > q.y1) continue;
    // Full means that the target plus a margin on both sides is the wide width: 320 with margins
    // of 52 matches 424.
    const bool full = h->wide_width != 0 && uint32_t(t.w) + 2u * h->margin == h->wide_width;
    const int c = h->current_target;
    // y is not compared, so a target above or below the displayed one with the same x and width
    // also counts.
    const bool same_as_display = c >= 0 && uint32_t(c) < h->target_count && h->targets[c].x == t.x &&
                                 h->targets[c].w == t.w;
    if (full && (d.classification != 1 || !same_as_display || alternative)) continue;
    // The recipe begins with clear value 0 and the quad follows as its first draw, supplying the
    // real colour. If no recipe could be begun, the append returns at once.
    native_recipe_begin_clear(h, i, 0);
    native_recipe_append(h, i, op, source, vram16, full && same_as_display, nullptr);
    native_bitmap_clear_rect(&h->native_coverage, tb.x0, tb.y0, tb.x1, tb.y1);
  }
}
