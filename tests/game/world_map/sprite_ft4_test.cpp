// The sprite and raw model FT4 builders on an exact projection: identity
// rotation, H 256 and the translation's z equal to H, so a vertex (x, y, 0)
// lands on (160 + x, 120 + y).
#include <gtest/gtest.h>

#include <cstring>

#include "game/world_map/sprite_ft4/sprite_ft4.h"

namespace {

// With tz equal to H the perspective factor is 1. A tz of 0 instead makes a corner's own z its
// depth, which the depth mode test uses.
Host3dState exact_state(int32_t tz = 256) {
  Host3dState s{};
  s.rotation[0][0] = s.rotation[1][1] = s.rotation[2][2] = 4096;
  s.translation[2] = tz;
  s.screen_offset_x = 160 << 16;
  s.screen_offset_y = 120 << 16;
  s.projection_distance = 256;
  s.average_z_scale = 1024;  // the average of four depths
  return s;
}

// The drawing area spans the whole 1024 x 512 VRAM, so it clips nothing here. The raw model
// builder refuses a material without raw_texture; the sprite requests use a modulated one.
RenderMaterial textured_material(bool raw) {
  RenderMaterial m{};
  m.area_right = 1023, m.area_bottom = 511;
  m.textured = 1;
  m.raw_texture = raw ? 1 : 0;
  return m;
}

// Corners listed clockwise on screen (y down): 0 top-left, 1 top-right,
// 2 bottom-right, 3 bottom-left.
void set_square(SpriteFt4Corner* c, int16_t x0, int16_t y0, int16_t size) {
  c[0] = {x0, y0, 0, 0};
  c[1] = {int16_t(x0 + size), y0, 0, 0};
  c[2] = {int16_t(x0 + size), int16_t(y0 + size), 0, 0};
  c[3] = {x0, int16_t(y0 + size), 0, 0};
}

SpriteFt4Request sprite_request() {
  SpriteFt4Request r{};
  set_square(r.corners, -8, -8, 16);
  r.state = exact_state();
  r.material = textured_material(false);
  r.r = 10, r.g = 20, r.b = 30;
  // Distinct texture coordinates per corner, (0, 0), (16, 1), (32, 2) and (48, 3), let a test see
  // which corner a vertex took them from.
  for (int i = 0; i < 4; ++i) r.uv[i][0] = uint8_t(16 * i), r.uv[i][1] = uint8_t(i);
  // Swaps the last two corners, turning the clockwise list into the GPU's row-by-row order. The
  // entries must be a permutation of 0 to 3.
  const uint8_t order[4] = {0, 1, 3, 2};
  std::memcpy(r.corner_order, order, 4);
  return r;
}

// A face in the GPU's four-point order (top-left, top-right, bottom-left,
// bottom-right), which winds positively under NCLIP.
ModelFt4RawRequest model_request() {
  // The first three corners give NCLIP 20 x 20 = 400; swapping corners 1 and 2 gives -400, and
  // making them coincide with corner 0 gives 0.
  ModelFt4RawRequest r{};
  r.corners[0] = {-10, -10, 0, 0};
  r.corners[1] = {10, -10, 0, 0};
  r.corners[2] = {-10, 10, 0, 0};
  r.corners[3] = {10, 10, 0, 0};
  r.state = exact_state();
  r.material = textured_material(true);
  r.right_limit = 320;
  r.margin = 0;
  // The bottom limit is held in the upper 16 bits, unlike right_limit and margin, which are plain
  // pixels.
  r.bottom_limit = 240u << 16;
  r.colour_word = 0x2C808080;
  return r;
}

TEST(SpriteFt4, CornerOrderPlacesProjectedVerticesAndDrawsAffine) {
  SpriteFt4Request r = sprite_request();
  SpriteFt4Result out;
  ASSERT_EQ(od_sprite_ft4_build(&r, &out), OD_SPRITE_FT4_OK);
  // Projected vertex 2 (bottom-right) becomes quad corner 3, vertex 3 corner 2.
  EXPECT_EQ(out.positions[3].screen_x, 168);
  // The square reaches from -8 to 8, so its bottom-right corner is at (160 + 8, 120 + 8).
  EXPECT_EQ(out.positions[3].screen_y, 128);
  EXPECT_EQ(out.positions[2].screen_x, 152);
  EXPECT_EQ(out.positions[2].screen_y, 128);
  EXPECT_EQ(out.sz_quarter, 256 / 4);
  EXPECT_EQ(out.flag, 0u);
  ASSERT_EQ(out.primitive.triangle_count, 2);
  // Triangle 1 is quad corners 2, 1, 3.
  const RenderVertex& v = out.primitive.triangles[1].vertices[2];
  EXPECT_EQ(v.x, 168 << 16);
  // 48 is uv[3], so texture coordinates follow the quad corner. By projected vertex, this one
  // being number 2, it would be 32.
  EXPECT_EQ(v.u, 48 << 16);
  EXPECT_EQ(v.r, 10);
  // Without valid projection data a vertex is textured affinely, as the console's GPU does it.
  for (const RenderTriangle& t : out.primitive.triangles)
    for (const RenderVertex& c : t.vertices) EXPECT_EQ(c.projection_valid, 0);
}

TEST(SpriteFt4, RefusalsLeaveTheResultZeroed) {
  struct Case {
    const char* name;
    void (*edit)(SpriteFt4Request&);
    // INVALID comes from the builder's own checks, BUILD_FAILED from the quad builder it calls. A
    // clut_x of 17 gets past the first and fails in the second, as palettes start at multiples of
    // 16.
    int code;
  } cases[] = {
      {"a repeated corner", [](SpriteFt4Request& r) { r.corner_order[2] = 1; }, OD_SPRITE_FT4_INVALID},
      {"a corner above 3", [](SpriteFt4Request& r) { r.corner_order[3] = 4; }, OD_SPRITE_FT4_INVALID},
      {"Gouraud", [](SpriteFt4Request& r) { r.material.shading = 1; }, OD_SPRITE_FT4_INVALID},
      {"untextured", [](SpriteFt4Request& r) { r.material.textured = 0; }, OD_SPRITE_FT4_INVALID},
      {"colour depth 3", [](SpriteFt4Request& r) { r.material.color_depth = 3; }, OD_SPRITE_FT4_INVALID},
      {"a material the quad builder refuses", [](SpriteFt4Request& r) { r.material.clut_x = 17; },
       OD_SPRITE_FT4_BUILD_FAILED},
  };
  for (const Case& c : cases) {
    SpriteFt4Request r = sprite_request();
    c.edit(r);
    SpriteFt4Result out;
    // The garbage fill makes the comparison fail unless a refusal clears the whole result, padding
    // included.
    std::memset(&out, 0xA5, sizeof out);
    EXPECT_EQ(od_sprite_ft4_build(&r, &out), c.code) << c.name;
    SpriteFt4Result zero{};
    EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0) << c.name;
  }
  SpriteFt4Request r = sprite_request();
  SpriteFt4Result out;
  EXPECT_EQ(od_sprite_ft4_build(nullptr, &out), OD_SPRITE_FT4_MISSING);
  EXPECT_EQ(od_sprite_ft4_build(&r, nullptr), OD_SPRITE_FT4_MISSING);
}

TEST(SpriteFt4, UvMappingAndOrderingSlot) {
  // expect lists u, v for top-left, top-right, bottom-left and bottom-right. Plain: right is u + w
  // - 1, bottom v + h - 1. Mirrored: both u values are one less, with the left held at 0. The sums
  // wrap at 256: 250 + 15 = 265 becomes 9.
  struct Uv {
    uint8_t u, v, w, h;
    bool mirrored;
    uint8_t expect[8];
  } uvs[] = {
      {0, 0, 16, 16, false, {0, 0, 15, 0, 0, 15, 15, 15}},
      {0, 0, 16, 16, true, {0, 0, 14, 0, 0, 15, 14, 15}},       // uL stays 0
      {32, 8, 16, 4, true, {31, 8, 46, 8, 31, 11, 46, 11}},     // one texel left
      {250, 254, 16, 4, false, {250, 254, 9, 254, 250, 1, 9, 1}},  // 8-bit wrap
  };
  for (const Uv& c : uvs) {
    uint8_t out[8];
    ASSERT_EQ(od_sprite_ft4_map_uv(c.u, c.v, c.w, c.h, c.mirrored, out), OD_SPRITE_FT4_OK);
    EXPECT_EQ(std::memcmp(out, c.expect, 8), 0) << int(c.u) << (c.mirrored ? " mirrored" : "");
  }
  EXPECT_EQ(od_sprite_ft4_map_uv(0, 0, 16, 16, false, nullptr), OD_SPRITE_FT4_MISSING);

  // Bit 27 of the flags brings the slot into play; without it the address comes back unchanged
  // although the slot is 1. A refusal leaves the output as it was, unlike the builders, which zero
  // their result.
  struct Slot {
    uint32_t address, flags, slot;
    int code;
    uint32_t out;
  } slots[] = {
      {8, 1u << 27, 9, OD_SPRITE_FT4_OK, 4},  // slot 9 AND 7 = 1
      {2, 1u << 27, 1, OD_SPRITE_FT4_INVALID, 0xAAAA},
      {2, 0, 1, OD_SPRITE_FT4_OK, 2},
  };
  for (const Slot& c : slots) {
    uint32_t out = 0xAAAA;
    EXPECT_EQ(od_sprite_ft4_select_ot_address(c.address, c.flags, c.slot, &out), c.code) << c.address;
    EXPECT_EQ(out, c.out) << c.address;
  }
}

TEST(ModelFt4Raw, VisibilityAndOrderingDepth) {
  // The depth is worked out for hidden faces too. For the base request it is 1024 x (4 x 256) >>
  // 12 = 256, and a shift of 2 makes it 64.
  struct Case {
    const char* name;
    void (*edit)(ModelFt4RawRequest&);
    uint8_t visible;
    uint32_t depth;
  } cases[] = {
      {"on screen, average depth", [](ModelFt4RawRequest&) {}, 1, 256},
      {"average depth shifted", [](ModelFt4RawRequest& r) { r.depth_shift = 2; }, 1, 64},
      {"four SX of -5 without a margin",
       [](ModelFt4RawRequest& r) {
         for (SpriteFt4Corner& c : r.corners) c.x = -165;
       },
       0, 256},
      {"left of 0 without a margin",
       [](ModelFt4RawRequest& r) {
         for (SpriteFt4Corner& c : r.corners) c.x = int16_t(c.x - 172);  // SX -22 .. -2
       },
       0, 256},
      {"left of 0 within the request's margin",
       [](ModelFt4RawRequest& r) {
         for (SpriteFt4Corner& c : r.corners) c.x = int16_t(c.x - 172);
         // The right edge at SX -2 lies inside -8, so the face counts as visible although none of
         // it is in the 320-wide picture.
         r.margin = 8;
       },
       1, 256},
      {"past the right limit plus the margin",
       [](ModelFt4RawRequest& r) {
         // The left edge is exactly on 320 + 10 and is already out, so the limit is exclusive. The
         // bottom limit of 110 below works the same way: the face's top edge is at 120 - 10 = 110.
         for (SpriteFt4Corner& c : r.corners) c.x = int16_t(c.x + 180);  // SX 330 .. 350
         r.margin = 10;
       },
       0, 256},
      {"below the bottom limit", [](ModelFt4RawRequest& r) { r.bottom_limit = 110u << 16; }, 0, 256},
      {"edge-on", [](ModelFt4RawRequest& r) { r.corners[1] = r.corners[0]; }, 0, 256},
      {"wound backwards", [](ModelFt4RawRequest& r) { std::swap(r.corners[1], r.corners[2]); }, 0, 256},
  };
  for (const Case& c : cases) {
    ModelFt4RawRequest r = model_request();
    c.edit(r);
    ModelFt4RawResult out;
    ASSERT_EQ(od_model_ft4_raw_build(&r, &out, 0), OD_SPRITE_FT4_OK) << c.name;
    EXPECT_EQ(out.visible, c.visible) << c.name;
    EXPECT_EQ(out.visible_copy, c.visible) << c.name;
    // depth_nonzero follows visibility and not the depth alone: the hidden cases report 0 here
    // beside an ordering depth of 256.
    EXPECT_EQ(out.depth_nonzero, c.visible) << c.name;
    EXPECT_EQ(out.ordering_depth, c.depth) << c.name;
    EXPECT_EQ(out.primitive.triangle_count, 2) << c.name;  // built either way
    EXPECT_EQ(out.colour_word, r.colour_word) << c.name;
  }
}

TEST(ModelFt4Raw, DepthModes) {
  // Depths 400, 800, 1200, 1600 at the four corners.
  struct Case {
    // Mode 5 takes the farthest corner as mode 2 does: 1600 / 4 = 400, shifted by 1 to 200. Modes
    // 4 and 1 use the average like mode 0: 1000 >> 2 = 250 and 1000 >> 3 = 125. A shift of 31 is
    // accepted and leaves 0.
    uint8_t mode;
    uint32_t shift, depth;
  } cases[] = {
      {3, 0, 100},  // the nearest, over 4
      {2, 0, 400},  // the farthest, over 4
      {5, 1, 200},
      {0, 0, 1000},  // ZSF4 1024 x 4000 >> 12
      {4, 2, 250},
      {1, 3, 125},
      {3, 31, 0},
  };
  for (const Case& c : cases) {
    ModelFt4RawRequest r = model_request();
    r.state = exact_state(0);
    for (int i = 0; i < 4; ++i) r.corners[i].z = int16_t(400 * (i + 1));
    r.depth_mode = c.mode;
    // Mode 1 needs this, as it refuses sub-mode 0; mode 0 gives its average with either value.
    r.depth_submode = 1;
    r.depth_shift = c.shift;
    ModelFt4RawResult out;
    ASSERT_EQ(od_model_ft4_raw_build(&r, &out, 0), OD_SPRITE_FT4_OK) << int(c.mode);
    EXPECT_EQ(out.ordering_depth, c.depth) << int(c.mode) << " shift " << c.shift;
  }
}

TEST(ModelFt4Raw, DepthCuedColourOfModesFourAndFive) {
  // IR0 = DQB >> 12 = 2048 with DQA 0.
  struct Case {
    uint8_t mode;
    // Base channels are bytes, red lowest, while far_colour has four fraction bits, so a base of
    // 100 is compared as 1600. The expected top byte is 0xFE and not 0xFF because bit 24, the GPU
    // command's raw texture bit, is cleared.
    uint32_t base;
    int32_t far[3];
    uint32_t colour;
    uint8_t raw;
  } cases[] = {
      // r: t = 4080 - 1600, (2480 x 2048 + 65536 x 100) >> 16 = 177;
      // g: t = -3200, (-6553600 + 13107200) >> 16 = 100; b: 1600 x 2048 >> 16 = 50.
      {4, 0x00C864, {4080, 0, 1600}, 0xFE000000u | 50u << 16 | 100u << 8 | 177u, 0},
      // r: m negative gives 0; g: t saturates at 32767 and the channel at 255.
      {5, 0x000000, {-16, 40000, 0}, 0xFE000000u | 255u << 8, 0},
      {0, 0x00C864, {4080, 0, 1600}, 0xFF123456u, 1},  // other modes keep the word
  };
  for (const Case& c : cases) {
    ModelFt4RawRequest r = model_request();
    // 2048 is half of 4096, so the result is the midpoint of base and far colour whatever the
    // depth: 100 and 255 give 177.
    r.state.depth_cue_base = 0x800000;
    r.colour_word = 0xFF123456u;
    r.depth_cue_base = c.base;
    std::memcpy(r.far_colour, c.far, sizeof c.far);
    r.depth_mode = c.mode;
    ModelFt4RawResult out;
    ASSERT_EQ(od_model_ft4_raw_build(&r, &out, 0), OD_SPRITE_FT4_OK) << int(c.mode);
    EXPECT_EQ(out.colour_word, c.colour) << int(c.mode);
    // A raw texture ignores the vertex colour, so the modes that compute one must turn raw_texture
    // off for it to show.
    EXPECT_EQ(out.primitive.material.raw_texture, c.raw) << int(c.mode);
    EXPECT_EQ(out.primitive.triangles[0].vertices[0].r, uint8_t(c.colour)) << int(c.mode);
    EXPECT_EQ(out.primitive.triangles[0].vertices[0].b, uint8_t(c.colour >> 16)) << int(c.mode);
  }
}

TEST(ModelFt4Raw, Refusals) {
  struct Case {
    const char* name;
    void (*edit)(ModelFt4RawRequest&);
  } cases[] = {
      {"shift 32", [](ModelFt4RawRequest& r) { r.depth_shift = 32; }},
      {"mode 6", [](ModelFt4RawRequest& r) { r.depth_mode = 6; }},
      {"mode 1 sub-mode 0", [](ModelFt4RawRequest& r) { r.depth_mode = 1; }},
      {"mode 1 sub-mode 3", [](ModelFt4RawRequest& r) { r.depth_mode = 1, r.depth_submode = 3; }},
      {"not raw", [](ModelFt4RawRequest& r) { r.material.raw_texture = 0; }},
      {"Gouraud", [](ModelFt4RawRequest& r) { r.material.shading = 1; }},
      {"colour depth 3", [](ModelFt4RawRequest& r) { r.material.color_depth = 3; }},
  };
  for (const Case& c : cases) {
    ModelFt4RawRequest r = model_request();
    // The base request has sub-mode 0, so setting mode 1 alone is enough for a refusal. In the
    // modes accepted by the other tests a sub-mode of 0 does no harm.
    c.edit(r);
    ModelFt4RawResult out;
    std::memset(&out, 0xA5, sizeof out);
    EXPECT_EQ(od_model_ft4_raw_build(&r, &out, 0), OD_SPRITE_FT4_INVALID) << c.name;
    ModelFt4RawResult zero{};
    EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0) << c.name;
  }
  ModelFt4RawRequest r = model_request();
  EXPECT_EQ(od_model_ft4_raw_build(&r, nullptr, 0), OD_SPRITE_FT4_MISSING);
}

}  // namespace
