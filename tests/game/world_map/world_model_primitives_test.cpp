// World model primitives, anchors and the finalize on hand-made records:
// one model whose template projects a vertex (x, y, 0) to (160 + x,
// 120 + y) at SZ 1000 (identity rotation, H 1000), clips 320 wide and 240
// high.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/world_map/models/world_model_primitives.h"
#include "game/world_map/models/world_models_corner_memo.h"

namespace {

// Builds one world model by hand, with records, packets and anchors in local memory, and checks
// what the builders make of it. A test adds primitives, adjusts them, then seals the model, which
// wires up the pointers and digests the raw bytes; only after that can a build succeed. Primitive
// builds give predicted packet words and native triangles, anchor builds give projected positions,
// and the finalize weighs those outputs against a commit record before it emits. Edits made after
// sealing are how the refusal tests provoke digest failures and disagreements. The native view
// setting is shared by the whole process, so tests that change it put it back.
constexpr uint32_t kHeader = 0x80110000, kPackets = 0x80120000;

// Rotation entries are fixed point with 4096 as one, and the screen offsets are 16.16. With H
// equal to SZ the perspective factor is 1, so x = -10 lands on 160 - 10 = 150. An average_z_scale
// of 1024 makes the average of four equal depths that depth: 1024 * 4000 >> 12 = 1000.
Host3dState exact_state() {
  Host3dState s{};
  s.rotation[0][0] = s.rotation[1][1] = s.rotation[2][2] = 4096;
  s.translation[2] = 1000;
  s.screen_offset_x = 160 << 16;
  s.screen_offset_y = 120 << 16;
  s.projection_distance = 1000;
  s.average_z_scale = 1024;
  return s;
}

// Packs a screen position as a GPU XY word, y in the high half. Going through uint16_t keeps a
// negative x from spreading its sign into y: xy(-1, 2) is 0x0002FFFF.
uint32_t xy(int x, int y) { return uint32_t(uint16_t(y)) << 16 | uint16_t(x); }

// Holds the arrays that result points at once sealed, so a sealed Model must stay where it is: a
// copy's result would still point into the first object. The primitive array has room for 20 adds.
struct Model {
  WorldModelRecord record{};
  WorldModelPrimitive primitives[20];
  WorldModelAnchorVertex anchors[4];
  WorldModelsResult result{};
  uint32_t count = 0;

  Model() {
    // The digests read these arrays as raw bytes, so memset clears the padding as well as the
    // members.
    std::memset(primitives, 0, sizeof primitives);
    std::memset(anchors, 0, sizeof anchors);
    record.group_header = kHeader;
    record.packet_buffer = kPackets;
    record.visible_with_margin = record.visible_without_margin = 1;
    record.header_count4 = 5;
    for (uint16_t i = 0; i < 4; ++i) {
      anchors[i].state = exact_state();
      // Anchor i sits at x = 10 * i, so each projects to its own column: anchor 2 lands on 160 +
      // 20 = 180.
      anchors[i].vertex = {int16_t(10 * i), 0, 0, 0};
      anchors[i].group_header = kHeader;
      anchors[i].vertex_index = i;
    }
    // Weight for the average of three depths: 1365 * 3000 >> 12 = 999 at SZ 1000. A test that sets
    // it to 0 gets an average of 0.
    result.gte.zsf3 = 1365;
    // The area edges are the last pixel inside, 319 and 239, while the clips are the first one
    // outside. bottom_clip carries its 240 in the upper half, where an XY word has its y.
    result.area_right = 319, result.area_bottom = 239;
    result.right_clip = result.widened_right_clip = 320;
    result.bottom_clip = 240u << 16;
    // The builds and the finalize pass this same number; a result that holds another is refused as
    // not ours.
    result.token = 5;
    result.template_count = 1;
    result.summary.scale[0] = result.summary.scale[1] = result.summary.scale[2] = 2048;
    result.summary.three = 3;
  }

  // A primitive of the given type and depth mode over corners (x, y) in the
  // GPU's order, with a packet template of distinct words and its tag.
  WorldModelPrimitive& add(uint8_t type, uint8_t mode, const int (*corners)[2]) {
    // The type's size table decides how many corners are read, so a triangle may be given a
    // four-row array and its last row is ignored. The returned reference points into the array,
    // which lets a test adjust the primitive before it seals.
    const WorldModelTypeSizes& t = od_world_models_type_sizes[type];
    WorldModelPrimitive& p = primitives[count];
    p.state = exact_state();
    for (int i = 0; i < t.vertices; ++i) p.vertices[i] = {int16_t(corners[i][0]), int16_t(corners[i][1]), 0, 0};
    p.type = type, p.depth_mode = mode;
    p.vertex_count = t.vertices, p.source_size = t.source_bytes, p.packet_word_count = uint8_t(t.packet_bytes / 4);
    p.group_header = kHeader;
    p.packet_base = kPackets;
    // Packets lie 64 bytes apart, so the second starts at 0x80120040 and two of them end at
    // 0x80120080.
    p.packet = kPackets + 64 * count;
    p.index_in_model = count;
    for (uint16_t i = 0; i < 4; ++i) p.vertex_indices[i] = i;
    p.handle = 1;
    // The tag's top byte counts the words after it: type 9 has 10 words, which gives 0x09ABCDEF.
    // The low 24 bits are a marker that must come through the build unchanged.
    p.packet_words[0] = uint32_t(p.packet_word_count - 1) << 24 | 0x00ABCDEF;
    // Word w: high half w (a valid CLUT or page), u = v = 16 w.
    for (uint32_t w = 1; w < p.packet_word_count; ++w) p.packet_words[w] = w << 16 | 0x1010u * w;
    // Replaces the pattern the loop has just put in word 1, so it has to come after it. The
    // command goes in the top byte, above r 0x40, g 0x60 and b 0x80.
    p.packet_words[1] = uint32_t(t.command) << 24 | 0x00806040;
    // Byte 3 of the source holds the command too. The build compares it with the type and refuses
    // a primitive whose source names another command.
    std::memcpy(p.source + 3, &t.command, 1);
    ++count;
    return p;
  }

  // Call after the last add or edit and before the first build. It may be called again after a
  // further add, and then takes the counts, masks and digests anew.
  void seal() {
    record.primitive_count = count;
    result.records = &record;
    result.primitives = primitives;
    result.anchors = anchors;
    result.record_count = 1;
    result.primitive_count = count;
    result.anchor_count = 4;
    result.type_mask = result.depth_mode_mask = 0;
    for (uint32_t k = 0; k < count; ++k) {
      result.type_mask |= 1u << primitives[k].type;
      result.depth_mode_mask |= 1u << primitives[k].depth_mode;
      record.type_mask |= 1u << primitives[k].type;
    }
    // Taken only now because primitive_count and type_mask, both set above, are among the bytes it
    // covers.
    result.record_digest = od_world_models_digest(&record, sizeof record);
    result.primitive_digest = od_world_models_digest(primitives, sizeof(WorldModelPrimitive) * count);
    result.anchor_digest = od_world_models_digest(anchors, sizeof anchors);
    result.valid[0] = result.valid[1] = 1;
  }

  // Passes the address of the array's own element, not of a copy, since the build refuses a
  // primitive that does not lie within the result's array.
  uint32_t build(uint32_t k, WorldModelPrimitiveOutput* out) {
    return od_world_models_native_build_primitive(&result, 5, &primitives[k], out);
  }
};

// Corners in the GPU's order: top left, top right, bottom left, bottom right. On screen they span
// x 150 to 170 and y 110 to 130, and the quad faces the camera.
const int kSquare[4][2] = {{-10, -10}, {10, -10}, {-10, 10}, {10, 10}};

TEST(WorldModelPrimitive, FacingQuadPredictsItsPacket) {
  Model m;
  m.add(9, 3, kSquare);
  m.seal();
  WorldModelPrimitiveOutput o;
  ASSERT_EQ(m.build(0, &o), OD_WORLD_MODEL_BUILT);
  EXPECT_EQ(o.natively_visible, 1);
  EXPECT_EQ(o.passes_culling, 1);
  EXPECT_EQ(o.drawn_natively[0], 1);
  EXPECT_EQ(o.drawn_natively[1], 1);
  EXPECT_EQ(o.written_by_guest, 1);
  EXPECT_EQ(o.ordering_depth, 1000u >> 2);  // the nearest SZ, over 4
  EXPECT_EQ(o.final_ordering_depth, 250u);
  // Bit w stands for packet word w: the tag in word 0 and the XY words 2, 4, 6 and 8. The colour
  // and UV words are not in the mask because this quad keeps them from its template.
  EXPECT_EQ(o.predicted_mask, 1u << 0 | 1u << 2 | 1u << 4 | 1u << 6 | 1u << 8);
  EXPECT_EQ(o.must_match_mask, o.predicted_mask);
  EXPECT_EQ(o.words[0], 0x09ABCDEFu);
  EXPECT_EQ(o.words[2], xy(150, 110));
  EXPECT_EQ(o.words[8], xy(170, 130));
  EXPECT_EQ(o.words[3], m.primitives[0].packet_words[3]);  // UVs stay the template's
  EXPECT_EQ(o.packet, kPackets);
  ASSERT_EQ(o.primitive.triangle_count, 2);
  // Page and CLUT from the UV words' high halves.
  EXPECT_EQ(o.primitive.material.texture_page, m.primitives[0].packet_words[5] >> 16);
  // Word 3 is 0x00033030, so its CLUT is 3 and the expected x is (3 & 63) * 16 = 48. The page
  // comes from the second UV word, word 5, whose high half is 5.
  EXPECT_EQ(o.primitive.material.clut_x, ((m.primitives[0].packet_words[3] >> 16) & 63) * 16);
  // Triangle 1 is corners 2, 1, 3; a corner's identity names its vertex.
  const RenderVertex& v = o.primitive.triangles[1].vertices[0];
  // Corner 2 is (-10, 10), which projects to (150, 130), here in 16.16.
  EXPECT_EQ(v.x, 150 << 16);
  EXPECT_EQ(v.y, 130 << 16);
  // The vertex index is in the upper 32 bits. The lower 32 are the model's key, the group header
  // 0x80110000 with 0x64 in place of its top byte.
  EXPECT_EQ(v.corner_identity, 0x64110000ull | uint64_t(2) << 32);
  EXPECT_EQ(v.corner_identity_valid, 1);
  EXPECT_EQ(v.u, int32_t(m.primitives[0].packet_words[7] & 0xFF) << 16);
}

TEST(WorldModelPrimitive, EdgeCases) {
  struct Case {
    const char* name;
    uint8_t type, mode;
    int corners[4][2];
    // Weight of the three-vertex average. It separates the two mode-0 triangles, which are
    // otherwise alike: 0 gives depth 0 and no tag, 1365 gives 999 and a tag.
    int16_t zsf3;
    // Expected both for the first native build and for the guest, which agree in every case of
    // this table.
    uint8_t drawn;
    uint32_t predicted, must_match;
  } cases[] = {
      // Both windings 0: drawn by neither, no tag.
      {"a flat quad edge-on", 8, 3, {{-10, 0}, {0, 0}, {10, 0}, {20, 0}}, 1365, 0, 0, 0},
      // Facing, every SX at or right of both clips: only the first XY word.
      {"type 9 mode 4 right of the screen", 9, 4, {{170, -10}, {190, -10}, {170, 10}, {190, 10}}, 1365, 0,
       1u << 2, 1u << 2},
      {"type 13 mode 4 right of the screen", 13, 4, {{170, -10}, {190, -10}, {170, 10}, {190, 10}}, 1365, 0,
       1u << 2, 1u << 2},
      // A depth-mode-0 triangle whose average depth is 0: XY words, no tag.
      {"a mode-0 triangle with u 0", 0, 0, {{-10, -10}, {10, -10}, {-10, 10}, {0, 0}}, 0, 0,
       1u << 2 | 1u << 3 | 1u << 4, 1u << 2 | 1u << 3 | 1u << 4},
      {"a mode-0 triangle with u above 0", 0, 0, {{-10, -10}, {10, -10}, {-10, 10}, {0, 0}}, 1365, 1,
       1u << 0 | 1u << 2 | 1u << 3 | 1u << 4, 1u << 0 | 1u << 2 | 1u << 3 | 1u << 4},
      {"a quad facing away", 9, 3, {{10, -10}, {-10, -10}, {10, 10}, {-10, 10}}, 1365, 0, 0, 0},
      // The guest writes a type-16 triangle's first two XY words facing or
      // not: predicted, and proven at commit.
      {"a type-16 triangle facing away", 16, 0, {{10, -10}, {-10, -10}, {10, 10}, {0, 0}}, 1365, 0,
       1u << 2 | 1u << 4, 1u << 2 | 1u << 4},
  };
  for (const Case& c : cases) {
    Model m;
    m.result.gte.zsf3 = c.zsf3;
    m.add(c.type, c.mode, c.corners);
    m.seal();
    WorldModelPrimitiveOutput o;
    ASSERT_EQ(m.build(0, &o), OD_WORLD_MODEL_BUILT) << c.name;
    EXPECT_EQ(o.drawn_natively[0], c.drawn) << c.name;
    EXPECT_EQ(o.written_by_guest, c.drawn) << c.name;
    EXPECT_EQ(o.predicted_mask, c.predicted) << c.name;
    EXPECT_EQ(o.must_match_mask, c.must_match) << c.name;
    // Bit 2 is the first XY word, which is checked only where it is predicted. The quads right of
    // the screen still predict it, with x 160 + 170 = 330.
    if (c.predicted & 4) {
      EXPECT_EQ(o.words[2], xy(160 + c.corners[0][0], 120 + c.corners[0][1])) << c.name;
    }
  }
}

TEST(WorldModelPrimitive, DepthCueOfAFlatTexturedQuad) {
  Model m;
  // The cue starts from this colour, not from the packet's 0x806040. With t = far - 16 * c, red
  // has t = 4080 - 1600 = 2480, and (2480 * 2048 + 65536 * 100) >> 16 = 177. Green has far colour
  // 0, so t = -3200 and it falls from 200 to 100; blue rises from 0 to 50.
  m.result.cue_base = 0x00C864;  // r 100, g 200, b 0
  m.result.gte.far_colour[0] = 4080, m.result.gte.far_colour[2] = 1600;
  WorldModelPrimitive& p = m.add(9, 4, kSquare);
  p.state.depth_cue_base = 0x800000;  // IR0 2048
  p.packet_words[1] = 0x2C806040;
  p.source[3] = 0x2D;  // the source keeps the raw bit; the packet clears it
  m.seal();
  WorldModelPrimitiveOutput o;
  ASSERT_EQ(m.build(0, &o), OD_WORLD_MODEL_BUILT);
  // (t x 2048 + 65536 c) >> 16 per channel, as worked for the raw face.
  EXPECT_EQ(o.words[1], 0x2C000000u | 50u << 16 | 100u << 8 | 177u);
  // The cue computes the colour word, so word 1 joins the prediction, unlike in the mode 3 quad.
  EXPECT_TRUE(o.predicted_mask & 2);
  EXPECT_EQ(o.ordering_depth, 1000u);  // the average of four
  EXPECT_EQ(o.primitive.triangles[0].vertices[0].r, 177);
  EXPECT_EQ(o.primitive.triangles[1].vertices[2].g, 100);
}

TEST(WorldModelPrimitive, WordPositionsOfEveryType) {
  const int corners[4][2] = {{-10, -10}, {10, -10}, {-10, 10}, {10, 10}};
  // For each vertex, the packet word that holds its XY, UV and colour. Word 0 is the tag, so a 0
  // in uv[0] can mean untextured; a 1 in colour[1] means that one colour serves all vertices.
  struct Shape {
    uint8_t xy[4], uv[4], colour[4];
  };
  const Shape flat_tri{{2, 3, 4}, {}, {1, 1, 1}}, tex_tri{{2, 4, 6}, {3, 5, 7}, {1, 1, 1}},
      g_tri{{2, 4, 6}, {}, {1, 3, 5}}, gt_tri{{2, 5, 8}, {3, 6, 9}, {1, 4, 7}}, flat_quad{{2, 3, 4, 5}, {}, {1, 1, 1, 1}},
      tex_quad{{2, 4, 6, 8}, {3, 5, 7, 9}, {1, 1, 1, 1}}, g_quad{{2, 4, 6, 8}, {}, {1, 3, 5, 7}},
      gt_quad{{2, 5, 8, 11}, {3, 6, 9, 12}, {1, 4, 7, 10}};
  // Indexed by type. Types 0 to 3 and 4 to 7 share the four triangle layouts, 8 to 11 and 12 to 15
  // the four quad layouts, and 16 is laid out as a textured triangle.
  const Shape* shapes[17] = {&flat_tri, &tex_tri, &g_tri,     &gt_tri,   &flat_tri, &tex_tri, &g_tri,
                             &gt_tri,   &flat_quad, &tex_quad, &g_quad, &gt_quad,  &flat_quad, &tex_quad,
                             &g_quad,   &gt_quad, &tex_tri};
  for (uint8_t type = 0; type < 17; ++type) {
    Model m;
    WorldModelPrimitive& p = m.add(type, 3, corners);
    p.normals[0] = {4096, 0, 0, 0};  // type 16: u = 4096 >> 6 + 64 = 128
    m.seal();
    WorldModelPrimitiveOutput o;
    ASSERT_EQ(m.build(0, &o), OD_WORLD_MODEL_BUILT) << int(type);
    const Shape& s = *shapes[type];
    const uint32_t n = p.vertex_count;
    // Starts with the tag's bit, because the square and the triangle over its first three corners
    // face the camera and are drawn in each type.
    uint32_t mask = 1;
    for (uint32_t i = 0; i < n; ++i) {
      mask |= 1u << s.xy[i];
      EXPECT_EQ(o.words[s.xy[i]], xy(160 + corners[i][0], 120 + corners[i][1])) << int(type) << " vertex " << i;
    }
    // Type 16 derives its UVs from the normals, so its UV words are written as well and count as
    // predicted.
    if (type == 16)
      for (uint32_t i = 0; i < 3; ++i) mask |= 1u << s.uv[i];
    EXPECT_EQ(o.predicted_mask, mask) << int(type);
    EXPECT_EQ(o.words[0] >> 24, p.packet_word_count - 1u) << int(type);
    const RenderVertex& v0 = o.primitive.triangles[0].vertices[0];
    // Vertex 1 is the one that tells flat from Gouraud: vertex 0 takes its colour from word 1 in
    // every layout.
    const RenderVertex& v1 = o.primitive.triangles[0].vertices[1];
    EXPECT_EQ(v1.r, uint8_t(p.packet_words[s.colour[1]])) << int(type);
    EXPECT_EQ(v1.g, uint8_t(p.packet_words[s.colour[1]] >> 8)) << int(type);
    if (s.uv[0]) {
      EXPECT_EQ(o.primitive.material.clut_y, (p.packet_words[s.uv[0]] >> 16) >> 6) << int(type);
      EXPECT_EQ(o.primitive.material.texture_page, p.packet_words[s.uv[1]] >> 16) << int(type);
      if (type != 16) {
        EXPECT_EQ(v0.u, int32_t(p.packet_words[s.uv[0]] & 0xFF) << 16) << int(type);
      }
    }
    if (type == 16) {
      // The normal's y is 0, so v is the bare offset 64, while u is 64 + 64 = 128. The mask leaves
      // out the high half, which holds the CLUT.
      EXPECT_EQ(o.words[3] & 0xFFFF, 64u << 8 | 128u);
      EXPECT_EQ(v0.u, 128 << 16);
    }
    EXPECT_EQ(o.primitive.material.shading, uint32_t(s.colour[1] != 1)) << int(type);
  }
}

TEST(WorldModelPrimitive, Refusals) {
  {  // an ordering depth of 4,096
    Model m;
    WorldModelPrimitive& p = m.add(9, 0, kSquare);
    // Pushes all four corners to SZ 4096, and 1024 * 16384 >> 12 = 4096 is one past the largest
    // ordering depth accepted.
    p.state.translation[2] = 4096;
    m.seal();
    WorldModelPrimitiveOutput o;
    // Filled with a pattern first, so the comparison with zero shows that a refused build clears
    // the output rather than leaving it alone.
    std::memset(&o, 0xA5, sizeof o);
    EXPECT_EQ(m.build(0, &o), OD_WORLD_MODEL_PROJECTION);
    WorldModelPrimitiveOutput zero{};
    EXPECT_EQ(std::memcmp(&o, &zero, sizeof o), 0);
  }
  {  // one byte changed after the prepare; the anchors keep their own digest
    Model m;
    m.add(9, 3, kSquare);
    m.seal();
    m.primitives[0].source[0] ^= 1;
    WorldModelPrimitiveOutput o;
    EXPECT_EQ(m.build(0, &o), OD_WORLD_MODEL_DIGEST);
    WorldModelAnchor a;
    ASSERT_EQ(od_world_models_native_build_anchor_vertex(&m.result, 5, &m.anchors[2], &a), OD_WORLD_MODEL_BUILT);
    EXPECT_EQ(a.sx, 180 << 16);
    EXPECT_EQ(a.key, 0x64110000u);
    EXPECT_EQ(a.index, 2u);
    // Each array has its own verified mark, set when its digest matches. The failed primitive
    // check leaves that mark at 0 and does not hinder the anchors.
    EXPECT_EQ(m.result.anchors_verified, 1);
    EXPECT_EQ(m.result.primitives_verified, 0);
  }
  // Each edit breaks one rule of a quad that would otherwise build. The depth mode 1 case also
  // sets bit 1 of the mask, so it is the mode itself that is refused and not its absence from the
  // mask.
  struct Case {
    const char* name;
    void (*edit)(Model&);
    uint32_t code;
  } cases[] = {
      {"another token", [](Model& m) { m.result.token = 6; }, OD_WORLD_MODEL_NOT_OURS},
      {"a consumed result", [](Model& m) { m.result.consumed = 1; }, OD_WORLD_MODEL_NOT_OURS},
      {"a type not in the mask", [](Model& m) { m.result.type_mask = 1; }, OD_WORLD_MODEL_NOT_OURS},
      {"depth mode 1", [](Model& m) { m.primitives[0].depth_mode = 1, m.result.depth_mode_mask |= 2; },
       OD_WORLD_MODEL_NOT_OURS},
      {"not in the array", [](Model& m) { m.result.primitive_count = 0; }, OD_WORLD_MODEL_NOT_OURS},
      {"a command byte of another type", [](Model& m) { m.primitives[0].packet_words[1] = 0x24000000; },
       OD_WORLD_MODEL_UNSUPPORTED},
      {"a source of another command", [](Model& m) { m.primitives[0].source[3] = 0x2E; }, OD_WORLD_MODEL_UNSUPPORTED},
      {"a page of colour depth 3", [](Model& m) { m.primitives[0].packet_words[5] = 0x01800000; },
       OD_WORLD_MODEL_UNSUPPORTED},
      {"a CLUT with bit 15", [](Model& m) { m.primitives[0].packet_words[3] = 0x80000000; },
       OD_WORLD_MODEL_UNSUPPORTED},
      {"depth shift 32", [](Model& m) { m.result.depth_shift = 32; }, OD_WORLD_MODEL_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    // Edits of the primitive record keep the digest: it is taken after them.
    Model m;
    m.add(9, 3, kSquare);
    m.seal();
    c.edit(m);
    // Without a new digest, the edits to the primitive would end in a digest refusal and never
    // reach the check they aim at. It uses the model's own count because one case sets the
    // result's count to 0.
    m.result.primitive_digest = od_world_models_digest(m.primitives, sizeof(WorldModelPrimitive) * m.count);
    WorldModelPrimitiveOutput o;
    EXPECT_EQ(m.build(0, &o), c.code) << c.name;
  }
}

TEST(WorldModelPrimitive, NativeWindingPositiveIntegerNegative) {
  // The guest's corners wind backwards; the native transform mirrors x, so
  // the native positions face the camera.
  od_host_3d_configure_native_view(1, 0);
  Model m;
  const int backwards[4][2] = {{10, -10}, {-10, -10}, {10, 10}, {-10, 10}};
  WorldModelPrimitive& p = m.add(9, 3, backwards);
  // Negates x: the first corner, x = 10, is at 170 for the guest and at 150 natively, which turns
  // the winding round.
  const double mirror[3][3] = {{-4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}};
  const double translation[3] = {0, 0, 1000};
  // Changes p.state, which the primitive digest covers, so it has to come before the seal.
  od_host_3d_set_native_transform(&p.state, mirror, translation);
  m.seal();
  WorldModelPrimitiveOutput o;
  const uint32_t code = m.build(0, &o);
  // Restored before the assertion, which leaves the test on failure and would otherwise carry the
  // native view into later tests.
  od_host_3d_configure_native_view(0, 0);
  ASSERT_EQ(code, OD_WORLD_MODEL_BUILT);
  EXPECT_GT(o.winding, 0);
  EXPECT_EQ(o.drawn_natively[0], 1);    // the first build draws it
  EXPECT_EQ(o.passes_culling, 0);       // the guest culls it
  EXPECT_EQ(o.written_by_guest, 0);
  EXPECT_EQ(o.must_match_mask, 0u);
  EXPECT_TRUE(o.predicted_mask & 1);    // kept: the first build drew natively
  EXPECT_EQ(o.primitive.triangle_count, 2);
}

// An anchor vertex build that follows the primitive builds of the same
// vertices takes their projections, and answers as its own projection would
// whatever changed in between: the anchor's state or vertex, the view
// settings, or the template's state in a later frame. Each case checks the
// builds against the vertex's own projection and the kept projections seen
// or passed over.
TEST(WorldModelCornerMemo, AnchorsAnswerAsTheirOwnProjection) {
  struct Case {
    const char* name;
    void (*change)(Model&);
    uint32_t kept;  // bit i: anchor vertex i finds the primitive's projection
  };
  const Case cases[] = {
      {"nothing changed", [](Model&) {}, 0xF},
      {"an anchor's state", [](Model& m) { m.anchors[1].state.native_translation[0] += 3; }, 0xD},
      {"an anchor's vertex", [](Model& m) { m.anchors[2].vertex.y += 1; }, 0xB},
      {"the view's margin", [](Model&) { od_host_3d_configure_native_view(1, 6 << 16); }, 0},
      // A triangle over the first three corners under a new state: the
      // fourth corner's projection, kept under the old one, is retired.
      {"the template's state, in a triangle built again",
       [](Model& m) {
         // Placeholder corners; the loop below replaces them with the quad's vertices.
         const int none[3][2] = {};
         WorldModelPrimitive& t = m.add(0, 3, none);
         t.state = m.primitives[0].state;
         t.state.native_rotation[0][1] = 300;
         for (int k = 0; k < 3; ++k) t.vertices[k] = m.primitives[0].vertices[k];
         m.seal();
         // The quad's build has already marked the array verified. The array has since grown and
         // been sealed again, so the mark goes back to 0 before the next build.
         m.result.primitives_verified = 0;
         WorldModelPrimitiveOutput o;
         ASSERT_EQ(m.build(1, &o), OD_WORLD_MODEL_BUILT);
         // All four anchors take the new state, but the triangle projected only vertices 0 to 2
         // under it. Vertex 3 therefore finds nothing, which gives 0x7.
         for (WorldModelAnchorVertex& a : m.anchors) a.state = t.state;
       },
       0x7},
  };
  for (const Case& c : cases) {
    // Set anew for each case, since one of them changes the margin.
    od_host_3d_configure_native_view(1, 2 << 16);
    Model m;
    const int corners[4][2] = {{-30, -20}, {25, -15}, {-20, 35}, {40, 30}};
    WorldModelPrimitive& p = m.add(9, 3, corners);
    const double turn[3][3] = {{4000, -500, 0}, {500, 4000, 0}, {0, 0, 4096}};
    const double translation[3] = {7, -5, 1200};
    od_host_3d_set_native_transform(&p.state, turn, translation);
    // Exact copies of the quad's state and vertices, taken after the native transform is set. A
    // difference in either makes the lookup miss, as the second and third cases show.
    for (uint16_t i = 0; i < 4; ++i) m.anchors[i].state = p.state, m.anchors[i].vertex = p.vertices[i];
    m.seal();
    WorldModelPrimitiveOutput o;
    ASSERT_EQ(m.build(0, &o), OD_WORLD_MODEL_BUILT) << c.name;
    c.change(m);
    // Some changes edit the anchors after the seal, and the anchor builds below check this digest.
    m.result.anchor_digest = od_world_models_digest(m.anchors, sizeof m.anchors);
    for (uint16_t i = 0; i < 4; ++i) {
      const WorldModelAnchorVertex& v = m.anchors[i];
      ProjectedPosition own, kept;
      uint32_t flag = 0;
      ASSERT_TRUE(od_host_3d_rtps(&v.state, &v.vertex, &own, &flag));
      // Asked before this vertex's anchor build, so the answer does not depend on anything that
      // build does.
      const bool found = world_models_builder::corner_memo_find(v, &kept);
      EXPECT_EQ(found, bool(c.kept >> i & 1)) << c.name << " vertex " << i;
      WorldModelAnchor a;
      ASSERT_EQ(od_world_models_native_build_anchor_vertex(&m.result, 5, &v, &a), OD_WORLD_MODEL_BUILT) << c.name;
      const auto where = [&] { return testing::Message() << c.name << " vertex " << i; };
      // The shift is done unsigned because a screen position may be negative, and shifting a
      // negative signed value left is undefined before C++20.
      EXPECT_EQ(a.sx, int32_t(uint32_t(int32_t(own.screen_x)) << 16)) << where();
      EXPECT_EQ(a.sy, int32_t(uint32_t(int32_t(own.screen_y)) << 16)) << where();
      EXPECT_EQ(a.native_x, own.native_x) << where();
      EXPECT_EQ(a.native_y, own.native_y) << where();
      EXPECT_EQ(a.native_valid, own.native_valid) << where();
      EXPECT_EQ(a.native_depth_q12, own.native_depth_q12) << where();
      EXPECT_EQ(a.view_x, own.view_x) << where();
      EXPECT_EQ(a.view_y, own.view_y) << where();
      EXPECT_EQ(a.view_z, own.view_z) << where();
      EXPECT_EQ(a.screen_offset_x, own.screen_offset_x) << where();
      EXPECT_EQ(a.screen_offset_y, own.screen_offset_y) << where();
      EXPECT_EQ(a.projection_distance, own.projection_distance) << where();
      EXPECT_EQ(a.projection_valid, own.projection_valid) << where();
      // kept is filled in only by a successful lookup, so it must not be read otherwise.
      if (found) {
        EXPECT_EQ(kept.native_x, own.native_x) << where();
        EXPECT_EQ(kept.view_z, own.view_z) << where();
      }
    }
  }
  od_host_3d_configure_native_view(0, 0);
}

// The finalize over a model of one facing quad and one edge-on quad.
struct Finalize {
  Model m;
  WorldModelPrimitiveOutput outputs[2];
  WorldModelCommitRecord commit{};
  WorldModelsFinalizeSummary summary;
  int anchors_emitted = 0;
  std::vector<uint32_t> emitted;
  // Makes the emit callback return false. The packet is still recorded in emitted.
  bool refuse = false;

  void set_up() {
    m.add(9, 3, kSquare);
    const int edge_on[4][2] = {{-10, 0}, {0, 0}, {10, 0}, {20, 0}};
    m.add(8, 3, edge_on);
    // The end of two packets 64 bytes apart. Both ends belong to the record, so they are set
    // before the seal digests it.
    m.record.packet_end = 0x80120080;
    m.record.group_stream_end = 0x80110320;
    m.seal();
    for (uint32_t k = 0; k < 2; ++k) EXPECT_EQ(m.build(k, &outputs[k]), OD_WORLD_MODEL_BUILT);
    // What the hook observed.
    commit.template_index = 0;
    commit.primitive_count = 2;
    // Only the facing quad counts as drawn, predicted and passing culling. The edge-on quad has an
    // empty prediction, yet it still counts in primitive_count and type_mask.
    commit.drawn_natively = 1;
    commit.predicted = 1;
    commit.passing_culling = 1;
    commit.type_mask = 1u << 9 | 1u << 8;
    // The hook's value has no 0x80 top byte, while the record's is the full address 0x80120080.
    // The finalize expects this short form and reports the full one as a disagreement.
    commit.packet_end = 0x120080;
    commit.group_stream_end = 0x80110320;
    commit.visible_with_margin = commit.visible_without_margin = 1;
    commit.depth_evaluated = 1;
  }
  // Passes this as the user pointer because the callbacks capture nothing and can reach the object
  // no other way. Can be run twice on one object, which is how the second finalize is tested.
  uint32_t run() {
    return od_world_models_native_finalize(
        &m.result, 5, &m.record, &commit, 1, m.primitives, outputs, 2, this,
        [](void* u) { return ++static_cast<Finalize*>(u)->anchors_emitted, true; },
        [](void* u, const WorldModelPrimitiveOutput*, uint32_t packet, uint32_t) {
          Finalize& f = *static_cast<Finalize*>(u);
          f.emitted.push_back(packet);
          return !f.refuse;
        },
        &summary);
  }
};

TEST(WorldModelsFinalize, EmitsWhatEitherSideDrawsAndConsumesTheResult) {
  Finalize f;
  f.set_up();
  ASSERT_EQ(f.run(), OD_WORLD_MODEL_BUILT);
  EXPECT_EQ(f.anchors_emitted, 1);
  EXPECT_EQ(f.emitted, std::vector<uint32_t>{kPackets});  // not the edge-on quad
  // Both counters start at 0 in the commit record and are raised by the finalize; one that is
  // already running is a disagreement.
  EXPECT_EQ(f.commit.emitted_counter, 1u);
  EXPECT_EQ(f.commit.predicted_counter, 1u);
  EXPECT_EQ(f.outputs[0].emitted, 1);
  EXPECT_EQ(f.outputs[1].emitted, 0);
  EXPECT_EQ(f.summary.primitive_count, 2u);
  EXPECT_EQ(f.summary.drawn_natively, 1u);
  EXPECT_EQ(f.summary.passing_culling, 1u);
  EXPECT_EQ(f.summary.count4_sum, 5u);
  // The summary gives the record's full address, not the commit's short form.
  EXPECT_EQ(f.summary.packet_end, 0x80120080u);
  EXPECT_EQ(f.summary.three, 3u);
  EXPECT_EQ(f.summary.scale[1], 2048u);
  EXPECT_EQ(f.summary.valid[1], 1);
  // A successful finalize uses the result up: it is marked consumed and valid[1] is cleared, so
  // the same call with the same arguments is then refused.
  EXPECT_EQ(f.m.result.consumed, 1);
  EXPECT_EQ(f.m.result.valid[1], 0);
  EXPECT_EQ(f.run(), OD_WORLD_MODEL_NOT_OURS);  // a second finalize
}

TEST(WorldModelsFinalize, DisagreementsAndRefusals) {
  // Most edits touch the commit record or the outputs, which no digest covers, so they surface as
  // disagreements. The header_count4 edit changes the sealed record and is caught by its digest
  // instead.
  struct Case {
    const char* name;
    void (*edit)(Finalize&);
    uint32_t code;
  } cases[] = {
      {"primitive count", [](Finalize& f) { f.commit.primitive_count = 1; }, OD_WORLD_MODEL_DISAGREES},
      {"drawn natively", [](Finalize& f) { f.commit.drawn_natively = 2; }, OD_WORLD_MODEL_DISAGREES},
      {"predicted", [](Finalize& f) { f.commit.predicted = 0; }, OD_WORLD_MODEL_DISAGREES},
      {"passing culling", [](Finalize& f) { f.commit.passing_culling = 2; }, OD_WORLD_MODEL_DISAGREES},
      {"type mask", [](Finalize& f) { f.commit.type_mask = 1u << 9; }, OD_WORLD_MODEL_DISAGREES},
      {"packet end", [](Finalize& f) { f.commit.packet_end = 0x80120080; }, OD_WORLD_MODEL_DISAGREES},
      {"group stream end", [](Finalize& f) { f.commit.group_stream_end += 8; }, OD_WORLD_MODEL_DISAGREES},
      {"depth evaluated", [](Finalize& f) { f.commit.depth_evaluated = 0; }, OD_WORLD_MODEL_DISAGREES},
      {"a counter already running", [](Finalize& f) { f.commit.emitted_counter = 1; }, OD_WORLD_MODEL_DISAGREES},
      {"visibility", [](Finalize& f) { f.commit.visible_with_margin = 0; }, OD_WORLD_MODEL_DISAGREES},
      {"the template", [](Finalize& f) { f.commit.template_index = 1; }, OD_WORLD_MODEL_DISAGREES},
      {"an output's packet", [](Finalize& f) { f.outputs[1].packet += 4; }, OD_WORLD_MODEL_DISAGREES},
      {"a must-match bit outside the prediction", [](Finalize& f) { f.outputs[0].must_match_mask |= 2; },
       OD_WORLD_MODEL_DISAGREES},
      {"drawn without its tag", [](Finalize& f) { f.outputs[0].predicted_mask &= ~1u; }, OD_WORLD_MODEL_DISAGREES},
      {"a record changed", [](Finalize& f) { f.m.record.header_count4 = 6; }, OD_WORLD_MODEL_DIGEST},
      {"an emit refused", [](Finalize& f) { f.refuse = true; }, OD_WORLD_MODEL_EMIT_REFUSED},
  };
  for (const Case& c : cases) {
    Finalize f;
    f.set_up();
    c.edit(f);
    EXPECT_EQ(f.run(), c.code) << c.name;
    // No refusal consumes the result, not even one that comes from the emit callback after the
    // checks have passed.
    EXPECT_EQ(f.m.result.consumed, 0) << c.name;
  }
}

}  // namespace
