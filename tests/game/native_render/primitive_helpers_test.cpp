// Primitive helpers: projected corners and their payload in both triangles,
// identities that never overwrite, the draw-state material and the cached
// translation.
#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "geometry_fixture.h"

using namespace geometry_test;

namespace {

// Builds a corner whose fields can be told apart, so a helper that copies the wrong one is caught.
ProjectedPosition projected(int16_t x, int16_t y, int32_t depth) {
  ProjectedPosition p;
  std::memset(&p, 0, sizeof p);
  p.screen_x = x, p.screen_y = y;
  // The native position is 16.16 fixed point with a fraction added: x = 10 becomes 10.5 (688128)
  // and y = 20 becomes 20.25. It thus differs from the whole-pixel screen position.
  p.native_x = (x * 65536) + 0x8000, p.native_y = (y * 65536) + 0x4000;
  p.native_valid = 1;
  p.native_depth_q12 = depth;
  p.view_x = x * 3, p.view_z = 900;
  p.projection_distance = 320;
  p.projection_valid = 1;
  return p;
}

// Wraps the array so that four corners can be returned and copied by value.
struct Quad4 {
  ProjectedPosition p[4];
};

// The four depths differ, so a mixed-up corner shows. Corner 3 is the adjustable one, for trying
// depths that are not valid.
Quad4 projected_quad(int32_t depth3 = 0x3000) {
  return {{projected(10, 20, 0x1000), projected(40, 20, 0x2000), projected(10, 60, 0x1800),
           projected(40, 60, depth3)}};
}

TEST(PrimitiveHelpers, ProjectedPositionsFillBothTrianglesByTheCornerMap) {
  RenderPrimitive prim = built(rect_quad(0, 0, 8));
  prim.triangle_count = 1;  // both triangles are written regardless
  const Quad4 q = projected_quad();
  od_render_primitive_apply_projected_quad_positions(&prim, q.p);
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 3; ++k) {
      // The map turns a triangle and vertex index into a quad corner: triangle 0 starts at corner
      // 0, triangle 1 starts at corner 2 and ends at corner 3.
      const ProjectedPosition& src = q.p[od_render_quad_corner_map[t][k]];
      const RenderVertex& v = prim.triangles[t].vertices[k];
      SCOPED_TRACE(testing::Message() << "triangle " << t << " corner " << k);
      // Screen positions are stored in 16.16, so x = 40 becomes 2621440.
      EXPECT_EQ(v.x, src.screen_x * 65536);
      EXPECT_EQ(v.y, src.screen_y * 65536);
      EXPECT_EQ(v.native_x, src.native_x);
      EXPECT_EQ(v.native_depth_q12, src.native_depth_q12);
      // View depth comes from the projected depth, not from view_z, which is 900 in all corners.
      EXPECT_EQ(v.view_depth, src.native_depth_q12);
      EXPECT_EQ(v.view_depth_valid, 1);
      EXPECT_EQ(v.projection_distance, 320);
    }
  }
  EXPECT_EQ(prim.triangle_count, 1);
}

// A single bad corner must clear the payload of all six vertices, because a quad that is
// projective in part would be drawn with mixed vertices.
TEST(PrimitiveHelpers, ProjectivePayloadIsAllOrNothing) {
  const Quad4 good = projected_quad();
  struct Case {
    const char* name;
    uint8_t triangles;
    int32_t depth3;
    uint16_t distance3;
    uint8_t native3;
    bool expect_payload;
    bool expect_untouched;
  } cases[] = {
      {"all four projective", 2, 0x3000, 320, 1, true, false},
      {"corner 3 of depth 0", 2, 0, 320, 1, false, false},
      {"corner 3 of negative depth", 2, -5, 320, 1, false, false},
      {"corner 3 without a projection distance", 2, 0x3000, 0, 1, false, false},
      {"corner 3 not native", 2, 0x3000, 320, 0, false, false},
      {"one triangle: nothing changes", 1, 0x3000, 320, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderPrimitive prim = built(rect_quad(0, 0, 8));
    prim.triangle_count = c.triangles;
    // Plants stale values, so that a payload cleared to 0 can be told from one that was never
    // written.
    for (auto& tri : prim.triangles)
      for (auto& v : tri.vertices) v.native_x = 77, v.native_valid = 1, v.projection_distance = 9;
    // Taken after the stale values are planted, so the one-triangle case proves that even those
    // survive.
    const RenderPrimitive before = prim;
    Quad4 q = good;
    q.p[3].native_depth_q12 = c.depth3;
    q.p[3].projection_distance = c.distance3;
    q.p[3].native_valid = c.native3;
    od_render_primitive_apply_projective_payload(&prim, q.p);
    if (c.expect_untouched) {
      EXPECT_EQ(std::memcmp(&prim, &before, sizeof prim), 0);
      continue;
    }
    for (int t = 0; t < 2; ++t) {
      for (int k = 0; k < 3; ++k) {
        const RenderVertex& v = prim.triangles[t].vertices[k];
        const ProjectedPosition& src = q.p[od_render_quad_corner_map[t][k]];
        EXPECT_EQ(v.native_valid, c.expect_payload ? 1 : 0);
        EXPECT_EQ(v.native_x, c.expect_payload ? src.native_x : 0);
        EXPECT_EQ(v.projection_distance, c.expect_payload ? src.projection_distance : 0);
        EXPECT_EQ(v.r, before.triangles[t].vertices[k].r);  // colours stay
      }
    }
    // Ties the two helpers together: the query must agree with what was just written or cleared.
    EXPECT_EQ(od_render_primitive_all_projective(&prim), c.expect_payload);
  }
}

TEST(PrimitiveHelpers, AllProjectiveNeedsOneOrTwoTriangles) {
  RenderPrimitive prim = built(rect_quad(0, 0, 8));
  for (auto& tri : prim.triangles)
    for (auto& v : tri.vertices) v.native_valid = 1;
  EXPECT_TRUE(od_render_primitive_all_projective(&prim));
  prim.triangle_count = 1;
  // Vertices beyond triangle_count are ignored, so this invalid one does not change the answer.
  prim.triangles[1].vertices[2].native_valid = 0;  // outside the count
  EXPECT_TRUE(od_render_primitive_all_projective(&prim));
  // A count of 0 is false, although no vertex fails the check; 3 is more than the two triangles of
  // a quad.
  prim.triangle_count = 0;
  EXPECT_FALSE(od_render_primitive_all_projective(&prim));
  prim.triangle_count = 3;
  EXPECT_FALSE(od_render_primitive_all_projective(&prim));
  EXPECT_FALSE(od_render_primitive_all_projective(nullptr));
}

GpuSemanticDraw translated_quad() {
  GpuSemanticDraw d;
  const RenderPrimitive prim = built(rect_quad(0, 0, 8));
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(od_render_backend_translate_primitive(&prim, &d), 0);
  return d;
}

// Id 0 stands for no identity: the call leaves the draw untouched byte for byte, flag included,
// whatever the scene and index are.
TEST(PrimitiveHelpers, InterpolationIdentityOfIdZeroChangesNothing) {
  GpuSemanticDraw d = translated_quad();
  const GpuSemanticDraw before = d;
  od_render_semantic_set_interpolation_identity(&d, 0x55, 0, 7);
  EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
  od_render_semantic_set_interpolation_identity(&d, 0x55, 3, 7);
  EXPECT_EQ(d.interpolation_scene, 0x55u);
  EXPECT_EQ(d.interpolation_id, 3u);
  EXPECT_EQ(d.interpolation_index, 7u);
  EXPECT_EQ(d.interpolation_identity_set, 1);
}

// A corner number is 4 times the second id plus the quad corner, so corners shared by both
// triangles get the same number. The second id must stay below 0x40000000, since 4 * 0x40000000 no
// longer fits in 32 bits and would wrap to 0.
TEST(PrimitiveHelpers, CornerIdentitiesFollowTheCornerMapAndNeverOverwrite) {
  struct Case {
    const char* name;
    uint32_t second;
    bool applied;
  } cases[] = {
      {"second id 5", 5, true},
      {"largest second id", 0x3FFFFFFF, true},
      {"second id 0x40000000 refused", 0x40000000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuSemanticDraw d = translated_quad();
    od_render_semantic_set_corner_identities(&d, 0x1234, c.second);
    for (int t = 0; t < 2; ++t) {
      for (int k = 0; k < 3; ++k) {
        const GpuSemanticVertex& v = d.triangles[t].v[k];
        EXPECT_EQ(v.corner_identity_set, c.applied ? 1 : 0);
        if (!c.applied) continue;
        EXPECT_EQ(v.corner_id, 0x1234u);
        // For second id 5 the numbers are 20 to 23, one per quad corner.
        EXPECT_EQ(v.corner_number, 4u * c.second + od_render_quad_corner_map[t][k]);
      }
    }
  }
  GpuSemanticDraw d = translated_quad();
  od_render_semantic_set_corner_identities(&d, 0x1234, 0x3FFFFFFF);
  // The top of the range: 4 * 0x3FFFFFFF is 0xFFFFFFFC, and corner 3 brings it to the largest
  // 32-bit value.
  EXPECT_EQ(d.triangles[1].v[2].corner_number, 0xFFFFFFFFu);  // quad corner 3
  EXPECT_EQ(d.triangles[0].v[0].corner_number, 0xFFFFFFFCu);
  // The check is made per vertex, not per draw: the second call fills this one vertex and leaves
  // the others with their first identity.
  d.triangles[1].v[0].corner_identity_set = 0;  // one corner left free
  od_render_semantic_set_corner_identities(&d, 0x9999, 1);
  EXPECT_EQ(d.triangles[0].v[0].corner_id, 0x1234u);
  EXPECT_EQ(d.triangles[1].v[0].corner_id, 0x9999u);
  // Vertex 0 of triangle 1 is quad corner 2, so second id 1 gives 6.
  EXPECT_EQ(d.triangles[1].v[0].corner_number, 4u + 2u);

  GpuSemanticDraw line = translated_quad();
  // The triangles are the same as before; the kind alone makes the helper refuse.
  line.kind = GPU_SEMANTIC_LINE;
  od_render_semantic_set_corner_identities(&line, 1, 1);
  EXPECT_EQ(line.triangles[0].v[0].corner_identity_set, 0);
}

TEST(PrimitiveHelpers, MaterialTakesDrawStateOnly) {
  RenderMaterial m = drawable_material();
  const RenderMaterial before = m;
  // Values are given in field order. The last three are flags, with 2 and 9 chosen so that a plain
  // copy would fail the check for 1.
  GpuDrawState s{1, 2, 300, 200, -5, 7, 3, 4, 5, 6, 2, 0, 9};
  od_render_material_apply_draw_state(&m, &s);
  EXPECT_EQ(m.area_left, 1);
  EXPECT_EQ(m.area_bottom, 200);
  EXPECT_EQ(m.offset_x, -5);
  EXPECT_EQ(m.window_offset_y, 6);
  EXPECT_EQ(m.dither, 1);  // flags as 0 or 1
  EXPECT_EQ(m.set_mask, 0);
  EXPECT_EQ(m.check_mask, 1);
  // Page, palette and blend mode belong to the primitive, not to the draw state, so they must keep
  // their earlier values.
  EXPECT_EQ(m.texture_page, before.texture_page);
  EXPECT_EQ(m.clut_x, before.clut_x);
  EXPECT_EQ(m.semi_transparency_mode, before.semi_transparency_mode);
}

TEST(PrimitiveHelpers, GpuVertexWords) {
  const RenderIrFixedUv uv{0x12, 0x34};
  // The first coordinate goes into the low byte and the second into the high byte.
  EXPECT_EQ(od_render_ir_fixed_uv(&uv), 0x3412u);
  ProjectedPosition p = projected(-2, 100, 1);
  // y = 100 is 0x0064 in the high half and x = -2 is 0xFFFE in the low half. x has to be cut to 16
  // bits, or its sign bits would overwrite y.
  EXPECT_EQ(od_render_projected_xy(&p), 0x0064FFFEu);
}

TEST(PrimitiveHelpers, CachedTranslationIsReturnedUnchanged) {
  RenderPrimitive prim = built(rect_quad(0, 0, 8));
  GpuSemanticDraw cache, out;
  // This flag, not the content of the cache, decides whether to translate; it must start at 0, as
  // the cache is uninitialised here.
  uint8_t cached = 0;
  ASSERT_TRUE(od_render_primitive_translate_cached(&prim, &cache, &cached, &out));
  EXPECT_EQ(cached, 1);
  const GpuSemanticDraw first = out;
  prim.triangles[0].vertices[0].x += 65536;  // changed, but the cache stands
  // Overwrites the earlier result, so the comparison passes only if the second call really fills
  // out.
  std::memset(&out, 0xAB, sizeof out);
  ASSERT_TRUE(od_render_primitive_translate_cached(&prim, &cache, &cached, &out));
  EXPECT_EQ(std::memcmp(&out, &first, sizeof out), 0);

  RenderPrimitive bad = prim;
  // A count of 3 cannot be translated. The flag must stay 0 on failure, or the next call would
  // return a cache that holds no valid result for this primitive.
  bad.triangle_count = 3;
  uint8_t fresh = 0;
  EXPECT_FALSE(od_render_primitive_translate_cached(&bad, &cache, &fresh, &out));
  EXPECT_EQ(fresh, 0);
  // The primitive is good here; the missing cache alone makes the call fail.
  EXPECT_FALSE(od_render_primitive_translate_cached(&prim, nullptr, &fresh, &out));
}

}  // namespace
