// The terrain's temporal coverage in native work mode: one component for
// the whole ground ("TERR" 1), keyed to the window's tiles, anchored at
// every grid vertex the cutover recorded, and referenced by every drawn
// triangle's command. The record and command arrays live only for the
// call; anchors are translated a batch at a time.
#include <cstring>
#include <memory>
#include <new>

#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/submission/render_submission.h"
#include "game/world_map/terrain/terrain_coverage.h"
#include "game/world_map/terrain/terrain_layout.h"

namespace terrain {
namespace {

constexpr uint64_t kCoverageIdentity = 0x5445525200000001ull;
constexpr uint32_t kCoverageKind = 1;

InterpolationAnchor g_translated[kAnchorBatch];

// The tile table the component's word digests: per window tile its map
// index, tile index and data pointer, whether it is loaded and the digest
// of its quadrant words.
uint64_t tile_table_digest(const WorldTerrainSource& source) {
  uint64_t table[OD_WORLD_TERRAIN_WINDOW_TILES][4];
  for (uint32_t i = 0; i < OD_WORLD_TERRAIN_WINDOW_TILES; ++i) {
    const WorldTerrainTile& t = source.tiles[i];
    table[i][0] = t.map_index;
    table[i][1] = uint64_t{t.tile_index} << 32 | t.pointer;
    table[i][2] = t.loaded;
    table[i][3] = t.loaded ? od_render_resource_digest(t.quadrants, sizeof t.quadrants) : 0;
  }
  return od_render_resource_digest(table, sizeof table);
}

// An anchor's vertex before its position: grey, its identity valid, every
// other byte zero. Copied rather than cleared, as clearing 96 bytes became
// a string store per vertex.
RenderVertex blank_vertex() {
  RenderVertex v;
  std::memset(&v, 0, sizeof v);
  v.r = v.g = v.b = 0x80;
  v.corner_identity_valid = 1;
  return v;
}
const RenderVertex kBlankVertex = blank_vertex();

// A batch of anchors as the carrier's vertices. Each starts as the blank
// and every anchor sets the same fields of it, so the rest stays blank
// from one anchor to the next.
struct BatchVertices {
  RenderVertex at[kAnchorBatch];
  BatchVertices() {
    for (RenderVertex& v : at) v = kBlankVertex;
  }
};
BatchVertices g_vertices;

TemporalCoverageAnchor coverage_anchor(const InterpolationAnchor& a) {
  TemporalCoverageAnchor r;
  std::memset(&r, 0, sizeof r);
  r.component_id = kCoverageIdentity;
  r.publication = a.anchor_id;
  r.value[0] = uint32_t(a.corner_identity);
  r.value[1] = uint32_t(a.corner_identity >> 32);
  r.value_valid = a.corner_identity_valid ? 1 : 0;
  r.tag = a.primitive;
  r.position[0] = a.x;
  r.position[1] = a.y;
  r.position[2] = a.native_valid ? a.native_x : a.x;
  r.position[3] = a.native_valid ? a.native_y : a.y;
  r.depth = uint16_t(a.view_depth_valid ? a.view_depth : 0);
  r.position_valid = 1;
  r.key = a.anchor_slot;
  // A grid position carries one anchor: its place in the grid keeps the
  // anchor's identity from frame to frame.
  r.sub_key = uint32_t(a.corner_identity >> 32);
  r.present = 1;
  return r;
}

}  // namespace

RenderPrimitive anchor_carrier(const RenderMaterial& material) {
  RenderPrimitive p{};
  p.material = material;
  p.triangle_count = 1;
  return p;
}

bool translate_anchors(const RenderPrimitive& carrier, const WorldTerrainAnchor* anchors, uint32_t count,
                       uint64_t id, InterpolationAnchor* out) {
  if (count > kAnchorBatch) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const WorldTerrainAnchor& a = anchors[i];
    const ProjectedPosition& pp = a.projection;
    RenderVertex& v = g_vertices.at[i];
    v.x = a.x;
    v.y = a.y;
    v.native_x = pp.native_x;
    v.native_y = pp.native_y;
    v.native_valid = pp.native_valid;
    v.native_depth_q12 = pp.native_depth_q12;
    v.view_x = pp.view_x;
    v.view_y = pp.view_y;
    v.view_z = pp.view_z;
    v.screen_offset_x = pp.screen_offset_x;
    v.screen_offset_y = pp.screen_offset_y;
    v.native_margin = pp.native_margin;
    v.projection_distance = pp.projection_distance;
    v.projection_valid = pp.projection_valid;
    v.corner_identity = uint64_t{a.grid} << 32 | a.tag;
  }
  return od_render_backend_translate_anchors(&carrier, g_vertices.at, count, id, kEntryPc, out) ==
         OD_RENDER_TRANSLATE_OK;
}

bool publish_coverage(const WorldTerrainSource& source, const WorldTerrainAnchor* anchors, uint32_t anchor_count,
                      uint32_t primitive_count, uint32_t packet_base) {
  if (!od_render_submission_native_work_mode()) return true;
  const uint64_t scene = od_render_submission_temporal_scene();
  if (!scene || (anchor_count && !anchors)) return false;
  TemporalCoverageComponent component;
  std::memset(&component, 0, sizeof component);
  component.component_id = kCoverageIdentity;
  component.producer_word = tile_table_digest(source);
  component.draw_key = scene;
  component.draw_key_word = kEntryPc;

  std::unique_ptr<TemporalCoverageAnchor[]> records(new (std::nothrow)
                                                        TemporalCoverageAnchor[anchor_count ? anchor_count : 1]);
  std::unique_ptr<CoverageCommand[]> commands(new (std::nothrow) CoverageCommand[primitive_count ? primitive_count : 1]);
  if (!records || !commands) return false;
  const RenderPrimitive carrier = anchor_carrier(source.material);
  for (uint32_t first = 0; first < anchor_count; first += kAnchorBatch) {
    const uint32_t n = anchor_count - first < kAnchorBatch ? anchor_count - first : kAnchorBatch;
    if (!translate_anchors(carrier, anchors + first, n, scene, g_translated)) return false;
    for (uint32_t i = 0; i < n; ++i) records[first + i] = coverage_anchor(g_translated[i]);
  }
  for (uint32_t i = 0; i < primitive_count; ++i)
    commands[i] = CoverageCommand{((packet_base + kPacketBytes * i) & 0x1FFFFFu) + 4, kCoverageIdentity};
  return od_render_submission_publish_temporal_coverage(kEntryPc, kCoverageKind, &component, 1, records.get(),
                                                        anchor_count, commands.get(), primitive_count);
}

}  // namespace terrain
