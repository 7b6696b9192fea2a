// One phase of a recipe (see native_phase_render.h).
#include "render/native_gpu/motion/native_phase_render.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "render/native_gpu/compile/native_prepared_draw.h"
#include "render/native_gpu/compile/native_wave.h"
#include "render/native_gpu/compile/native_work_push.h"
#include "render/native_gpu/raster/native_reference.h"
#include "render/native_gpu/raster/native_reference_pool.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/services/native_timing.h"

// Draws one in-between phase of a recipe, either into a pixel buffer for a band of rows or as
// operations on a work item's phase target. native_phase_render sets up a Render and walks the
// draws in order; each draw is clipped to the band, moved by its model projection, its matched
// corner offsets or its batch primitives, and handed to submit. The projection and near-clip
// functions serve batch primitives that cross the near plane. A false result from a drawing step
// stops the walk and fails the phase, whereas a batch primitive that cannot be placed is just left
// out.
int native_project_view_vertex(const NativeProjector* p, const NativeViewCorner* in, GpuSemanticVertex* out) {
  const double ratio = p->distance / std::min(in->z, 65535.0);
  // With distance 320, z 640, x 100 and offset 160, the ratio is 0.5 and the result is 210 pixels,
  // or 13762560 in 16.16.
  const double sx = (ratio * std::clamp(in->x, -32768.0, 32767.0) + p->offset_x) * 65536.0;
  const double sy = (ratio * std::clamp(in->y, -32768.0, 32767.0) + p->offset_y) * 65536.0;
  // A z of 0 ends here, since the division gives infinity or NaN. The 2e9 limit lies below the
  // 32-bit maximum, so the payload casts below cannot overflow. Nothing has been written to out
  // yet.
  if (!isfinite(sx) || !isfinite(sy) || fabs(sx) > 2e9 || fabs(sy) > 2e9) return 0;
  const int64_t x = int64_t(llround(sx)) + p->translation[0], y = int64_t(llround(sy)) + p->translation[1];
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return 0;
  // The payload keeps the position without the translation; x and y include it.
  out->projective_payload[0] = int32_t(llround(sx));
  out->projective_payload[1] = int32_t(llround(sy));
  out->projective = 1;
  out->x = int32_t(x), out->y = int32_t(y);
  out->in_range = 1;
  out->sz = int32_t(floor(std::clamp(in->z, -2147483648.0, 2147483647.0)));
  out->native_value = 0;
  if (in->z > 0) {
    // Depth is held at no less than about half the projection distance, then stored times 4096.
    // The cap 268431360 is 65535 * 4096; a z of 0 or less leaves the value at 0.
    const double u = std::max(p->distance * 0.5000038147263697, in->z);
    if (u > 65535) out->native_value = 268431360;
    else if (u * 4096 >= 1) out->native_value = int32_t(llround(u * 4096));
  }
  out->u = in->u, out->v = in->v;
  out->r = in->r, out->g = in->g, out->b = in->b;
  return 1;
}

// Walks the three edges, keeping corners at or beyond the near plane and adding a corner where an
// edge crosses it, so the winding is preserved. One corner in front of the plane gives 4 corners,
// two give 3, and three give 0.
uint32_t native_near_clip(const NativeViewCorner in[3], double near, NativeViewCorner out[4]) {
  uint32_t n = 0;
  for (int i = 0; i < 3; ++i) {
    const NativeViewCorner& a = in[i];
    const NativeViewCorner& b = in[(i + 1) % 3];
    const bool a_in = a.z >= near, b_in = b.z >= near;
    if (a_in) out[n++] = a;
    if (a_in != b_in && n < 4) {
      // The two ends lie on different sides, so the divisor is not zero and f stays within 0 to 1.
      // Near 100 between depths 50 and 150 gives 0.5.
      const double f = (near - a.z) / (b.z - a.z);
      auto mix = [f](double p, double q) { return p + (q - p) * f; };
      NativeViewCorner c{};
      c.x = mix(a.x, b.x), c.y = mix(a.y, b.y), c.z = near;
      c.u = int32_t(llround(mix(a.u, b.u))), c.v = int32_t(llround(mix(a.v, b.v)));
      // Blending between two bytes stays within 0 to 255, so the casts lose nothing but the
      // fraction.
      c.r = uint8_t(llround(mix(a.r, b.r))), c.g = uint8_t(llround(mix(a.g, b.g))), c.b = uint8_t(llround(mix(a.b, b.b)));
      out[n++] = c;
    }
  }
  return n >= 3 ? n : 0;
}

namespace {

inline bool in32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Phase-out statistics of one work-item render (PSX_NATIVE_PHASE_OUT): per
// interpolation group its draws, the draws with a moved corner and the
// corner coordinates that moved.
constexpr uint32_t kPhaseOutGroups = 64;
struct PhaseGroup {
  uint32_t group, draws, moved_draws, moved_coordinates;
};
struct PhaseOut {
  bool on = false;
  uint32_t count = 0;
  uint32_t draw_moves = 0;  // moved coordinates of the draw being drawn
  PhaseGroup groups[kPhaseOutGroups];
};

// Counts x and y separately, giving 0 to 6 per triangle. A corner shifted by exactly (tx, ty)
// counts as unmoved, so a batch's plain translation is not reported as motion.
uint32_t moved_coordinates(const GpuSemanticTriangle& now, const GpuSemanticTriangle& was, int64_t tx, int64_t ty) {
  uint32_t moved = 0;
  for (uint32_t k = 0; k < 3; ++k)
    moved += (int64_t(now.v[k].x) != int64_t(was.v[k].x) + tx) + (int64_t(now.v[k].y) != int64_t(was.v[k].y) + ty);
  return moved;
}

// Groups past the 64th are not counted.
void phase_out_add(PhaseOut& out, uint32_t group) {
  PhaseGroup* g = nullptr;
  for (uint32_t i = 0; i < out.count && !g; ++i)
    if (out.groups[i].group == group) g = &out.groups[i];
  if (!g && out.count < kPhaseOutGroups) g = &out.groups[out.count++], *g = PhaseGroup{group, 0, 0, 0};
  if (g) {
    ++g->draws;
    g->moved_draws += out.draw_moves ? 1 : 0;
    g->moved_coordinates += out.draw_moves;
  }
  // Cleared even when the group found no slot, or these moves would be charged to the next draw.
  out.draw_moves = 0;
}

// The groups into the phase-out ring, with the item's commit and the
// phase's number (from 1). The ring takes its own lock: the phase jobs
// publish from the pool's threads.
void phase_out_publish(const PhaseOut& out, const NativeWorkItem* item, uint32_t phase) {
  for (uint32_t i = 0; i < out.count; ++i) {
    const PhaseGroup& g = out.groups[i];
    native_phase_append(NativePhaseRecord{item->identity.epoch, item->identity.source_sequence,
                                          item->identity.guest_vblank, phase + 1, g.group, g.draws, g.moved_draws,
                                          g.moved_coordinates});
  }
}

// The state of a single native_phase_render call, passed by reference through its helpers. It
// holds pointers to the caller's recipe, entities and tables and owns none of them.
struct Render {
  const NativeRecipe* r;
  NativeMotionEntity* entities;
  const NativeCorrespondence* tables;
  uint32_t phase;
  bool wide;
  NativePhaseStatus* status;
  const NativePhaseWork* work;
  NativeReferenceTarget target{};
  NativeReferenceRenderer renderer{};
  uint32_t width = 0;
  // A wide phase goes through the same full-width mapping as the wide
  // frame's surfaces: the recipe's target as the column, its rows from
  // row_base (the target's VRAM row in a phase target, 0 in a picture).
  bool full = false;
  NativeSurfaceView surface{};
  int32_t row_base = 0;
  // Picture mode over part of the displayed rows [shown_first, shown_last]:
  // draws in other bands' rows are left to them.
  bool band_only = false;
  int64_t shown_first = 0, shown_last = 0;
  PhaseOut phase_out{};
};

// Whether a triangle draw's rows (as the rasterizer bounds them: the
// corners' rows after the drawing offset, within the recipe draw's own
// drawing area, not the band's) lie inside the displayed rows but wholly
// outside the band: another band draws it, and would fail it where this
// one would.
bool rows_in_other_band(const Render& s, const GpuSemanticDraw& d, const GpuSemanticDraw& area) {
  if (d.kind == GPU_SEMANTIC_LINE || !d.triangle_count) return false;
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (uint32_t t = 0; t < d.triangle_count; ++t)
    for (const GpuSemanticVertex& v : d.triangles[t].v) {
      // The shift drops the 16 fraction bits and rounds down, so a corner at row -0.5 counts as
      // row -1.
      const int64_t y = int64_t(d.offset_y) + (v.y >> 16);
      lo = std::min(lo, y), hi = std::max(hi, y);
    }
  lo = std::max<int64_t>(lo, area.draw_top), hi = std::min<int64_t>(hi, area.draw_bottom);
  // A draw with no row in its own area, or none among the displayed rows, belongs to no other
  // band, so it still goes through submit here.
  if (hi < lo || hi < s.shown_first || lo > s.shown_last) return false;
  return hi < s.renderer.band_first || lo > s.renderer.band_last;
}

bool submit(Render& s, const GpuSemanticDraw& d, const NativeRecipeDraw& rd, uint32_t index) {
  if (d.triangle_count > 2 || d.line_count > 2) return false;
  // A draw without a snapshot keeps the texels of the last draw that had one, so the order of
  // submission matters.
  s.renderer.vram = rd.snapshot ? rd.snapshot->texels : s.renderer.vram;
  // Must come before the draw is prepared: a draw that cannot be prepared then fails only the
  // bands it touches. Skipping it counts as success.
  if (s.band_only && rows_in_other_band(s, d, rd.semantic)) return true;
  SourceCommitDraw prepared;
  if (!native_prepared_draw_from_semantic(d, &prepared)) return false;
  if (s.full)
    return native_reference_render_surface(&s.renderer, s.r->full_width, s.r->margin, s.surface, prepared, index,
                                           rd.display_copy, s.row_base);
  if (s.work) {
    // A normal-width phase target holds VRAM columns and rows.
    RenderMaterial& m = prepared.primitive.material;
    // The recipe's coordinates are relative to its own origin, so both the drawing offset and the
    // drawing area move by (x, y) together; moving just one would clip the draw wrongly.
    m.offset_x = int16_t(m.offset_x + s.r->x), m.offset_y = int16_t(m.offset_y + s.r->y);
    m.area_left = uint16_t(m.area_left + s.r->x), m.area_right = uint16_t(m.area_right + s.r->x);
    m.area_top = uint16_t(m.area_top + s.r->y), m.area_bottom = uint16_t(m.area_bottom + s.r->y);
  }
  return native_reference_draw(&s.renderer, &s.target, prepared, index);
}

// Prefers the entity copies of the phase's work to the caller's set. Null when there is no set or
// the binding is out of range, which also covers draws without motion.
NativeMotionEntity* entity_of(Render& s, uint32_t binding) {
  NativeMotionEntity* set = s.work && s.work->entities ? s.work->entities : s.entities;
  return set && binding < s.r->motion_count ? &set[binding] : nullptr;
}

// Step 3: a model draw at its projected positions; false stops the render.
bool model_positions(Render& s, const NativeRecipeDraw& rd, uint32_t i, GpuSemanticDraw& d) {
  NativeMotionEntity* e = entity_of(s, rd.motion_index);
  // Without a usable entity the draw keeps its recorded positions, and that is not an error.
  if (!e || !native_entity_ok(e)) return true;
  const NativeProjectedDraw* out =
      s.work && s.work->projected ? &s.work->projected[i] : (e->output ? &e->output[i] : nullptr);
  if (!out) return true;
  // Result 0 carries offsets, 1 leaves the positions alone but still counts as handled, and 2 or
  // more sets a status code and stops the phase.
  if (out->result == 2) return s.status->code = NATIVE_TEMPORAL_CLIP_REQUIRED, false;
  if (out->result > 2) return s.status->code = NATIVE_TEMPORAL_PROJECTION_INVALID, false;
  if (out->result == 0) {
    const uint32_t triangles = std::min<uint32_t>(rd.motion.binding.triangle_count, 2);
    for (uint32_t t = 0; t < triangles; ++t)
      for (uint32_t k = 0; k < 3; ++k) {
        GpuSemanticVertex& v = d.triangles[t].v[k];
        // The projection holds offsets in pixels, which are scaled to 16.16 and added to the
        // recorded position: 1.5 pixels adds 98304.
        v.x = int32_t(llround(out->primary[t][k][0] * 65536.0 + v.x));
        v.y = int32_t(llround(out->primary[t][k][1] * 65536.0 + v.y));
        if (v.projective) {
          v.projective_payload[0] = int32_t(llround(out->secondary[t][k][0] * 65536.0 + v.projective_payload[0]));
          v.projective_payload[1] = int32_t(llround(out->secondary[t][k][1] * 65536.0 + v.projective_payload[1]));
        }
      }
  }
  ++s.status->counter;
  return true;
}

// Step 4: a matched flat draw moved by its corners' offsets.
bool flat_positions(Render& s, uint32_t i, GpuSemanticDraw& d) {
  const NativeCorrespondence* c = s.tables;
  for (uint32_t t = 0; t < d.triangle_count && t < 2; ++t)
    for (uint32_t k = 0; k < 3; ++k) {
      // Each draw has six slots, three per triangle: draw 2, triangle 1, corner 2 is slot 12 + 3 +
      // 2 = 17.
      const uint32_t j = c->corner_pair[i * 6 + t * 3 + k];
      // A draw gets here only as interpolable, so a corner without a pair or a phase outside the
      // tables fails the whole phase.
      if (j == NATIVE_NO_INDEX || s.phase >= c->phases) return false;
      // Offsets are laid out phase after phase, pair_count entries each.
      const NativePhaseOffset& o = c->offsets[size_t(s.phase) * c->pair_count + j];
      GpuSemanticVertex& v = d.triangles[t].v[k];
      v.x = int32_t(v.x + o.dx), v.y = int32_t(v.y + o.dy);
      if (v.projective)
        v.projective_payload[0] = int32_t(v.projective_payload[0] + o.wide_dx),
        v.projective_payload[1] = int32_t(v.projective_payload[1] + o.wide_dy);
      if (v.native_value > 0) {
        const int64_t depth = int64_t(v.native_value) + o.depth;
        // A moved depth that leaves the positive 32-bit range becomes 0 instead of wrapping; a
        // value already at 0 or below is not touched.
        v.native_value = depth < 1 || depth > INT32_MAX ? 0 : int32_t(depth);
      }
      v.in_range = 0;
    }
  ++s.status->counter;
  return true;
}

NativeViewCorner view_corner(const double view[3], const GpuSemanticVertex& v) {
  return NativeViewCorner{view[0], view[1], view[2], v.u, v.v, v.r, v.g, v.b};
}

// The batch path: every primitive as its own triangle draw, projected when
// its entity moves it.
bool batch_draws(Render& s, const NativeRecipeDraw& rd, uint32_t i, const GpuSemanticDraw& base) {
  const NativeBatch* b = rd.batch;
  for (uint32_t p = 0; p < b->length; ++p) {
    const NativeBatchEntry& e = b->entries[p];
    GpuSemanticDraw d = base;
    d.triangle_count = 1;
    d.triangles[0] = e.triangle;
    d.triangles[0].index = 0, d.triangles[0].count = 1;
    // With states present, each primitive brings its own texture page, palette position and depth
    // over those of the base draw.
    if (b->states) {
      const NativeBatchState& st = b->states[p];
      d.texpage = st.texpage, d.page_x = int16_t(st.page_x), d.page_y = int16_t(st.page_y);
      d.clut_x = int16_t(st.clut_x), d.clut_y = int16_t(st.clut_y), d.depth = st.depth;
    }
    // A primitive moves only when the batch carries all three of its
    // corners' model vertices; otherwise it keeps the guest's positions.
    MotionCommand cmd = rd.motion;
    cmd.binding.triangle_count = 1;
    bool carried = true;
    for (uint32_t k = 0; k < 3 && carried; ++k) {
      NativeBatchCorner bc;
      carried = native_batch_corner(s.r, rd, p, k, &bc);
      if (carried) memcpy(cmd.model_vertices[k], bc.vertex, sizeof bc.vertex);
    }
    // A primitive that lacks a model vertex gets no entity and so is not evaluated in the fallback
    // below.
    NativeMotionEntity* ent = carried ? entity_of(s, rd.motion_index) : nullptr;
    const bool moving = ent && native_entity_ok(ent) && ent->context;
    double offset[3][2] = {}, view[3][3] = {};
    bool have_view = false, have_offset = false, skip = false;
    const NativePhaseWork* w = s.work;
    if (w && w->shared && w->vertex_phases && w->shared->corner_vertex) {
      // Shared corners are indexed as draw_corner lays them out: the draw's first corner plus
      // three per primitive before this one.
      const uint32_t first = w->shared->draw_corner[i] + p * 3;
      have_view = have_offset = true;
      for (uint32_t k = 0; k < 3 && !skip; ++k) {
        const uint32_t sv = w->shared->corner_vertex[first + k];
        const uint8_t state = sv == NATIVE_NO_INDEX ? 0 : w->vertex_phase_state[sv];
        if (state == 2) skip = true;
        // State 1 has an offset and a view position, and state 2 drops the primitive. One corner
        // in another state voids the shared data for all three, yet the loop goes on, as a later
        // corner may still be in state 2.
        if (state != 1) {
          have_view = have_offset = false;
          continue;
        }
        offset[k][0] = w->vertex_phases[sv].x, offset[k][1] = w->vertex_phases[sv].y;
        memcpy(view[k], w->vertex_phases[sv].view, sizeof view[k]);
      }
    } else if (moving) {
      double primary[2][3][3], secondary[2][3][3];
      // Fallback when no shared tables are given. It yields offsets but no view positions, so
      // these primitives never reach the near clip.
      const int result = od_render_motion_project_shared(ent->context, &cmd, nullptr, native_corner_rows(primary),
                                                       native_corner_rows(secondary));
      // Unlike model_positions, a failed projection here costs one primitive and not the phase;
      // result 1 draws it without an offset.
      if (result > 1) skip = true;
      if (result == 0) {
        have_offset = true;
        for (uint32_t k = 0; k < 3; ++k) offset[k][0] = primary[0][k][0], offset[k][1] = primary[0][k][1];
      }
    }
    if (skip) continue;
    GpuSemanticVertex* v = d.triangles[0].v;
    const double near = moving ? native_near_plane(ent->context->reference_phase.projection_distance) : 0;
    uint32_t near_count = 0;
    if (have_view)
      for (uint32_t k = 0; k < 3; ++k) near_count += view[k][2] < near ? 1 : 0;
    if (near_count == 3) continue;
    if (near_count == 0) {
      bool fits = true;
      for (uint32_t k = 0; k < 3; ++k) {
        // Summed in 64 bits so that a position past the 32-bit range is noticed and the primitive
        // dropped, where a 32-bit sum would wrap to the opposite side.
        const int64_t x = int64_t(rd.translation[0]) + v[k].x + (have_offset ? llround(offset[k][0] * 65536) : 0);
        const int64_t y = int64_t(rd.translation[1]) + v[k].y + (have_offset ? llround(offset[k][1] * 65536) : 0);
        fits = fits && in32(x) && in32(y);
        v[k].x = int32_t(x), v[k].y = int32_t(y);
      }
      if (!fits) continue;
      if (s.phase_out.on)
        s.phase_out.draw_moves += moved_coordinates(d.triangles[0], e.triangle, rd.translation[0], rd.translation[1]);
      if (!submit(s, d, rd, i)) return false;
      continue;
    }
    // One or two vertices in front of the near plane: clip and reproject.
    NativeViewCorner in[3], kept[4];
    for (uint32_t k = 0; k < 3; ++k) in[k] = view_corner(view[k], v[k]);
    const uint32_t n = native_near_clip(in, near, kept);
    const MotionMatrixSet& at = ent->context->reference_phase;
    const NativeProjector proj{at.projection_distance, at.screen_offset_x, at.screen_offset_y,
                               {rd.translation[0], rd.translation[1]}};
    GpuSemanticVertex out[4];
    bool ok = n >= 3;
    for (uint32_t k = 0; k < n && ok; ++k) {
      // The projection fills only part of the vertex, so the remaining fields are taken from the
      // first corner.
      out[k] = v[0];
      ok = native_project_view_vertex(&proj, &kept[k], &out[k]) != 0;
    }
    if (!ok) continue;
    if (s.phase_out.on) s.phase_out.draw_moves += 6;  // reprojected at the near plane
    // Fans out from corner 0: three corners give one triangle, four give (0, 1, 2) and (0, 2, 3).
    for (uint32_t t = 0; t + 2 < n; ++t) {
      GpuSemanticDraw tri = d;
      tri.triangles[0].v[0] = out[0], tri.triangles[0].v[1] = out[t + 1], tri.triangles[0].v[2] = out[t + 2];
      if (!submit(s, tri, rd, i)) return false;
    }
  }
  return true;
}

}  // namespace

// Returns 1 on success and 0 on failure. Without work, *picture receives a calloc buffer that the
// caller must free; it is null after a failure. first_row and end_row count from dy, with end_row
// exclusive.
int native_phase_render(const NativeRecipe* r, NativeMotionEntity* entities, const NativeCorrespondence* tables,
                        uint32_t phase, bool wide, NativePhaseStatus* status, int32_t dy, uint32_t rows,
                        uint32_t** picture, uint32_t first_row, uint32_t end_row, const NativePhaseWork* work) {
  NativePhaseStatus scratch{};
  if (!status) status = &scratch;
  if (picture) *picture = nullptr;
  Render s{r, entities, tables, phase, wide, status, work};
  const uint32_t width = wide && r->full_width ? r->full_width : r->width;
  if (!width || dy < 0 || uint32_t(dy) + rows > r->height) return 0;
  // Picture mode needs somewhere to return the pixels and cannot start from a snapshot target.
  if (!work && (r->snapshot_id || !picture)) return 0;
  uint32_t* pixels = nullptr;
  uint32_t* depth = nullptr;
  // The band's rows of the target.
  const uint32_t band_top = std::min(uint32_t(dy) + first_row, uint32_t(dy) + rows);
  const uint32_t band_end = std::clamp(uint32_t(dy) + end_row, band_top, uint32_t(dy) + rows);
  if (work) {
    NativeWorkItem* item = work->item;
    const uint32_t slot = NATIVE_PHASE_TARGET + phase;
    // The phase must fit among the item's target slots, and a recipe that starts from a snapshot
    // is accepted only as a wide phase.
    if (!item || slot >= NATIVE_WORK_TARGETS || (r->snapshot_id && !wide)) return 0;
    const uint32_t w = wide ? width : 1024;
    item->native_width[slot] = uint16_t(w);
    item->native_rows[slot] = 512;
    item->targets[slot] = {w * std::max(item->scale, 1u), 512 * std::max(item->scale, 1u)};
    bool started;
    // The first operation gives the target its starting content: the snapshot target's picture, or
    // the same r->kind value that fills the band in picture mode.
    if (r->snapshot_id) {
      if (r->snapshot_target < 0 || r->snapshot_target > 63) return 0;
      started = native_work_push_rect(item, slot, 0, 0, int32_t(width), 512, 0, 0, float(width), 512,
                                      80u + uint32_t(r->snapshot_target), 0, r->header_byte ? 4u : 0u);
    } else {
      started = native_work_push_rect(item, slot, 0, 0, int32_t(w), 512, 0, 0, 0, 0, NATIVE_WORK_SOURCE_NONE, r->kind, 0);
    }
    if (!started) return 0;
    native_reference_target_init(&s.target, nullptr, nullptr, nullptr, w, 512);
    s.renderer.work_item = item;
    s.renderer.work_target = slot;
    s.renderer.gpu_only = 1;
  } else {
    // Only the band's rows are cleared and drawn; the rest stay 0.
    pixels = static_cast<uint32_t*>(calloc(size_t(width) * r->height, sizeof(uint32_t)));
    if (r->header_byte) depth = static_cast<uint32_t*>(calloc(size_t(width) * r->height, sizeof(uint32_t)));
    if (!pixels || (r->header_byte && !depth)) return free(pixels), free(depth), 0;
    std::fill(pixels + size_t(band_top) * width, pixels + size_t(band_end) * width, r->kind);
    native_reference_target_init(&s.target, pixels, nullptr, depth, width, r->height);
  }
  native_reference_init(&s.renderer, nullptr, &s.target, r->vram ? r->vram->texels : nullptr);
  if (work) s.renderer.work_item = work->item, s.renderer.work_target = NATIVE_PHASE_TARGET + phase, s.renderer.gpu_only = 1;
  s.renderer.band_clip = 1;
  s.renderer.band_first = int32_t(first_row) + dy;
  // band_last is inclusive, hence the - 1; an off-by-one here would draw a row of the next band.
  s.renderer.band_last = int32_t(end_row) + dy - 1;
  s.width = width;
  s.full = wide && r->full_width;
  s.surface = NativeSurfaceView{0, r->width, 0, r->height, work ? nullptr : pixels, work ? nullptr : depth};
  s.row_base = work ? int32_t(r->y) : 0;
  s.shown_first = dy, s.shown_last = int64_t(dy) + rows - 1;
  // The test for other bands is needed only when this picture leaves out some displayed rows.
  s.band_only = !work && (s.renderer.band_first > s.shown_first || s.renderer.band_last < s.shown_last);
  s.phase_out.on = work && g_nsv.switches.phase_recording;

  bool ok = true;
  for (uint32_t i = 0; i < r->draw_count && ok; ++i) {
    // The wave goes in just before draw number wave_draw_count, so later draws land on top of it.
    if (work && r->wave && i == r->wave_draw_count && !native_wave_render(work->item, NATIVE_PHASE_TARGET + phase, r->wave, work->t)) {
      ok = false;
      break;
    }
    const NativeRecipeDraw& rd = r->draws[i];
    const bool motion = native_draw_has_motion(rd);
    if (rd.spare) {
      const NativeMotionEntity* e = motion ? entity_of(s, rd.motion_index) : nullptr;
      // A spare draw appears only when this phase can move it: through a working entity if it has
      // motion, otherwise through its matched corners.
      if (motion ? !(e && native_entity_ok(e)) : !native_draw_interpolable(tables, i)) continue;
    }
    GpuSemanticDraw d = rd.semantic;
    // Narrows the copy's drawing area to the band; draw_bottom is inclusive. The recipe's draw
    // keeps its full area, which rows_in_other_band relies on.
    const int32_t y0 = std::max<int32_t>(d.draw_top, int32_t(first_row) + dy);
    const int32_t y1 = std::min<int32_t>(d.draw_bottom, int32_t(end_row) + dy - 1);
    if (y1 < y0) continue;
    d.draw_top = uint16_t(y0), d.draw_bottom = uint16_t(y1);
    // Checked after the band test, so a textured draw without a snapshot fails just those bands it
    // would be drawn in.
    if (d.textured && !rd.snapshot) {
      ok = false;
      break;
    }
    if (rd.batch) {
      ok = batch_draws(s, rd, i, d);
      if (ok && s.phase_out.on) phase_out_add(s.phase_out, rd.semantic.interpolation_id);
      continue;
    }
    // A motion draw never falls back to the flat tables; with no entities passed it stays at its
    // recorded positions.
    if (motion && entities) ok = model_positions(s, rd, i, d);
    else if (!motion && tables && native_draw_interpolable(tables, i)) ok = flat_positions(s, i, d);
    if (ok && s.phase_out.on) {
      for (uint32_t t = 0; t < d.triangle_count && t < 2; ++t)
        s.phase_out.draw_moves += moved_coordinates(d.triangles[t], rd.semantic.triangles[t], 0, 0);
      phase_out_add(s.phase_out, rd.semantic.interpolation_id);
    }
    if (ok) ok = submit(s, d, rd, i);
  }
  // When the wave follows the last draw, the loop ends before reaching its index, so it is drawn
  // here.
  if (ok && work && r->wave && r->wave_draw_count == r->draw_count)
    ok = native_wave_render(work->item, NATIVE_PHASE_TARGET + phase, r->wave, work->t);
  // Statistics are published only for a phase that succeeded, so a failed one leaves no partial
  // groups.
  if (ok && s.phase_out.on) phase_out_publish(s.phase_out, work->item, phase);
  free(depth);
  if (!ok) {
    free(pixels);
    return 0;
  }
  if (!work) {
    // Moves the displayed rows to the top of the buffer. Source and destination can overlap, which
    // memcpy would not allow.
    memmove(pixels, pixels + size_t(dy) * width, size_t(rows) * width * sizeof(uint32_t));
    // After the move the band starts at row band_top - dy. Its pixels get a full top byte,
    // including those no draw touched.
    for (size_t p = size_t(band_top - dy) * width; p < size_t(band_end - dy) * width; ++p) pixels[p] |= 0xFF000000u;
    *picture = pixels;
  }
  return 1;
}
