// The temporal coverage the trees and clouds publish in native work mode:
// the three arrays of one publication, allocated for the call alone, and
// a translated corner as one anchor of a component. Guest thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/render_submission.h"
#include "runtime/core/util/prefetch.h"

namespace world_coverage {

// The command id of a packet's draw: its command word's guest address.
inline uint32_t command_id(uint32_t packet) { return (packet & 0x1FFFFFu) + 4; }

// One corner of a translated draw as an interpolation anchor: the draw's
// material and the vertex, under the anchor id and the route's slot. Every
// byte of *out is written (padding zero).
void vertex_anchor(const GpuSemanticDraw& draw, const GpuSemanticVertex& v, uint64_t id, uint32_t slot,
                   InterpolationAnchor& out);

// The corner identity that od_render_semantic_set_corner_identities(owner,
// owner_index) gives vertex v of a translated draw standing at vertex k of
// triangle t (number << 32 | id), and its set byte in *set.
inline uint64_t corner_identity_of(const RenderVertex& v, uint32_t t, uint32_t k, uint32_t owner,
                                   uint32_t owner_index, uint8_t* set) {
  if (v.corner_identity_valid || owner_index > 0x3FFFFFFFu) {
    *set = v.corner_identity_valid;
    return v.corner_identity;
  }
  *set = 1;
  return uint64_t(od_render_corner_number(owner_index, int(t), int(k))) << 32 | owner;
}
// corner_identity_of a vertex the quad builder made, which carries no
// identity of its own (0, not set).
inline uint64_t built_corner_identity(uint32_t t, uint32_t k, uint32_t owner, uint32_t owner_index, uint8_t* set) {
  if (owner_index > 0x3FFFFFFFu) {
    *set = 0;
    return 0;
  }
  *set = 1;
  return uint64_t(od_render_corner_number(owner_index, int(t), int(k))) << 32 | owner;
}
// The same for vertex k of triangle t of the primitive.
inline uint64_t corner_identity(const RenderPrimitive& p, uint32_t t, uint32_t k, uint32_t owner,
                                uint32_t owner_index, uint8_t* set) {
  return corner_identity_of(p.triangles[t].vertices[k], t, k, owner, owner_index, set);
}

// vertex_anchor of the primitive's translated draw, read from the
// primitive itself, in two steps: the head that every anchor of the
// primitive shares (every byte written, padding zero: id, slot and
// material), then one vertex into an anchor holding that head. The same
// anchor, byte for byte, without the draw; the primitive must translate
// (od_render_backend_translate_check answers 0).
void translated_anchor_head(const RenderPrimitive& p, uint64_t id, uint32_t slot, InterpolationAnchor& out);
// The vertex's part, its corner identity and set byte given as
// corner_identity answers them.
inline void translated_anchor_vertex_identified(const RenderVertex& v, uint64_t identity, uint8_t set,
                                                InterpolationAnchor& a) {
  a.x = v.x;
  a.y = v.y;
  a.u = v.u;
  a.v = v.v;
  a.r = v.r;
  a.g = v.g;
  a.b = v.b;
  // The draw holds the native position only for a native vertex, and
  // marks it as 1.
  a.native_x = v.native_valid ? v.native_x : 0;
  a.native_y = v.native_valid ? v.native_y : 0;
  a.native_valid = v.native_valid ? 1 : 0;
  a.native_depth_q12 = v.native_depth_q12;
  a.view_x = v.view_x;
  a.view_y = v.view_y;
  a.view_z = v.view_z;
  a.screen_offset_x = v.screen_offset_x;
  a.screen_offset_y = v.screen_offset_y;
  a.native_margin = v.native_margin;
  a.reserved = v.reserved;
  a.projection_distance = uint16_t(int16_t(v.projection_distance));
  a.projection_valid = v.projection_valid;
  a.view_depth = v.view_depth;
  a.view_depth_valid = v.view_depth_valid;
  a.corner_identity = identity;
  a.corner_identity_valid = set;
}
// translated_anchor_vertex_identified of the vertex that
// od_render_quad_projected_vertex makes of a corner's texel and projected
// position, without making the vertex.
inline void translated_anchor_corner(const RenderQuadTexel& t, const ProjectedPosition& p, uint64_t identity,
                                     uint8_t set, InterpolationAnchor& a) {
  a.x = int32_t(uint32_t(int32_t(p.screen_x)) << 16);
  a.y = int32_t(uint32_t(int32_t(p.screen_y)) << 16);
  a.u = int32_t(t.u) << 16;
  a.v = int32_t(t.v) << 16;
  a.r = t.r;
  a.g = t.g;
  a.b = t.b;
  const bool native = p.native_valid != 0;
  a.native_x = native ? p.native_x : 0;
  a.native_y = native ? p.native_y : 0;
  a.native_valid = native ? 1 : 0;
  a.native_depth_q12 = p.native_depth_q12;
  a.view_x = p.view_x;
  a.view_y = p.view_y;
  a.view_z = p.view_z;
  a.screen_offset_x = p.screen_offset_x;
  a.screen_offset_y = p.screen_offset_y;
  a.native_margin = p.native_margin;
  a.reserved = int32_t(p.reserved);
  a.projection_distance = uint16_t(int16_t(p.projection_distance));
  a.projection_valid = p.projection_valid != 0;
  a.view_depth = 0;  // the builder's vertex has neither depth nor identity
  a.view_depth_valid = 0;
  a.corner_identity = identity;
  a.corner_identity_valid = set;
}
inline void translated_anchor_vertex(const RenderPrimitive& p, uint32_t t, uint32_t k, uint32_t owner,
                                     uint32_t owner_index, InterpolationAnchor& a) {
  uint8_t set = 0;
  const uint64_t identity = corner_identity(p, t, k, owner, owner_index, &set);
  translated_anchor_vertex_identified(p.triangles[t].vertices[k], identity, set, a);
}

namespace detail {

// What an anchor of a corner carries into the coverage.
struct Corner {
  int32_t x, y;
  bool native;
  int32_t native_x, native_y;
  bool depth_valid;
  int32_t depth;
  uint64_t identity;
  bool identity_valid;
  uint32_t slot;
};

// Every field written, the reserved ones as zero: the record has no other
// bytes, and plain stores of each field do not turn into a string clear.
inline void fill_anchor(TemporalCoverageAnchor& r, const Corner& c, uint64_t component, uint64_t scene) {
  static_assert(offsetof(TemporalCoverageAnchor, reserved3) + sizeof r.reserved3 == sizeof r,
                "the reserved fields end the record");
  r.component_id = component;
  r.publication = scene;
  r.reserved0[0] = r.reserved0[1] = r.reserved0[2] = 0;
  r.value[0] = uint32_t(c.identity);
  r.value[1] = uint32_t(c.identity >> 32);
  r.value_valid = c.identity_valid ? 1 : 0;
  r.reserved1[0] = r.reserved1[1] = r.reserved1[2] = 0;
  r.tag = 0;
  r.position[0] = c.x;
  r.position[1] = c.y;
  r.position[2] = c.native ? c.native_x : c.x;
  r.position[3] = c.native ? c.native_y : c.y;
  r.third_x = r.third_y = 0;
  r.weight = 0;
  r.depth = uint16_t(c.depth_valid ? c.depth : 0);
  r.position_valid = 1;
  for (uint8_t& b : r.reserved2) b = 0;
  r.key = c.slot;
  r.sub_key = uint32_t(c.identity >> 32);
  r.present = 1;
  r.reserved3[0] = r.reserved3[1] = r.reserved3[2] = 0;
}

}  // namespace detail

class Publication {
 public:
  // False when an array cannot be had; nothing is kept then.
  bool allocate(uint32_t components, uint32_t anchors, uint32_t commands);
  void add_component(uint64_t id, uint64_t producer_word, uint64_t scene, uint32_t route);
  // The corner as an anchor of `component`, keyed by the route and its
  // corner number, so a corner keeps its identity from frame to frame.
  void add_anchor(const InterpolationAnchor& a, uint64_t component, uint64_t scene) {
    if (anchor_count_ == anchor_capacity_) return;
    detail::fill_anchor(anchors_[anchor_count_++],
                        detail::Corner{a.x, a.y, a.native_valid != 0, a.native_x, a.native_y, a.view_depth_valid != 0,
                                       a.view_depth, a.corner_identity, a.corner_identity_valid != 0, a.anchor_slot},
                        component, scene);
  }
  // add_anchor of the anchor that translated_anchor_vertex_identified makes
  // of the vertex under the route's slot, without making it (the translated
  // anchor holds the native position only for a native vertex).
  void add_vertex_anchor(const RenderVertex& v, uint64_t identity, uint8_t set, uint32_t slot, uint64_t component,
                         uint64_t scene) {
    if (anchor_count_ == anchor_capacity_) return;
    const bool native = v.native_valid != 0;
    detail::fill_anchor(anchors_[anchor_count_++],
                        detail::Corner{v.x, v.y, native, native ? v.native_x : 0, native ? v.native_y : 0,
                                       v.view_depth_valid != 0, v.view_depth, identity, set != 0, slot},
                        component, scene);
  }
  // Asks for the lines of `count` anchors from `ahead` places past the next
  // one, which a long run of adds writes soon.
  void prefetch_anchors(uint32_t ahead, uint32_t count) const {
    if (anchor_count_ + ahead + count > anchor_capacity_) return;
    prefetch_lines_for_write(&anchors_[anchor_count_ + ahead], count * sizeof(TemporalCoverageAnchor));
  }
  void add_command(uint32_t packet, uint64_t component);
  bool publish(uint32_t route) const;

 private:
  std::unique_ptr<TemporalCoverageComponent[]> components_;
  std::unique_ptr<TemporalCoverageAnchor[]> anchors_;
  std::unique_ptr<CoverageCommand[]> commands_;
  uint32_t component_capacity_ = 0, anchor_capacity_ = 0, command_capacity_ = 0;
  uint32_t component_count_ = 0, anchor_count_ = 0, command_count_ = 0;
};

}  // namespace world_coverage
