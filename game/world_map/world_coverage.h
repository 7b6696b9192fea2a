// The temporal coverage the trees and clouds publish in native work mode:
// the three arrays of one publication, allocated for the call alone, and
// a translated corner as one anchor of a component. Guest thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/render_submission.h"

namespace world_coverage {

// The command id of a packet's draw: its command word's guest address.
inline uint32_t command_id(uint32_t packet) { return (packet & 0x1FFFFFu) + 4; }

// One corner of a translated draw as an interpolation anchor: the draw's
// material and the vertex, under the anchor id and the route's slot. Every
// byte of *out is written (padding zero).
void vertex_anchor(const GpuSemanticDraw& draw, const GpuSemanticVertex& v, uint64_t id, uint32_t slot,
                   InterpolationAnchor& out);

// The corner identity that od_render_semantic_set_corner_identities(owner,
// owner_index) gives vertex k of triangle t of the primitive's translated
// draw (number << 32 | id), and its set byte in *set.
inline uint64_t corner_identity(const RenderPrimitive& p, uint32_t t, uint32_t k, uint32_t owner,
                                uint32_t owner_index, uint8_t* set) {
  const RenderVertex& v = p.triangles[t].vertices[k];
  if (v.corner_identity_valid || owner_index > 0x3FFFFFFFu) {
    *set = v.corner_identity_valid;
    return v.corner_identity;
  }
  *set = 1;
  return uint64_t(od_render_corner_number(owner_index, int(t), int(k))) << 32 | owner;
}

// vertex_anchor of the primitive's translated draw, read from the
// primitive itself, in two steps: the head that every anchor of the
// primitive shares (every byte written, padding zero: id, slot and
// material), then one vertex into an anchor holding that head. The same
// anchor, byte for byte, without the draw; the primitive must translate
// (od_render_backend_translate_check answers 0).
void translated_anchor_head(const RenderPrimitive& p, uint64_t id, uint32_t slot, InterpolationAnchor& out);
void translated_anchor_vertex(const RenderPrimitive& p, uint32_t t, uint32_t k, uint32_t owner, uint32_t owner_index,
                              InterpolationAnchor& out);

class Publication {
 public:
  // False when an array cannot be had; nothing is kept then.
  bool allocate(uint32_t components, uint32_t anchors, uint32_t commands);
  void add_component(uint64_t id, uint64_t producer_word, uint64_t scene, uint32_t route);
  // The corner as an anchor of `component`, keyed by the route and its
  // corner number, so a corner keeps its identity from frame to frame.
  void add_anchor(const InterpolationAnchor& corner, uint64_t component, uint64_t scene);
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
