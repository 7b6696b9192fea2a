// What the trees' capture, build, cutover and shadow pass share. C++ only.
#pragma once

#include <cstdint>

#include "game/world_map/decorations/decorations_builder.h"

namespace world_decorations {

constexpr uint32_t kLow29 = 0x1FFFFFFFu;
constexpr uint32_t kRamBytes = 2u << 20;
constexpr int32_t kMaxMargin = 0x3FFFFF5F;

// The quad every tree of a capture is built from: the corners' texels and
// the billboard's material under each fade palette. A tree's primitive is
// fixed by its four projected corners and its fade index.
struct BillboardQuads {
  RenderQuadTexel texels[4];
  RenderMaterial materials[16];
  RenderQuadMaterialMemo memos[16];
  uint8_t answers[16];  // the build's answer under each palette, + 1 (0: not known yet)
  void fill(const DecorationCapture& c);
  int build(const ProjectedPosition positions[4], uint32_t fade, RenderPrimitive& out) {
    return od_render_quad_build_projected(&materials[fade], texels, positions, &memos[fade], &out);
  }
  // True when a tree under the palette builds: the answer depends on the
  // material and texels alone, so one build per palette tells.
  bool builds(const ProjectedPosition positions[4], uint32_t fade);
};

// What the cutover keeps of a tree instead of its whole record: the
// projected corners and fade index its primitive is built again from where
// it is staged, and what the guest's packet and the coverage take. A
// fraction of a record, so the passes after the build stream far less.
struct FrameTree {
  ProjectedPosition positions[4];
  DecorationTree tree;
  uint32_t identity;        // grid index x 512 + tree index
  uint32_t ordering_index;  // drawn trees: depth of corner 2 / 16
  uint16_t clut;
  uint8_t fade;
};

// One group's trees (of grid index `grid`) appended as FrameTrees: the
// build of od_world_decorations_build_with_temporal with candidates, its
// codes and its order.
int build_frame_group(const DecorationCapture& c, uint32_t grid, BillboardQuads& quads, FrameTree* drawn,
                      uint32_t& drawn_count, FrameTree* candidates, uint32_t candidate_capacity,
                      uint32_t& candidate_count);

// The whole-frame prepare into FrameTrees: the same checks, reads, trees
// and plan as od_world_decorations_native_prepare_temporal with 512 drawn
// records and `candidate_capacity` candidates; *quads is the frame's quad
// when trees were captured.
int prepare_frame_trees(const DecorationCaptureRequest* request, const WorldSourceReader* reader, FrameTree* drawn,
                        FrameTree* candidates, uint32_t candidate_capacity, BillboardQuads* quads,
                        DecorationPlan* plan);

}  // namespace world_decorations

// The billboards' material: page 0x001E, the first fade palette, opaque,
// the request's drawing area, offset, dither and mask bits.
RenderMaterial od_world_decorations_material(const DecorationCaptureRequest& request);
