// The quad builder: which materials and colours build, the split into two
// triangles with the payload carried, and what a null or refused call leaves.
#include <cstring>
#include <functional>

#include "geometry_fixture.h"

using namespace geometry_test;

namespace {

// Every case starts from the same quad and makes one change, so a refusal can be traced to that
// change. 0 expects a build and 2 a refusal. The pairs sit on either side of a limit: offset x
// -1024 builds while 1024 does not, and a drawing area whose left equals its right builds while
// one step further does not.
TEST(QuadBuilder, MaterialAndColourRules) {
  struct Case {
    const char* name;
    // The first case changes nothing and must build. Without it, a base quad that had stopped
    // being drawable would let the refusal cases pass for the wrong reason.
    std::function<void(RenderQuad&)> change;
    int result;
  } cases[] = {
      {"drawable as it stands", [](RenderQuad&) {}, 0},
      {"flat, corner 3 differs in blue", [](RenderQuad& q) { q.corners[3].b ^= 1; }, 2},
      {"Gouraud, corner 3 differs in blue", [](RenderQuad& q) { q.corners[3].b ^= 1, q.material.shading = 1; }, 0},
      {"shading 2", [](RenderQuad& q) { q.material.shading = 2; }, 2},
      {"CLUT x 1008", [](RenderQuad& q) { q.material.clut_x = 1008; }, 0},
      {"CLUT x 1000, not a multiple of 16", [](RenderQuad& q) { q.material.clut_x = 1000; }, 2},
      {"CLUT x 1024", [](RenderQuad& q) { q.material.clut_x = 1024; }, 2},
      {"CLUT y 512", [](RenderQuad& q) { q.material.clut_y = 512; }, 2},
      {"offset x -1024", [](RenderQuad& q) { q.material.offset_x = -1024; }, 0},
      {"offset x 1024", [](RenderQuad& q) { q.material.offset_x = 1024; }, 2},
      {"offset y -1025", [](RenderQuad& q) { q.material.offset_y = -1025; }, 2},
      {"area left equal to right", [](RenderQuad& q) { q.material.area_left = q.material.area_right; }, 0},
      {"area left past right", [](RenderQuad& q) { q.material.area_left = q.material.area_right + 1; }, 2},
      {"area bottom 1024", [](RenderQuad& q) { q.material.area_bottom = 1024; }, 2},
      {"texture page with depth bits 3",
       [](RenderQuad& q) { q.material.texture_page = 0x195, q.material.color_depth = 3; }, 2},
      {"texture page 0x200", [](RenderQuad& q) { q.material.texture_page = 0x295; }, 2},
      {"page x disagrees", [](RenderQuad& q) { q.material.page_x = 4; }, 2},
      {"page y disagrees", [](RenderQuad& q) { q.material.page_y = 0; }, 2},
      {"colour depth disagrees", [](RenderQuad& q) { q.material.color_depth = 2; }, 2},
      {"semi mode disagrees", [](RenderQuad& q) { q.material.semi_transparency_mode = 1; }, 2},
      {"semi-transparent with mode 3",
       [](RenderQuad& q) {
         // The semi-transparency mode is held twice, in bits 5 and 6 of the texture page and in
         // its own field, and both must agree. 3 << 5 sets the page bits to match the field's 3;
         // changing the field alone is the refused case "semi mode disagrees".
         q.material.texture_page |= 3 << 5, q.material.semi_transparency_mode = 3, q.material.semi_transparent = 1;
       },
       0},
      {"raw texture without texture", [](RenderQuad& q) { q.material.raw_texture = 1, q.material.textured = 0; }, 2},
      {"raw texture with texture", [](RenderQuad& q) { q.material.raw_texture = 1; }, 0},
      {"texture window mask 31", [](RenderQuad& q) { q.material.window_mask_y = 31; }, 0},
      {"texture window offset 32", [](RenderQuad& q) { q.material.window_offset_x = 32; }, 2},
      {"degenerate corners and a payload pass unchecked",
       [](RenderQuad& q) {
         // Puts the four corners on one point, which gives triangles of no area, and adds odd
         // payload values. The builder judges material and colours, not geometry, so this still
         // builds.
         for (RenderQuadCorner& c : q.corners) c.x = c.y = 7, c.native_x = -1, c.view_z = 99;
       },
       0},
  };
  for (const Case& c : cases) {
    // A new quad for each case keeps one change from leaking into the next.
    RenderQuad q = rect_quad(10, 20, 8);
    c.change(q);
    RenderPrimitive p;
    EXPECT_EQ(od_render_quad_build_primitive(&q, &p), c.result) << c.name;
  }
}

TEST(QuadBuilder, SplitsIntoTwoTrianglesCarryingThePayload) {
  RenderQuad q = rect_quad(-5, 3, 4);
  // The corners get different reds below, 0 to 30 in steps of 10. With flat shading that
  // difference alone would refuse the quad.
  q.material.shading = 1;
  for (int i = 0; i < 4; ++i) {
    RenderQuadCorner& c = q.corners[i];
    c.r = uint8_t(10 * i);
    // Giving the corners different values makes a vertex filled from the wrong corner show up as a
    // mismatch. The margin and the projection distance are the same for the four, so those two
    // show only that the value arrives.
    c.native_x = 1000 + i;
    c.native_valid = 1;
    c.native_depth_q12 = 4096 * i;
    c.view_z = 300 + i;
    c.native_margin = 0x20000;
    c.projection_distance = 256;
    c.projection_valid = 1;
  }
  q.corners[1].u = 255;
  const RenderPrimitive p = built(q);
  EXPECT_EQ(p.triangle_count, 2);
  EXPECT_EQ(p.reserved, 0u);
  EXPECT_EQ(std::memcmp(&p.material, &q.material, sizeof p.material), 0);
  // Corners 1 and 2 form the shared edge and appear in both triangles, so four corners fill six
  // vertex places. The second triangle starts at corner 2, and this exact order is part of what is
  // tested.
  const int order[2][3] = {{0, 1, 2}, {2, 1, 3}};
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(p.triangles[t].index, t);
    // A triangle's count is the number of triangles in the whole primitive, so both hold 2, while
    // its index is its own place.
    EXPECT_EQ(p.triangles[t].count, 2);
    for (int k = 0; k < 3; ++k) {
      const RenderQuadCorner& c = q.corners[order[t][k]];
      const RenderVertex& v = p.triangles[t].vertices[k];
      // Positions and texture coordinates become 16.16 fixed point: x = -5 must give -327680. The
      // expectation multiplies because x can be negative, where a left shift is not defined in
      // older C++ standards.
      EXPECT_EQ(v.x, c.x * 65536) << t << k;
      EXPECT_EQ(v.y, c.y * 65536);
      EXPECT_EQ(v.u, c.u * 65536);
      EXPECT_EQ(v.v, c.v * 65536);
      EXPECT_EQ(v.r, c.r);
      EXPECT_EQ(v.native_x, c.native_x);
      EXPECT_EQ(v.native_depth_q12, c.native_depth_q12);
      EXPECT_EQ(v.view_z, c.view_z);
      EXPECT_EQ(v.native_margin, c.native_margin);
      EXPECT_EQ(v.projection_distance, 256);
      // The OR is 0 only when both flags are 0. A quad carries neither view depth validity nor
      // corner identity here, so the builder must leave both unset.
      EXPECT_EQ(v.view_depth_valid | v.corner_identity_valid, 0);
      EXPECT_EQ(v.corner_identity, 0u);
    }
  }
  // Two values worked out by hand, independent of the loop: corner 0 has x = -5, and the second
  // triangle's middle vertex is corner 1 with u = 255, the largest a byte holds.
  EXPECT_EQ(p.triangles[0].vertices[0].x, -5 * 65536);
  EXPECT_EQ(p.triangles[1].vertices[1].u, 255 << 16);
}

TEST(QuadBuilder, NullLeavesTheOutputAndARefusalZeroesIt) {
  const RenderQuad good = rect_quad(0, 0, 2);
  RenderQuad bad = good;
  // 8 is not a multiple of 16, which is enough to refuse the material.
  bad.material.clut_x = 8;
  RenderPrimitive out;
  // The fill makes both outcomes visible: a null argument must leave the 0xAB bytes alone, and a
  // refusal must replace them with zeros. A caller can therefore not mistake an older primitive
  // for the result of a refused call.
  std::memset(&out, 0xAB, sizeof out);
  const RenderPrimitive before = out;
  EXPECT_EQ(od_render_quad_build_primitive(nullptr, &out), OD_RENDER_QUAD_NULL);
  EXPECT_EQ(od_render_quad_build_primitive(&good, nullptr), OD_RENDER_QUAD_NULL);
  EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
  EXPECT_EQ(od_render_quad_build_primitive(&bad, &out), OD_RENDER_QUAD_NOT_DRAWABLE);
  const RenderPrimitive zero{};
  EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0);
}

// Building from projected positions gives the answer and the bytes of
// positioning a quad's corners and building it: drawable and refused
// materials, flat corners that differ, Gouraud corners that may, and
// positions whose flags are not 0 or 1; the memo carried from case to case
// (a memo that kept a wrong answer, or ignored the material, fails here),
// fresh, and absent.
TEST(QuadBuilder, BuildingFromProjectedPositionsEqualsPositioningTheQuad) {
  struct Case {
    const char* name;
    std::function<void(RenderQuad&)> change;
  } cases[] = {
      {"drawable", [](RenderQuad&) {}},
      {"CLUT x not a multiple of 16", [](RenderQuad& q) { q.material.clut_x = 1000; }},
      {"drawable again", [](RenderQuad&) {}},
      {"flat, corner 3 differs in green", [](RenderQuad& q) { q.corners[3].g ^= 1; }},
      {"Gouraud, corner 2 differs in red", [](RenderQuad& q) { q.corners[2].r ^= 1, q.material.shading = 1; }},
      {"area bottom 1024", [](RenderQuad& q) { q.material.area_bottom = 1024; }},
      {"another page", [](RenderQuad& q) { q.material.texture_page = 0x1E, q.material.page_x = 14; }},
  };
  ProjectedPosition positions[4];
  for (int k = 0; k < 4; ++k) {
    ProjectedPosition& p = positions[k];
    std::memset(&p, 0, sizeof p);
    p.screen_x = int16_t(-300 + 200 * k), p.screen_y = int16_t(k & 1 ? 215 : -7);
    p.screen_x_fixed = 0x12345 * k;
    p.native_x = 0x10000 * k - 5, p.native_y = -0x30000 * k;
    // Gives 3, 4, 5 and 0, so corners 0 to 2 carry true flags other than 1 and corner 3 is
    // invalid. projection_valid runs 0, 2, 4, 6 for the same purpose. Both paths must turn them
    // into the same bytes.
    p.native_valid = uint8_t(k == 3 ? 0 : 3 + k);
    p.native_depth_q12 = 4096 * k + 1;
    p.view_x = k, p.view_y = -k, p.view_z = 900 + k;
    p.screen_offset_x = 160 << 16, p.screen_offset_y = 120 << 16;
    p.native_margin = 0x20000;
    p.reserved = uint32_t(k);
    p.projection_distance = uint16_t(300 + k);
    p.projection_valid = uint8_t(k * 2);
  }
  // Lives across the loop on purpose. A refused material between two drawable ones shows a stale
  // answer, and the flat case that follows "drawable again" has the same material but unequal
  // colours, so a remembered material must not skip the colour check.
  RenderQuadMaterialMemo carried{};
  for (const Case& c : cases) {
    RenderQuad q = rect_quad(10, 20, 8);
    for (int k = 0; k < 4; ++k) q.corners[k].u = uint8_t(31 * k), q.corners[k].v = uint8_t(0x40 + 47 * k);
    c.change(q);
    RenderQuadTexel texels[4];
    for (int k = 0; k < 4; ++k) {
      const RenderQuadCorner& corner = q.corners[k];
      // Copied after the change, so the colours a case altered reach both paths.
      texels[k] = {corner.u, corner.v, corner.r, corner.g, corner.b};
      od_render_quad_set_projected_position(&q.corners[k], &positions[k]);
    }
    RenderPrimitive expected;
    // The reference is filled with 0xAB and the tested output with 0xCD. A byte that neither call
    // wrote would differ and fail the comparison, so this also checks that the whole struct is
    // written, on refusal too.
    std::memset(&expected, 0xAB, sizeof expected);
    const int answer = od_render_quad_build_primitive(&q, &expected);
    RenderQuadMaterialMemo fresh{};
    for (RenderQuadMaterialMemo* memo : {&carried, &fresh, static_cast<RenderQuadMaterialMemo*>(nullptr)}) {
      RenderPrimitive got;
      std::memset(&got, 0xCD, sizeof got);
      EXPECT_EQ(od_render_quad_build_projected(&q.material, texels, positions, memo, &got), answer) << c.name;
      EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << c.name;
    }
    // Each place of a corner in the two triangles holds the corner's vertex.
    if (answer != OD_RENDER_QUAD_BUILT) continue;
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 3; ++k) {
        // Maps a place in the two triangles to its corner. The single-vertex call must produce the
        // same bytes as the full build, which lets a caller fill vertices one at a time.
        const int corner = od_render_quad_corner_map[t][k];
        RenderVertex v;
        std::memset(&v, 0xEF, sizeof v);
        od_render_quad_projected_vertex(&texels[corner], &positions[corner], &v);
        EXPECT_EQ(std::memcmp(&v, &expected.triangles[t].vertices[k], sizeof v), 0) << c.name << " " << t << k;
      }
  }
  RenderPrimitive out;
  std::memset(&out, 0xAB, sizeof out);
  const RenderPrimitive before = out;
  const RenderQuad q = rect_quad(0, 0, 2);
  RenderQuadTexel texels[4] = {};
  // Each required pointer is null in turn and the output must keep its bytes. The memo is null as
  // well, but the loop above shows that this is allowed.
  EXPECT_EQ(od_render_quad_build_projected(nullptr, texels, positions, nullptr, &out), OD_RENDER_QUAD_NULL);
  EXPECT_EQ(od_render_quad_build_projected(&q.material, nullptr, positions, nullptr, &out), OD_RENDER_QUAD_NULL);
  EXPECT_EQ(od_render_quad_build_projected(&q.material, texels, nullptr, nullptr, &out), OD_RENDER_QUAD_NULL);
  EXPECT_EQ(od_render_quad_build_projected(&q.material, texels, positions, nullptr, nullptr), OD_RENDER_QUAD_NULL);
  EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
  RenderVertex vertex;
  std::memset(&vertex, 0xAB, sizeof vertex);
  const RenderVertex untouched = vertex;
  od_render_quad_projected_vertex(nullptr, &positions[0], &vertex);
  od_render_quad_projected_vertex(&texels[0], nullptr, &vertex);
  od_render_quad_projected_vertex(&texels[0], &positions[0], nullptr);
  EXPECT_EQ(std::memcmp(&vertex, &untouched, sizeof vertex), 0);
}

TEST(QuadBuilder, ProjectedPositionMovesIntoTheCorner) {
  ProjectedPosition p{};
  p.screen_x = -12;
  p.screen_y = 34;
  p.screen_x_fixed = 0x7FFF0000;  // not the corner's business
  p.native_x = 0x123456;
  p.native_y = -0x654321;
  // Any nonzero flag becomes 1 in the corner, so 7 here and 2 in projection_valid both arrive as
  // 1.
  p.native_valid = 7;
  p.native_depth_q12 = 40960;
  p.view_x = 1, p.view_y = 2, p.view_z = 3;
  p.screen_offset_x = 160 << 16, p.screen_offset_y = 120 << 16;
  p.native_margin = 0x50000;
  p.reserved = 9;
  p.projection_distance = 300;
  p.projection_valid = 2;
  RenderQuadCorner c{};
  // These belong to the texel, not to the position. The move must leave them, and their sum of 35
  // is checked below.
  c.u = 5, c.v = 6, c.r = 7, c.g = 8, c.b = 9;
  od_render_quad_set_projected_position(&c, &p);
  EXPECT_EQ(c.x, -12);
  EXPECT_EQ(c.y, 34);
  EXPECT_EQ(c.native_x, 0x123456);
  EXPECT_EQ(c.native_y, -0x654321);
  EXPECT_EQ(c.native_valid, 1);
  EXPECT_EQ(c.projection_valid, 1);
  EXPECT_EQ(c.native_depth_q12, 40960);
  EXPECT_EQ(c.view_x + c.view_y + c.view_z, 6);
  EXPECT_EQ(c.screen_offset_x, 160 << 16);
  EXPECT_EQ(c.native_margin, 0x50000);
  EXPECT_EQ(c.reserved, 9);
  EXPECT_EQ(c.projection_distance, 300);
  EXPECT_EQ(c.u + c.v + c.r + c.g + c.b, 35);  // untouched

  // Taken after a real move, so the null calls below have nonzero contents to preserve.
  const RenderQuadCorner before = c;
  od_render_quad_set_projected_position(nullptr, &p);
  od_render_quad_set_projected_position(&c, nullptr);
  EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
}

}  // namespace
