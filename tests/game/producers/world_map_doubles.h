// Doubles of the native world models builder for the world models' tests:
// the test states the frame the builder would compute from guest RAM (the
// object descriptors, chain links, capture, draw objects, primitives with
// their vertex records, anchors) and the doubles hand it over as the real
// builder does: prepare reads each primitive's template through the reads
// it is given, build_primitive gives the stated vertex record, the anchor
// step a corner of the primitive's quad, finalize emits every primitive
// through the emission callback. Linked in place of the least forms.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/world_map/models/world_models_builder.h"

namespace world_map_doubles {

struct Frame {
  std::vector<WorldModelObjectDescriptor> objects;
  std::vector<WorldModelChainLink> links;
  WorldModelsFrameCapture capture{};
  std::vector<Host3dMatrix> matrices;
  std::vector<uint32_t> nodes;
  std::vector<WorldModelDrawObject> draw_objects;
  std::vector<WorldModelFramePrimitive> primitives;
  std::vector<WorldModelVertexRecord> records;  // what build_primitive gives
  std::vector<WorldModelFrameAnchor> anchors;
  uint32_t ordering_base = 0;
  uint16_t ordering_halfword = 0;
  uint8_t ordering_slot = 0;
  // Refusals a test asks for (0: the step succeeds).
  uint32_t prepare_code = 0, primitive_code = 0, anchor_code = 0, finalize_code = 0;
  GpuDrawState draw_state{};  // the frame header's, kept by prepare
  // Runs when prepare has read the templates (the guest moving on meanwhile).
  std::function<void()> after_capture;
};

struct Calls {
  uint32_t prepares = 0, primitives = 0, anchors = 0, finalizes = 0, forwards = 0;
  uint32_t emitted = 0, emissions_refused = 0;
  // Time spent in the doubles' own work (not in the callbacks they
  // call), so that a bench can time the world models apart.
  uint64_t nanoseconds = 0;
};

// The steady clock, in nanoseconds.
uint64_t now_nanoseconds();

Frame& frame();
Calls& calls();
void reset();

// The quad (or triangle) the doubles draw for a primitive: its model
// vertices' x and y as whole pixels, flat and untextured, in colour_of (a
// GP0 colour word's low 24 bits), under the frame's drawing state.
RenderPrimitive render_primitive(const WorldModelFramePrimitive& primitive, const GpuDrawState& state);
uint32_t colour_of(const WorldModelFramePrimitive& primitive);

}  // namespace world_map_doubles
