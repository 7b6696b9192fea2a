// The terrain's temporal anchors: one per grid vertex of every loaded
// tile, projected alone, so the temporal scene can follow the ground
// between frames even where the guest culled it. A grid position carries
// at most one anchor.
#include <cstring>

#include "game/world_map/terrain/terrain_builder.h"
#include "game/world_map/terrain/terrain_internal.h"

namespace terrain {
namespace {

uint32_t g_marked_generation;
uint32_t g_marked[OD_WORLD_TERRAIN_ANCHORS];

void next_generation() {
  if (++g_marked_generation == 0) {
    std::memset(g_marked, 0, sizeof g_marked);
    g_marked_generation = 1;
  }
}

// What every anchor of one camera shares: the camera, the tag and the
// valid word, every other byte zero.
WorldTerrainAnchor blank_anchor(const Host3dState& camera) {
  WorldTerrainAnchor a;
  std::memset(&a, 0, sizeof a);
  std::memcpy(a.rotation, camera.rotation, sizeof a.rotation);
  a.r33_high = camera.r33_high;
  std::memcpy(a.translation, camera.translation, sizeof a.translation);
  a.screen_offset_x = camera.screen_offset_x;
  a.screen_offset_y = camera.screen_offset_y;
  a.projection_distance = camera.projection_distance;
  a.tag = OD_WORLD_TERRAIN_TAG;
  a.valid = 1;
  return a;
}

}  // namespace

int append_anchors(const WorldTerrainTile* tiles, uint32_t tile_count, const WorldTerrainSource* source,
                   WorldTerrainAnchor* anchors, uint32_t capacity, uint32_t* count, bool reuse_build,
                   const AnchorSink* sink) {
  if (!tiles || !source || !anchors || !count || capacity < OD_WORLD_TERRAIN_ANCHORS || *count > capacity)
    return OD_WORLD_TERRAIN_ARGUMENTS;
  const uint32_t origin = source->window_row * 9u + source->window_column;
  if (origin > 80 || !material_valid(source->material)) return OD_WORLD_TERRAIN_ARGUMENTS;
  Host3dState camera{};
  if (camera_state(*source, camera)) return OD_WORLD_TERRAIN_ARGUMENTS;
  // The window's corners the build has just projected are not projected
  // again.
  const LastBuildCorners built = reuse_build ? last_build_corners(*source, camera) : LastBuildCorners{false};
  const WorldTerrainAnchor blank = blank_anchor(camera);
  next_generation();
  for (uint32_t i = 0; i < *count; ++i)
    if (anchors[i].tag == OD_WORLD_TERRAIN_TAG && anchors[i].grid < OD_WORLD_TERRAIN_ANCHORS)
      g_marked[anchors[i].grid] = g_marked_generation;
  // The count is kept here and stored on the way out.
  uint32_t n = *count;
  for (uint32_t i = 0; i < tile_count; ++i) {
    const WorldTerrainTile& t = tiles[i];
    if (!t.loaded || t.map_index > 80) continue;
    const int32_t tile_x = int32_t(t.map_index % 9) - int32_t(source->window_column);
    const int32_t tile_z = int32_t(t.map_index / 9) - int32_t(source->window_row);
    for (uint32_t q = 0; q < 4; ++q) {
      // Worked out once a quadrant: the stores of the anchors would make
      // the compiler load the source's fields again for every vertex.
      const QuadrantOrigin origin = quadrant_origin(*source, tile_x, tile_z, q);
      const uint32_t first_grid = grid_position(t.map_index, q, 0, 0);
      for (uint32_t r = 0; r < 9; ++r)
        for (uint32_t c = 0; c < 9; ++c) {
          const uint32_t grid = first_grid + r * OD_WORLD_TERRAIN_GRID + c;
          if (g_marked[grid] == g_marked_generation) continue;
          const Host3dVertex v = quadrant_vertex(*source, origin, c, r, t.quadrants[q][r * 9 + c]);
          const ProjectedPosition* known = built.find(tile_x, tile_z, q, c, r, v);
          if (n >= capacity) {
            // Full: a failing projection still answers first.
            *count = n;
            ProjectedPosition p;
            uint32_t flags = 0;
            if (!known && !od_host_3d_rtps(&camera, &v, &p, &flags)) return OD_WORLD_TERRAIN_DATA;
            return OD_WORLD_TERRAIN_READ;
          }
          // A new projection goes straight into the record: copying it
          // from the stack made the copy's loads wait on its stores.
          WorldTerrainAnchor& a = anchors[n];
          a = blank;
          if (known) {
            a.projection = *known;
          } else {
            uint32_t flags = 0;
            if (!od_host_3d_rtps(&camera, &v, &a.projection, &flags)) {
              *count = n;
              return OD_WORLD_TERRAIN_DATA;
            }
          }
          a.x = int32_t(uint32_t(int32_t(a.projection.screen_x)) << 16);
          a.y = int32_t(uint32_t(int32_t(a.projection.screen_y)) << 16);
          a.grid = grid;
          ++n;
          g_marked[grid] = g_marked_generation;
          if (sink && n % sink->every == 0) sink->take(sink->user, anchors + n - sink->every, sink->every);
        }
    }
  }
  *count = n;
  return OD_WORLD_TERRAIN_OK;
}

}  // namespace terrain

int od_world_terrain_water_append_temporal_tile_anchors(const WorldTerrainTile* tiles, uint32_t tile_count,
                                                        const WorldTerrainSource* source, WorldTerrainAnchor* anchors,
                                                        uint32_t capacity, uint32_t* count) {
  return terrain::append_anchors(tiles, tile_count, source, anchors, capacity, count, false);
}

int od_world_terrain_water_append_temporal_anchors(const WorldTerrainSource* source, WorldTerrainAnchor* anchors,
                                                   uint32_t capacity, uint32_t* count) {
  if (!source) return OD_WORLD_TERRAIN_ARGUMENTS;
  return terrain::append_anchors(source->tiles, OD_WORLD_TERRAIN_WINDOW_TILES, source, anchors, capacity, count,
                                 false);
}
