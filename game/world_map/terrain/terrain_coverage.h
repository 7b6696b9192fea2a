// The terrain cutover's anchor records and, in native work mode, its
// temporal coverage (terrain_coverage.cpp).
#pragma once

#include <cstdint>

#include "game/native_render/geometry/backend_submit.h"
#include "game/world_map/terrain/terrain_types.h"

namespace terrain {

// A terrain triangle of the material that carries the anchors' vertices.
RenderPrimitive anchor_carrier(const RenderMaterial& material);
// Anchors are recorded and translated in batches of at most this many.
constexpr uint32_t kAnchorBatch = 256;
// The count (at most kAnchorBatch) anchors as vertices of the carrier, in
// the backend's anchor records under (id, the routine's pc).
bool translate_anchors(const RenderPrimitive& carrier, const WorldTerrainAnchor* anchors, uint32_t count,
                       uint64_t id, InterpolationAnchor* out);
// True outside native work mode. Otherwise publishes one coverage of the
// window's tiles with the anchors (translated under the temporal scene)
// for the count primitives drawn from the packets at packet_base; false
// when the scene is missing, an array cannot be allocated, an anchor does
// not translate or the submission refuses.
bool publish_coverage(const WorldTerrainSource& source, const WorldTerrainAnchor* anchors, uint32_t anchor_count,
                      uint32_t primitive_count, uint32_t packet_base);

}  // namespace terrain
