// The temporal coverage the trees and clouds publish in native work mode:
// the three arrays of one publication, allocated for the call alone, and
// a translated corner as one anchor of a component. Guest thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/submission/render_submission.h"

namespace world_coverage {

// The command id of a packet's draw: its command word's guest address.
inline uint32_t command_id(uint32_t packet) { return (packet & 0x1FFFFFu) + 4; }

// One corner of a translated draw as an interpolation anchor: the draw's
// material and the vertex, under the anchor id and the route's slot. Every
// byte of *out is written (padding zero).
void vertex_anchor(const GpuSemanticDraw& draw, const GpuSemanticVertex& v, uint64_t id, uint32_t slot,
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
