// The terrain triangles (see terrain_builder.h). For each enabled quadrant
// in window order, each cell row and column: the cell's split bit picks
// its two triangles, its orientation the corner UVs; each triangle is
// projected, culled (off screen, back-facing, too distant), given the
// texture page of its selector, the CLUT of its fog band and the ordering
// slot of its deepest corner, and linked at the head of that slot. After
// the last triangle the corners that share a grid position are merged.
#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/world_map/terrain/terrain_builder.h"
#include "game/world_map/terrain/terrain_internal.h"
#include "game/world_map/terrain/terrain_layout.h"

namespace terrain {
namespace {

// Corner (du, dv) by UV orientation.
constexpr uint8_t kUvOffsets[4][4][2] = {
    {{0, 0}, {15, 0}, {0, 15}, {15, 15}},
    {{15, 0}, {0, 0}, {15, 15}, {0, 15}},
    {{0, 15}, {15, 15}, {0, 0}, {15, 0}},
    {{15, 15}, {0, 15}, {15, 0}, {0, 0}},
};
// The cell's corners of its two triangles, by split bit.
constexpr uint8_t kSplits[2][2][3] = {{{0, 1, 2}, {1, 3, 2}}, {{0, 3, 2}, {1, 3, 0}}};

struct Module {
  bool temporal_coverage;
  WorldTerrainBuildDiagnostics diagnostics;
  uint32_t merge_disagreements;
  // The corner merge: which primitive corner first used a grid position,
  // stamped with the build's generation.
  uint32_t merge_generation;
  uint32_t merge_stamp[OD_WORLD_TERRAIN_ANCHORS];
  uint32_t merge_owner[OD_WORLD_TERRAIN_ANCHORS];  // primitive * 4 + corner
};
Module g{};

bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Positive for a front-facing triangle, from the 16.16 native positions.
bool front_facing(const ProjectedPosition (&p)[3]) {
  int64_t x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    x[i] = p[i].native_valid ? p[i].native_x : int64_t(p[i].screen_x) * 65536;
    y[i] = p[i].native_valid ? p[i].native_y : int64_t(p[i].screen_y) * 65536;
  }
  const int64_t dx1 = x[1] - x[0], dy1 = y[1] - y[0], dx2 = x[2] - x[0], dy2 = y[2] - y[0];
  if (!fits32(dx1) || !fits32(dy1) || !fits32(dx2) || !fits32(dy2)) return od_host_3d_nclip(p) > 0;
  return __int128(dx1) * dy2 - __int128(dy1) * dx2 > 0;
}

bool on_screen(const ProjectedPosition (&p)[3], uint32_t margin) {
  bool x_in = false, y_in = false;
  for (const ProjectedPosition& v : p) {
    x_in |= uint32_t(uint16_t(uint32_t(int32_t(v.screen_x)) + margin)) < 320 + 2 * margin;
    y_in |= v.screen_y <= 215;
  }
  return x_in && y_in;
}

bool quadrant_enabled(const WorldTerrainSource& s, uint32_t w, uint32_t q) {
  if (g.temporal_coverage) return true;
  const uint16_t* words = s.quadrant_words[w];
  if ((words[0] | words[1] | words[2] | words[3]) != 0xFFFF) return true;
  return words[q] != 0xFFFF;
}

void set_corner(RenderQuadCorner& corner, const ProjectedPosition& p, uint32_t u, uint32_t v) {
  od_render_quad_set_projected_position(&corner, &p);
  corner.u = uint8_t(u);
  corner.v = uint8_t(v);
  corner.r = corner.g = corner.b = 0x80;
}

struct Build {
  const WorldTerrainSource& s;
  Host3dState camera;
  WorldTerrainPrimitive* out;
  uint32_t capacity;
  bool unculled;
  uint32_t count = 0;
  uint32_t triangle = 0;  // number in the window
  int32_t heads[OD_WORLD_TERRAIN_SLOTS];
};

// 0 to go on, 1 to stop (the limit), or a failure code (negated).
int triangle(Build& b, uint32_t w, uint32_t q, uint32_t c, uint32_t r, uint32_t t) {
  WorldTerrainBuildDiagnostics& d = g.diagnostics;
  const WorldTerrainTile& tile = b.s.tiles[w];
  const uint32_t limit = b.unculled ? b.capacity : OD_WORLD_TERRAIN_DRAW_LIMIT;
  if (b.count >= limit) {
    ++d.capacity_stops;
    return 1;
  }
  if (b.count >= b.capacity) return -OD_WORLD_TERRAIN_READ;
  const uint32_t cell = tile.quadrants[q][r * 9 + c];
  const uint32_t split = (cell & kSplitBit) ? 1 : 0;
  const uint32_t orientation = (cell >> kOrientationShift) & 3;
  const uint32_t corners_c[4] = {c, c + 1, c, c + 1};
  const uint32_t corners_r[4] = {r, r, r + 1, r + 1};
  const uint8_t* corner = kSplits[split][t];
  const uint32_t number = b.triangle++;
  ++d.triangles_tried;

  Host3dQuadInput in{};
  in.state = b.camera;
  for (int k = 0; k < 3; ++k) {
    const uint32_t cc = corners_c[corner[k]], rr = corners_r[corner[k]];
    in.vertices[k] = grid_vertex(b.s, w, q, cc, rr, tile.quadrants[q][rr * 9 + cc]);
  }
  in.vertices[3] = in.vertices[2];
  Host3dQuadResult pr{};
  if (!od_host_3d_rot_trans_pers4(&in, &pr)) return -OD_WORLD_TERRAIN_DATA;
  if (pr.flags & 0x80000000u) {
    ++d.projection_failures;
    return 0;
  }
  const ProjectedPosition p[3] = {pr.positions[0], pr.positions[1], pr.positions[2]};
  uint16_t depth = 0;
  for (const ProjectedPosition& v : p) depth = v.screen_z > depth ? v.screen_z : depth;
  uint8_t kind = 0;
  if (!on_screen(p, b.s.margin)) kind |= OD_WORLD_TERRAIN_OFF_SCREEN;
  if (!front_facing(p)) kind |= OD_WORLD_TERRAIN_BACK_FACING;
  if (depth >= kTooDistantDepth) kind |= OD_WORLD_TERRAIN_TOO_DISTANT;
  if (kind & OD_WORLD_TERRAIN_OFF_SCREEN) ++d.off_screen;
  else if (kind & OD_WORLD_TERRAIN_BACK_FACING) ++d.back_facing;
  else if (kind & OD_WORLD_TERRAIN_TOO_DISTANT) ++d.too_distant;
  if (kind && !b.unculled) return 0;

  const uint32_t selector = (cell >> kSelectorShift) & 7;
  const uint16_t page = b.s.page_words[selector];
  if (page > 0x1FF || ((page >> 7) & 3) == 3) return -OD_WORLD_TERRAIN_SEQUENCE;
  const uint32_t band = (pr.depth_cue > 4095 ? 4095u : pr.depth_cue) >> 7;
  const uint32_t clut_index = band + ((cell & kClutSetBit) ? 32 : 0);
  const uint16_t clut = b.s.clut_words[clut_index];
  if (clut & 0x8000) return -OD_WORLD_TERRAIN_SEQUENCE;
  const uint32_t slot = (depth >> 4) > 239 ? 239 : (depth >> 4);

  WorldTerrainPrimitive& o = b.out[b.count];
  std::memset(&o, 0, sizeof o);
  RenderQuad quad{};
  quad.material = b.s.material;
  quad.material.texture_page = page;
  quad.material.page_x = page & 15;
  quad.material.page_y = (page >> 4) & 1;
  quad.material.semi_transparency_mode = (page >> 5) & 3;
  quad.material.color_depth = (page >> 7) & 3;
  quad.material.clut_x = uint16_t((clut & 0x3F) * 16);
  quad.material.clut_y = uint16_t(clut >> 6);
  const uint32_t u16 = (cell >> kUShift) & 15, v16 = (cell >> kVShift) & 15;
  for (int k = 0; k < 3; ++k) {
    const uint8_t* uv = kUvOffsets[orientation][corner[k]];
    set_corner(quad.corners[k], p[k], u16 * 16 + uv[0], v16 * 16 + uv[1]);
  }
  quad.corners[3] = quad.corners[2];
  if (od_render_quad_build_primitive(&quad, &o.primitive) != OD_RENDER_QUAD_BUILT) return -OD_WORLD_TERRAIN_SEQUENCE;
  // One triangle: corners 0, 1, 2 of the quad.
  o.primitive.triangle_count = 1;
  o.primitive.triangles[0].count = 1;
  std::memset(&o.primitive.triangles[1], 0, sizeof o.primitive.triangles[1]);
  for (int k = 0; k < 3; ++k) {
    o.vertices[k] = in.vertices[k];
    o.positions[k] = p[k];
    o.grid_position[k] = grid_position(tile.map_index, q, corners_c[corner[k]], corners_r[corner[k]]);
    // A shared grid vertex keeps one identity in every triangle using it.
    RenderVertex& v = o.primitive.triangles[0].vertices[k];
    v.corner_identity = uint64_t{o.grid_position[k]} << 32 | (OD_WORLD_TERRAIN_TAG | tile.map_index << 8 | tile.tile_index);
    v.corner_identity_valid = 1;
  }
  o.projection_flags = int32_t(pr.flags);
  o.slot = slot;
  o.draw_index = b.count;
  o.triangle = number;
  o.interpolation_id = od_world_terrain_water_interpolation_primitive_id(
      tile.map_index, tile.tile_index, (((q * 64) + r * 8 + c) << 1) | t);
  o.previous_head = b.heads[slot];
  o.first_in_slot = b.heads[slot] < 0;
  b.heads[slot] = int32_t(b.count);
  o.depth_cue = pr.depth_cue;
  o.clut = clut;
  o.page = page;
  o.max_depth = depth;
  o.tile = uint8_t(w);
  o.quadrant = uint8_t(q);
  o.cell_column = uint8_t(c);
  o.cell_row = uint8_t(r);
  o.cell_triangle = uint8_t(t);
  o.orientation = uint8_t(orientation);
  o.selector = uint8_t(selector);
  o.water = (cell & kWaterBit) != 0;
  o.split = uint8_t(split);
  o.clut_set = (cell & kClutSetBit) != 0;
  o.culled = kind != 0;
  o.kind = kind;
  ++b.count;
  ++d.emitted;
  return 0;
}

// Corners sharing a grid position: a later corner whose integer screen
// position and projective flag agree with the first takes its projected
// values; a disagreement is counted.
void merge(Build& b) {
  if (++g.merge_generation == 0) {
    std::memset(g.merge_stamp, 0, sizeof g.merge_stamp);
    g.merge_generation = 1;
  }
  for (uint32_t i = 0; i < b.count; ++i) {
    WorldTerrainPrimitive& o = b.out[i];
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t grid = o.grid_position[k];
      if (g.merge_stamp[grid] != g.merge_generation) {
        g.merge_stamp[grid] = g.merge_generation;
        g.merge_owner[grid] = i * 4 + k;
        continue;
      }
      const uint32_t owner = g.merge_owner[grid];
      const ProjectedPosition& first = b.out[owner / 4].positions[owner % 4];
      ProjectedPosition& mine = o.positions[k];
      if (first.screen_x != mine.screen_x || first.screen_y != mine.screen_y ||
          first.projection_valid != mine.projection_valid) {
        ++g.merge_disagreements;
        continue;
      }
      mine = first;
      const RenderVertex& from = b.out[owner / 4].primitive.triangles[0].vertices[owner % 4];
      RenderVertex& to = o.primitive.triangles[0].vertices[k];
      const int32_t u = to.u, v = to.v;
      to = from;
      to.u = u;
      to.v = v;
    }
  }
}

int build(const WorldTerrainSource* source, WorldTerrainPrimitive* out, uint32_t capacity, uint32_t* count,
          bool unculled) {
  g.diagnostics = WorldTerrainBuildDiagnostics{};
  g.merge_disagreements = 0;
  if (count) *count = 0;
  if (!source || !out || !count || !capacity) return OD_WORLD_TERRAIN_ARGUMENTS;
  Build b{*source, {}, out, capacity, unculled, 0, 0, {}};
  for (int32_t& h : b.heads) h = -1;
  if (const int code = camera_state(*source, b.camera)) return code;
  WorldTerrainBuildDiagnostics& d = g.diagnostics;
  for (uint32_t w = 0; w < OD_WORLD_TERRAIN_WINDOW_TILES; ++w) {
    const WorldTerrainTile& tile = source->tiles[w];
    if (!tile.present) continue;
    ++d.tiles_present;
    for (uint32_t q = 0; q < 4; ++q) {
      if (!quadrant_enabled(*source, w, q)) {
        ++d.quadrants_skipped;
        b.triangle += 128;
        continue;
      }
      if (!tile.loaded) return OD_WORLD_TERRAIN_SEQUENCE;
      ++d.quadrants_enabled;
      for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 8; ++c)
          for (uint32_t t = 0; t < 2; ++t) {
            const int step = triangle(b, w, q, c, r, t);
            if (step < 0) return -step;
            if (step > 0) goto done;
          }
    }
  }
done:
  merge(b);
  *count = b.count;
  return OD_WORLD_TERRAIN_OK;
}

}  // namespace
}  // namespace terrain

int od_world_terrain_water_build(const WorldTerrainSource* source, WorldTerrainPrimitive* out, uint32_t capacity,
                                 uint32_t* count) {
  return terrain::build(source, out, capacity, count, false);
}

int od_world_terrain_water_build_unculled(const WorldTerrainSource* source, WorldTerrainPrimitive* out,
                                          uint32_t capacity, uint32_t* count) {
  return terrain::build(source, out, capacity, count, true);
}

uint32_t od_world_terrain_water_interpolation_primitive_id(uint32_t map_index, uint32_t tile_index, uint32_t cell) {
  return ((((map_index << 8) | (tile_index & 0xFFu)) & 0xFFFFu) << 9) | (cell & 0x1FFu);
}

void od_world_terrain_water_set_temporal_coverage(bool enabled) { terrain::g.temporal_coverage = enabled; }
bool od_world_terrain_water_temporal_coverage() { return terrain::g.temporal_coverage; }

void od_world_terrain_water_build_diagnostics(WorldTerrainBuildDiagnostics* out) {
  if (out) *out = terrain::g.diagnostics;
}

uint32_t od_world_terrain_water_merge_disagreements() { return terrain::g.merge_disagreements; }
