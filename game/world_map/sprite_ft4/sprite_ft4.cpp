// The sprite and raw model FT4 builders (see sprite_ft4.h).
#include "game/world_map/sprite_ft4/sprite_ft4.h"

#include "game/world_map/models/world_model_templates.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Both requests start with the projection input of the host GTE's
// four-vertex operations, so the head of a request is handed over as is.
static_assert(sizeof(SpriteFt4Corner) == sizeof(Host3dVertex), "corner layout");
// projection_input copies the first sizeof(Host3dQuadInput) bytes of a request, so a field
// inserted before state in either request would feed the projection wrong data.
static_assert(offsetof(SpriteFt4Request, state) == offsetof(Host3dQuadInput, state), "sprite projection head");
static_assert(offsetof(ModelFt4RawRequest, state) == offsetof(Host3dQuadInput, state), "model projection head");

template <typename Request>
Host3dQuadInput projection_input(const Request& r) {
  Host3dQuadInput in;
  std::memcpy(&in, &r, sizeof in);
  return in;
}

// Sets one bit per slot and wants all four. The order {0, 2, 2, 3} gives binary 1101 and fails,
// since slot 1 would never be filled. The range test comes first because the order later indexes a
// four-element array.
bool is_permutation(const uint8_t order[4]) {
  uint8_t seen = 0;
  for (int k = 0; k < 4; ++k) {
    if (order[k] > 3) return false;
    seen |= uint8_t(1u << order[k]);
  }
  return seen == 0xF;
}

// With Y in the high half, one unsigned comparison against a packed limit tests the row, and a
// negative Y becomes 0x8000 or more there, so it fails like a row below the screen.
uint32_t packed_xy(const ProjectedPosition& p) {
  return uint32_t(uint16_t(p.screen_y)) << 16 | uint16_t(p.screen_x);
}

// The game's ordering depth of a face and the unshifted depth it came from.
void ordering_depth(const Host3dQuadResult& q, uint8_t mode, uint32_t shift, uint32_t* depth, uint32_t* unshifted) {
  uint32_t lo = q.positions[0].screen_z, hi = lo;
  for (int i = 1; i < 4; ++i) {
    lo = std::min<uint32_t>(lo, q.positions[i].screen_z);
    hi = std::max<uint32_t>(hi, q.positions[i].screen_z);
  }
  // Modes 2 and 5 take the farthest corner, mode 3 the nearest, the others the projection's
  // order_z. Corner depths are unscaled, hence two more shift bits: in mode 2 a farthest SZ of 480
  // with shift 1 gives 480 >> 3 = 60. The sum can reach 33, so the value shifted has to be 64 bits
  // wide.
  uint64_t d = q.order_z, s = shift;
  if (mode == 2 || mode == 5) d = hi, s += 2;
  if (mode == 3) d = lo, s += 2;
  *unshifted = uint32_t(d);
  *depth = s >= 64 ? 0 : uint32_t(d >> s);
}

// True when no corner passes the row test, or when the face fails the horizontal test. With right
// 320 and margin 53 a face is dropped if its rightmost corner is left of -53 or its leftmost is at
// 373 or beyond.
bool off_screen(const ProjectedPosition* p, int32_t right, int32_t margin, uint32_t bottom) {
  uint32_t min_xy = UINT32_MAX;
  int32_t min_x = INT32_MAX, max_x = INT32_MIN;
  uint32_t min_ux = UINT32_MAX;
  for (int i = 0; i < 4; ++i) {
    min_xy = std::min(min_xy, packed_xy(p[i]));
    min_x = std::min<int32_t>(min_x, p[i].screen_x);
    max_x = std::max<int32_t>(max_x, p[i].screen_x);
    min_ux = std::min<uint32_t>(min_ux, uint16_t(p[i].screen_x));
  }
  if (min_xy >= bottom) return true;
  if (margin > 0) return max_x < -int64_t(margin) || min_x >= int64_t(right) + margin;
  // Without a margin a vertex left of 0 wraps to a large unsigned X.
  return int64_t(min_ux) >= right;
}

// The GTE's depth cue of one channel toward the far colour (DPCS).
uint32_t depth_cue_channel(uint32_t c, int32_t far, int16_t ir0) {
  // The far colour has 16 times the channel's scale and an ir0 of 4096 is the full blend. For c =
  // 100, far = 0 and ir0 = 2048, t is -1600, m is 3276800, and the two shifts give 50, halfway to
  // black.
  const int64_t t = std::clamp<int64_t>(int64_t(far) - 16 * int64_t(c), -32768, 32767);
  const int64_t m = t * ir0 + 65536 * int64_t(c);
  if (m < 0) return 0;
  return uint32_t(std::min<int64_t>((m >> 12) >> 4, 255));
}

// The channels come from depth_cue_base, not colour_word, which gives only its top seven bits. Bit
// 24, the raw-texture bit of a GPU polygon command, is cleared to match the material change in
// od_model_ft4_raw_build.
uint32_t depth_cued_colour(const ModelFt4RawRequest& r, uint16_t ir0) {
  uint32_t word = r.colour_word & 0xFE000000u;
  for (int c = 0; c < 3; ++c)
    word |= depth_cue_channel((r.depth_cue_base >> (8 * c)) & 0xFF, r.far_colour[c], int16_t(ir0)) << (8 * c);
  return word;
}

}  // namespace

// Projects the four vertices, reorders them into quad slots and builds an untinted-by-depth
// primitive: depth cue, order depth and flags are only handed back for the caller to use. No
// visibility test is made here.
int od_sprite_ft4_build(const SpriteFt4Request* request, SpriteFt4Result* result) {
  if (!request || !result) return OD_SPRITE_FT4_MISSING;
  std::memset(result, 0, sizeof *result);
  const SpriteFt4Request& r = *request;
  if (r.material.shading != 0 || !r.material.textured || r.material.color_depth > 2 || !is_permutation(r.corner_order))
    return OD_SPRITE_FT4_INVALID;

  const Host3dQuadInput in = projection_input(r);
  Host3dQuadResult q;
  if (!od_host_3d_rot_trans_pers4(&in, &q)) return OD_SPRITE_FT4_BUILD_FAILED;
  ProjectedPosition positions[4];
  // corner_order names the slot each projected vertex goes to, while uv is already in slot order.
  // With {1, 0, 3, 2} vertex 0 lands in slot 1 and is drawn with uv[1].
  for (int k = 0; k < 4; ++k) positions[r.corner_order[k]] = q.positions[k];

  RenderQuad quad{};
  for (int i = 0; i < 4; ++i) {
    RenderQuadCorner& c = quad.corners[i];
    c.u = r.uv[i][0], c.v = r.uv[i][1];
    c.r = r.r, c.g = r.g, c.b = r.b;
    od_render_quad_set_projected_position(&c, &positions[i]);
    c.projection_valid = 0;  // sprites are drawn affine
  }
  quad.material = r.material;
  // Built in place; a refused build leaves the result zeroed again.
  if (od_render_quad_build_primitive(&quad, &result->primitive) != OD_RENDER_QUAD_BUILT) {
    std::memset(result, 0, sizeof *result);
    return OD_SPRITE_FT4_BUILD_FAILED;
  }
  std::memcpy(result->positions, positions, sizeof positions);
  result->ir0 = q.depth_cue;
  result->sz_quarter = q.order_z;
  result->flag = q.flags;
  return OD_SPRITE_FT4_OK;
}

// Fills the result only after the last step that can fail, so every refusal leaves it zeroed. A
// face that is culled or off screen is still built and returns OK; callers must look at visible.
// The unnamed last argument is ignored.
int od_model_ft4_raw_build(const ModelFt4RawRequest* request, ModelFt4RawResult* result, uint32_t) {
  if (!request || !result) return OD_SPRITE_FT4_MISSING;
  const ModelFt4RawRequest& r = *request;
  // A request without a positive margin falls back to the host 3D view's margin, so culling
  // follows the widened picture.
  const int32_t margin = r.margin >= 1 ? r.margin : od_host_3d_native_view_margin();
  std::memset(result, 0, sizeof *result);
  if (r.depth_shift > 31 || r.depth_mode > 5 || (r.depth_mode == 1 && r.depth_submode != 1 && r.depth_submode != 2))
    return OD_SPRITE_FT4_INVALID;
  if (r.material.shading != 0 || !r.material.textured || !r.material.raw_texture || r.material.color_depth > 2)
    return OD_SPRITE_FT4_INVALID;

  const Host3dQuadInput in = projection_input(r);
  Host3dQuadResult q;
  if (!od_host_3d_rot_average4(&in, &q)) return OD_SPRITE_FT4_BUILD_FAILED;
  const int32_t nclip = od_host_3d_nclip(q.positions);
  uint32_t depth = 0, unshifted = 0;
  ordering_depth(q, r.depth_mode, r.depth_shift, &depth, &unshifted);
  // Needs flag bit 31 clear, a positive winding area and a place on screen; zero-area faces are
  // therefore not visible.
  const bool visible =
      !(q.flags & 0x80000000u) && nclip > 0 && !off_screen(q.positions, r.right_limit, margin, r.bottom_limit);

  RenderMaterial material = r.material;
  uint32_t colour = r.colour_word;
  if (r.depth_mode == 4 || r.depth_mode == 5) {
    colour = depth_cued_colour(r, q.depth_cue);
    material.raw_texture = 0;  // the cued colour modulates the texture
  }
  RenderQuad quad{};
  for (int i = 0; i < 4; ++i) {
    RenderQuadCorner& c = quad.corners[i];
    c.u = r.uv[i][0], c.v = r.uv[i][1];
    c.r = uint8_t(colour), c.g = uint8_t(colour >> 8), c.b = uint8_t(colour >> 16);
    od_render_quad_set_projected_position(&c, &q.positions[i]);
  }
  quad.material = material;
  RenderPrimitive primitive;
  if (od_render_quad_build_primitive(&quad, &primitive) != OD_RENDER_QUAD_BUILT) return OD_SPRITE_FT4_BUILD_FAILED;

  result->primitive = primitive;
  std::memcpy(result->positions, q.positions, sizeof result->positions);
  result->nclip = nclip;
  result->flag = q.flags;
  result->ordering_depth = depth;
  result->colour_word = colour;
  result->visible = result->visible_copy = visible ? 1 : 0;
  // Tests the depth before the shift: an unshifted 5 with a shift of 3 has ordering depth 0 but
  // still counts as non-zero.
  result->depth_nonzero = visible && unshifted != 0 ? 1 : 0;
  return OD_SPRITE_FT4_OK;
}

// Writes inclusive texel edges as top left, top right, bottom left, bottom right. For u 16 and
// width 16 the edges are 16 and 31. Mirrored, both move one texel down to 15 and 30, except that a
// left edge at 0 stays there rather than wrapping to 255.
int od_sprite_ft4_map_uv(uint8_t u_start, uint8_t v_top, uint8_t width, uint8_t height, bool mirrored,
                         uint8_t out[8]) {
  if (!out) return OD_SPRITE_FT4_MISSING;
  uint8_t left = u_start, right = uint8_t(u_start + width - 1);
  if (mirrored) {
    right = uint8_t(u_start + width - 2);
    left = u_start == 0 ? 0 : uint8_t(u_start - 1);
  }
  const uint8_t bottom = uint8_t(v_top + height - 1);
  const uint8_t uv[8] = {left, v_top, right, v_top, left, bottom, right, bottom};
  std::memcpy(out, uv, sizeof uv);
  return OD_SPRITE_FT4_OK;
}

// With flag bit 27 set, the address moves down one 4-byte entry per slot, using the slot's low
// three bits: slot 3 gives 12 bytes lower. An address too small for that is refused instead of
// wrapping.
int od_sprite_ft4_select_ot_address(uint32_t ot_address, uint32_t flags, uint32_t slot, uint32_t* out) {
  if (!out) return OD_SPRITE_FT4_MISSING;
  const uint32_t offset = (flags >> 27) & 1 ? 4 * (slot & 7) : 0;
  if (offset > ot_address) return OD_SPRITE_FT4_INVALID;
  *out = ot_address - offset;
  return OD_SPRITE_FT4_OK;
}

int od_world_models_build_raw_ft4(const WorldModelTemplate* model, uint32_t index, const ModelFt4RawRequest* source,
                                  ModelFt4RawResult* result) {
  if (result) std::memset(result, 0, sizeof *result);
  if (!model || !source || !result) return OD_SPRITE_FT4_MISSING;
  if (model->kind != OD_WORLD_MODEL_VISIBLE || index > OD_SPRITE_FT4_MAX_PACKET_INDEX) return OD_SPRITE_FT4_INVALID;
  // Packets are 40 bytes apart, so index 3 is 120 bytes in; 64-bit arithmetic lets the next line
  // catch an address past 32 bits.
  const uint64_t packet = uint64_t(model->packet_buffer) + 40ull * index;
  if (packet > UINT32_MAX) return OD_SPRITE_FT4_INVALID;
  // Works on a copy, so the source can serve many faces while the model's template supplies the
  // state, depth mode and packet address.
  ModelFt4RawRequest request = *source;
  request.state = model->state;
  request.packet_address = uint32_t(packet);
  request.depth_mode = model->depth_mode;
  return od_model_ft4_raw_build(&request, result, request.packet_address);
}
