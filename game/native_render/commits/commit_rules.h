// The record rules that the appends and the seal share: the draw rules of a
// prepared draw, the rules of a native operation's semantic draw, the order
// key comparison and pass lookup. C++ only, internal to the commits group;
// the pass lookup expects the commit lock to be held.
#pragma once

#include <cstdint>

#include "game/native_render/commits/source_commit.h"

namespace od_render_commits {

struct Lane;

// The index of the pass with that id among the commit's passes, or -1.
int pass_index(const Lane& lane, uint32_t pass_id);

// Whether the commit holds a pass, draw, surface edge or UI record.
bool holds_compositor_records(const SourceCommitHeader& header);

// <0, 0, >0: pass id (unsigned), layer and order (signed), sequence and tie
// (unsigned), field by field.
int compare_order(const SourceCommitOrderKey& a, const SourceCommitOrderKey& b);

// A prepared draw: codes and index, form and counts, material, extension
// words, triangle headers and the vertex rules.
bool draw_valid(const SourceCommitDraw& draw);

// A native operation's semantic draw (kind 0): the same rules in the GPU's
// record, and its flags 0 or 1.
bool semantic_draw_valid(const GpuSemanticDraw& draw);

// The drawing state of a semantic draw as a RenderMaterial.
RenderMaterial material_of(const GpuSemanticDraw& draw);

}  // namespace od_render_commits
