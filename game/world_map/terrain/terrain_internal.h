// What the terrain builder's files share: the camera state every build
// starts from, the material check, the vertex grid and the grid positions.
#pragma once

#include <cstdint>

#include "game/world_map/terrain/terrain_layout.h"
#include "game/world_map/terrain/terrain_types.h"

namespace terrain {

constexpr uint32_t kMarginLimit = 0x3FFFFF5Fu;

// The projection state of a source: the composed matrices, the screen
// offsets, H and the fog mode's depth-cue coefficients. 0, or the build's
// failure code (2 bad source, 4 the composition failed).
int camera_state(const WorldTerrainSource& source, Host3dState& out);
// The terrain material as the capture fills it and the GPU accepts it.
bool material_valid(const RenderMaterial& m);
// The vertex grid: window tile w starts 2,048 units per column right of
// and per row nearer than the window's corner, placed around the camera's
// position within its tile; a quadrant is 1,024 units; a cell 128. Water
// vertices move by the product of their row and column wave samples.
// Inline: every corner and anchor takes one.
//
// The corner (c, r) = (0, 0) of quadrant q of a tile placed tile_x, tile_z
// tiles from the window origin (window tile w lies at w % 5, w / 5), from
// which its vertices step 128 units right and away.
struct QuadrantOrigin {
  int32_t x0, z0;
};
inline QuadrantOrigin quadrant_origin(const WorldTerrainSource& s, int32_t tile_x, int32_t tile_z, uint32_t q) {
  const int32_t cx = int32_t(s.camera_x) / 4096;
  const int32_t cz = int32_t(s.camera_z) / 4096;
  return QuadrantOrigin{-(cx & 0x7FF) - 4096 + tile_x * 2048 + 1024 * int32_t(q & 1),
                        (cz & 0x7FF) + 4096 - tile_z * 2048 - 1024 * int32_t(q >> 1)};
}
// Vertex (c, r) of the quadrant from its vertex word, the water wave
// applied.
inline Host3dVertex quadrant_vertex(const WorldTerrainSource& s, QuadrantOrigin o, uint32_t c, uint32_t r,
                                    uint32_t word) {
  int32_t h = int32_t(int8_t(word & kHeightMask)) * 8;
  if (word & kWaterBit) h += int32_t((2 * int64_t(s.row_wave[r]) * s.column_wave[c]) / 1048576);
  return Host3dVertex{int16_t(o.x0 + 128 * int32_t(c)), int16_t(h), int16_t(o.z0 - 128 * int32_t(r)), 0};
}
// The cutover's second pass: the unculled build of a source the culled
// build has just been run on, its corners' projections reused, keeping
// only the records the temporal scene takes (culled as too distant alone,
// greatest depth at most depth_limit). Every record is built and merged
// as the unculled build builds it, and the diagnostics are its; the kept
// records carry their index and slot links in the whole build.
int build_temporal_after_culled(const WorldTerrainSource& source, WorldTerrainPrimitive* out, uint32_t capacity,
                                uint16_t depth_limit, uint32_t* count);
// The corners the last build projected, when it ran on this source and
// camera: find answers the projection of a window corner whose vertex is
// v, or null where the build has none. Projecting a vertex alone gives
// the same position as the build's projection of it.
struct LastBuildCorners {
  bool valid;
  const ProjectedPosition* find(int32_t tile_x, int32_t tile_z, uint32_t q, uint32_t c, uint32_t r,
                                const Host3dVertex& v) const;
};
LastBuildCorners last_build_corners(const WorldTerrainSource& source, const Host3dState& camera);
// Takes the anchors of the array in batches as they are appended: each time
// the count reaches a multiple of `every`, the batch that ends there
// (anchors[count - every] to anchors[count - 1]) while it is still in the
// cache.
struct AnchorSink {
  uint32_t every;
  void* user;
  void (*take)(void* user, const WorldTerrainAnchor* batch, uint32_t count);
};
// od_world_terrain_water_append_temporal_tile_anchors; with reuse_build
// (the cutover, right after its builds, nothing between them that could
// change a projection) a window corner the builds projected is taken as
// they projected it. sink, when given, takes the full batches.
int append_anchors(const WorldTerrainTile* tiles, uint32_t tile_count, const WorldTerrainSource* source,
                   WorldTerrainAnchor* anchors, uint32_t capacity, uint32_t* count, bool reuse_build,
                   const AnchorSink* sink = nullptr);
// The vertex's position in the 145 x 145 grid of the tile map.
inline uint32_t grid_position(uint32_t map_index, uint32_t q, uint32_t c, uint32_t r) {
  const uint32_t x = (map_index % 9) * 16 + (q & 1) * 8 + c;
  const uint32_t z = (map_index / 9) * 16 + (q >> 1) * 8 + r;
  return z * OD_WORLD_TERRAIN_GRID + x;
}

}  // namespace terrain

#include "runtime/core/cpu_context.h"
#include "runtime/gpu/gpu.h"
#include "game/world_map/world_services.h"

namespace terrain {

// The request of the routine's entry: the GTE's screen offsets and H from
// the context, the drawing environment, the margin.
WorldTerrainRequest make_request(const PsxCpuContext& ctx, uint64_t sequence, const GpuDrawState& draw,
                                 uint32_t margin, bool unculled);
// A reader of the context's plain loads (shadow mode: the guest's own view).
WorldSourceReader plain_reader(const PsxCpuContext& ctx, uint64_t sequence);
// A word-aligned range of main RAM (KUSEG, KSEG0 or KSEG1), lengths in
// 64 bits so no check passes a wrapped value.
bool ram_range(uint32_t address, uint64_t length);

}  // namespace terrain
