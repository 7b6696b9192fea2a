// The actor sprites' transforms and records (see actor_sprites.h): the
// actor's anchor and its standing and ground transforms, then one sprite
// record per shown part and, on the ground pass, one shadow quad per part.
#include <cstring>
#include <utility>

#include "game/world_map/actors/actor_sprites.h"

namespace {

// Left and top need no upper bound of their own, since right and bottom cap them at 1023. Both
// area edges may coincide, but an inverted area fails.
bool material_valid(const RenderMaterial& m) {
  return m.area_left <= m.area_right && m.area_top <= m.area_bottom && m.area_right <= 1023 &&
         m.area_bottom <= 1023 && m.offset_x >= -1024 && m.offset_x <= 1023 && m.offset_y >= -1024 &&
         m.offset_y <= 1023 && m.window_mask_x <= 31 && m.window_mask_y <= 31 && m.window_offset_x <= 31 &&
         m.window_offset_y <= 31;
}

// Limiting the code to 0x2C..0x2F leaves only its low two bits free, which part_material reads as
// raw texture and semi-transparency. A texture page must fit nine bits, and colour depth 3 is
// refused.
bool part_valid(const ActorSpritePart& p) {
  const uint8_t code = uint8_t(p.colour >> 24);
  return (p.flags & 7) <= 7 && code >= 0x2C && code <= 0x2F && p.texture_page <= 511 &&
         ((p.texture_page >> 7) & 3) != 3;
}

// An entry without parts may have a null parts pointer. A shift of at most 31 keeps the 64-bit
// corner and anchor arithmetic defined, and one bad part rejects the whole scene.
bool scene_valid(const ActorSpriteScene& s) {
  if (s.entry_count < 1 || s.entry_count > 64 || !s.entries || !s.state.projection_distance) return false;
  if (!material_valid(s.material)) return false;
  for (uint32_t i = 0; i < s.entry_count; ++i) {
    const ActorSpriteEntry& e = s.entries[i];
    if (e.shift > 31 || e.part_count > OD_ACTOR_SPRITES_MAX_PARTS || (e.part_count && !e.parts)) return false;
    for (uint32_t k = 0; k < e.part_count; ++k)
      if (!part_valid(e.parts[k])) return false;
  }
  return true;
}

// scale x value / 4096, rounding toward zero.
int32_t scaled(int32_t scale, int64_t value) { return int32_t(int64_t(scale) * value / 4096); }

// The wrap that brings an offset from the camera back around the world.
int64_t wrap_of(int64_t d, int32_t width) {
  // Positions are 20.12, so the threshold 0x4000000 is 16384 units and each step of width is 2048
  // units. With width 16 the span is 32768 units, and an offset of 20000 becomes -12768. Width 0
  // gives no wrap.
  const int64_t span = int64_t(width) << 23;
  return d < -0x4000000 ? span : d > 0x4000000 ? -span : 0;
}

// Splits the page word into its fields: 0x0A5 gives page_x 5, page_y 0, blend mode 1 and colour
// depth 1. The drawing area, offset and window stay those of the base material.
RenderMaterial part_material(const RenderMaterial& base, const ActorSpritePart& p, uint32_t code) {
  RenderMaterial m = base;
  m.texture_page = p.texture_page;
  m.page_x = p.texture_page & 15;
  m.page_y = (p.texture_page >> 4) & 1;
  m.color_depth = (p.texture_page >> 7) & 3;
  m.semi_transparency_mode = (p.texture_page >> 5) & 3;
  // The low six bits count steps of 16 pixels and the rest is the row: 0x7812 gives x 288, y 480.
  m.clut_x = uint16_t(16 * (p.clut & 63));
  m.clut_y = uint16_t(p.clut >> 6);
  m.textured = 1;
  m.raw_texture = code & 1;
  m.semi_transparent = (code >> 1) & 1;
  m.shading = 0;
  return m;
}

// The casts to uint16_t stop a negative x from spreading its sign into the y half: x -1, y 2 packs
// to 0x0002FFFF.
uint32_t packed(const ProjectedPosition& p) { return uint32_t(uint16_t(p.screen_y)) << 16 | uint16_t(p.screen_x); }

// The nine packet words the guest writes and which of their bits it owns.
void expect_words(ActorSpriteRecord& r) {
  const ProjectedPosition* q = r.built.positions;
  auto uv = [&](int i) { return uint32_t(r.uv[2 * i]) | uint32_t(r.uv[2 * i + 1]) << 8; };
  const uint32_t words[9] = {r.colour,   packed(q[0]), uv(0) | uint32_t(r.clut) << 16,
                             packed(q[1]), uv(1) | uint32_t(r.texture_page) << 16,
                             packed(q[2]), uv(2), packed(q[3]), uv(3)};
  std::memcpy(r.words, words, sizeof words);
  // Words 6 and 8 hold the last two UV pairs, which share their word with neither CLUT nor page,
  // so their high halves are left out of the mask.
  for (uint32_t k = 0; k < 9; ++k) r.masks[k] = (k == 6 || k == 8) ? 0x0000FFFFu : 0xFFFFFFFFu;
  r.length = 9;
}

// a and b are the horizontal edges, t and u the vertical ones (depth for a ground quad). Callers
// walk the outline as (a,t), (b,t), (b,u), (a,u).
struct Corners {
  int32_t a, b, t, u;
};

// Works in offsets from the anchor. With x 2, width 4 and shift 0 the edges a, b are 2, 6; mirror
// makes them -2, -6, the same part reflected about the anchor. Flag 0x10 exchanges the two edges
// in either case.
Corners corners_of(const ActorSpriteEntry& e, const ActorSpritePart& p, bool ground) {
  const uint32_t s = e.shift;
  // Multiplying by a power of two scales a negative x without left-shifting a negative number.
  const int64_t g = int64_t(p.x) * (int64_t(1) << s), ext = int64_t(p.width + p.extra_width) << s;
  int64_t a = e.mirror ? -g - ext : g + ext, b = e.mirror ? -g : g;
  if (!(p.flags & 0x10)) std::swap(a, b);
  const int64_t t = int64_t(p.y) * (int64_t(1) << s), u = t + (int64_t(p.height + p.extra_height) << s);
  // On the ground, flag 0x20 toggles the sign flip as well as swapping the edges below: y -16,
  // height 16 without flip goes from -16, 0 to 16, 0 and ends as 0, 16. The comparison relies on
  // e.flip being 0 or 1.
  const bool flip_pair = ground ? (((p.flags >> 5) & 1) != e.flip) : e.flip;
  int64_t top = flip_pair ? -t : t, bottom = flip_pair ? -u : u;
  if (p.flags & 0x20) std::swap(top, bottom);
  return {int32_t(a), int32_t(b), int32_t(top), int32_t(bottom)};
}

// The standing state turned by the part's slot and moved by its offsets.
Host3dState slot_state(const ActorAnchor& anchor, const ActorSpriteEntry& e, uint32_t slot, bool* ok) {
  Host3dState s = anchor.standing;
  *ok = true;
  if (!e.slot_transforms || !e.slots[slot].active) return s;
  const ActorSpriteSlot& sl = e.slots[slot];
  // Zero-initialised, so the composition brings in no translation of its own; the slot's movement
  // comes from dx and dy further down.
  Host3dMatrix turn{};
  std::memcpy(turn.rotation, sl.rotation, sizeof turn.rotation);
  Host3dMatrix m;
  // Copies the leading bytes of the state as a matrix, here and back again below, so Host3dState
  // must begin with the layout of Host3dMatrix.
  std::memcpy(&m, &s, sizeof m);
  // On failure the returned state is not turned, so the caller must test ok before using it.
  if (!od_host_3d_comp_matrix(&m, &turn, &m)) return *ok = false, s;
  double rotation[3][3];
  // Must run before m is copied back, while s still holds the standing rotation without the slot's
  // turn.
  od_host_3d_native_compose_rotation(&s, sl.rotation, rotation);
  std::memcpy(&s, &m, sizeof m);
  s.translation[0] = int32_t(int64_t(s.translation[0]) + sl.dx);
  s.translation[1] = int32_t(int64_t(s.translation[1]) + sl.dy);
  // Starts from the anchor's native translation rather than the integer one, which keeps the
  // actor's sub-unit fraction.
  const double translation[3] = {anchor.standing.native_translation[0] + sl.dx,
                                 anchor.standing.native_translation[1] + sl.dy, anchor.standing.native_translation[2]};
  od_host_3d_set_native_transform(&s, rotation, translation);
  return s;
}

uint32_t standing_record(const ActorSpriteScene& scene, const ActorAnchor& anchor, const ActorSpriteEntry& e,
                         uint32_t actor, uint32_t index, ActorSpriteRecord& r) {
  const ActorSpritePart& p = e.parts[index];
  const uint32_t slot = p.flags & 7, code = p.colour >> 24;
  // The slot is later subtracted from an unsigned index, so index 3 with slot 5 would wrap to a
  // huge value; such a part is refused as invalid.
  if (e.slot_ordering && anchor.ordering_index < slot) return 2;
  const Corners c = corners_of(e, p, false);
  SpriteFt4Request q{};
  const int32_t xy[4][2] = {{c.a, c.t}, {c.b, c.t}, {c.b, c.u}, {c.a, c.u}};
  for (int k = 0; k < 4; ++k) q.corners[k] = {int16_t(xy[k][0]), int16_t(xy[k][1]), 0, 0};
  bool ok;
  q.state = slot_state(anchor, e, slot, &ok);
  if (!ok) return 4;
  q.material = part_material(scene.material, p, code);
  q.r = uint8_t(p.colour), q.g = uint8_t(p.colour >> 8), q.b = uint8_t(p.colour >> 16);
  // Turns the outline order into the packet's zigzag order: the two top corners, then the bottom
  // ones, starting again on the first corner's side.
  const uint8_t order[4] = {0, 1, 3, 2};
  std::memcpy(q.corner_order, order, 4);
  // The first build only tells whether the projected corner 3 lies left of
  // corner 0, so it projects alone: with the corner order 0, 1, 3, 2 quad
  // corner 3 is vertex 2. The projection and the quad build fail alike
  // whatever the UVs, so the record's build refuses exactly where a first
  // full build would have.
  Host3dQuadInput in;
  // Relies on SpriteFt4Request opening with the same layout as Host3dQuadInput. The UVs of q are
  // still unset at this point.
  std::memcpy(&in, &q, sizeof in);
  Host3dQuadResult first;
  if (!od_host_3d_rot_trans_pers4(&in, &first)) return 4;
  const bool mirrored = first.positions[2].screen_x < first.positions[0].screen_x;
  std::memset(&r, 0, sizeof r);
  od_sprite_ft4_map_uv(p.u, p.v, p.width, p.height, mirrored, r.uv);
  for (int k = 0; k < 4; ++k) q.uv[k][0] = r.uv[2 * k], q.uv[k][1] = r.uv[2 * k + 1];
  if (od_sprite_ft4_build(&q, &r.built) != OD_SPRITE_FT4_OK) return 4;
  std::memcpy(r.corners, q.corners, sizeof r.corners);
  r.identity = uint64_t(index) << 32 | actor;
  // A higher slot moves the part to a lower entry, towards the viewer: index 100 with slot 3 gives
  // 97. The check at the top keeps this from going below zero.
  r.ordering_index = anchor.ordering_index - (e.slot_ordering ? slot : 0);
  r.colour = p.colour;
  r.texture_page = p.texture_page;
  r.clut = p.clut;
  r.slot = uint8_t(slot);
  r.kind = OD_ACTOR_SPRITE_STANDING;
  // Comes last because it reads the positions, UVs, colour, CLUT and page stored above.
  expect_words(r);
  return 0;
}

uint32_t ground_record(const ActorSpriteScene& scene, const ActorAnchor& anchor, const ActorSpriteEntry& e,
                       uint32_t actor, uint32_t index, ActorSpriteRecord& r) {
  const ActorSpritePart& p = e.parts[index];
  const Corners c = corners_of(e, p, true);
  Host3dQuadInput in{};
  const int32_t xz[4][2] = {{c.a, c.t}, {c.b, c.t}, {c.b, c.u}, {c.a, c.u}};
  // The quad lies flat: y is 0 and the vertical edges go into z.
  for (int k = 0; k < 4; ++k) in.vertices[k] = {int16_t(xz[k][0]), 0, int16_t(xz[k][1]), 0};
  in.state = anchor.ground;
  Host3dQuadResult q;
  if (!od_host_3d_rot_average4(&in, &q)) return 4;
  // The guest draws the shadow with level top and bottom edges.
  for (int pair = 0; pair < 4; pair += 2) {
    ProjectedPosition& l = q.positions[pair];
    ProjectedPosition& h = q.positions[pair + 1];
    // The mean is taken in 32 bits and rounds toward zero: 10 and 13 give 11, -3 and 0 give -1.
    l.screen_y = h.screen_y = int16_t((int32_t(l.screen_y) + h.screen_y) / 2);
    if (l.native_valid && h.native_valid) {
      l.native_y = h.native_y = int32_t((int64_t(l.native_y) + h.native_y) / 2);
    } else {
      // If one corner lacks a native position, both lose it, so an edge never mixes native and
      // integer coordinates.
      l.native_valid = h.native_valid = 0;
    }
  }
  std::memset(&r, 0, sizeof r);
  // The far UVs name the last texel inside the part: u 240 with width 16 ends at 255. The extra
  // size enlarges only the quad.
  const uint8_t u0 = p.u, v0 = p.v, u1 = uint8_t(p.u + p.width - 1), v1 = uint8_t(p.v + p.height - 1);
  const uint8_t uv[8] = {u0, v0, u1, v0, u0, v1, u1, v1};
  std::memcpy(r.uv, uv, sizeof uv);
  RenderQuad quad{};
  for (int k = 0; k < 4; ++k) {
    RenderQuadCorner& corner = quad.corners[k];
    od_render_quad_set_projected_position(&corner, &q.positions[k]);
    corner.u = uv[2 * k], corner.v = uv[2 * k + 1];
  }
  // Code 0x2C with zero colour: the texture is modulated to black and drawn opaque, whatever
  // colour and code the part itself has.
  const uint32_t code = 0x2C000000u;
  quad.material = part_material(scene.material, p, code >> 24);
  if (od_render_quad_build_primitive(&quad, &r.built.primitive) != OD_RENDER_QUAD_BUILT) return 4;
  std::memcpy(r.built.positions, q.positions, sizeof r.built.positions);
  r.built.ir0 = q.depth_cue;
  r.built.sz_quarter = q.order_z;
  r.built.flag = q.flags;
  std::memcpy(r.corners, in.vertices, sizeof r.corners);
  r.identity = uint64_t(index) << 32 | actor;
  // The slot is never subtracted here, even with slot_ordering set, so an actor's shadow quads
  // share the anchor's entry.
  r.ordering_index = anchor.ordering_index;
  r.colour = code;
  r.texture_page = p.texture_page;
  r.clut = p.clut;
  r.slot = uint8_t(p.flags & 7);
  r.kind = OD_ACTOR_SPRITE_GROUND;
  expect_words(r);
  return 0;
}

}  // namespace

uint32_t od_world_actor_sprites_adapt_actor(const ActorSpriteScene* scene, uint32_t index, ActorAnchor* anchor) {
  if (!scene || !anchor) return 1;
  // Cleared before validation, and the result is built in a local copy, so a failed call leaves a
  // zeroed anchor.
  std::memset(anchor, 0, sizeof *anchor);
  if (!scene_valid(*scene) || index >= scene->entry_count) return 2;
  const ActorSpriteScene& s = *scene;
  const ActorSpriteEntry& e = s.entries[index];
  const int64_t dx = int64_t(e.x) - s.camera_x, dz = int64_t(e.z) - s.camera_z;
  const int32_t x = int32_t((dx + wrap_of(dx, s.width_x)) >> 12);
  // z runs opposite to the stored axis, so the wrap computed from dz is subtracted rather than
  // added. Negation precedes the shift, which makes the rounding follow the negated value.
  const int32_t z = int32_t((int64_t(s.camera_z) - e.z - wrap_of(dz, s.width_z)) >> 12);
  const int32_t y = e.y >> 12;
  ActorAnchor a{};
  a.x = int16_t(x), a.y = int16_t(y), a.z = int16_t(z);
  const Host3dVertex v{a.x, a.y, a.z, 0};
  ProjectedPosition q;
  uint32_t flag = 0;
  if (!od_host_3d_rtps(&s.state, &v, &q, &flag)) return 4;
  a.flag = flag;
  a.sz = q.screen_z;
  a.ordering_index = q.screen_z >> 4;
  // SZ 2815 is the last visible depth, at index 175. Beyond it the call still returns 0 but leaves
  // both transforms zero, so callers must test visible first.
  a.visible = q.screen_z < OD_ACTOR_SPRITES_VISIBLE_SZ;
  if (a.visible) {
    const Host3dVector anchor_vector{a.x, a.y, a.z};
    Host3dVector p;
    uint32_t f = 0;
    if (!od_host_3d_rt(&s.state, &anchor_vector, &p, &f)) return 4;
    const int64_t x_offset = int64_t(e.anchor_x) * (int64_t(1) << e.shift);
    // With anchor_x 3, shift 2 and scale 2048 the offset is 12 * 2048 / 4096 = 6. Mirroring
    // negates x only.
    int32_t ox = scaled(e.scale, x_offset);
    if (e.anchor_mirror) ox = -ox;
    const int32_t oy = scaled(e.scale, int64_t(e.anchor_y) * (int64_t(1) << e.shift));
    // Standing: the descriptor's rotation at the anchor, moved by the offset.
    a.standing = s.state;
    // Replaces the camera's rotation instead of composing with it; the camera affects a standing
    // sprite only through the transformed anchor position.
    std::memcpy(a.standing.rotation, e.matrix.rotation, sizeof e.matrix.rotation);
    a.standing.r33_high = e.matrix.r33_high;
    a.standing.translation[0] = int32_t(int64_t(p.x) + ox);
    a.standing.translation[1] = int32_t(int64_t(p.y) + oy);
    a.standing.translation[2] = p.z;
    // Adds back the fractions dropped by the shifts to whole units, for the native transform only;
    // the guest-exact fields keep the integers.
    const double point[3] = {x + e.fx / 65536.0, y + e.fy / 65536.0, z + e.fz / 65536.0};
    double native[3];
    od_host_3d_native_transform_point(&s.state, point, native);
    native[0] += ox, native[1] += oy;
    od_host_3d_set_native_transform(&a.standing, nullptr, native);
    // Ground: the camera's rotation flattened onto the ground plane.
    a.ground = s.state;
    Host3dMatrix m;
    std::memcpy(&m, &s.state, sizeof m);
    // At scale 4096 the factors are 1.0, 0.5 and 0.
    const Host3dVector squash{e.scale, e.scale / 2, 0};
    od_host_3d_scale_matrix(&m, &squash);
    std::memcpy(&a.ground, &m, sizeof m);
    // Uses the ground height in place of the actor's y, so the shadow stays on the ground while
    // the actor rises.
    const Host3dVector ground_vector{a.x, e.ground_height, a.z};
    Host3dVector g;
    if (!od_host_3d_rt(&s.state, &ground_vector, &g, &f)) return 4;
    a.ground.translation[0] = g.x, a.ground.translation[1] = g.y, a.ground.translation[2] = g.z;
    const double ground_point[3] = {x + e.fx / 65536.0, double(e.ground_height), z + e.fz / 65536.0};
    od_host_3d_native_transform_point(&s.state, ground_point, native);
    od_host_3d_set_native_transform(&a.ground, nullptr, native);
  }
  *anchor = a;
  return 0;
}

// Records come out actor by actor, all standing ones before the ground ones. On failure the count
// stays 0, though earlier records may already have been written.
uint32_t od_world_actor_sprites_build(const ActorSpriteScene* scene, ActorSpriteRecord* records, uint32_t capacity,
                                      uint32_t* count) {
  if (!scene || !records || !count) return 1;
  *count = 0;
  if (!scene_valid(*scene)) return 2;
  uint32_t n = 0;
  for (uint32_t actor = 0; actor < scene->entry_count; ++actor) {
    const ActorSpriteEntry& e = scene->entries[actor];
    ActorAnchor anchor;
    if (uint32_t code = od_world_actor_sprites_adapt_actor(scene, actor, &anchor)) return code;
    if (!anchor.visible) continue;
    for (int pass = 0; pass < (e.ground_pass ? 2 : 1); ++pass) {
      for (uint32_t k = 0; k < e.part_count; ++k) {
        // Bit n of the mask hides slot n in both passes: 0x04 hides the parts of slot 2. Hidden
        // parts use no capacity.
        if (e.hidden_slots >> (e.parts[k].flags & 7) & 1) continue;
        // Tested only when another record is needed, so a scene that exactly fills the array
        // succeeds.
        if (n >= capacity) return 3;
        const uint32_t code = pass == 0 ? standing_record(*scene, anchor, e, actor, k, records[n])
                                        : ground_record(*scene, anchor, e, actor, k, records[n]);
        if (code) return code;
        ++n;
      }
    }
  }
  *count = n;
  return 0;
}
