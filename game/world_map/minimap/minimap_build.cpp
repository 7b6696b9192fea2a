// The minimap's model (see minimap_builder.h).
#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/world_map/minimap/minimap_builder.h"
#include "game/world_map/minimap/minimap_layout.h"

namespace world_minimap {
namespace {

// Corners run top left, top right, bottom left, bottom right, and the UVs follow the same order.
// The element words rebuild the map packet from these tables, so the drawn quad and the expected
// words stay in step.
constexpr int16_t kMapCorners[4][2] = {{208, 120}, {311, 120}, {208, 215}, {311, 215}};
constexpr uint8_t kMapUvs[4][2] = {{0, 128}, {127, 128}, {0, 255}, {127, 255}};

// The 16-bit casts stop a negative x from spilling its sign into y: x = -1, y = 2 gives
// 0x0002FFFF.
uint32_t xy_word(int32_t x, int32_t y) { return uint32_t(uint16_t(y)) << 16 | uint16_t(x); }
uint16_t uv_word(const uint8_t uv[2]) { return uint16_t(uv[1] << 8 | uv[0]); }

// Besides the ranges, the cone's twelve vertices must equal the fixed table with z = 0, since the
// model describes that shape only.
bool capture_valid(const MinimapCapture& c) {
  if (!c.valid[0] || !c.valid[1] || c.buffer > 1 || c.projection_distance == 0 || c.draw_left > c.draw_right ||
      c.draw_top > c.draw_bottom || c.draw_right >= 1024 || c.draw_bottom >= 1024 || c.offset_draw_x < -1024 ||
      c.offset_draw_x > 1023 || c.offset_draw_y < -1024 || c.offset_draw_y > 1023)
    return false;
  for (int v = 0; v < 12; ++v)
    if (c.cone[v].x != kCone[v][0] || c.cone[v].y != kCone[v][1] || c.cone[v].z != 0) return false;
  return true;
}

// Carries over just the drawing state; each element then sets its own texture, shading and
// blending fields on top. The flags are reduced to 0 or 1.
RenderMaterial material_of(const MinimapCapture& c) {
  RenderMaterial m;
  std::memset(&m, 0, sizeof m);
  m.area_left = c.draw_left;
  m.area_top = c.draw_top;
  m.area_right = c.draw_right;
  m.area_bottom = c.draw_bottom;
  m.offset_x = c.offset_draw_x;
  m.offset_y = c.offset_draw_y;
  m.dither = c.dither != 0;
  m.set_mask = c.set_mask != 0;
  m.check_mask = c.check_mask != 0;
  return m;
}

// A screen quad of four corners; false when the builder refuses it.
bool screen_quad(const RenderMaterial& m, const int16_t corners[4][2], const uint8_t uvs[4][2], uint8_t r, uint8_t g,
                 uint8_t b, RenderPrimitive& out) {
  RenderQuad q;
  std::memset(&q, 0, sizeof q);
  for (int k = 0; k < 4; ++k) {
    q.corners[k].x = corners[k][0];
    q.corners[k].y = corners[k][1];
    // Null UVs leave the texture coordinates at zero, as the untextured markers need.
    if (uvs) {
      q.corners[k].u = uvs[k][0];
      q.corners[k].v = uvs[k][1];
    }
    q.corners[k].r = r;
    q.corners[k].g = g;
    q.corners[k].b = b;
  }
  q.material = m;
  return od_render_quad_build_primitive(&q, &out) == OD_RENDER_QUAD_BUILT;
}

// The order of calls is the order of the chain, and previous is 0xFFFFFFFF for the first entry.
// The array must hold four cones, the mode packet, every marker and the map.
void append(MinimapModel& m, uint32_t kind, uint32_t packet, uint8_t element, uint8_t length) {
  MinimapChainEntry& e = m.chain[m.chain_count];
  e.kind = kind;
  e.packet = packet;
  e.position = m.chain_count;
  e.previous = m.chain_count ? m.chain_count - 1 : 0xFFFFFFFFu;
  e.element = element;
  e.length = length;
  ++m.chain_count;
}

}  // namespace
}  // namespace world_minimap

// Builds the cones, mode packet, markers and map in the order the chain records. Returns 1 for a
// null argument, 2 for a bad capture or a refused screen quad, 3 when a cone can't be projected or
// built. The model is cleared first and done is set last, so a failed build leaves done at 0.
int od_world_minimap_build(const MinimapCapture* capture, MinimapModel* model) {
  using namespace world_minimap;
  if (!capture || !model) return 1;
  std::memset(model, 0, sizeof *model);
  const MinimapCapture& c = *capture;
  if (!capture_valid(c)) return 2;
  MinimapModel& m = *model;

  Host3dState& t = m.cone_transform;
  // A rotation about the z axis in fixed point, where 4096 stands for 1.
  t.rotation[0][0] = c.cosine;
  t.rotation[0][1] = int16_t(-c.sine);
  t.rotation[1][0] = c.sine;
  t.rotation[1][1] = c.cosine;
  t.rotation[2][2] = 4096;
  // Scales the player's position to map pixels after dropping 12 fraction bits. With player_x =
  // 3150 << 12 the x is 3150 / 315 + 48 = 58; with player_z = 3410 << 12 the y is 10 - scroll +
  // 120. The scroll moves y only.
  t.translation[0] = ((c.player_x >> 12) / 315) + 48;
  t.translation[1] = ((c.player_z >> 12) / 341) - c.scroll + 120;
  t.translation[2] = c.plane_depth;
  t.screen_offset_x = c.offset_x;
  t.screen_offset_y = c.offset_y;
  t.projection_distance = c.projection_distance;

  // Views the nine 16-bit rotation elements as words, two to a word. The fifth word holds the last
  // element alone, so the table below uses the literal 4096 for it.
  uint32_t rotation[5];
  std::memcpy(rotation, &t, sizeof rotation);
  const uint32_t values[10] = {0, c.heading, rotation[0], rotation[1], rotation[2], rotation[3], 4096,
                               uint32_t(t.translation[0]), uint32_t(t.translation[1]), uint32_t(t.translation[2])};
  for (int i = 0; i < 10; ++i) {
    m.pad_address[i] = kPadWords[i];
    m.pad_value[i] = values[i];
    // Words 1 and 6 hold the heading and the last rotation element, both 16 bits wide, so only
    // their low halves are predicted and whatever lies above is left out.
    m.pad_mask[i] = (i == 1 || i == 6) ? 0xFFFFu : 0xFFFFFFFFu;
  }

  RenderMaterial cone = material_of(c);
  cone.texture_page = kConePage;
  cone.page_x = 14;
  cone.page_y = 1;
  cone.semi_transparency_mode = 1;
  cone.semi_transparent = 1;
  cone.shading = 1;
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t packet = kConePackets + kConeBufferStride * c.buffer + kConeStride * k;
    ProjectedPosition p[3];
    for (uint32_t v = 0; v < 3; ++v) {
      uint32_t flags = 0;
      if (!od_host_3d_rtps(&t, &c.cone[3 * k + v], &p[v], &flags)) return 3;
      m.cone_xy[k][v] = od_render_projected_xy(&p[v]);
      // Vertex words sit at offsets 8, 16 and 24 because each follows a colour word, after the
      // link tag at 0. The cutover checks the same layout before it stores.
      m.cone_xy_address[k][v] = packet + 8 + 8 * v;
    }
    // A quad whose fourth corner repeats the third, cut to its first
    // triangle: corners 0, 1 and 2.
    RenderQuad q;
    std::memset(&q, 0, sizeof q);
    const ProjectedPosition* corners[4] = {&p[0], &p[1], &p[2], &p[2]};
    for (int n = 0; n < 4; ++n) od_render_quad_set_projected_position(&q.corners[n], corners[n]);
    // Only the first corner has colour; the other two stay black. Blending mode 1 adds to the
    // background, so the cone fades to nothing towards its far edge.
    q.corners[0].r = 255;
    q.corners[0].g = q.corners[0].b = 64;
    q.material = cone;
    RenderPrimitive& prim = m.cones[k];
    if (od_render_quad_build_primitive(&q, &prim) != OD_RENDER_QUAD_BUILT) return 3;
    // The quad builder makes two triangles, and the one with the repeated corner has no area. It
    // is cleared so the primitive matches the guest's single triangle.
    prim.triangle_count = 1;
    prim.triangles[0].count = 1;
    std::memset(&prim.triangles[1], 0, sizeof prim.triangles[1]);
    m.cone_packet[k] = packet;
    append(m, OD_WORLD_MINIMAP_CONE, packet, uint8_t(k), kConeLength);
  }
  m.mode_packet = kModePacket;
  m.mode_command = kModeCommand;
  append(m, OD_WORLD_MINIMAP_MODE, kModePacket, 0xFF, kModeLength);

  const RenderMaterial flat = material_of(c);
  for (uint32_t i = 0; i < OD_WORLD_MINIMAP_MARKERS; ++i) {
    MinimapMarkerSlot& s = m.markers[i];
    // The packet address is set before the mask test, so an absent marker still has its slot's
    // address. Each buffer has 32 slots.
    s.packet = kMarkerPackets + kMarkerStride * (32 * c.buffer + i);
    if (!(c.marker_mask >> i & 1)) continue;
    s.present = 1;
    s.special = i >= 24 && i <= 26;
    // Markers 24 to 26 are scaled down like the player's position and land one pixel left of and
    // above the others' origin. A special x of 3150 gives 10 + 207 = 217, while an ordinary x of
    // 10 gives 218. The ordinary origin, 208 by 120, is the map's top left corner.
    const int32_t x = s.special ? int32_t(c.markers[i][0] / 315u) + 207 : int32_t(c.markers[i][0]) + 208;
    const int32_t y = s.special ? int32_t(c.markers[i][1] / 341u) + 119 : int32_t(c.markers[i][1]) + 120;
    s.xy = xy_word(x, y);
    s.size = kMarkerSize;
    // The guest packet stores one corner and a size; the native primitive needs all four corners
    // of the same 2 by 2 square.
    const int16_t sx = int16_t(x), sy = int16_t(y);
    const int16_t corners[4][2] = {{sx, sy}, {int16_t(sx + 2), sy}, {sx, int16_t(sy + 2)},
                                   {int16_t(sx + 2), int16_t(sy + 2)}};
    if (!screen_quad(flat, corners, nullptr, 128, 128, 16, s.primitive)) return 2;
    append(m, OD_WORLD_MINIMAP_MARKER, s.packet, uint8_t(i), kMarkerLength);
    ++m.marker_count;
  }

  RenderMaterial map = material_of(c);
  map.texture_page = kMapPage;
  map.page_x = 14;
  map.page_y = 1;
  map.clut_x = 256;
  map.clut_y = 510;
  map.textured = 1;
  map.semi_transparent = 1;
  if (!screen_quad(map, kMapCorners, kMapUvs, 128, 128, 128, m.map)) return 2;
  m.map_packet = kMapPackets + kMapStride * c.buffer;
  append(m, OD_WORLD_MINIMAP_MAP, m.map_packet, 0xFF, kMapLength);

  // Needs the final count, so it runs after the last append. Without markers the chain has 6
  // entries: the first cone gets 5 and the map 0.
  for (uint32_t i = 0; i < m.chain_count; ++i) m.chain[i].from_end = m.chain_count - 1 - i;
  m.done = 1;
  return 0;
}

// Writes the words a packet should hold after its link tag and returns how many. The caller's
// array needs room for nine, the map's count. A null argument or unknown kind returns 0 and writes
// nothing.
uint32_t od_world_minimap_element_words(const MinimapModel* model, const MinimapChainEntry* e, uint32_t* w) {
  using namespace world_minimap;
  if (!model || !e || !w) return 0;
  switch (e->kind) {
    case OD_WORLD_MINIMAP_CONE: {
      const uint32_t* xy = model->cone_xy[e->element & 3];
      // The two zeros are the black colours of the second and third corners, matching the
      // primitive built above.
      const uint32_t words[6] = {kConeCommand, xy[0], 0, xy[1], 0, xy[2]};
      std::memcpy(w, words, sizeof words);
      return 6;
    }
    case OD_WORLD_MINIMAP_MODE: w[0] = model->mode_command; return 1;
    case OD_WORLD_MINIMAP_MARKER: {
      const MinimapMarkerSlot& s = model->markers[e->element % OD_WORLD_MINIMAP_MARKERS];
      w[0] = kMarkerCommand;
      w[1] = s.xy;
      w[2] = s.size;
      return 3;
    }
    case OD_WORLD_MINIMAP_MAP: {
      uint32_t xy[4], uv[4];
      for (int k = 0; k < 4; ++k) {
        xy[k] = xy_word(kMapCorners[k][0], kMapCorners[k][1]);
        uv[k] = uv_word(kMapUvs[k]);
      }
      // The upper halves of the first two UV words carry the CLUT and the texture page; the last
      // two have nothing there.
      const uint32_t words[9] = {kMapCommand, xy[0], uint32_t(kMapClut) << 16 | uv[0], xy[1],
                                 uint32_t(kMapPage) << 16 | uv[1], xy[2], uv[2], xy[3], uv[3]};
      std::memcpy(w, words, sizeof words);
      return 9;
    }
    default: return 0;
  }
}
