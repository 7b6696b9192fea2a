// The effects' quads (see effects_builder.h). Each active record's quad is
// its template's corners turned by the auxiliary rotation (rolled by the
// record's angle when it asks), scaled, and placed at the record's position
// relative to the camera, wrapped across the map's edges.
#include <cstring>

#include "game/world_map/effects/effects_builder.h"
#include "game/world_map/effects/effects_layout.h"

namespace world_effects {
namespace {

// Copies the eight captured guest words over the host matrix byte for byte, so Host3dMatrix has to
// keep the layout the guest stores and fit in 32 bytes.
Host3dMatrix matrix(const uint32_t words[8]) {
  Host3dMatrix m;
  std::memcpy(&m, words, sizeof m);
  return m;
}

// These values have to agree with the constants build_slot writes for the packet: kClut 0x7FD0 is
// 511 << 6 | 256 / 16, the same palette position as clut_x and clut_y here.
bool material_valid(const RenderMaterial& m) {
  return m.clut_x == 256 && m.clut_y == 511 && m.shading == 0 && m.textured == 1 && m.raw_texture == 0 &&
         m.semi_transparent == 1;
}

// Picks the shorter way round the map for a camera-relative distance. With 16 cells the span is
// 32768, so -20000 becomes 12768, while exactly 16384 or -16384 stays as it is. One span is added
// or taken at most, and the unsigned arithmetic keeps an overflow defined.
int32_t wrapped(int32_t d, uint32_t cells) {
  const int32_t span = int32_t(uint32_t(2048) * cells);
  if (d < -kWrap) return int32_t(uint32_t(d) + uint32_t(span));
  if (d > kWrap) return int32_t(uint32_t(d) - uint32_t(span));
  return d;
}

// Builds record k's quad and gives it a status. A quad the guest would not draw still returns OK
// with its status set; the other codes mean bad source data or a failed host step, and they end
// the whole build.
int build_slot(const WorldEffectsSource& s, uint32_t k, WorldEffectsPrimitive& out) {
  const WorldEffectsSlot& slot = s.slots[k];
  // Template 0 marks an inactive record and 9 is the last one with corners. A page of 384 has both
  // colour depth bits set and is refused.
  if (slot.template_index == 0 || slot.template_index > 9 || slot.page > 511 || ((slot.page >> 7) & 3) == 3)
    return OD_WORLD_EFFECTS_BUILD_SOURCE;
  const int32_t dx = wrapped(int32_t(uint32_t(slot.x >> 12) - uint32_t(s.camera_x)), s.map_width);
  const int32_t dz = wrapped(int32_t(uint32_t(slot.z >> 12) - uint32_t(s.camera_z)), s.map_depth);
  // Guest z runs opposite to the vector's z, hence the negation. The casts keep the low 16 bits of
  // each distance.
  const Host3dVector v{int16_t(dx), int16_t(slot.y >> 12), int16_t(0u - uint32_t(dz))};

  const Host3dMatrix camera = matrix(s.camera);
  // The translation stays zero here, so p is just the rotated offset; the camera's translation is
  // added further down with 32-bit wrapping.
  Host3dState rotate_only{};
  std::memcpy(rotate_only.rotation, camera.rotation, sizeof camera.rotation);
  Host3dVector p{};
  uint32_t flags = 0;
  if (!od_host_3d_rt(&rotate_only, &v, &p, &flags)) return OD_WORLD_EFFECTS_BUILD_HOST;

  Host3dMatrix quad_rotation = matrix(s.auxiliary);
  if (slot.rotate) {
    for (int c = 0; c < 3; ++c) {
      // Both rows are read before either is written, since the second result needs the old first
      // row. With 4096 as one, sine 4096 and cosine 0 turn row 0 into minus the old row 1, and row
      // 1 into the old row 0.
      const int64_t m0 = quad_rotation.rotation[0][c], m1 = quad_rotation.rotation[1][c];
      quad_rotation.rotation[0][c] = int16_t((slot.cosine * m0 - slot.sine * m1) >> 12);
      quad_rotation.rotation[1][c] = int16_t((slot.sine * m0 + slot.cosine * m1) >> 12);
    }
  }
  // 4096 is one, so z keeps its size.
  const Host3dVector scale{slot.x_scale, slot.y_scale, 4096};
  if (!od_host_3d_scale_matrix(&quad_rotation, &scale)) return OD_WORLD_EFFECTS_BUILD_HOST;

  Host3dQuadInput input{};
  // Template 1 takes corners 4 to 7 and template 9 takes 36 to 39, the end of the 40-entry table.
  std::memcpy(input.vertices, &s.corners[4 * slot.template_index], sizeof input.vertices);
  Host3dState& state = input.state;
  std::memcpy(state.rotation, quad_rotation.rotation, sizeof state.rotation);
  state.r33_high = quad_rotation.r33_high;
  state.translation[0] = int32_t(uint32_t(p.x) + uint32_t(camera.translation[0]));
  state.translation[1] = int32_t(uint32_t(p.y) + uint32_t(camera.translation[1]));
  state.translation[2] = int32_t(uint32_t(p.z) + uint32_t(camera.translation[2]));
  state.screen_offset_x = s.offset_x;
  state.screen_offset_y = s.offset_y;
  state.projection_distance = s.projection_distance;

  // The record's position with its fractions, for the native projection.
  Host3dState camera_state{};
  std::memcpy(&camera_state, &camera, sizeof camera);
  // The shift by 12 rounds down, so adding the low bits restores the position for negative values
  // too: a raw y of -1 gives -1 + 4095/4096. The z fraction is subtracted because z was negated.
  const double point[3] = {v.x + (slot.x & 0xFFF) / 4096.0, v.y + (slot.y & 0xFFF) / 4096.0,
                           v.z - (slot.z & 0xFFF) / 4096.0};
  double native[3];
  od_host_3d_native_transform_point(&camera_state, point, native);
  if (!od_host_3d_set_native_transform(&state, nullptr, native)) return OD_WORLD_EFFECTS_BUILD_HOST;

  Host3dQuadResult projected{};
  if (!od_host_3d_rot_trans_pers4(&input, &projected)) return OD_WORLD_EFFECTS_BUILD_HOST;
  // Both flags survive only if all four corners pass, so one corner inside keeps the quad. With
  // margin 0, four corners at x 320 or more reject it. The sum is made in 64 bits, so a large
  // margin cannot overflow it.
  bool right = true, below = true;
  for (const ProjectedPosition& c : projected.positions) {
    right = right && int64_t(c.screen_x) > 319 + int64_t(s.margin);
    below = below && c.screen_y > 215;
  }

  RenderQuad quad{};
  quad.material = s.material;
  // Splits the page word: 0x2B gives page_x 11, page_y 0, blend mode 1 and colour depth 0.
  quad.material.texture_page = slot.page;
  quad.material.page_x = slot.page & 0xF;
  quad.material.page_y = (slot.page >> 4) & 1;
  quad.material.color_depth = (slot.page >> 7) & 3;
  quad.material.semi_transparency_mode = (slot.page >> 5) & 3;
  std::memset(&out, 0, sizeof out);
  for (uint32_t i = 0; i < 4; ++i) {
    RenderQuadCorner& corner = quad.corners[i];
    od_render_quad_set_projected_position(&corner, &projected.positions[i]);
    // The low byte is u and the high byte v; the packed value is kept as well.
    const uint16_t uv = s.uvs[4 * slot.template_index + i];
    corner.u = uint8_t(uv);
    corner.v = uint8_t(uv >> 8);
    corner.r = slot.red;
    corner.g = slot.green;
    corner.b = slot.blue;
    out.uvs[i] = uv;
  }
  if (od_render_quad_build_primitive(&quad, &out.primitive) != OD_RENDER_QUAD_BUILT) return OD_WORLD_EFFECTS_BUILD_HOST;
  const uint16_t depth = projected.positions[3].screen_z;
  // The guest orders the whole quad by its last corner.
  for (uint32_t t = 0; t < out.primitive.triangle_count && t < 2; ++t)
    for (RenderVertex& vertex : out.primitive.triangles[t].vertices) {
      // Both triangles get the same depth at every vertex, so the quad sorts as one piece, as its
      // single ordering entry requires.
      vertex.view_depth = depth;
      vertex.view_depth_valid = 1;
    }
  std::memcpy(out.positions, projected.positions, sizeof out.positions);
  out.flags = projected.flags;
  out.depth = depth;
  // Depth 3071 gives 191, the last of the 192 ordering entries. Depth 3072 would give 192, which
  // is why kFarDepth rejects from there; a rejected quad may therefore hold an index outside the
  // table.
  out.ordering_index = depth >> 4;
  out.page = slot.page;
  out.clut = kClut;
  // Red 0x10, green 0x20 and blue 0x30 pack to 0x2E302010.
  out.colour = kColourCode | uint32_t(slot.blue) << 16 | uint32_t(slot.green) << 8 | slot.red;
  out.slot = k;
  // The first matching reason wins: a projection error, flagged by bit 31, hides the other two,
  // and off screen hides too far.
  if (projected.flags & 0x80000000u) out.status = OD_WORLD_EFFECTS_PROJECTION_ERROR;
  else if (right || below) out.status = OD_WORLD_EFFECTS_OFF_SCREEN;
  else if (depth >= kFarDepth) out.status = OD_WORLD_EFFECTS_TOO_FAR;
  else out.status = OD_WORLD_EFFECTS_DRAWN;
  out.drawn = out.status == OD_WORLD_EFFECTS_DRAWN;
  return OD_WORLD_EFFECTS_OK;
}

// The counts are cleared first and written only after every slot succeeds, so a failed build
// reports none even if some quads were already stored. Capacities are in elements and must match
// the real arrays, which are cleared to that size before the capacity is checked.
int build(const WorldEffectsSource* source, WorldEffectsPrimitive* drawn, uint32_t capacity, uint32_t* drawn_count,
          WorldEffectsPrimitive* rejected, uint32_t rejected_capacity, uint32_t* rejected_count) {
  if (drawn_count) *drawn_count = 0;
  if (rejected_count) *rejected_count = 0;
  if (!source || !drawn || !drawn_count || (rejected == nullptr) != (rejected_count == nullptr))
    return OD_WORLD_EFFECTS_BUILD_ARGUMENT;
  std::memset(drawn, 0, sizeof *drawn * capacity);
  if (rejected) std::memset(rejected, 0, sizeof *rejected * rejected_capacity);
  const WorldEffectsSource& s = *source;
  if (capacity < OD_WORLD_EFFECTS_SLOTS || (rejected && rejected_capacity < OD_WORLD_EFFECTS_SLOTS) ||
      s.margin > 0x7FFFFEBF || s.projection_distance == 0 || !material_valid(s.material))
    return OD_WORLD_EFFECTS_BUILD_SOURCE;
  uint32_t n = 0, r = 0;
  // One shared scratch quad, cleared by build_slot before it is filled. Because it is static, two
  // builds must not run at once.
  static WorldEffectsPrimitive built;
  for (uint32_t k = 0; k < OD_WORLD_EFFECTS_SLOTS; ++k) {
    if (!s.slots[k].present) continue;
    if (const int code = build_slot(s, k, built)) return code;
    // Both lists keep slot order. Without a rejected list, quads that are not drawn are dropped.
    if (built.drawn) {
      if (n >= capacity) return OD_WORLD_EFFECTS_BUILD_FULL;
      drawn[n++] = built;
    } else if (rejected) {
      if (r >= rejected_capacity) return OD_WORLD_EFFECTS_BUILD_FULL;
      rejected[r++] = built;
    }
  }
  *drawn_count = n;
  if (rejected_count) *rejected_count = r;
  return OD_WORLD_EFFECTS_OK;
}

}  // namespace
}  // namespace world_effects

// Same result as the temporal variant for the drawn list, with the rejected quads discarded.
int od_world_effects_build(const WorldEffectsSource* source, WorldEffectsPrimitive* drawn, uint32_t capacity,
                           uint32_t* drawn_count) {
  return world_effects::build(source, drawn, capacity, drawn_count, nullptr, 0, nullptr);
}

int od_world_effects_build_with_temporal(const WorldEffectsSource* source, WorldEffectsPrimitive* drawn,
                                         uint32_t capacity, uint32_t* drawn_count, WorldEffectsPrimitive* rejected,
                                         uint32_t rejected_capacity, uint32_t* rejected_count) {
  return world_effects::build(source, drawn, capacity, drawn_count, rejected, rejected_capacity, rejected_count);
}
