// The terrain cutover's anchor records and, in native work mode, its
// temporal coverage (terrain_coverage.cpp).
#pragma once

#include <cstdint>

#include "game/native_render/geometry/backend_submit.h"
#include "game/world_map/terrain/terrain_types.h"

namespace terrain {

// A terrain triangle of the material that carries the anchors' vertices.
RenderPrimitive anchor_carrier(const RenderMaterial& material);
// The anchor as a vertex of the carrier, in the backend's anchor record
// under (id, the routine's pc).
bool translate_anchor(const RenderPrimitive& carrier, const WorldTerrainAnchor& a, uint64_t id,
                      InterpolationAnchor& out);
// True outside native work mode. Otherwise publishes one coverage of the
// window's tiles with the anchors (translated under the temporal scene)
// for the count primitives drawn from the packets at packet_base; false
// when the scene is missing, an array cannot be allocated, an anchor does
// not translate or the submission refuses.
bool publish_coverage(const WorldTerrainSource& source, const WorldTerrainAnchor* anchors, uint32_t anchor_count,
                      uint32_t primitive_count, uint32_t packet_base);

}  // namespace terrain
