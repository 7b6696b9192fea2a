// Native meshes: creates and views with their refusals, the expansion of
// seeded meshes against a reference that projects every vertex with the
// host 3D projection and derives the depth cue from the projection's own
// IR0, the depth cue's cases and the vertex cache's stamps.
#include <algorithm>
#include <cstring>
#include <functional>

#include "commit_fixture.h"

using namespace commit_test;

namespace {

using NativeMesh = CommitTest;

// IR0 of the console's depth cue for a screen depth, from the guest-exact
// projection of a point at that depth.
int32_t ir0_for(const Host3dState& s, uint32_t screen_z) {
  // The rotation is zeroed, so the vertices add nothing and the view depth is translation[2]
  // alone. The projection therefore computes its depth cue for exactly screen_z, whatever rotation
  // the caller's state holds.
  Host3dQuadInput in{};
  in.state = s;
  std::memset(in.state.rotation, 0, sizeof in.state.rotation);
  in.state.translation[0] = in.state.translation[1] = 0;
  in.state.translation[2] = int32_t(screen_z);
  Host3dQuadResult out{};
  EXPECT_TRUE(od_host_3d_rot_trans_pers4(&in, &out));
  return out.depth_cue;
}

// Moves each 8-bit channel towards the far colour by ir0 / 4096; the far colour is in sixteenths
// of a channel step. For c = 0x44, far = 0x800 and ir0 = 4096, f is 2048 - 1088 = 960 and (68 *
// 65536 + 4096 * 960) >> 16 is 128, which is 0x800 >> 4. With ir0 = 0 the colour comes back
// unchanged. The top byte is never blended.
uint32_t cued(uint32_t colour, const int32_t far[3], int32_t ir0) {
  uint32_t out = colour & 0xFF000000u;
  for (int k = 0; k < 3; ++k) {
    const int64_t c = (colour >> (8 * k)) & 0xFF;
    const int64_t f = std::clamp<int64_t>(far[k] - 16 * c, -32768, 32767);
    // The shift comes before the clamp, so a negative sum ends at 0 instead of wrapping into a
    // neighbouring channel. With c = 0x22, far = -0x10 and ir0 = 4096 the shifted value is -1,
    // stored as 0.
    out |= uint32_t(std::clamp<int64_t>((c * 65536 + ir0 * f) >> 16, 0, 255)) << (8 * k);
  }
  return out;
}

ProjectedPosition projected(const NativeMeshInstanceHeader& h, int16_t x, int16_t y, int16_t z) {
  // The instance translation is added in model space, before the projection. The casts narrow to
  // 16 bits, so this reference holds only while each sum fits an int16_t; the expansion refuses
  // larger sums.
  const Host3dVertex v{int16_t(x + h.translation[0]), int16_t(y + h.translation[1]), int16_t(z + h.translation[2]), 0};
  ProjectedPosition p{};
  uint32_t flags = 0;
  EXPECT_TRUE(od_host_3d_rtps(&h.state, &v, &p, &flags));
  return p;
}

// Positions and texture coordinates are 16.16 fixed point in the vertex, hence the factors of
// 65536. The native fields must be copies of the projection's, bit for bit in value, with no
// rounding allowed. Only the low 24 bits of the colour are compared.
void expect_vertex(const RenderVertex& v, const ProjectedPosition& p, uint8_t u, uint8_t t, uint32_t colour) {
  EXPECT_EQ(v.x, int32_t(p.screen_x) * 65536);
  EXPECT_EQ(v.y, int32_t(p.screen_y) * 65536);
  EXPECT_EQ(v.u, int32_t(u) << 16);
  EXPECT_EQ(v.v, int32_t(t) << 16);
  EXPECT_EQ(uint32_t(v.r | v.g << 8 | v.b << 16), colour & 0xFFFFFF);
  EXPECT_EQ(v.native_x, p.native_x);
  EXPECT_EQ(v.native_y, p.native_y);
  EXPECT_EQ(v.native_valid, p.native_valid);
  EXPECT_EQ(v.native_depth_q12, p.native_depth_q12);
  EXPECT_EQ(v.view_z, p.view_z);
  EXPECT_EQ(v.screen_offset_x, p.screen_offset_x);
  EXPECT_EQ(v.native_margin, p.native_margin);
  EXPECT_EQ(v.projection_distance, p.projection_distance);
  EXPECT_EQ(v.projection_valid, p.projection_valid);
  // The two flags are ORed so that one comparison requires both to be clear.
  EXPECT_EQ(v.view_depth_valid | v.corner_identity_valid, 0);
}

// The whole expansion of a seeded mesh, checked triangle by triangle.
void expect_expansion(const SeededMesh& m, const std::vector<NativeMeshExpandedTriangle>& out) {
  const NativeMeshInstanceHeader& h = m.header;
  for (size_t n = 0; n < m.faces.size(); ++n) {
    SCOPED_TRACE(n);
    // Output n belongs to entry n of the face list, not to triangle n: faces may name the
    // geometry's triangles in any order.
    const NativeMeshTriangle& t = m.triangles[m.faces[n]];
    const NativeMeshExpandedTriangle& o = out[n];
    // A face has one colour for its three corners, cued by the screen depth of its third vertex
    // alone. Taking the depth from another corner would change the colour wherever the face is
    // tilted in depth.
    const NativeMeshVertex& third = m.vertices[t.indices[2]];
    const uint32_t colour =
        cued(h.colour, h.far_colour, ir0_for(h.state, projected(h, third.x, third.y, third.z).screen_z));
    EXPECT_EQ(o.triangle.index, 0);
    EXPECT_EQ(o.triangle.count, 1);
    EXPECT_EQ(o.flag, 0u);
    for (int i = 0; i < 3; ++i) {
      const NativeMeshVertex& v = m.vertices[t.indices[i]];
      expect_vertex(o.triangle.vertices[i], projected(h, v.x, v.y, v.z), t.u[i], t.v[i], colour);
      uint64_t word;
      // The vertex's first 8 bytes travel as one word, and the carried bytes from index 2 to 5 as
      // a little-endian tail. They must arrive unchanged, whatever the projection does with the
      // position.
      std::memcpy(&word, &v, 8);
      EXPECT_EQ(o.carried_words[i], word);
      EXPECT_EQ(o.carried_tails[i], uint32_t(v.carried[2] | v.carried[3] << 8 | v.carried[4] << 16 | v.carried[5] << 24));
    }
  }
  for (size_t k = 0; k < m.extras.size(); ++k) {
    SCOPED_TRACE(k);
    const NativeMeshExtraTriangle& e = m.extras[k];
    // The extras follow after the last face in the output, so extra k is at faces.size() + k.
    const NativeMeshExpandedTriangle& o = out[m.faces.size() + k];
    // An extra brings its own depth for the cue, so no corner is projected to find it. Only bit 0
    // of its flags reaches the output.
    const uint32_t colour = cued(h.colour, h.far_colour, ir0_for(h.state, e.depth));
    EXPECT_EQ(o.flag, e.flags & 1u);
    for (int i = 0; i < 3; ++i) {
      const NativeMeshExtraVertex& v = e.vertices[i];
      expect_vertex(o.triangle.vertices[i], projected(h, v.x, v.y, v.z), e.u[i], e.v[i], colour);
      EXPECT_EQ(o.carried_tails[i], e.carried[i]);
    }
  }
}

std::vector<NativeMeshExpandedTriangle> expand(const SeededMesh& m) {
  // The expansion is given no capacity and writes one triangle for each face and extra, so the
  // buffer must be sized from both lists before the call.
  std::vector<NativeMeshExpandedTriangle> out(m.faces.size() + m.extras.size());
  EXPECT_TRUE(od_render_native_mesh_expand(m.instance_content, m.geometry_content, out.data()));
  return out;
}

TEST_F(NativeMesh, SeededMeshesExpandAsTheProjectionAndDepthCueGive) {
  for (int native_view = 0; native_view < 2; ++native_view) {
    // The native view setting outlives the call and changes what the projection returns. The
    // reference and the expansion must run under the same setting, so both are called inside this
    // loop.
    od_host_3d_configure_native_view(native_view, 12 << 16);
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(seed);
      // The last argument is the number of extras: 5 or 10 for most seeds, and 0 for seeds 3 and
      // 6, which covers an instance made of faces alone.
      const SeededMesh m = seeded_mesh(seed, 40 + 13 * seed, 60 + 7 * seed, seed % 3 * 5);
      expect_expansion(m, expand(m));
    }
  }
  // Puts the native view back to off, or the tests that run later in this process would inherit
  // it.
  od_host_3d_configure_native_view(0, 0);
}

TEST_F(NativeMesh, FreshStampsEachExpansionAndAfterTheCounterWraps) {
  SeededMesh a = seeded_mesh(7, 30, 50, 0);
  // A second instance of the same geometry, moved: its vertices must be
  // projected again, not taken from the first expansion's cache.
  SeededMesh b = a;
  // The move changes the vertices' projections but not the geometry, which is the case where a
  // cache keyed on geometry alone would give stale positions.
  b.header.translation[0] += 37;
  const uint16_t* faces = a.faces.data();
  ASSERT_TRUE(od_render_native_mesh_instance_create(kScene, &b.header, faces, nullptr, &b.instance));
  // The copied b still points at a's instance content until this view replaces the pointer.
  // Without it both expansions would read the same translation.
  ASSERT_TRUE(od_render_native_mesh_instance_view(&b.instance_content, b.instance));
  expect_expansion(a, expand(a));
  expect_expansion(b, expand(b));
  od_render_native_mesh::test_set_stamp_counter(0);
  expect_expansion(a, expand(a));  // stamp 1
  // The next stamp would wrap. The expansion just before left entries of this geometry stamped 1,
  // so without the clearing b would match them and take a's unmoved positions.
  od_render_native_mesh::test_set_stamp_counter(0xFFFFFFFFu);
  expect_expansion(b, expand(b));  // stamp 1 again, after every stamp was cleared
}

TEST_F(NativeMesh, ExpansionRefusals) {
  const ResourceSnapshotRef g = mesh_geometry();
  NativeMeshInstanceHeader h = mesh_header(g, 1, 0);
  const uint16_t bad_face = 2;  // the geometry has two triangles
  ResourceSnapshotRef r{};
  // Creation accepts a face index beyond the geometry's triangles. The index is only refused when
  // the expansion brings instance and geometry together.
  ASSERT_TRUE(od_render_native_mesh_instance_create(kScene, &h, &bad_face, nullptr, &r));
  const uint8_t *instance = nullptr, *geometry = nullptr;
  ASSERT_TRUE(od_render_native_mesh_instance_view(&instance, r));
  ASSERT_TRUE(od_render_native_mesh_geometry_view(&geometry, g));
  NativeMeshExpandedTriangle out[2];
  EXPECT_FALSE(od_render_native_mesh_expand(instance, geometry, out));
  // x + translation beyond 32767: the vertex at x = 100.
  const uint16_t face = 1;
  // 100 + 32668 is 32768, one more than an int16_t holds. The expansion must refuse it, since a
  // wrapped sum would put the vertex at -32768.
  h.translation[0] = 32668;
  ASSERT_TRUE(od_render_native_mesh_instance_create(kScene, &h, &face, nullptr, &r));
  ASSERT_TRUE(od_render_native_mesh_instance_view(&instance, r));
  EXPECT_FALSE(od_render_native_mesh_expand(instance, geometry, out));
  // 100 + 32667 is 32767, the largest sum that is accepted.
  h.translation[0] = 32667;
  ASSERT_TRUE(od_render_native_mesh_instance_create(kScene, &h, &face, nullptr, &r));
  // Each create makes a new resource, so the content pointer has to be fetched again, or the
  // expansion would still read the instance before it.
  ASSERT_TRUE(od_render_native_mesh_instance_view(&instance, r));
  EXPECT_TRUE(od_render_native_mesh_expand(instance, geometry, out));
  EXPECT_FALSE(od_render_native_mesh_expand(nullptr, geometry, out));
}

TEST_F(NativeMesh, CreatesAndViews) {
  const NativeMeshVertex v[3] = {{0, 0, 0, {}}, {1, 0, 0, {}}, {0, 1, 0, {}}};
  NativeMeshTriangle t{{0, 1, 3}, {}, {}};
  ResourceSnapshotRef r{};
  EXPECT_FALSE(od_render_native_mesh_geometry_create(kScene, v, 3, &t, 1, &r));  // index = vertex count
  // From here the triangle is valid, so each refusal below has a single cause: scene 0, no
  // vertices, no triangles or a null vertex list.
  t.indices[2] = 2;
  EXPECT_FALSE(od_render_native_mesh_geometry_create(0, v, 3, &t, 1, &r));
  EXPECT_FALSE(od_render_native_mesh_geometry_create(kScene, v, 0, &t, 1, &r));
  EXPECT_FALSE(od_render_native_mesh_geometry_create(kScene, v, 3, &t, 0, &r));
  EXPECT_FALSE(od_render_native_mesh_geometry_create(kScene, nullptr, 3, &t, 1, &r));
  ASSERT_TRUE(od_render_native_mesh_geometry_create(kScene, v, 3, &t, 1, &r));
  const ResourceSnapshotRef g = r;

  const NativeMeshExtraTriangle extra{{{1, 2, 3, {4, 5}}}, {6, 7, 8}, {9}, {10}, 11, 1, 0};
  const uint16_t faces[3] = {0, 0, 0};
  // Each case spoils a valid header of three faces and one extra, or passes a null list for a
  // count that is not zero. The count of 65537 comes with a list of three entries, so it has to be
  // refused before the list is read.
  struct Case {
    const char* name;
    std::function<void(NativeMeshInstanceHeader&)> change;
    const uint16_t* faces;
    const NativeMeshExtraTriangle* extras;
  } refused[] = {
      {"no faces and no extras", [](auto& h) { h.face_count = h.extra_count = 0; }, faces, &extra},
      {"faces without a list", [](auto&) {}, nullptr, &extra},
      {"extras without a list", [](auto&) {}, faces, nullptr},
      {"too many faces", [](auto& h) { h.face_count = 65537; }, faces, &extra},
      {"no geometry", [](auto& h) { h.geometry.ref.identity_id = 0; }, faces, &extra},
      {"no projection or depth cue",
       [](auto& h) { h.state.projection_distance = 0, h.state.depth_cue_slope = 0, h.state.depth_cue_base = 0; }, faces,
       &extra},
  };
  for (const Case& c : refused) {
    // A fresh header for each case keeps one change from hiding behind another.
    NativeMeshInstanceHeader h = mesh_header(g, 3, 1);
    c.change(h);
    EXPECT_FALSE(od_render_native_mesh_instance_create(kScene, &h, c.faces, c.extras, &r)) << c.name;
  }
  NativeMeshInstanceHeader h = mesh_header(g, 3, 1);
  // The caller's version is ignored: the stored header must carry 3.
  h.version = 77;
  ASSERT_TRUE(od_render_native_mesh_instance_create(kScene, &h, faces, &extra, &r));
  const uint8_t* content = nullptr;
  ASSERT_TRUE(od_render_native_mesh_instance_view(&content, r));
  uint32_t version;
  std::memcpy(&version, content, 4);
  EXPECT_EQ(version, 3u);
  // Three 2-byte faces end at 222, and the extras start at the next multiple of 8.
  EXPECT_EQ(std::memcmp(content + 224, &extra, sizeof extra), 0);  // align8(216 + 6)

  // Views: the digest, and each kind's own layout.
  ResourceSnapshotRef wrong = r;
  wrong.digest ^= 1;
  EXPECT_FALSE(od_render_native_mesh_instance_view(&content, wrong));
  EXPECT_FALSE(od_render_native_mesh_geometry_view(&content, r));
  EXPECT_FALSE(od_render_native_mesh_instance_view(&content, g));
  EXPECT_TRUE(od_render_native_mesh_geometry_view(&content, g));
  // Neither the views nor the instance's reference to its geometry adds a pin, so each resource
  // has only its creator's.
  EXPECT_EQ(uses_of(g), 1u);
  EXPECT_EQ(uses_of(r), 1u);
}

TEST_F(NativeMesh, DepthCue) {
  Host3dState s{};
  s.projection_distance = 300;
  s.depth_cue_slope = -100;
  s.depth_cue_base = 0x0C00000;
  // The three values cover a far channel in the middle of the range, one at full brightness and
  // one below zero, which must end as 0.
  const int32_t far[3] = {0x800, 0xFF0, -0x10};
  struct Case {
    int16_t slope;
    int32_t base;
    uint16_t z;
    uint32_t colour;
    uint32_t expected;
  } cases[] = {
      // z 0 divides as H >= 2z does: q = 0x1FFFF.
      {-100, 0x1C00000, 0, 0x11223344, 0},
      // IR0 = 4096: each channel becomes the far colour >> 4, saturated.
      {0, 0x1000000, 500, 0x11223344, 0x1100FF80},
      {0, 0x7FFFFFFF, 500, 0x11223344, 0x1100FF80},
      // IR0 = 0: the colour stays.
      {0, -5, 500, 0x11223344, 0x11223344},
  };
  for (const Case& c : cases) {
    s.depth_cue_slope = c.slope;
    s.depth_cue_base = c.base;
    // An expected value of 0 means that it is derived here. For the first case (0x1FFFF * -100 +
    // 0x1C00000) >> 12 is 3968, inside 0 to 4096, so a wrong quotient shows in the colour instead
    // of vanishing in the saturation.
    const uint32_t expected =
        c.expected ? c.expected : cued(c.colour, far, int32_t((0x1FFFFll * c.slope + c.base) >> 12));
    EXPECT_EQ(od_render_native_mesh_depth_cue(&s, c.colour, far, c.z), expected) << c.z;
    EXPECT_EQ(od_render_native_mesh_depth_cue(&s, c.colour, far, c.z), cued(c.colour, far, ir0_for(s, c.z)));
  }
  // Depths in front of the projection plane, against the projection's IR0.
  s.depth_cue_slope = -300;
  s.depth_cue_base = 0x1600000;
  // With a projection distance of 300, depth 151 is the first where 2z is larger, so the division
  // no longer saturates. The sweep starts with IR0 at 0, passes through values between and stays
  // at 4096 from about depth 938. The counter is 32 bits wide because a uint16_t could never reach
  // the bound.
  for (uint32_t z = 151; z < 65536; z += 97)
    ASSERT_EQ(od_render_native_mesh_depth_cue(&s, 0x00805020, far, uint16_t(z)),
              cued(0x00805020, far, ir0_for(s, z)))
        << z;
}

TEST_F(NativeMesh, VertexFromAProjection) {
  ProjectedPosition p{};
  p.screen_x = -3;
  p.screen_y = 7;
  p.native_x = 11;
  p.native_valid = 5;
  p.view_y = 13;
  p.reserved = 17;
  p.projection_distance = 19;
  p.projection_valid = 2;
  RenderVertex v;
  // The vertex is uninitialised before the call, so each field compared below must have been
  // written by it. Any non-zero native_valid becomes 1, as 5 does here, and red comes from the
  // colour's lowest byte.
  EXPECT_EQ(od_render_native_mesh_vertex(&v, &p, 4, 200, 0xAA332211), 1);
  EXPECT_EQ(v.x, -3 * 65536);
  EXPECT_EQ(v.y, 7 * 65536);
  EXPECT_EQ(v.v, 200 << 16);
  EXPECT_EQ(v.r, 0x11);
  EXPECT_EQ(v.b, 0x33);
  EXPECT_EQ(v.native_valid, 1);
  EXPECT_EQ(v.view_y, 13);
  EXPECT_EQ(v.reserved, 17);
  EXPECT_EQ(v.projection_distance, 19);
  EXPECT_EQ(od_render_native_mesh_vertex(nullptr, &p, 0, 0, 0), 0);
}

}  // namespace
