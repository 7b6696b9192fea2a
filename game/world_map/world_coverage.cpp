/*
 * Builds interpolation anchors from drawn corners and gathers the records of one temporal coverage
 * publication. An anchor comes either from a finished semantic draw and its vertex, or from a
 * render primitive, whose shared head is filled here and whose vertex part is added by the
 * header's inline functions. A Publication must be allocated first, with room for everything it
 * will hold; the adds then append in call order, and publish hands over the filled part of the
 * three arrays. Adds beyond the capacity are dropped without a sign, so the caller has to size the
 * arrays correctly.
 */
#include "game/world_map/world_coverage.h"

#include <cstring>
#include <new>

namespace world_coverage {
namespace {

constexpr uint32_t kCoverageKind = 1;

// Answers null only when memory runs out: a count of 0 still allocates one element, so an empty
// array is not mistaken for a failure. The elements are not cleared, so only those below the
// matching count may be read.
template <typename T>
std::unique_ptr<T[]> array_of(uint32_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n ? n : 1]);
}

}  // namespace

// The whole record is overwritten first, so nothing from an earlier use of the anchor survives in
// a field not set below.
void vertex_anchor(const GpuSemanticDraw& d, const GpuSemanticVertex& v, uint64_t id, uint32_t slot,
                   InterpolationAnchor& a) {
  static constexpr InterpolationAnchor kZero{};  // copied rather than cleared: plain vector moves
  a = kZero;
  a.anchor_id = id;
  a.anchor_slot = slot;
  a.texpage = d.texpage;
  a.page_x = d.page_x;
  a.page_y = d.page_y;
  a.clut_x = d.clut_x;
  a.clut_y = d.clut_y;
  a.draw_left = d.draw_left;
  a.draw_top = d.draw_top;
  a.draw_right = d.draw_right;
  a.draw_bottom = d.draw_bottom;
  a.offset_x = d.offset_x;
  a.offset_y = d.offset_y;
  a.depth = d.depth;
  a.window_mask_x = d.window_mask_x;
  a.window_mask_y = d.window_mask_y;
  a.window_offset_x = d.window_offset_x;
  a.window_offset_y = d.window_offset_y;
  a.gouraud = d.gouraud;
  a.textured = d.textured;
  a.raw_texture = d.raw_texture;
  a.semi_transparent = d.semi_transparent;
  a.semi_mode = d.semi_mode;
  a.dither = d.dither;
  a.set_mask = d.set_mask;
  a.check_mask = d.check_mask;
  a.x = v.x;
  a.y = v.y;
  a.u = v.u;
  a.v = v.v;
  a.r = v.r;
  a.g = v.g;
  a.b = v.b;
  a.native_x = v.projective_payload[0];
  a.native_y = v.projective_payload[1];
  a.native_valid = v.projective;
  a.native_depth_q12 = v.native_value;
  a.view_x = v.view_x;
  a.view_y = v.view_y;
  a.view_z = v.view_z;
  a.screen_offset_x = v.ofx;
  a.screen_offset_y = v.ofy;
  a.native_margin = v.wide_shift_x;
  a.reserved = v.reserved;
  a.projection_distance = uint16_t(v.h);
  a.projection_valid = v.in_range;
  a.view_depth = v.sz;
  a.view_depth_valid = v.sz_nonzero;
  // The cast comes before the shift so that the number is moved within 64 bits. Number 3 with id 7
  // gives 0x0000000300000007, which fill_anchor later splits again into 7 and 3.
  a.corner_identity = uint64_t(v.corner_number) << 32 | v.corner_id;
  a.corner_identity_valid = v.corner_identity_set;
}

// Must come before the vertex part, because it overwrites the whole anchor. One head can then
// serve all corners of the primitive, since the vertex functions leave these fields alone.
void translated_anchor_head(const RenderPrimitive& p, uint64_t id, uint32_t slot, InterpolationAnchor& a) {
  static constexpr InterpolationAnchor kZero{};
  a = kZero;
  a.anchor_id = id;
  a.anchor_slot = slot;
  const RenderMaterial& m = p.material;
  a.texpage = m.texture_page;
  a.page_x = int16_t(m.page_x);
  a.page_y = int16_t(m.page_y);
  a.clut_x = int16_t(m.clut_x);
  a.clut_y = int16_t(m.clut_y);
  a.draw_left = m.area_left;
  a.draw_top = m.area_top;
  a.draw_right = m.area_right;
  a.draw_bottom = m.area_bottom;
  a.offset_x = m.offset_x;
  a.offset_y = m.offset_y;
  a.depth = m.color_depth;
  a.window_mask_x = m.window_mask_x;
  a.window_mask_y = m.window_mask_y;
  a.window_offset_x = m.window_offset_x;
  a.window_offset_y = m.window_offset_y;
  a.gouraud = m.shading;
  a.textured = m.textured;
  a.raw_texture = m.raw_texture;
  a.semi_transparent = m.semi_transparent;
  a.semi_mode = m.semi_transparency_mode;
  a.dither = m.dither;
  a.set_mask = m.set_mask;
  a.check_mask = m.check_mask;
}

// Replaces whatever the object held before and starts all counts at 0, so it can be called again
// for a new publication.
bool Publication::allocate(uint32_t components, uint32_t anchors, uint32_t commands) {
  components_ = array_of<TemporalCoverageComponent>(components);
  anchors_ = array_of<TemporalCoverageAnchor>(anchors);
  commands_ = array_of<CoverageCommand>(commands);
  component_count_ = anchor_count_ = command_count_ = 0;
  // All three arrays are kept or none. With every capacity at 0, later adds find count equal to
  // capacity and return, so a caller may go on adding after a failure.
  if (!components_ || !anchors_ || !commands_) {
    components_.reset();
    anchors_.reset();
    commands_.reset();
    component_capacity_ = anchor_capacity_ = command_capacity_ = 0;
    return false;
  }
  component_capacity_ = components;
  anchor_capacity_ = anchors;
  command_capacity_ = commands;
  return true;
}

void Publication::add_component(uint64_t id, uint64_t producer_word, uint64_t scene, uint32_t route) {
  if (component_count_ == component_capacity_) return;
  components_[component_count_++] = TemporalCoverageComponent{id, producer_word, scene, route, 0};
}

// Links a packet's draw to a component. A packet at 0x80123450 is stored under (0x80123450 &
// 0x1FFFFF) + 4 = 0x123454, the same id whichever address segment the pointer used.
void Publication::add_command(uint32_t packet, uint64_t component) {
  if (command_count_ == command_capacity_) return;
  commands_[command_count_++] = CoverageCommand{command_id(packet), component};
}

bool Publication::publish(uint32_t route) const {
  // Testing one array is enough, because allocate never leaves only some of them. An allocated
  // publication with no records is still handed on, with counts of 0.
  if (!components_) return false;
  return od_render_submission_publish_temporal_coverage(route, kCoverageKind, components_.get(), component_count_,
                                                        anchors_.get(), anchor_count_, commands_.get(),
                                                        command_count_);
}

}  // namespace world_coverage
