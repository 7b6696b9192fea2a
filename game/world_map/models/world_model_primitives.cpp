// One world model primitive built natively with the prediction of its guest
// packet, and one anchor vertex (see world_model_primitives.h).
#include "game/world_map/models/world_model_primitives.h"

#include <algorithm>
#include <cstring>

#include "game/world_map/models/world_models_corner_memo.h"
#include "game/world_map/models/world_models_guest.h"
#include "game/world_map/world_record_bytes.h"

namespace {

// Word positions in a packet (word 0 the tag), by the shape of the type.
struct WordPositions {
  // A zero here means the corner has no such word, since word 0 is the tag. Readers must bound
  // themselves by the corner count and by `textured`. A triangle's fourth colour entry repeats its
  // third.
  uint8_t xy[4], uv[4], colour[4];
  bool textured, gouraud;
};

// Bit 0 of the type picks textured and bit 1 Gouraud, while types from 8 up move to the quad rows.
// Type 13 gives 1 | 4 = row 5, the flat textured quad; type 5 gives row 1, the same layout as type
// 1.
const WordPositions& positions_of(uint8_t type) {
  static const WordPositions kTable[8] = {
      {{2, 3, 4, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, false, false},      // flat triangle
      {{2, 4, 6, 0}, {3, 5, 7, 0}, {1, 1, 1, 1}, true, false},       // flat textured triangle
      {{2, 4, 6, 0}, {0, 0, 0, 0}, {1, 3, 5, 5}, false, true},       // Gouraud triangle
      {{2, 5, 8, 0}, {3, 6, 9, 0}, {1, 4, 7, 7}, true, true},        // Gouraud textured triangle
      {{2, 3, 4, 5}, {0, 0, 0, 0}, {1, 1, 1, 1}, false, false},      // flat quad
      {{2, 4, 6, 8}, {3, 5, 7, 9}, {1, 1, 1, 1}, true, false},       // flat textured quad
      {{2, 4, 6, 8}, {0, 0, 0, 0}, {1, 3, 5, 7}, false, true},       // Gouraud quad
      {{2, 5, 8, 11}, {3, 6, 9, 12}, {1, 4, 7, 10}, true, true},     // Gouraud textured quad
  };
  // Type 16 needs its own case: the formula below would give row 4, a flat quad, for a textured
  // triangle.
  if (type == 16) return kTable[1];
  return kTable[(type & 3) | (type >= 8 ? 4 : 0)];
}

// These are the flat textured types. Type 16 shares their word layout but is left out, so a cue
// mode on it falls back to mode 0 in core.
bool depth_cued_textured(uint8_t type) { return type == 1 || type == 5 || type == 9 || type == 13; }

// Both halves pass through 16 bits unsigned so that a negative x cannot spill into y: x = -1, y =
// 2 packs to 0x0002FFFF.
uint32_t packed(const ProjectedPosition& p) { return uint32_t(uint16_t(p.screen_y)) << 16 | uint16_t(p.screen_x); }

// The winding from the unsaturated screen coordinates, its sign checked
// against the 16-bit NCLIP value.
int32_t integer_winding(const ProjectedPosition* p) {
  const int64_t sx0 = p[0].screen_x, sy0 = p[0].screen_y, sx1 = p[1].screen_x, sy1 = p[1].screen_y;
  const int64_t sx2 = p[2].screen_x, sy2 = p[2].screen_y;
  // The sum is taken in 64 bits and then cut to its low 32. Corners (0,0), (10,0), (0,10) give
  // 100, a positive and so front-facing winding.
  const int32_t w = int32_t(uint32_t(uint64_t(sx0 * sy1 + sx1 * sy2 + sx2 * sy0 - sx0 * sy2 - sx1 * sy0 - sx2 * sy1)));
  const int64_t d[4] = {int64_t(p[1].screen_x_fixed) - p[0].screen_x_fixed,
                        int64_t(p[1].screen_y_fixed) - p[0].screen_y_fixed,
                        int64_t(p[2].screen_x_fixed) - p[0].screen_x_fixed,
                        int64_t(p[2].screen_y_fixed) - p[0].screen_y_fixed};
  // An edge too long for 32 bits leaves the fixed-point check out, and the integer value stands
  // alone.
  for (int64_t v : d)
    if (v > INT32_MAX || v < INT32_MIN) return w;
  const __int128 a = __int128(d[0]) * d[3], b = __int128(d[1]) * d[2];
  if (a == b) return 0;
  // The fixed-point cross product decides the sign, and w survives only where it agrees. With a >
  // b and w = 0 the answer is 1, so a thin front-facing triangle whose whole-pixel area vanished
  // still counts as facing.
  if (a > b) return w > 0 ? w : 1;
  return w < 0 ? w : -1;
}

// The guest's depth-cue colour of one channel toward the far colour.
uint32_t cue_channel(uint32_t c, int32_t far, int16_t ir0) {
  // The far colour carries four fraction bits more than c, and ir0 = 4096 is the whole way. For c
  // = 100, far = 3200, ir0 = 2048: t = 1600, m = 3276800 + 6553600 = 9830400, and m >> 16 = 150,
  // halfway from 100 to 200.
  const int64_t t = std::clamp<int64_t>(int64_t(far) - 16 * int64_t(c), -32768, 32767);
  const int64_t m = t * ir0 + 65536 * int64_t(c);
  if (m < 0) return 0;
  // 0x1000000 is 256 << 16, the first value whose result would no longer fit a byte; it saturates
  // instead of wrapping.
  if (m >= 0x1000000) return 255;
  return uint32_t(m >> 16);
}

struct Vertex {
  uint8_t u, v, r, g, b;
};

// The working state of one call of core. It holds references to the caller's result and primitive,
// so it must not outlive that call.
struct Build {
  const WorldModelsResult& result;
  const WorldModelPrimitive& p;
  const WordPositions& at;
  uint32_t count;
  int32_t margin;
  Vertex vertices[4];
  uint16_t ir0;
  uint32_t average;  // of the four depths, from the projection
  // Only the sign bit of these flag words is tested, through a cast to int32_t; set, it marks a
  // projection error.
  uint32_t flags_first_three, flags_fourth;
  // The record's depth mode, except that cue modes 4 and 5 become 0 for types that cannot be cued.
  uint8_t effective_mode;
  // Set for a cued, front-facing quad culled only for lying too far right: its first screen word
  // must match even so.
  bool first_xy;
};

// Changed packet words should go through here: must_match_mask is taken from predicted_mask, so a
// word stored directly would never be compared or carried over from a second build.
void predict(WorldModelPrimitiveOutput& o, uint32_t word, uint32_t value) {
  o.words[word] = value;
  o.predicted_mask |= 1u << word;
}

// The range is half open: (0, 2) predicts corners 0 and 1.
void predict_xy(WorldModelPrimitiveOutput& o, const Build& b, uint32_t first, uint32_t last) {
  for (uint32_t i = first; i < last; ++i) predict(o, b.at.xy[i], packed(o.positions[i]));
}

// Into the zeroed output, once the corners' colours and UVs are final.
void write_primitive(WorldModelPrimitiveOutput& o, const Build& b, const RenderMaterial& material) {
  RenderPrimitive& r = o.primitive;
  r.material = material;
  r.triangle_count = uint8_t(b.count == 4 ? 2 : 1);
  const uint32_t key = od_world_models_identity_key(b.p.group_header);
  for (uint8_t t = 0; t < r.triangle_count; ++t) {
    RenderTriangle& tri = r.triangles[t];
    tri.index = t;
    tri.count = r.triangle_count;
    for (int k = 0; k < 3; ++k) {
      // A quad is drawn as two triangles, and the map names the quad corner behind each of their
      // vertices. A triangle uses the first row only.
      const uint8_t corner = od_render_quad_corner_map[t][k];
      const ProjectedPosition& q = o.positions[corner];
      const Vertex& c = b.vertices[corner];
      RenderVertex& v = tri.vertices[k];
      // Whole pixels become 16.16 fixed point. The shift is done unsigned because the coordinate
      // may be negative: -1 becomes 0xFFFF0000, which reads back as -65536.
      v.x = int32_t(uint32_t(int32_t(q.screen_x)) << 16);
      v.y = int32_t(uint32_t(int32_t(q.screen_y)) << 16);
      v.u = int32_t(c.u) << 16;
      v.v = int32_t(c.v) << 16;
      v.r = c.r, v.g = c.g, v.b = c.b;
      v.native_x = q.native_x, v.native_y = q.native_y, v.native_valid = q.native_valid;
      v.native_depth_q12 = q.native_depth_q12;
      v.view_x = q.view_x, v.view_y = q.view_y, v.view_z = q.view_z;
      v.screen_offset_x = q.screen_offset_x, v.screen_offset_y = q.screen_offset_y;
      v.native_margin = q.native_margin;
      v.projection_distance = q.projection_distance;
      v.projection_valid = q.projection_valid;
      const uint32_t vertex = b.p.vertex_indices[corner];
      // The group's key fills the low 32 bits and the template and vertex index the high 32. An
      // anchor built from the same group header, template and vertex carries the same two values.
      v.corner_identity = key | uint64_t(od_world_models_identity_index(b.p.template_index, vertex)) << 32;
      v.corner_identity_valid = 1;
    }
  }
}

// Returns 0 when the record may be built. The order matters: the pointer is proved to be an
// element of the result's array before any of its fields is read, and the type is bounded before
// it indexes the size table.
uint32_t check_primitive(const WorldModelsResult& r, uint64_t token, const WorldModelPrimitive* p) {
  if (!r.valid[0] || !r.valid[1] || r.consumed || r.token != token || !r.primitives || !p) return 1;
  // The addresses are compared as integers because ordering pointers into unrelated arrays is
  // unspecified. The remainder refuses a pointer into the middle of a record, the quotient one at
  // or past the end.
  const uintptr_t base = uintptr_t(r.primitives), at = uintptr_t(p);
  if (at < base || (at - base) % sizeof(WorldModelPrimitive) || (at - base) / sizeof(WorldModelPrimitive) >= r.primitive_count)
    return 1;
  // Depth modes 0 and 2 to 5 pass.
  if (p->type >= OD_WORLD_MODELS_PRIMITIVE_TYPES || p->depth_mode == 1 || p->depth_mode > 5) return 1;
  const WorldModelTypeSizes& t = od_world_models_type_sizes[p->type];
  if (p->vertex_count != t.vertices || p->packet_word_count != t.packet_bytes / 4 || p->source_size != t.source_bytes)
    return 1;
  if (p->template_index >= r.template_count || p->record_index >= r.record_count) return 1;
  // The shift binds tighter than the &, so each test reads one bit: the type and the mode must
  // both be among those the result announces.
  if (!(r.type_mask >> p->type & 1) || !(r.depth_mode_mask >> p->depth_mode & 1)) return 1;
  return 0;
}

// Steps 3 to 5: the command byte against the type and source, then the
// material from the page and CLUT words.
uint32_t material_of(const WorldModelsResult& r, const WorldModelPrimitive& p, const WordPositions& at,
                     RenderMaterial* out) {
  const uint8_t command = uint8_t(p.packet_words[1] >> 24);
  // The low two command bits are masked off because they are options of the same type: bit 1 is
  // semi-transparency and bit 0 raw texture.
  if (r.depth_shift > 31 || (command & 0xFC) != od_world_models_type_sizes[p.type].command) return 4;
  if (p.type != 16) {
    const uint8_t source = p.source[3];
    // A cued textured type may have lost its raw-texture bit, as the cue colour shows only when it
    // modulates the texture. A source byte 0x25 thus accepts 0x25 or 0x24.
    const bool cued = (p.depth_mode == 4 || p.depth_mode == 5) && depth_cued_textured(p.type);
    if (command != source && !(cued && command == (source & 0xFE))) return 4;
  }
  uint16_t page = p.texture_page, clut = p.clut;
  if (at.textured) {
    // The first UV word carries the CLUT in its upper half and the second the texture page. For
    // textured types the packet's values replace the record's own.
    clut = uint16_t(p.packet_words[at.uv[0]] >> 16);
    page = uint16_t(p.packet_words[at.uv[1]] >> 16);
  }
  // Refuses pages wider than nine bits, the reserved colour depth 3 and a CLUT word with its top
  // bit set. The unmasked shifts for color_depth and clut_y below rely on this.
  if (page > 511 || ((page >> 7) & 3) == 3 || (clut & 0x8000)) return 4;
  RenderMaterial m{};
  m.texture_page = page;
  m.page_x = page & 15;
  m.page_y = (page >> 4) & 1;
  // The CLUT's x counts in steps of 16 pixels: clut 0x7812 gives x = 18 * 16 = 288 and y = 480.
  m.clut_x = uint16_t((clut & 63) * 16);
  m.clut_y = uint16_t(clut >> 6);
  m.color_depth = page >> 7;
  m.semi_transparency_mode = (page >> 5) & 3;
  m.semi_transparent = (command >> 1) & 1;
  m.textured = at.textured;
  m.raw_texture = at.textured ? (command & 1) : 0;
  m.shading = at.gouraud ? 1 : 0;
  m.area_left = r.area_left, m.area_top = r.area_top, m.area_right = r.area_right, m.area_bottom = r.area_bottom;
  m.offset_x = r.offset_x, m.offset_y = r.offset_y;
  m.window_mask_x = r.window_mask_x, m.window_mask_y = r.window_mask_y;
  m.window_offset_x = r.window_offset_x, m.window_offset_y = r.window_offset_y;
  m.dither = r.dither, m.set_mask = r.set_mask, m.check_mask = r.check_mask;
  *out = m;
  return 0;
}

// The three-depth average of triangles: ZSF3 x sum >> 12, clamped.
uint32_t average3(const WorldModelPrimitiveOutput& o, int16_t zsf3) {
  // With zsf3 = 1365 and three depths of 300, the product is 1365 * 900 = 1228500 and the average
  // 299. A product of 0x10000000 would give 65536, so from there on the result stays at 0xFFFF.
  const int64_t product = int64_t(zsf3) * (int64_t(o.positions[0].screen_z) + o.positions[1].screen_z +
                                           o.positions[2].screen_z);
  if (product < 0) return 0;
  if (product >= 0x10000000) return 0xFFFF;
  return uint32_t(product >> 12);
}

// What core does after the depth step: stop leaves the draw and guest-write flags clear, finish
// sets them, and cue recolours the corners first and then finishes.
enum class Next { stop, finish, cue };

// Modes 2 and 5 take the farthest corner and the other mode that gets here, 3, the nearest. The
// screen words are predicted before the zero test, so a primitive at depth 0 still predicts them
// though it is not drawn.
Next extreme_depth(WorldModelPrimitiveOutput& o, const Build& b) {
  uint32_t sz = o.positions[0].screen_z;
  for (uint32_t i = 1; i < b.count; ++i) {
    const uint32_t z = o.positions[i].screen_z;
    sz = (b.effective_mode == 2 || b.effective_mode == 5) ? std::max(sz, z) : std::min(sz, z);
  }
  o.unshifted_depth = sz;
  // A raw depth is shifted two bits further than an average: 4000 with a depth_shift of 2 gives
  // 250.
  o.ordering_depth = sz >> (b.result.depth_shift + 2);
  predict_xy(o, b, 0, b.count);
  if (sz == 0) return Next::stop;
  return b.effective_mode == 5 ? Next::cue : Next::finish;
}

// Type 16's environment UVs from the vertex normals and the rotation rows.
void environment_uvs(WorldModelPrimitiveOutput& o, Build& b) {
  const Host3dState& s = b.p.state;
  for (uint32_t i = 0; i < 3; ++i) {
    const Host3dVertex& n = b.p.normals[i];
    const int64_t d0 = int64_t(s.rotation[0][0]) * n.x + int64_t(s.rotation[0][1]) * n.y + int64_t(s.rotation[0][2]) * n.z;
    const int64_t d1 = int64_t(s.rotation[1][0]) * n.x + int64_t(s.rotation[1][1]) * n.y + int64_t(s.rotation[1][2]) * n.z;
    // The first shift removes the rotation's 4096 scale, the second leaves 64 for a unit normal,
    // and 64 centres it. With a rotation entry of 4096, n.x = 4096 gives u = 128 and n.x = -4096
    // gives 0.
    const uint8_t u = uint8_t(((d0 >> 12) >> 6) + 64), v = uint8_t(((d1 >> 12) >> 6) + 64);
    b.vertices[i].u = u, b.vertices[i].v = v;
    const uint32_t w = b.at.uv[i];
    // The upper half holds the CLUT or texture page and must survive the new UV.
    predict(o, w, (o.words[w] & 0xFFFF0000u) | uint32_t(v) << 8 | u);
  }
}

// Step 12: depth and the predicted screen words; what comes next.
Next depth_and_xy(WorldModelPrimitiveOutput& o, Build& b) {
  const uint32_t shift = b.result.depth_shift;
  const bool facing = o.winding > 0;
  const uint8_t mode = b.effective_mode;
  if (b.p.type == 16) {
    predict_xy(o, b, 0, 2);
    if (!facing) return Next::stop;
    o.depth_evaluated = 1;
    predict_xy(o, b, 0, 3);
    o.unshifted_depth = average3(o, b.result.gte.zsf3);
    o.ordering_depth = o.unshifted_depth >> shift;
    if (o.unshifted_depth == 0) return Next::stop;
    environment_uvs(o, b);
    return Next::finish;
  }
  if (b.count == 3) {
    if (mode == 0 || mode == 4) {
      // In modes 0 and 4 a triangle counts as depth-evaluated even when it faces away; in the
      // other modes only a facing one does.
      o.depth_evaluated = 1;
      if (!facing) return Next::stop;
      o.unshifted_depth = average3(o, b.result.gte.zsf3);
      o.ordering_depth = o.unshifted_depth >> shift;
      predict_xy(o, b, 0, 3);
      if (o.unshifted_depth == 0) return Next::stop;
      return mode == 4 ? Next::cue : Next::finish;
    }
    if (!facing) return Next::stop;
    o.depth_evaluated = 1;
    return extreme_depth(o, b);
  }
  if (!facing) return Next::stop;
  if (mode != 0 && mode != 4) return extreme_depth(o, b);
  const uint32_t average = b.average;
  o.unshifted_depth = average;
  o.ordering_depth = average >> shift;
  if (mode == 4) {
    // A mode 4 quad predicts its screen words even at average 0, whereas a mode 0 quad stops
    // before predicting them.
    predict_xy(o, b, 0, 4);
    return average ? Next::cue : Next::stop;
  }
  if (!average) return Next::stop;
  predict_xy(o, b, 0, 4);
  return Next::finish;
}

void depth_cue(WorldModelPrimitiveOutput& o, Build& b) {
  const WorldModelsResult& r = b.result;
  uint32_t rgb[3];
  // The colour starts from the result's cue_base, not from the packet. ir0 is stored unsigned and
  // read back as signed here.
  for (int c = 0; c < 3; ++c) rgb[c] = cue_channel((r.cue_base >> (8 * c)) & 0xFF, r.gte.far_colour[c], int16_t(b.ir0));
  // The mask keeps the command's top seven bits and clears bit 0, raw texture: command 0x25
  // becomes 0x24.
  predict(o, 1, (b.p.packet_words[1] & 0xFE000000u) | rgb[0] | rgb[1] << 8 | rgb[2] << 16);
  for (Vertex& v : b.vertices) v.r = uint8_t(rgb[0]), v.g = uint8_t(rgb[1]), v.b = uint8_t(rgb[2]);
}

bool all_at_or_beyond(const WorldModelPrimitiveOutput& o, uint32_t count, int32_t margin, uint32_t clip) {
  for (uint32_t i = 0; i < count; ++i) {
    // Without a margin x is read as unsigned 16 bits, so x = -1 becomes 65535 and counts as beyond
    // the right edge. With a margin x stays signed and the edge moves out: clip 320 and margin 40
    // need x >= 360.
    const int64_t x = margin > 0 ? int64_t(o.positions[i].screen_x) : int64_t(uint16_t(o.positions[i].screen_x));
    if (x < int64_t(clip) + (margin > 0 ? margin : 0)) return false;
  }
  return true;
}

// Compares whole packed words, so y decides first and x only breaks ties. A negative y reads as a
// large one and also counts as below.
bool all_below(const WorldModelPrimitiveOutput& o, uint32_t count, uint32_t bottom) {
  for (uint32_t i = 0; i < count; ++i)
    if (packed(o.positions[i]) < bottom) return false;
  return true;
}

bool off_screen(const WorldModelPrimitiveOutput& o, const Build& b) {
  const WorldModelsResult& r = b.result;
  if (all_below(o, b.count, r.bottom_clip) || all_at_or_beyond(o, b.count, b.margin, r.right_clip)) return true;
  // Without a margin the unsigned test above has already taken corners left of the screen as
  // beyond; only with one does the left side need its own test.
  if (b.margin <= 0) return false;
  for (uint32_t i = 0; i < b.count; ++i)
    if (o.positions[i].screen_x >= -b.margin) return false;
  return true;
}

// One build with the given winding rule (steps 1 to 15).
uint32_t core(WorldModelsResult& r, uint64_t token, const WorldModelPrimitive* primitive, bool integer_rule,
              WorldModelPrimitiveOutput& o) {
  // Clearing comes before every check, so a refused build hands back an all-zero output.
  world_bytes::zero<sizeof o>(&o);
  if (uint32_t c = check_primitive(r, token, primitive)) return c;
  // The digest covers the whole primitive array and is checked once per result, on the first
  // build. A mismatch leaves the flag clear, so the next call checks again.
  if (!r.primitives_verified) {
    if (!world_models_builder::digest_is(world_models_builder::kDigestPrimitives,
                                         {r.primitives, sizeof(WorldModelPrimitive) * uint64_t(r.primitive_count)},
                                         r.primitive_digest))
      return OD_WORLD_MODEL_DIGEST;
    r.primitives_verified = 1;
  }
  const WorldModelPrimitive& p = *primitive;
  // The initialisers are positional: a field added to Build needs its value at the same place
  // here.
  Build b{r, p, positions_of(p.type), p.vertex_count, od_host_3d_native_view_margin(), {}, 0, 0, 0, 0, 0, false};
  RenderMaterial material;
  if (uint32_t c = material_of(r, p, b.at, &material)) return c;
  std::memcpy(o.words, p.packet_words, sizeof o.words);
  for (uint32_t i = 0; i < b.count; ++i) {
    const uint32_t colour = p.packet_words[b.at.colour[i]];
    b.vertices[i] = {0, 0, uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
    if (b.at.textured) {
      const uint32_t uv = p.packet_words[b.at.uv[i]];
      b.vertices[i].u = uint8_t(uv), b.vertices[i].v = uint8_t(uv >> 8);
    }
  }
  if (b.count == 3) b.vertices[3] = b.vertices[2];

  Host3dQuadInput in{};
  std::memcpy(in.vertices, p.vertices, sizeof in.vertices);
  // The projection takes four corners, so a triangle repeats its third. Its flags_fourth therefore
  // says nothing new and is not consulted.
  if (b.count == 3) in.vertices[3] = in.vertices[2];
  in.state = p.state;
  Host3dQuadResult q;
  if (!od_host_3d_rot_average4(&in, &q)) return OD_WORLD_MODEL_PROJECTION;
  if (!integer_rule) world_models_builder::corner_memo_keep(p, q.positions, b.count);
  std::memcpy(o.positions, q.positions, sizeof o.positions);
  o.flag = q.flags;
  b.ir0 = q.depth_cue;
  b.flags_first_three = q.flags_first_three;
  b.flags_fourth = q.flags_fourth;
  o.winding = integer_rule ? integer_winding(o.positions) : od_host_3d_nclip(o.positions);
  b.average = q.order_z;
  o.packet = p.packet;
  o.word_count = p.packet_word_count;

  b.effective_mode = p.depth_mode;
  if ((p.depth_mode == 4 || p.depth_mode == 5) && !depth_cued_textured(p.type)) b.effective_mode = 0;
  const bool below = all_below(o, b.count, r.bottom_clip);
  // These two tests are the guest's, with no margin and the widened clip; off_screen uses the
  // native margin and right_clip. A primitive can thus pass culling without being natively
  // visible, or the reverse.
  const bool right = all_at_or_beyond(o, b.count, 0, r.widened_right_clip);
  const bool cued = b.effective_mode == 4 || b.effective_mode == 5;
  o.passes_culling = o.winding > 0 && !below && !right;
  b.first_xy = b.count == 4 && cued && o.winding > 0 && right && !below;

  // Declared ahead of the gotos, because a jump may not cross an initialised variable; starting at
  // stop keeps the paths that skip the depth step undrawn.
  Next next = Next::stop;
  if (b.count == 4) {
    // A quad with a projection error that is also culled leaves before its depth counts as
    // evaluated.
    if (int32_t(b.flags_first_three) < 0 && !o.passes_culling) goto end;
    o.depth_evaluated = 1;
    o.natively_visible = int32_t(b.flags_first_three) >= 0 && int32_t(b.flags_fourth) >= 0 && !off_screen(o, b);
    if (o.winding <= 0 || (!o.natively_visible && !o.passes_culling)) {
      if (all_at_or_beyond(o, 4, b.margin, r.right_clip) && !below && cued) predict_xy(o, b, 0, 1);
      goto end;
    }
  } else {
    o.natively_visible = int32_t(b.flags_first_three) >= 0 && !off_screen(o, b);
    if (!o.natively_visible && !o.passes_culling) goto end;
  }
  next = depth_and_xy(o, b);
  if (next == Next::cue) depth_cue(o, b);
  if (next != Next::stop) {
    // A depth past the ordering limit refuses the whole primitive, and the output is cleared again
    // since it is already partly filled.
    if (o.ordering_depth > OD_WORLD_MODEL_MAX_ORDERING_DEPTH) {
      std::memset(&o, 0, sizeof o);
      return OD_WORLD_MODEL_PROJECTION;
    }
    // Both entries get the same answer; they are zero on every path that stopped.
    o.drawn_natively[0] = o.drawn_natively[1] = o.natively_visible;
    o.written_by_guest = o.passes_culling;
    if (o.drawn_natively[0] || o.written_by_guest)
      predict(o, 0, (o.words[0] & 0x00FFFFFFu) | uint32_t(o.word_count - 1) << 24);
  }
end:
  // Only the depth cue and type 16's environment UVs change the corners
  // after the projection, so the primitive is written once, here.
  write_primitive(o, b, material);
  o.final_ordering_depth = o.ordering_depth;
  // The guest writes a type-16 triangle's first two screen words whether
  // or not it faces the camera: they must match too, or a back-facing one
  // it leaves on screen would refuse the commit the moment they move.
  if (o.passes_culling || b.p.type == 16)
    o.must_match_mask = o.predicted_mask;
  else if (b.first_xy)
    o.must_match_mask = 1u << 2;
  return OD_WORLD_MODEL_BUILT;
}

}  // namespace

// Only the low 21 bits of the header take part, so headers differing only above them share a key.
uint32_t od_world_models_identity_key(uint32_t group_header) {
  return OD_WORLD_MODEL_IDENTITY_TAG | (group_header & 0x1FFFFFu);
}

uint32_t od_world_models_identity_index(uint32_t template_index, uint32_t vertex_index) {
  // Template 2 and vertex 7 give 0x00020007.
  return template_index << 16 | (vertex_index & 0xFFFFu);
}

uint32_t od_world_models_native_build_primitive(WorldModelsResult* result, uint64_t token,
                                                const WorldModelPrimitive* primitive,
                                                WorldModelPrimitiveOutput* output) {
  if (!output) return OD_WORLD_MODEL_NOT_OURS;
  if (!result) {
    std::memset(output, 0, sizeof *output);
    return OD_WORLD_MODEL_NOT_OURS;
  }
  // core zeroes the output first.
  if (uint32_t c = core(*result, token, primitive, false, *output)) return c;
  // Only the facing matters here, not the winding's size: when both rules agree on it, one build
  // serves the native draw and the guest's prediction alike.
  if ((output->winding > 0) == (integer_winding(output->positions) > 0)) return OD_WORLD_MODEL_BUILT;

  // The guest decides with integer positions: its prediction comes from a
  // second build with that winding, the native draw stays the first's.
  WorldModelPrimitiveOutput second;
  // A refusal of the second build also discards the first one's finished output.
  if (uint32_t c = core(*result, token, primitive, true, second)) {
    std::memset(output, 0, sizeof *output);
    return c;
  }
  WorldModelPrimitiveOutput& o = *output;
  // Only the guest's side is taken over; positions, primitive, ordering_depth and drawn_natively
  // stay the first build's. With a native winding of 1 and an integer winding of 0, the primitive
  // is drawn natively while written_by_guest is 0.
  o.passes_culling = second.passes_culling;
  o.final_ordering_depth = second.ordering_depth;
  o.written_by_guest = second.written_by_guest;
  o.depth_evaluated = second.depth_evaluated;
  o.must_match_mask = second.must_match_mask;
  for (uint32_t w = 0; w < OD_WORLD_MODELS_MAX_PACKET_WORDS; ++w)
    if (second.must_match_mask >> w & 1) o.words[w] = second.words[w];
  o.predicted_mask |= second.must_match_mask;
  // With neither side writing the primitive, its tag is no longer a prediction.
  if (!o.drawn_natively[0] && !second.written_by_guest) o.predicted_mask &= ~1u;
  return OD_WORLD_MODEL_BUILT;
}

uint32_t od_world_models_native_build_anchor_vertex(WorldModelsResult* result, uint64_t token,
                                                    const WorldModelAnchorVertex* vertex, WorldModelAnchor* anchor) {
  if (!anchor) return OD_WORLD_MODEL_NOT_OURS;
  // Cleared up front, so every refusal below leaves `valid` at 0.
  std::memset(anchor, 0, sizeof *anchor);
  if (!result || !vertex) return OD_WORLD_MODEL_NOT_OURS;
  WorldModelsResult& r = *result;
  if (!r.valid[0] || !r.valid[1] || r.consumed || r.token != token || !r.anchors) return OD_WORLD_MODEL_NOT_OURS;
  // The same array-membership test as for primitives; template_index comes last because the vertex
  // may be read only once the pointer is proved.
  const uintptr_t base = uintptr_t(r.anchors), at = uintptr_t(vertex);
  if (at < base || (at - base) % sizeof(WorldModelAnchorVertex) ||
      (at - base) / sizeof(WorldModelAnchorVertex) >= r.anchor_count || vertex->template_index >= r.template_count)
    return OD_WORLD_MODEL_NOT_OURS;
  // Anchors have their own digest and flag, independent of the primitives'.
  if (!r.anchors_verified) {
    if (!world_models_builder::digest_is(world_models_builder::kDigestAnchors,
                                         {r.anchors, sizeof(WorldModelAnchorVertex) * uint64_t(r.anchor_count)},
                                         r.anchor_digest))
      return OD_WORLD_MODEL_DIGEST;
    r.anchors_verified = 1;
  }
  ProjectedPosition q;
  uint32_t flag = 0;
  // A corner a primitive build projected under the same state and view
  // is this vertex's projection already.
  if (!world_models_builder::corner_memo_find(*vertex, &q) &&
      !od_host_3d_rtps(&vertex->state, &vertex->vertex, &q, &flag))
    return OD_WORLD_MODEL_PROJECTION;
  WorldModelAnchor& a = *anchor;
  a.sx = int32_t(uint32_t(int32_t(q.screen_x)) << 16);
  a.sy = int32_t(uint32_t(int32_t(q.screen_y)) << 16);
  a.native_x = q.native_x, a.native_y = q.native_y, a.native_valid = q.native_valid;
  a.native_depth_q12 = q.native_depth_q12;
  a.view_x = q.view_x, a.view_y = q.view_y, a.view_z = q.view_z;
  a.screen_offset_x = q.screen_offset_x, a.screen_offset_y = q.screen_offset_y;
  a.projection_distance = q.projection_distance;
  a.projection_valid = q.projection_valid;
  a.key = od_world_models_identity_key(vertex->group_header);
  a.index = od_world_models_identity_index(vertex->template_index, vertex->vertex_index);
  a.valid = 1;
  return OD_WORLD_MODEL_BUILT;
}
