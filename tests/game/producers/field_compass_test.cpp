// The field compass on the guest image: the material tables of its 25
// objects, the projected quad and the tab, the packet written and linked,
// the pre-scene item and FT4 source, the blocks and the linking mend.
#include "field_compass_fixture.h"
#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/producers/fixture/gpu_compare.h"

using namespace field_compass_test;

namespace {

TEST_F(FieldCompass, TheQuadIsProjectedWrittenLinkedStagedAndStored) {
  ASSERT_NE(cutover(0), 0);
  // Centre (266, 166), half size.
  EXPECT_EQ(x(0), 261);
  EXPECT_EQ(y(0), 161);
  EXPECT_EQ(x(3), 270);
  EXPECT_EQ(y(3), 171);
  EXPECT_EQ(image.get32(ot + 4), 0x00000000u | (packet() & 0xFFFFFFu));
  EXPECT_EQ(image.get32(packet()), 0x09000000u | kEnd);
  ASSERT_EQ(g.staged.size(), 1u);
  const SubmissionPrimitive& p = g.staged[0];
  EXPECT_EQ(p.primitive_index, 1u);
  EXPECT_EQ(p.identity_id, kPc);
  EXPECT_EQ(p.identity_second_id, kObject & 0x1FFFFFFFu);
  EXPECT_EQ(p.primitive.reserved, 0x01010000u);
  EXPECT_EQ(p.primitive.material.texture_page, 0xDA) << "8-bit, mode 2, page x 10, row 1";
  EXPECT_EQ(p.primitive.material.clut_y, 480);
  // Object 5 of the first array: u row 1, v row 1.
  EXPECT_EQ(p.primitive.triangles[0].vertices[1].u, (10 + 3) << 16);
  EXPECT_EQ(p.primitive.triangles[0].vertices[1].v, (20 + 1) << 16);
  ASSERT_EQ(g.sources.size(), 1u);
  EXPECT_EQ(g.sources[0].source_address, (packet() & 0x1FFFFFFFu) + 4);
  EXPECT_EQ(g.sources[0].command, 0x2C);
  EXPECT_EQ(g.sources[0].proof.guest_address, kPc);
  EXPECT_EQ(g.spans[0].address, packet() + 4);
  EXPECT_EQ(g.spans[0].length, 36u);
  EXPECT_EQ(image.context().pending_pc, kRa);
}

TEST_F(FieldCompass, TheTabAndTheSecondPacket) {
  buffer = 1;
  ASSERT_NE(cutover(1), 0);
  // Corners 2 and 3 at x 260 and 270: m = 265; the bottom at y3 = 171.
  const int16_t xs[4] = {257, 273, 257, 273}, ys[4] = {161, 161, 171, 171};
  for (uint32_t j = 0; j < 4; ++j) {
    EXPECT_EQ(x(j), xs[j]) << j;
    EXPECT_EQ(y(j), ys[j]) << j;
  }
  EXPECT_EQ(image.get32(object + 32), 0x09000000u) << "buffer 0's packet untouched";
  EXPECT_EQ(image.get32(ot + 4) & 0xFFFFFFu, (object + 72) & 0xFFFFFFu);
}

// The tab's precise corners: with the native view on, every corner carries
// a 16.16 position and the tab is centred on the precise x of corners 2 and
// 3; one corner without a precise position drops them for all four.
TEST_F(FieldCompass, TheTabsPreciseCorners) {
  struct Case {
    const char* name;
    bool view;
    int16_t corner0_x, corner0_z;  // corner 0, which the tab ignores
    bool precise;
  };
  // Corners 2 and 3 at (-12, 10) and (8, 10), 256 in front, H 128: their
  // precise x are 266 + 53 - 6 = 313 and 266 + 53 + 4 = 323, so pm = 318;
  // y3 = 166 + 5 = 171.
  const Case cases[] = {
      {"no native view", false, -10, 0, false},
      {"the native view, margin 53", true, -10, 0, true},
      {"corner 0 beyond the precise range", true, 20000, -250, false},
  };
  const int32_t xs[4] = {310, 326, 310, 326}, ys[4] = {161, 161, 171, 171};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    od_host_3d_configure_native_view(c.view, 53 << 16);
    put_object(object);
    image.put32(object, uint32_t(uint16_t(-10)) << 16 | uint16_t(c.corner0_x));
    image.put32(object + 4, uint16_t(c.corner0_z));
    image.put32(ot + 4, kEnd);
    PsxCpuContext& ctx = image.context();
    ctx.gpr[4] = ot, ctx.gpr[5] = object, ctx.gpr[6] = kMatrix, ctx.gpr[7] = buffer, ctx.gpr[31] = kRa;
    const uint8_t answer = od_field_compass_cutover(&ctx, kPc, 1, &kServices);
    od_host_3d_configure_native_view(0, 0);
    ASSERT_NE(answer, 0);
    ASSERT_EQ(g.staged.size(), 1u);
    for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(x(j), xs[j] - 53) << "the packet keeps the guest's tab, " << j;
    const RenderPrimitive& p = g.staged[0].primitive;
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 3; ++k) {
        const RenderVertex& v = p.triangles[t].vertices[k];
        const int j = od_render_quad_corner_map[t][k];
        SCOPED_TRACE(testing::Message() << "corner " << j);
        EXPECT_EQ(v.native_valid, c.precise ? 1 : 0);
        if (!c.precise) continue;
        EXPECT_EQ(v.native_x, xs[j] << 16);
        EXPECT_EQ(v.native_y, ys[j] << 16);
      }
  }
}

TEST_F(FieldCompass, MaterialOfTheTwentyFiveObjects) {
  FieldCharacterAdapterInput in;
  for (uint32_t i = 0; i < 16; ++i) {
    ASSERT_TRUE(od_field_compass_capture_material(&image.context(), kFirst + 112 * i, &in)) << i;
    EXPECT_EQ(in.vertices[2].u, 10 * (i % 4) + 6) << i;
    EXPECT_EQ(in.vertices[2].v, 20 * (i / 4) + 2) << i;
  }
  ASSERT_TRUE(od_field_compass_capture_material(&image.context(), 0xA0000000u | (kSecond + 112 * 4), &in));
  EXPECT_EQ(in.vertices[0].u, 80);
  EXPECT_EQ(in.texture_page, 0x100 + 13) << "15-bit, page x 13";
  ASSERT_TRUE(od_field_compass_capture_material(&image.context(), kThird + 112 * 3, &in));
  EXPECT_EQ(in.vertices[1].u, 100 + 24 + 2);
  EXPECT_EQ(in.vertices[1].v, uint8_t(100 + 24 + 3 - 64));
  EXPECT_EQ(in.texture_page, 0x5A);
  EXPECT_EQ(in.semi_transparent, 1);
  EXPECT_FALSE(od_field_compass_capture_material(&image.context(), kFirst + 4, &in)) << "inside a record";
  EXPECT_FALSE(od_field_compass_capture_material(&image.context(), kThird + 112 * 4, &in)) << "past the last";
}

TEST_F(FieldCompass, EveryBlockReasonOnce) {
  struct Case {
    const char* name;
    std::function<void(FieldCompass&)> setup;
    uint32_t reason;
    bool written;
  };
  // Reason 5 needs the adapter to refuse the GPU's own drawing state: it
  // cannot arise from the guest.
  const Case cases[] = {
      {"buffer index 2", [](FieldCompass& t) { t.buffer = 2; }, 2, false},
      {"an ordering-table entry past RAM", [](FieldCompass& t) { t.ot = 0x801FFFFCu; }, 3, false},
      {"an address inside a record", [](FieldCompass& t) { t.object = kFirst + 8; }, 4, false},
      {"one record past the third array", [](FieldCompass& t) { t.object = kThird + 112 * 4; }, 4, false},
      {"no proof", [](FieldCompass&) { g.proof = false; }, 9, false},
      {"a refused pre-scene stage", [](FieldCompass&) { g.stage = false; }, 10, true},
      {"a refused FT4 store", [](FieldCompass&) { g.store = 0; }, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    object = kObject, buffer = 0, ot = kOt;
    c.setup(*this);
    const uint8_t answer = cutover(0);
    EXPECT_EQ(od_render_submission_pre_scene_blocker(), c.reason);
    if (!c.written) {
      EXPECT_EQ(answer, 0);
      continue;
    }
    // Written and linked before the refusal: the cutover still replaces the
    // routine, so the guest does not link the packet again.
    EXPECT_NE(answer, 0);
    EXPECT_EQ(image.context().pending_pc, kRa);
    EXPECT_EQ(image.get32(packet()) & 0xFFFFFFu, kEnd) << "linked once: the walk ends after it";
    EXPECT_EQ(image.get32(ot + 4) & 0xFFFFFFu, packet() & 0xFFFFFFu);
  }
  TearDown();
  SetUp();
  g.available = false;
  EXPECT_EQ(cutover(0), 0) << "no room: the service blocked already";
  EXPECT_EQ(image.get32(ot + 4), kEnd);
  od_field_compass_fail(8);
  EXPECT_EQ(od_render_submission_pre_scene_blocker(), 8u);
  EXPECT_FALSE(od_field_compass_pre_scene_available(1)) << "blocked";
}

// The corners against the runtime GTE's projection with the same matrix.
TEST_F(FieldCompass, CornersEqualTheGuestProjection) {
  image.put32(kMatrix + 0, uint32_t(uint16_t(-1448)) << 16 | 3547);  // a tilted rotation
  image.put32(kMatrix + 4, 1448u << 16 | 0);
  image.put32(kMatrix + 28, 300);
  ASSERT_NE(cutover(0), 0);
  ScratchGte gte(image.context());
  const int16_t rotation[3][3] = {{3547, -1448, 0}, {1448, 0x1000, 0}, {0, 0, 0x1000}};
  const int32_t translation[3] = {0, 0, 300};
  gte.matrix(rotation, translation);
  gte.screen(266, 166, 128, 256);
  const Vec3 corners[4] = {{-10, -10, 0}, {10, -10, 0}, {-12, 10, 0}, {8, 10, 0}};
  for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(image.get32(packet() + 8 + 8 * j), gte.rtps(corners[j])) << j;
}

// Tilted about x so the rows lie at different depths: the staged corners
// carry the guest's RTPT (corners 0-2) and RTPS (corner 3) depths (the
// native depth, 20.12, floors to SZ) and the packet their screen words.
// The compass links into its one entry, so its ordering index owes nothing
// to the average depth.
TEST_F(FieldCompass, StagedDepthsEqualTheGuestRtpt) {
  const int16_t tilt[3][3] = {{0x1000, 0, 0}, {0, 3547, -2048}, {0, 2048, 3547}};
  const int32_t translation[3] = {0, 0, 300};
  image.put32(kMatrix + 0, 0x1000);
  image.put32(kMatrix + 4, 0);
  image.put32(kMatrix + 8, uint32_t(uint16_t(-2048)) << 16 | 3547);
  image.put32(kMatrix + 12, 2048u << 16);
  image.put32(kMatrix + 16, 3547);
  for (uint32_t i = 0; i < 3; ++i) image.put32(kMatrix + 20 + 4 * i, uint32_t(translation[i]));
  od_host_3d_configure_native_view(1, 0);
  const uint8_t answer = cutover(0);
  od_host_3d_configure_native_view(0, 0);
  ASSERT_NE(answer, 0);
  ASSERT_EQ(g.staged.size(), 1u);
  ScratchGte gte(image.context());
  gte.matrix(tilt, translation);
  gte.screen(266, 166, 128, 256);
  const Vec3 v[4] = {{-10, -10, 0}, {10, -10, 0}, {-12, 10, 0}, {8, 10, 0}};
  uint32_t screen[4];
  uint16_t depth[4];
  gte.rtpt(v, screen, depth);
  screen[3] = gte.rtps(v[3]);
  depth[3] = uint16_t(gte.context().gte_data[19]);
  ASSERT_NE(depth[0], depth[2]);
  const RenderPrimitive& p = g.staged[0].primitive;
  for (int j = 0; j < 4; ++j) {
    SCOPED_TRACE(testing::Message() << "corner " << j);
    const RenderVertex& corner = j < 3 ? p.triangles[0].vertices[j] : p.triangles[1].vertices[2];
    EXPECT_EQ(corner.view_depth_valid, 1);
    EXPECT_EQ(corner.view_depth >> 12, depth[j]);
    EXPECT_EQ(image.get32(packet() + 8 + 8 * j), screen[j]);
  }
  EXPECT_EQ(g.staged[0].primitive_index, 1u);
  EXPECT_EQ(image.get32(ot + 4) & 0xFFFFFFu, packet() & 0xFFFFFFu);
}

// The packet as the guest's set-up leaves it (command, CLUT, page, texels)
// and the cutover fills it: the staged draw equals the GPU's decode of it.
TEST_F(FieldCompass, StagedDrawEqualsTheGpuDecodeOfThePacket) {
  FieldCharacterAdapterInput m;
  ASSERT_TRUE(od_field_compass_capture_material(&image.context(), object, &m));
  put_object(object);
  const uint32_t clut = uint32_t(m.clut_y) << 6 | m.clut_x >> 4;
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t high = j == 0 ? clut << 16 : j == 1 ? uint32_t(m.texture_page) << 16 : 0;
    image.put32(packet() + 12 + 8 * j, high | uint32_t(m.vertices[j].v) << 8 | m.vertices[j].u);
  }
  PsxCpuContext& c = image.context();
  image.put32(ot + 4, kEnd);
  c.gpr[4] = ot, c.gpr[5] = object, c.gpr[6] = kMatrix, c.gpr[7] = buffer, c.gpr[31] = kRa;
  ASSERT_NE(od_field_compass_cutover(&c, kPc, 0, &kServices), 0);
  std::vector<uint32_t> words;
  for (uint32_t k = 1; k <= 9; ++k) words.push_back(image.get32(packet() + 4 * k));
  GpuSemanticDraw decoded, staged;
  ASSERT_TRUE(decode_guest_packet(words, &decoded));
  ASSERT_EQ(od_render_backend_translate_primitive(&g.staged[0].primitive, &staged), 0);
  EXPECT_EQ(semantic_difference(staged, decoded), "");
}

}  // namespace
