// Resolving a guest command of an ordering table against the draws the
// producers registered for it, and the coverage a publication left on them.
#include <climits>
#include <cstring>
#include <vector>

#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/submission_state.h"
#include "runtime/core/time/clock.h"

using namespace od_render_submission;

namespace {

// Triangles of a polygon, segments of a line.
uint32_t shape_count(const GpuSemanticDraw& d) { return d.kind == GPU_SEMANTIC_LINE ? d.line_count : d.triangle_count; }

// Visits at most two shapes even if the count says more, and hands f a mutable vertex.
template <typename F>
void for_each_vertex(GpuSemanticDraw& d, F f) {
  if (d.kind == GPU_SEMANTIC_LINE) {
    for (uint32_t l = 0; l < d.line_count && l < 2; ++l)
      for (auto& v : d.lines[l].v) f(v);
    return;
  }
  for (uint32_t t = 0; t < d.triangle_count && t < 2; ++t)
    for (auto& v : d.triangles[t].v) f(v);
}

// Does no bounds check: callers first make sure the shape is below two, and k below 2 for a line
// or 3 for a triangle.
const GpuSemanticVertex* vertex_at(const GpuSemanticDraw& d, uint32_t shape, uint32_t k) {
  return d.kind == GPU_SEMANTIC_LINE ? &d.lines[shape].v[k] : &d.triangles[shape].v[k];
}

// The draw header the guest's packet decides: texture page through the mask bits.
void copy_header(GpuSemanticDraw& to, const GpuSemanticDraw& from) {
  to.texpage = from.texpage;
  to.page_x = from.page_x, to.page_y = from.page_y;
  to.clut_x = from.clut_x, to.clut_y = from.clut_y;
  to.draw_left = from.draw_left, to.draw_top = from.draw_top;
  to.draw_right = from.draw_right, to.draw_bottom = from.draw_bottom;
  to.offset_x = from.offset_x, to.offset_y = from.offset_y;
  to.depth = from.depth;
  to.window_mask_x = from.window_mask_x, to.window_mask_y = from.window_mask_y;
  to.window_offset_x = from.window_offset_x, to.window_offset_y = from.window_offset_y;
  to.gouraud = from.gouraud;
  to.textured = from.textured, to.raw_texture = from.raw_texture, to.semi_transparent = from.semi_transparent;
  to.semi_mode = from.semi_mode;
  to.dither = from.dither, to.set_mask = from.set_mask, to.check_mask = from.check_mask;
}

// The guest's positions and colours on the matched draw; true when any changed.
bool take_guest_corners(GpuSemanticDraw& r, const GpuSemanticDraw& g) {
  // Needs r and g to have the same kind and counts, which the signature comparison has
  // established. That comparison also found x and y equal, so in practice a change reported here
  // is one of colour. Texture coordinates are not taken over and stay the matched draw's own.
  bool changed = false;
  const uint32_t n = shape_count(g);
  const int per = g.kind == GPU_SEMANTIC_LINE ? 2 : 3;
  for (uint32_t s = 0; s < n; ++s) {
    for (int k = 0; k < per; ++k) {
      GpuSemanticVertex& to = const_cast<GpuSemanticVertex&>(*vertex_at(r, s, k));
      const GpuSemanticVertex& from = *vertex_at(g, s, k);
      changed |= to.x != from.x || to.y != from.y || to.r != from.r || to.g != from.g || to.b != from.b;
      to.x = from.x, to.y = from.y;
      to.r = from.r, to.g = from.g, to.b = from.b;
    }
  }
  return changed;
}

// Looks at triangles alone, so a line draw without triangles gives false.
bool any_native_position(const GpuSemanticDraw& d) {
  for (uint32_t t = 0; t < d.triangle_count && t < 2; ++t)
    for (const auto& v : d.triangles[t].v)
      if (v.projective) return true;
  return false;
}

// Widens a native polygon for a widened native view: every corner shifted
// by the margin, or none when one cannot be.
void apply_view_margin(GpuSemanticDraw& d, int32_t margin) {
  // Margin pixels become 16.16 fixed point: a margin of 40 gives 2621440. The product is formed in
  // 64 bits so it cannot overflow before the range check below.
  const int64_t shift = int64_t(margin) * 65536;
  // All corners are tested before the first is written, so a polygon is never left half shifted.
  // Only the upper limit is tested because the caller passes a positive margin. A corner that
  // already has a native position stops the shift, which also keeps a second call from adding the
  // margin twice.
  for (uint32_t t = 0; t < d.triangle_count; ++t)
    for (const auto& v : d.triangles[t].v)
      if (v.projective || !v.in_range || int64_t(v.x) + shift > INT32_MAX) return;
  for_each_vertex(d, [&](GpuSemanticVertex& v) {
    // The native position goes into the payload; the guest's x and y stay as they are.
    v.projective_payload[0] = int32_t(int64_t(v.x) + shift);
    v.projective_payload[1] = v.y;
    v.projective = 1;
    v.wide_shift_x = int32_t(shift);
  });
}

// Falls back to the guest's own draw. The memset leaves native and has_binding at zero, and a zero
// native keeps finish_native_work from applying the view margin.
void plain_guest(ResolvedCommand& r, const GpuSemanticDraw& g, uint32_t id) {
  std::memset(&r, 0, sizeof r);
  r.draw = g;
  r.command_id = id;
  r.primitive_index = id;
}

// The end of every native-work resolution: the guest's classification, the
// view margin, and the command consumed.
bool finish_native_work(const NativeWorkDescription& d, const GpuSemanticDraw& g, uint32_t id, int queued,
                        ResolvedCommand& r) {
  r.draw.classification = g.classification;
  // A classified guest draw may not carry native positions, so it is replaced by the plain guest
  // draw, which has the same classification.
  if (g.classification != 0 && any_native_position(r.draw)) plain_guest(r, g, id);
  const int32_t margin = od_host_3d_native_view_margin();
  const uint32_t mode = d.source_key.kind;
  if (margin > 0 && r.native && (mode == 1 || mode == 2) && r.draw.classification == 0 &&
      r.draw.kind == GPU_SEMANTIC_POLYGON && r.draw.triangle_count > 0)
    apply_view_margin(r.draw, margin);
  // The entry is looked up again here, not passed in, because resolving a queued item may just
  // have registered a new one under this id.
  if (CommandDrawEntry* e = live_entry(id)) retire(*e);
  if (queued >= 0) discard_pre_scene_item(uint32_t(queued));
  return true;
}

}  // namespace

// Compares kind, counts, the gouraud and textured flags and exact 16.16 positions. Colours, texels
// and the texture page are not compared, since a resolved draw takes its colours and page from the
// guest anyway. A position off by 1/65536 of a pixel is already a mismatch.
bool od_render_submission_guest_signature_equal(const GpuSemanticDraw* e, const GpuSemanticDraw* g) {
  if (!e || !g) return false;
  if (e->kind != g->kind || e->triangle_count != g->triangle_count || e->line_count != g->line_count ||
      e->gouraud != g->gouraud || e->textured != g->textured) {
    // Counts differences of shape or flags; a differing position returns false without touching
    // this counter.
    ++state().counters.signature_comparison_failures;
    return false;
  }
  const uint32_t n = shape_count(*e);
  // vertex_at indexes without a check, so larger counts stop here. A count of zero passes and
  // compares as equal.
  if (n > 2) return false;
  const int per = e->kind == GPU_SEMANTIC_LINE ? 2 : 3;
  for (uint32_t s = 0; s < n; ++s)
    for (int k = 0; k < per; ++k) {
      const GpuSemanticVertex& a = *vertex_at(*e, s, k);
      const GpuSemanticVertex& b = *vertex_at(*g, s, k);
      if (a.x != b.x || a.y != b.y) return false;
    }
  return true;
}

// Picks between a queued primitive and a registered entry, checks the pick against the guest's
// packet and merges the two into *r. Under native work a miss or mismatch still yields the guest's
// own draw and consumes the command, so the table can go on; outside it some of these cases return
// false.
bool od_render_submission_resolve_command(const NativeWorkDescription* d, uint32_t address,
                                          const GpuSemanticDraw* g, ResolvedCommand* r) {
  if (!d || !g || !r || d->scene_generation == 0 || g->triangle_count > 2 || g->line_count > 2) return false;
  State& s = state();
  // Drops the address segment bits and the low two bits: 0x800B06E0 becomes 0x000B06E0. If the
  // result lies outside the native id range, the id comes from the slot lookup instead, times four
  // so that it stays a multiple of four.
  uint32_t id = address & 0x1FFFFFFCu;
  if (!(id >= OD_RENDER_SUBMISSION_NATIVE_ID_FIRST && id <= OD_RENDER_SUBMISSION_NATIVE_ID_LAST))
    id = lookup_slot(address) * 4;
  CommandDrawEntry* entry = live_entry(id);
  // An entry registered for another scene generation does not count as a candidate.
  if (entry && entry->token != d->scene_generation) entry = nullptr;
  // A queued primitive for the command wins over an older registration.
  int queued = s.pre_scene_count ? pre_scene_item_for(id) : -1;
  // The higher sequence wins and a tie goes to the queued item. With item 5 and entry 7 the entry
  // is used; setting queued to -1 also means that this call leaves the item in the queue.
  if (queued >= 0 && entry && s.pre_scene[queued].sequence < entry->sequence) queued = -1;
  GpuSemanticDraw translated;
  const GpuSemanticDraw* candidate = entry ? &draw_of(*entry) : nullptr;
  const SubmissionPrimitive* item = nullptr;
  if (queued >= 0) {
    item = &s.pre_scene[queued].item;
    if (s.pre_scene_blocked ||
        od_render_backend_translate_primitive(&item->primitive, &translated) != OD_RENDER_TRANSLATE_OK) {
      // Outside native work the caller gets false and *r is not written.
      if (!s.native_work) return false;
      plain_guest(*r, *g, id);
      ++s.counters.resolve_misses;
      return finish_native_work(*d, *g, id, queued, *r);
    }
    // Set before the translated draw becomes the candidate, so the copy into *r carries the
    // identity along.
    if (item->has_identity)
      od_render_semantic_set_interpolation_identity(&translated, od_render_submission_temporal_scene(),
                                                    item->identity_id, item->identity_second_id);
    candidate = &translated;
  }
  if (!candidate) {
    plain_guest(*r, *g, id);
    ++s.counters.resolve_misses;
    // Having no candidate is a normal result, not an error: *r holds the guest's draw and the call
    // succeeds.
    return s.native_work ? finish_native_work(*d, *g, id, -1, *r) : true;
  }
  if (!od_render_submission_guest_signature_equal(candidate, g)) {
    plain_guest(*r, *g, id);
    ++s.counters.signature_mismatches;
    s.counters.last_mismatched_id = id;
    if (s.native_work) return finish_native_work(*d, *g, id, queued, *r);
    // *r is filled even when this returns false; a retired entry is what turns the mismatch into a
    // success.
    return entry && entry->retired;
  }
  ++s.counters.resolved;
  r->draw = *candidate;
  // Depends on the struct's layout: draw has to come first with binding right behind it. A member
  // or padding between them would make this clear run past the end of *r.
  std::memset(&r->binding, 0, sizeof *r - sizeof r->draw);  // the extension
  r->command_id = id;
  if (item) {
    r->primitive_index = item->primitive_index;
  } else {
    r->binding = entry->binding;
    r->primitive_index = entry->primitive_index;
    r->has_binding = entry->has_binding;
  }
  r->native = 1;
  r->draw.sprite |= g->sprite;
  copy_header(r->draw, *g);
  // The draw stands for the guest's packet and keeps its address, under
  // which native work finds the command's motion and temporal coverage.
  r->draw.guest_source = g->guest_source;
  // Compares with the candidate, not r->draw, because copy_header has already overwritten these
  // two flags there.
  bool changed = candidate->raw_texture != g->raw_texture || candidate->semi_transparent != g->semi_transparent;
  changed |= take_guest_corners(r->draw, *g);
  if (changed) ++s.counters.changed_resolutions;
  if (item) {
    GpuSemanticDraw& rd = r->draw;
    // A queued item has no entry yet, so it is registered here, after the guest's header and
    // corners are merged in. Corner identities come first so that the registered draw includes
    // them.
    if (rd.interpolation_identity_set)
      od_render_semantic_set_corner_identities(&rd, rd.interpolation_id, rd.interpolation_index);
    if (!s.native_work && !od_render_submission_record_interpolation_anchors(&rd)) return false;
    if (!od_render_submission_command_draw_register(&rd, id, item->primitive_index, nullptr)) return false;
  }
  r->command_id = id;
  // Outside native work this path neither retires the entry nor discards the queued item.
  return s.native_work ? finish_native_work(*d, *g, id, queued, *r) : true;
}

// Returns the coverage that a publication left on the command, provided the draw is still the one
// it was published for: same token, same interpolation identity, same geometry. *out is not
// written on failure.
bool od_render_submission_temporal_binding(const GpuSemanticDraw* draw, uint64_t command_id, CoverageBinding* out) {
  State& s = state();
  if (!draw || !out || !od_render_submission_command_id_valid(command_id) || (command_id & 3)) return false;
  const CommandDrawEntry* e = live_entry(uint32_t(command_id));
  // Both resource words zero means that no coverage is attached.
  if (!e || !(e->coverage_resource[0] | e->coverage_resource[1])) return false;
  if (!s.configured || !s.services.draw_identity || s.services.draw_identity(draw, 0) != e->token) return false;
  const GpuSemanticDraw& staged = draw_of(*e);
  if (draw->interpolation_scene != staged.interpolation_scene || draw->interpolation_id != staged.interpolation_id ||
      draw->interpolation_index != staged.interpolation_index)
    return false;
  if (!od_render_submission_guest_signature_equal(&staged, draw)) return false;
  out->resource[0] = e->coverage_resource[0];
  out->resource[1] = e->coverage_resource[1];
  out->payload = e->coverage_payload;
  out->coverage = e->coverage_value;
  return true;
}

namespace {

// The entry a publication may cover: live, of this token, not retired,
// and its draw's identity that of its component.
CommandDrawEntry* coverable(const CoverageCommand& c, uint64_t token, const TemporalCoverageComponent* components,
                            uint32_t component_count) {
  if (!od_render_submission_command_id_valid(c.command_id) || (c.command_id & 3)) return nullptr;
  CommandDrawEntry* e = live_entry(c.command_id);
  if (!e || e->token != token || e->retired) return nullptr;
  for (uint32_t i = 0; i < component_count; ++i) {
    const TemporalCoverageComponent& k = components[i];
    if (k.component_id != c.component_id) continue;
    // The first component with the command's id decides; a later one with the same id is not
    // tried.
    return k.draw_key == draw_of(*e).interpolation_scene && k.draw_key_word == draw_of(*e).interpolation_id ? e : nullptr;
  }
  return nullptr;
}

}  // namespace

// Attaches one coverage snapshot to all listed commands or to none. Entries are checked and
// references taken before any entry changes, so a failure leaves earlier coverage in place.
bool od_render_submission_publish_temporal_coverage(uint32_t frame, uint32_t coverage_kind,
                                                    const TemporalCoverageComponent* components,
                                                    uint32_t component_count, const TemporalCoverageAnchor* anchors,
                                                    uint32_t anchor_count, const CoverageCommand* commands,
                                                    uint32_t command_count) {
  State& s = state();
  if (!s.native_work) return true;
  if (frame == 0 || (command_count && !commands) || (component_count && !components) || !s.services.draw_identity)
    return false;
  const uint64_t token = s.services.draw_identity(nullptr, frame);
  std::vector<CommandDrawEntry*> entries(command_count);
  // Commands without any component are refused, while an empty command list goes through.
  for (uint32_t i = 0; i < command_count; ++i)
    if (!component_count || !(entries[i] = coverable(commands[i], token, components, component_count))) return false;
  ResourceSnapshotRef coverage{};
  if (!od_render_native_work_temporal_coverage(coverage_kind, components, component_count, anchors, anchor_count,
                                               psx_get_cycle_count(), &coverage))
    return false;
  const ResourceRef& r = coverage.ref;
  uint32_t acquired = 0;
  // Takes one reference per command, as each entry later releases its own.
  while (acquired < command_count &&
         od_render_resource_acquire_snapshot(r.identity_id, r.generation, coverage.digest) == 0)
    ++acquired;
  if (acquired < command_count) {
    // The bound is inclusive to cover the builder's reference too. If the third of three acquires
    // fails, acquired is 2 and three releases follow: two for commands and one for the builder.
    for (uint32_t i = 0; i <= acquired; ++i) od_render_resource_release(r.identity_id, r.generation);
    return false;
  }
  // Publishing a frame again replaces its whole coverage, including that of commands missing from
  // the new list.
  for (uint32_t i = 0; i < s.count; ++i)
    if (s.entries[i].coverage_frame == frame) release_coverage(s.entries[i]);
  for (uint32_t i = 0; i < command_count; ++i) {
    CommandDrawEntry& e = *entries[i];
    // The entry may still hold another frame's coverage, or this one's if the command is listed
    // twice; that reference goes before the new one is stored.
    release_coverage(e);
    e.coverage_resource[0] = r.identity_id;
    e.coverage_resource[1] = r.generation;
    e.coverage_payload = coverage.digest;
    e.coverage_value = commands[i].component_id;
    e.coverage_frame = frame;
  }
  od_render_resource_release(r.identity_id, r.generation);  // the builder's own
  return true;
}
