// The terrain triangles (see terrain_builder.h). For each enabled quadrant
// in window order, each cell row and column: the cell's split bit picks
// its two triangles, its orientation the corner UVs; each triangle is
// projected, culled (off screen, back-facing, too distant), given the
// texture page of its selector, the CLUT of its fog band and the ordering
// slot of its deepest corner, and linked at the head of that slot. After
// the last triangle the corners that share a grid position are merged.
//
// A corner is projected once per build, before its quadrant's first
// triangle: a triangle's projection is that of its three corners taken
// alone (the third carrying the depth cue), as one four-vertex call would
// give it. What the culling and the merge ask of a corner (its facing
// position, whether it lies within the screen, its grid position and
// identity) is worked out once with it. The cutover's unculled pass over
// the same source reuses the culled pass's corners, and its anchors those
// of both passes.
#include <cstddef>
#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/world_map/terrain/terrain_builder.h"
#include "game/world_map/terrain/terrain_internal.h"
#include "game/world_map/terrain/terrain_layout.h"
#include "game/world_map/world_record_bytes.h"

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
// Cell corner k is (c + (k & 1), r + (k >> 1)): its offset in a quadrant's
// 9 x 9 corners from the cell's first.
constexpr uint8_t kCornerOffsets[4] = {0, 1, 9, 10};

constexpr uint32_t kCorners = OD_WORLD_TERRAIN_WINDOW_TILES * 4 * 81;

// One corner of a window quadrant, projected, with its place in the tile
// map's grid and the identity it lends the triangles using it.
struct Corner {
  Host3dVertex vertex;
  ProjectedPosition position;
  uint64_t identity;   // grid << 32 | tag | map index << 8 | tile index
  // The position the facing test takes: native 16.16 where the native
  // projection succeeded, else the integer screen position.
  int64_t facing_x, facing_y;
  uint32_t grid;       // 0..21024
  uint32_t flags;      // the projection's FLAG
  uint32_t cue_flags;  // with the depth cue
  uint16_t depth_cue;
  uint8_t projected;
  uint8_t edge;        // its grid position may be shared: on the quadrant's border, or any
                       // where the window names a map tile twice
  uint8_t screen;      // kAcross: within the screen and its margins across; kAbove: above its bottom row
};
constexpr uint8_t kAcross = 1, kAbove = 2;
// The offsets in bytes of each triangle's corners in the corner table from
// its cell's first, by split bit: a corner is then a load and an add.
struct SplitBytes {
  uint16_t at[2][2][3];
};
constexpr SplitBytes kSplitBytes = [] {
  SplitBytes o{};
  for (int split = 0; split < 2; ++split)
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 3; ++i) o.at[split][t][i] = uint16_t(kCornerOffsets[kSplits[split][t][i]] * sizeof(Corner));
  return o;
}();

struct Module {
  bool temporal_coverage;
  // The corners of the last build, stamped with its corner generation;
  // the source and camera they were projected from.
  uint32_t corner_generation;
  uint32_t corner_stamp[kCorners];
  Corner corners[kCorners];
  // The first corner of this generation projected at each grid position:
  // quadrants meet at their border corners, which are projected once.
  uint32_t grid_stamp[OD_WORLD_TERRAIN_ANCHORS];
  uint16_t grid_corner[OD_WORLD_TERRAIN_ANCHORS];
  const WorldTerrainSource* corner_source;
  Host3dState corner_camera;
  WorldTerrainBuildDiagnostics diagnostics;
  uint32_t merge_disagreements;
  // The corner merge: the first corner at each grid position, stamped
  // with the build's generation. Corners stay put for the whole build, so
  // the owner's projected values are read through it.
  uint32_t merge_generation;
  uint32_t merge_stamp[OD_WORLD_TERRAIN_ANCHORS];
  const Corner* merge_owner[OD_WORLD_TERRAIN_ANCHORS];
  // Where the temporal pass builds a record it does not keep.
  WorldTerrainPrimitive scratch;
};
Module g{};

bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

using Corners = const Corner* [3];

// Positive for a front-facing triangle, from the 16.16 native positions.
bool front_facing(const Corners& k) {
  const int64_t dx1 = k[1]->facing_x - k[0]->facing_x, dy1 = k[1]->facing_y - k[0]->facing_y;
  const int64_t dx2 = k[2]->facing_x - k[0]->facing_x, dy2 = k[2]->facing_y - k[0]->facing_y;
  if (!fits32(dx1) || !fits32(dy1) || !fits32(dx2) || !fits32(dy2)) {
    const ProjectedPosition p[3] = {k[0]->position, k[1]->position, k[2]->position};
    return od_host_3d_nclip(p) > 0;
  }
  return __int128(dx1) * dy2 - __int128(dy1) * dx2 > 0;
}

bool on_screen(const Corners& k) { return (k[0]->screen | k[1]->screen | k[2]->screen) == (kAcross | kAbove); }

bool quadrant_enabled(const WorldTerrainSource& s, uint32_t w, uint32_t q) {
  if (g.temporal_coverage) return true;
  const uint16_t* words = s.quadrant_words[w];
  if ((words[0] | words[1] | words[2] | words[3]) != 0xFFFF) return true;
  return words[q] != 0xFFFF;
}

struct Build {
  const WorldTerrainSource& s;
  Host3dState camera;
  WorldTerrainPrimitive* out;
  uint32_t capacity;
  bool unculled;
  uint32_t limit;         // records before the build stops: the capacity, or 2,046 culled
  bool temporal_only;     // keep only too-distant records up to depth_limit
  uint16_t depth_limit;
  uint32_t count = 0;     // records of the build
  uint32_t kept = 0;      // written to out
  uint32_t triangle = 0;  // number in the window
  bool material_checked = false;
  int32_t heads[OD_WORLD_TERRAIN_SLOTS];
  // The source's page and CLUT words the guest draws with, looked up once
  // per build rather than tested per triangle.
  bool page_usable[8];
  bool clut_usable[64];
  // No two present window tiles name one map tile (as the capture fills
  // them): then no corner inside a quadrant shares its grid position.
  bool distinct_maps;
  RenderQuadMaterialMemo material_memo;
};

// Corner (c, r) of quadrant q of window tile w, projected once per corner
// generation.
// What the corners of one quadrant share, worked out once for its 81: the
// corner table's stores would make each corner load the source's fields
// again.
struct QuadrantCorners {
  QuadrantOrigin origin;
  uint32_t first_grid;  // the grid position of corner (0, 0)
  uint32_t tile_identity;  // tag | map index << 8 | tile index
};

const Corner& corner_of(Build& b, const QuadrantCorners& quadrant, uint32_t w, uint32_t q, uint32_t c, uint32_t r) {
  const uint32_t i = (w * 4 + q) * 81 + r * 9 + c;
  Corner& k = g.corners[i];
  if (g.corner_stamp[i] == g.corner_generation) return k;
  g.corner_stamp[i] = g.corner_generation;
  const WorldTerrainTile& tile = b.s.tiles[w];
  k.vertex = quadrant_vertex(b.s, quadrant.origin, c, r, tile.quadrants[q][r * 9 + c]);
  k.grid = quadrant.first_grid + r * OD_WORLD_TERRAIN_GRID + c;
  k.edge = c == 0 || c == 8 || r == 0 || r == 8 || !b.distinct_maps;
  // A corner at a grid position already projected from the same vertex
  // takes that projection: it depends on the camera and the vertex alone.
  const Corner* same = nullptr;
  if (k.edge) {
    if (g.grid_stamp[k.grid] == g.corner_generation) {
      const Corner& o = g.corners[g.grid_corner[k.grid]];
      if (o.vertex.x == k.vertex.x && o.vertex.y == k.vertex.y && o.vertex.z == k.vertex.z &&
          o.vertex.pad == k.vertex.pad)
        same = &o;
    } else {
      g.grid_stamp[k.grid] = g.corner_generation;
      g.grid_corner[k.grid] = uint16_t(i);
    }
  }
  if (same) {
    k.projected = same->projected;
    k.position = same->position;
    k.flags = same->flags;
    k.cue_flags = same->cue_flags;
    k.depth_cue = same->depth_cue;
    k.facing_x = same->facing_x;
    k.facing_y = same->facing_y;
    k.screen = same->screen;
  } else {
    k.projected = uint8_t(od_host_3d_rtps_parts(&b.camera, &k.vertex, &k.position, &k.flags, &k.cue_flags,
                                                &k.depth_cue));
    const ProjectedPosition& p = k.position;
    k.facing_x = p.native_valid ? p.native_x : int64_t(p.screen_x) * 65536;
    k.facing_y = p.native_valid ? p.native_y : int64_t(p.screen_y) * 65536;
    const bool across = uint32_t(uint16_t(uint32_t(int32_t(p.screen_x)) + b.s.margin)) < 320 + 2 * b.s.margin;
    k.screen = uint8_t((across ? kAcross : 0) | (p.screen_y <= 215 ? kAbove : 0));
  }
  k.identity = uint64_t{k.grid} << 32 | quadrant.tile_identity;
  return k;
}

// The 81 corners of quadrant q of window tile w, projected before its
// first triangle (projecting has no effect but on the corner table).
const Corner* quadrant_corners(Build& b, uint32_t w, uint32_t q) {
  const WorldTerrainTile& tile = b.s.tiles[w];
  const QuadrantCorners quadrant{quadrant_origin(b.s, int32_t(w % 5), int32_t(w / 5), q),
                                 grid_position(tile.map_index, q, 0, 0),
                                 OD_WORLD_TERRAIN_TAG | uint32_t(tile.map_index) << 8 | tile.tile_index};
  for (uint32_t r = 0; r < 9; ++r)
    for (uint32_t c = 0; c < 9; ++c) corner_of(b, quadrant, w, q, c, r);
  return &g.corners[(w * 4 + q) * 81];
}

// A new corner generation, or (reuse) the last build's corners when they
// came from this source and camera.
void begin_corners(const WorldTerrainSource& source, const Host3dState& camera, bool reuse) {
  if (reuse && g.corner_source == &source && std::memcmp(&g.corner_camera, &camera, sizeof camera) == 0) return;
  if (++g.corner_generation == 0) {
    std::memset(g.corner_stamp, 0, sizeof g.corner_stamp);
    std::memset(g.grid_stamp, 0, sizeof g.grid_stamp);
    g.corner_generation = 1;
  }
  g.corner_source = &source;
  g.corner_camera = camera;
}

// Corners sharing a grid position, in record order: a later corner whose
// integer screen position and projective flag agree with the first takes
// its projected values and identity (its UV stays); a disagreement is
// counted. Answers the corner whose values the record takes. A corner
// inside its quadrant is the only one at its grid position unless the
// window names a map tile twice.
void begin_merge() {
  if (++g.merge_generation == 0) {
    std::memset(g.merge_stamp, 0, sizeof g.merge_stamp);
    g.merge_generation = 1;
  }
}

const Corner* merge_corner(const Corner* mine) {
  if (!mine->edge) return mine;
  const uint32_t grid = mine->grid;
  if (g.merge_stamp[grid] != g.merge_generation) {
    g.merge_stamp[grid] = g.merge_generation;
    g.merge_owner[grid] = mine;
    return mine;
  }
  const Corner* first = g.merge_owner[grid];
  if (first == mine) return mine;
  const ProjectedPosition& a = first->position;
  const ProjectedPosition& b = mine->position;
  if (a.screen_x != b.screen_x || a.screen_y != b.screen_y || a.projection_valid != b.projection_valid) {
    ++g.merge_disagreements;
    return mine;
  }
  return first;
}

// 0 to go on, 1 to stop (the limit), or a failure code (negated). `first`
// is the cell's first corner and `cell` its vertex word.
int triangle(Build& b, const Corner* first, uint32_t cell, uint32_t w, uint32_t q, uint32_t c, uint32_t r,
             uint32_t t) {
  WorldTerrainBuildDiagnostics& d = g.diagnostics;
  const WorldTerrainTile& tile = b.s.tiles[w];
  if (b.count >= b.limit) {
    ++d.capacity_stops;
    return 1;
  }
  if (b.count >= b.capacity) return -OD_WORLD_TERRAIN_READ;
  const uint32_t split = (cell & kSplitBit) ? 1 : 0;
  const uint32_t orientation = (cell >> kOrientationShift) & 3;
  const uint8_t* corner = kSplits[split][t];
  const uint16_t* offset = kSplitBytes.at[split][t];
  const uint32_t number = b.triangle++;
  ++d.triangles_tried;

  const uint8_t* base = reinterpret_cast<const uint8_t*>(first);
  const Corner* at[3] = {reinterpret_cast<const Corner*>(base + offset[0]),
                         reinterpret_cast<const Corner*>(base + offset[1]),
                         reinterpret_cast<const Corner*>(base + offset[2])};
  if (!at[0]->projected || !at[1]->projected || !at[2]->projected) return -OD_WORLD_TERRAIN_DATA;
  // As one call: vertices 0 and 1 alone, 2 (and 3, its copy) with the cue.
  const uint32_t flags = at[0]->flags | at[1]->flags | at[2]->cue_flags;
  if (flags & 0x80000000u) {
    ++d.projection_failures;
    return 0;
  }
  const uint16_t depth_cue = at[2]->depth_cue;
  uint16_t depth = 0;
  for (const Corner* k : at) depth = k->position.screen_z > depth ? k->position.screen_z : depth;
  uint8_t kind = 0;
  if (!on_screen(at)) kind |= OD_WORLD_TERRAIN_OFF_SCREEN;
  // An off-screen triangle's facing matters only where its kind is kept
  // whole: the culled pass drops it and the temporal pass keeps only the
  // too distant, and the counts take the off-screen bit first.
  const bool kind_kept = b.unculled && !b.temporal_only;
  if ((kind_kept || !kind) && !front_facing(at)) kind |= OD_WORLD_TERRAIN_BACK_FACING;
  if (depth >= kTooDistantDepth) kind |= OD_WORLD_TERRAIN_TOO_DISTANT;
  if (kind & OD_WORLD_TERRAIN_OFF_SCREEN) ++d.off_screen;
  else if (kind & OD_WORLD_TERRAIN_BACK_FACING) ++d.back_facing;
  else if (kind & OD_WORLD_TERRAIN_TOO_DISTANT) ++d.too_distant;
  if (kind && !b.unculled) return 0;

  const uint32_t selector = (cell >> kSelectorShift) & 7;
  if (!b.page_usable[selector]) return -OD_WORLD_TERRAIN_SEQUENCE;
  const uint32_t band = (depth_cue > 4095 ? 4095u : depth_cue) >> 7;
  const uint32_t clut_index = band + ((cell & kClutSetBit) ? 32 : 0);
  if (!b.clut_usable[clut_index]) return -OD_WORLD_TERRAIN_SEQUENCE;
  const uint32_t slot = (depth >> 4) > 239 ? 239 : (depth >> 4);

  // The corners merged with the first corner of each grid position.
  const Corner* merged[3];
  for (int k = 0; k < 3; ++k) merged[k] = merge_corner(at[k]);
  const uint32_t index = b.count;
  const int32_t previous_head = b.heads[slot];
  b.heads[slot] = int32_t(index);
  ++b.count;
  ++d.emitted;
  // A record the temporal pass does not keep is still checked once: the
  // quad builder refuses the source's material for every record alike.
  const bool keep = !b.temporal_only || (kind == OD_WORLD_TERRAIN_TOO_DISTANT && depth <= b.depth_limit);
  if (!keep && b.material_checked) return 0;

  const uint16_t page = b.s.page_words[selector];
  const uint16_t clut = b.s.clut_words[clut_index];
  WorldTerrainPrimitive& o = keep ? b.out[b.kept++] : g.scratch;
  // The quad of the triangle's corners, its fourth a copy of the third,
  // built from the positions and texels without the quad itself; runs of
  // triangles share a page and CLUT, whose answer the memo keeps.
  RenderMaterial material = b.s.material;
  material.texture_page = page;
  material.page_x = page & 15;
  material.page_y = (page >> 4) & 1;
  material.semi_transparency_mode = (page >> 5) & 3;
  material.color_depth = (page >> 7) & 3;
  material.clut_x = uint16_t((clut & 0x3F) * 16);
  material.clut_y = uint16_t(clut >> 6);
  const uint32_t u16 = (cell >> kUShift) & 15, v16 = (cell >> kVShift) & 15;
  RenderQuadTexel texels[4];
  ProjectedPosition positions[4];
  for (int k = 0; k < 3; ++k) {
    const uint8_t* uv = kUvOffsets[orientation][corner[k]];
    texels[k] = RenderQuadTexel{uint8_t(u16 * 16 + uv[0]), uint8_t(v16 * 16 + uv[1]), 0x80, 0x80, 0x80};
    positions[k] = merged[k]->position;
  }
  texels[3] = texels[2];
  positions[3] = positions[2];
  if (od_render_quad_build_projected(&material, texels, positions, &b.material_memo, &o.primitive) !=
      OD_RENDER_QUAD_BUILT)
    return -OD_WORLD_TERRAIN_SEQUENCE;
  b.material_checked = true;
  if (!keep) return 0;
  // One triangle: corners 0, 1, 2 of the quad.
  o.primitive.triangle_count = 1;
  o.primitive.triangles[0].count = 1;
  world_bytes::zero<sizeof(RenderTriangle)>(&o.primitive.triangles[1]);  // not a string store per record
  for (int k = 0; k < 3; ++k) {
    o.vertices[k] = at[k]->vertex;
    o.positions[k] = merged[k]->position;
    o.grid_position[k] = at[k]->grid;
    // A shared grid vertex keeps one identity in every triangle using it.
    RenderVertex& v = o.primitive.triangles[0].vertices[k];
    v.corner_identity = merged[k]->identity;
    v.corner_identity_valid = 1;
  }
  // Every other field is set: no clearing of the record.
  o.projection_flags = int32_t(flags);
  o.slot = slot;
  o.draw_index = index;
  o.triangle = number;
  o.interpolation_id = od_world_terrain_water_interpolation_primitive_id(
      tile.map_index, tile.tile_index, (((q * 64) + r * 8 + c) << 1) | t);
  o.previous_head = previous_head;
  o.first_in_slot = previous_head < 0;
  o.depth_cue = depth_cue;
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
  return 0;
}

struct Pass {
  bool unculled;
  bool reuse_corners;
  bool temporal_only;
  uint16_t depth_limit;
};

int build(const WorldTerrainSource* source, WorldTerrainPrimitive* out, uint32_t capacity, uint32_t* count,
          const Pass& pass) {
  g.diagnostics = WorldTerrainBuildDiagnostics{};
  g.merge_disagreements = 0;
  if (count) *count = 0;
  if (!source || !out || !count || !capacity) return OD_WORLD_TERRAIN_ARGUMENTS;
  Build b{*source,         {}, out, capacity, pass.unculled, pass.unculled ? capacity : OD_WORLD_TERRAIN_DRAW_LIMIT,
          pass.temporal_only, pass.depth_limit};
  for (int32_t& h : b.heads) h = -1;
  for (uint32_t i = 0; i < 8; ++i) {
    const uint16_t page = source->page_words[i];
    b.page_usable[i] = page <= 0x1FF && ((page >> 7) & 3) != 3;
  }
  for (uint32_t i = 0; i < 64; ++i) b.clut_usable[i] = !(source->clut_words[i] & 0x8000);
  uint64_t seen[2] = {0, 0};
  b.distinct_maps = true;
  for (const WorldTerrainTile& t : source->tiles) {
    if (!t.present) continue;
    const uint32_t m = t.map_index & 127;
    if (seen[m >> 6] >> (m & 63) & 1) b.distinct_maps = false;
    seen[m >> 6] |= uint64_t{1} << (m & 63);
  }
  if (const int code = camera_state(*source, b.camera)) return code;
  begin_corners(*source, b.camera, pass.reuse_corners);
  begin_merge();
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
      const Corner* corners = quadrant_corners(b, w, q);
      const uint32_t* cells = tile.quadrants[q];
      for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 8; ++c)
          for (uint32_t t = 0; t < 2; ++t) {
            const int step = triangle(b, corners + r * 9 + c, cells[r * 9 + c], w, q, c, r, t);
            if (step < 0) return -step;
            if (step > 0) goto done;
          }
    }
  }
done:
  *count = b.kept;
  return OD_WORLD_TERRAIN_OK;
}

}  // namespace

int build_temporal_after_culled(const WorldTerrainSource& source, WorldTerrainPrimitive* out, uint32_t capacity,
                                uint16_t depth_limit, uint32_t* count) {
  return build(&source, out, capacity, count, Pass{true, true, true, depth_limit});
}

LastBuildCorners last_build_corners(const WorldTerrainSource& source, const Host3dState& camera) {
  const bool same = g.corner_generation && g.corner_source == &source &&
                    std::memcmp(&g.corner_camera, &camera, sizeof camera) == 0;
  return LastBuildCorners{same};
}

const ProjectedPosition* LastBuildCorners::find(int32_t tile_x, int32_t tile_z, uint32_t q, uint32_t c, uint32_t r,
                                                const Host3dVertex& v) const {
  if (!valid || tile_x < 0 || tile_x > 4 || tile_z < 0 || tile_z > 4 || q > 3 || c > 8 || r > 8) return nullptr;
  const uint32_t i = ((uint32_t(tile_z) * 5 + uint32_t(tile_x)) * 4 + q) * 81 + r * 9 + c;
  const Corner& k = g.corners[i];
  if (g.corner_stamp[i] != g.corner_generation || k.vertex.x != v.x || k.vertex.y != v.y || k.vertex.z != v.z ||
      k.vertex.pad != v.pad)
    return nullptr;
  return &k.position;
}

}  // namespace terrain

int od_world_terrain_water_build(const WorldTerrainSource* source, WorldTerrainPrimitive* out, uint32_t capacity,
                                 uint32_t* count) {
  return terrain::build(source, out, capacity, count, terrain::Pass{false, false, false, 0});
}

int od_world_terrain_water_build_unculled(const WorldTerrainSource* source, WorldTerrainPrimitive* out,
                                          uint32_t capacity, uint32_t* count) {
  return terrain::build(source, out, capacity, count, terrain::Pass{true, false, false, 0});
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
