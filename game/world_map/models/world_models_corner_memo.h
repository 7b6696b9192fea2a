// The projections the primitive builds made of their corners, kept for the
// anchor vertex builds: a model's anchor vertices are the corners of its
// primitives under the same state, so each vertex would be projected twice.
//
// A projection depends only on the state, the vertex and the native view
// settings (od_host_3d_native_view_key). An anchor vertex takes a kept
// projection only when all three are the bytes it was made from, so the
// builds give what they would give without it, whatever the order of the
// calls or what changed between them. Guest thread only.
#pragma once

#include <cstdint>

#include "game/native_render/geometry/host_3d.h"
#include "game/world_map/models/world_models_prepare.h"

namespace world_models_builder {

// Keeps the projections of the primitive's first `corners` vertices, made
// under its state and the current view settings.
void corner_memo_keep(const WorldModelPrimitive& primitive, const ProjectedPosition* positions, uint32_t corners);

// The kept projection of the anchor vertex, if there is one made under its
// state, its vertex and the current view settings: into *out the fields an
// anchor vertex takes (screen x and y, native position, depth and validity,
// view position, screen offsets, projection distance and validity), the
// others zero.
bool corner_memo_find(const WorldModelAnchorVertex& anchor, ProjectedPosition* out);

}  // namespace world_models_builder
