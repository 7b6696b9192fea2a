// The field particles on the guest image: the table of initialized objects,
// the particle matrix, the cutover's corners against the runtime's GTE,
// the depth modes, the coverage-only particle and the rejects.
#include "field_particles_fixture.h"
#include "game/native_render/geometry/backend_submit.h"
#include "game/producers/fixture/gpu_compare.h"

using namespace field_particles_test;

namespace {

TEST_F(FieldParticles, CutoverWritesTheCornersAndLinksAtTheDepth) {
  ASSERT_TRUE(initialize());
  ASSERT_EQ(cutover(), 1);
  // 1000 in front at H 500: half size, centred at (160, 120).
  EXPECT_EQ(image.get32(packet() + 8), uint32_t(120 - 24) << 16 | (160 - 16));
  // Offset 32 is the fourth corner, 8 + 8 * 3. The half extents 32 and 48 shrink by 500 / 1000 to
  // 16 and 24, and a screen word holds y above x.
  EXPECT_EQ(image.get32(packet() + 32), uint32_t(120 + 24) << 16 | (160 + 16));
  EXPECT_EQ(image.get8(packet() + 5), 0x50);
  ASSERT_EQ(g.indices, std::vector<uint32_t>{250}) << "OTZ 1000 >> 2";
  const uint32_t entry = kBase + 0xCC + 4 * 250;
  EXPECT_EQ(image.get32(entry) & 0xFFFFFFu, packet() & 0xFFFFFFu);
  // Linking puts the packet at the head of the entry's list: its tag takes the entry's old value,
  // here kEnd, and the entry takes the packet's address.
  EXPECT_EQ(image.get32(packet()), 0x09000000u | kEnd);
  EXPECT_EQ(image.context().gpr[2], image.get32(entry));
  // The cutover also stands in for the guest function's return, so control goes to the address in
  // register 31.
  EXPECT_EQ(image.context().pending_pc, kRa);
  const SubmissionPrimitive& p = g.active[0];
  EXPECT_EQ(p.primitive.reserved, 0x602u);
  EXPECT_EQ(p.primitive.material.texture_page, 0x1F + 32);
  EXPECT_EQ(p.primitive.triangles[1].vertices[2].view_depth, 1000);
  EXPECT_EQ(p.primitive.triangles[0].vertices[0].u, 10 << 16) << "w4";
}

TEST_F(FieldParticles, EdgeCases) {
  // setup runs between initialize() and cutover(), check after both; answer is the cutover's
  // result, 1 when it handled the particle and 0 on a reject.
  struct Case {
    const char* name;
    std::function<void(FieldParticles&)> setup;
    uint8_t answer;
    std::function<void(FieldParticles&)> check;
  };
  const Case cases[] = {
      {"depth mode 0 uses index 1", [](FieldParticles& t) { t.depth_mode = 0; }, 1,
       [](FieldParticles& t) {
         EXPECT_EQ(g.indices, std::vector<uint32_t>{1});
         EXPECT_EQ(t.image.get32(kBase + 0xCC + 4) & 0xFFFFFFu, t.packet() & 0xFFFFFFu);
       }},
      {"depth modes 1 and 3 move 16 entries", [](FieldParticles& t) { t.depth_mode = 3; }, 1,
       [](FieldParticles&) {
         // 250 + 16 = 266. The staged depth moves along with the index: 16 entries are 64 depth
         // units at shift 2, giving 1064.
         EXPECT_EQ(g.indices, std::vector<uint32_t>{266});
         EXPECT_EQ(g.active[0].primitive.triangles[0].vertices[0].view_depth, 1000 + (16 << 2));
       }},
      {"a depth past the table: coverage only, not linked",
       [](FieldParticles& t) {
         // 20000 >> 2 is 5000, past the last of the 4096 entries. The coverage item's depth_max is
         // then the table's end, 4096 << 2 = 16384, not the particle's own depth.
         t.camera_z = 20000;
         t.buffer = 1;
       },
       1,
       [](FieldParticles& t) {
         EXPECT_TRUE(g.active.empty());
         ASSERT_EQ(g.temporal.size(), 1u);
         EXPECT_EQ(g.temporal[0].temporal.depth_max, 4096 << 2);
         EXPECT_EQ(t.image.get32(t.packet()), 0x09000000u) << "the tag is not linked";
         EXPECT_EQ(t.image.get8(t.packet() + 4), 0x40) << "the colour is written";
         EXPECT_NE(t.image.get32(t.packet() + 8), 0u) << "the corners are written";
         EXPECT_EQ(t.image.context().gpr[2], 0u);
       }},
      {"a guest write into the corners", [](FieldParticles& t) { t.image.put16(kObject + 168, 7); }, 0,
       [](FieldParticles&) { EXPECT_EQ(g.rejects, std::vector<uint32_t>{42}); }},
      {"a re-initialised object gets a new stamp",
       [](FieldParticles& t) {
         ParticleEntry before, after;
         ASSERT_TRUE(od_field_particles_lookup(kObject, &before));
         ASSERT_TRUE(t.initialize());
         ASSERT_TRUE(od_field_particles_lookup(kObject, &after));
         EXPECT_GT(after.stamp, before.stamp);
       },
       1, [](FieldParticles&) {}},
      {"an initializer call we do not follow drops the entry",
       [](FieldParticles& t) {
         PsxCpuContext& c = t.image.context();
         c.gpr[4] = kObject;
         c.gpr[5] = kKind;
         c.gpr[6] = 2;  // another semi mode: the old entry's page is stale
         EXPECT_FALSE(od_field_particles_observe_initializer(&c, 2, false, 0x800A8EACu));
         EXPECT_FALSE(od_field_particles_lookup(kObject, nullptr));
       },
       0, [](FieldParticles&) { EXPECT_EQ(g.rejects, std::vector<uint32_t>{42}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest calls these once per test, not per case. SetUp must come before initialize(), since it
    // empties the particle table. Other image memory carries over between cases; initialize()
    // rewrites the corners an earlier case may have changed.
    TearDown();
    SetUp();
    ASSERT_TRUE(initialize());
    c.setup(*this);
    EXPECT_EQ(cutover(), c.answer);
    c.check(*this);
  }
}

TEST_F(FieldParticles, AFullTableRejectsUntilCleared) {
  // A stride of 192 bytes keeps the objects apart, as initialize() writes corners up to byte 190
  // of each. The last object is at 0x80145F40.
  for (uint32_t i = 0; i < 128; ++i) ASSERT_TRUE(initialize(0x80140000u + 192 * i)) << i;
  ParticleEntry last;
  ASSERT_TRUE(od_field_particles_lookup(0x80140000u + 192 * 127, &last));
  EXPECT_FALSE(initialize(kObject)) << "the 129th";
  EXPECT_TRUE(od_field_particles_table_full());
  EXPECT_FALSE(initialize(0x80140000u)) << "nothing is observed while full";
  EXPECT_EQ(cutover(), 0);
  EXPECT_EQ(g.rejects, std::vector<uint32_t>{42});
  od_render_invalidation_event keep{};
  keep.kind = OD_INVALIDATION_GUEST_WRITE;
  keep.classification = 0x08;
  od_field_particles_handle_invalidation(&keep, nullptr);
  EXPECT_TRUE(od_field_particles_table_full()) << "neither bit 0x400 nor flag 7";
  od_render_invalidation_event clear = keep;
  // 0x400 is the mask the classifier gives to a write into the rotation table. It empties the
  // whole particle table and lifts the full state.
  clear.classification = 0x400;
  od_field_particles_handle_invalidation(&clear, nullptr);
  EXPECT_FALSE(od_field_particles_table_full());
  EXPECT_FALSE(od_field_particles_lookup(0x80140000u, nullptr));
  ASSERT_TRUE(initialize());
  ParticleEntry e;
  ASSERT_TRUE(od_field_particles_lookup(kObject, &e));
  // The refused calls used up no stamp and the clear did not restart the count, so this one
  // directly follows the 128th.
  EXPECT_EQ(e.stamp, last.stamp + 1) << "stamps are never reused";
  EXPECT_EQ(cutover(), 1);
}

// Reasons 44 and 45 need the host projection or the adapter to refuse what
// the guest's state always gives: neither is reachable from the guest.
TEST_F(FieldParticles, EveryReachableRejectReasonOnce) {
  struct Case {
    const char* name;
    std::function<void(FieldParticles&)> setup;
    uint32_t reason;
  };
  const Case cases[] = {
      {"no byte store", [](FieldParticles& t) { t.image.remove(MemoryFunction::kStore8); }, 41},
      {"an unknown object", [](FieldParticles&) { od_field_particles_reset(); }, 42},
      {"depth mode 4", [](FieldParticles& t) { t.depth_mode = 4; }, 42},
      {"a matrix mode of 4", [](FieldParticles& t) { t.matrix_mode = 4; }, 42},
      {"a buffer index of 2", [](FieldParticles& t) { t.buffer = 2; }, 43},
      {"staging refused", [](FieldParticles&) { g.stage = false; }, 46},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(initialize());
    c.setup(*this);
    // Cleared after setup, so that the journal covers the cutover alone. Even refused staging must
    // leave no journalled change, which means staging has to come before the packet and the
    // ordering table are written.
    image.clear_records();
    EXPECT_EQ(cutover(), 0);
    EXPECT_EQ(g.rejects, std::vector<uint32_t>{c.reason});
    EXPECT_TRUE(image.journal().empty());
  }
  // The last case left g.stage false and a 46 in g.rejects.
  TearDown();
  SetUp();
  ASSERT_TRUE(initialize());
  put_object();
  image.put32(packet(), 0x05000000u);
  PsxCpuContext& c = image.context();
  // The hook is called directly because cutover() would run put_object and restore the length of
  // 9. The stack arguments are still those the loop's last cutover() stored at kSp.
  c.gpr[4] = kObject, c.gpr[5] = kCamera, c.gpr[7] = 2, c.gpr[29] = kSp;
  EXPECT_EQ(od_field_particles_cutover(&c, 0, &kServices), 0);
  EXPECT_EQ(g.rejects, std::vector<uint32_t>{43}) << "a packet of another length";
  EXPECT_EQ(od_field_particles_cutover(&c, 0, nullptr), 0);
}

// The particle matrix on worked numbers: a quarter turn (cos 0, sin 1), a
// doubled x scale, the camera 1000 ahead, the position (10, 20, 0) units.
TEST_F(FieldParticles, ParticleMatrixOnWorkedNumbers) {
  // No initialize() here: the matrix needs the object, the camera, the scale vector and the angle
  // in register 6, not a table entry. The overrides below must follow put_object, which would
  // reset them.
  put_object();
  image.put32(kObject + 8, 10 * 4096);
  image.put32(kObject + 12, 20 * 4096);
  image.put16(kObject + 56, 8192);
  image.context().gpr[6] = 1024;
  Host3dMatrix m;
  ASSERT_TRUE(od_field_particles_build_matrix(&image.context(), kObject, kCamera, kScaleVector, 0, &m));
  // The scale multiplies columns: the doubled x lands in the first one, so sin * 2 gives 8192 in
  // row 1 while -sin in row 0 stays -4096.
  const int16_t rotation[3][3] = {{0, -4096, 0}, {8192, 0, 0}, {0, 0, 4096}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m.rotation[i][j], rotation[i][j]) << i << j;
  EXPECT_EQ(m.translation[0], 10);
  EXPECT_EQ(m.translation[1], 20);
  EXPECT_EQ(m.translation[2], 1000);
  // Mode 3 scales the camera by the scale vector first: half the distance.
  for (uint32_t i = 0; i < 3; ++i) image.put32(kScaleVector + 4 * i, 2048);
  ASSERT_TRUE(od_field_particles_build_matrix(&image.context(), kObject, kCamera, kScaleVector, 3, &m));
  // 10 * 2048 / 4096 = 5. The camera's own translation is not scaled, so z stays 1000.
  EXPECT_EQ(m.translation[0], 5);
  EXPECT_EQ(m.translation[2], 1000);
  EXPECT_FALSE(od_field_particles_build_matrix(&image.context(), kObject, kCamera, kScaleVector, 4, &m));
}

// The corners equal the runtime GTE's projection with the particle matrix.
TEST_F(FieldParticles, CornersEqualTheGuestProjection) {
  ASSERT_TRUE(initialize());
  angle = 1024;
  // Replaces the table's quarter turn. With cos and sin both nonzero and of opposite sign, each
  // screen coordinate depends on both x and y of a corner, so a swapped or negated term shows.
  image.put32(0x800523F0u + 4 * 1024, uint32_t(uint16_t(-2896)) << 16 | 2896);  // 135 degrees
  ASSERT_EQ(cutover(), 1);
  Host3dMatrix m;
  ASSERT_TRUE(od_field_particles_build_matrix(&image.context(), kObject, kCamera, kScaleVector, 0, &m));
  ScratchGte gte(image.context());
  gte.matrix(m.rotation, m.translation);
  ParticleEntry e;
  ASSERT_TRUE(od_field_particles_lookup(kObject, &e));
  for (uint32_t j = 0; j < 4; ++j)
    EXPECT_EQ(image.get32(packet() + 8 + 8 * j), gte.rtps({e.x[j], e.y[j], 0})) << j;
}

// The ordering index and the staged depth against the guest's RTPT, RTPS
// and AVSZ4 of the corners with the particle matrix. ZSF4 is not a quarter,
// so the scaled average differs from any one corner's depth over four.
TEST_F(FieldParticles, OrderingIndexAndDepthEqualTheGuestAverage) {
  // Four depths of 1000 give 4000 * 1365 / 4096 = 1333, hence entry 333, where a single corner's
  // depth would give 250.
  image.set("ZSF4", 1365);
  ASSERT_TRUE(initialize());
  ASSERT_EQ(cutover(), 1);
  Host3dMatrix m;
  ASSERT_TRUE(od_field_particles_build_matrix(&image.context(), kObject, kCamera, kScaleVector, 0, &m));
  ScratchGte gte(image.context());
  gte.matrix(m.rotation, m.translation);
  ParticleEntry e;
  ASSERT_TRUE(od_field_particles_lookup(kObject, &e));
  Vec3 v[4];
  for (int j = 0; j < 4; ++j) v[j] = {e.x[j], e.y[j], 0};
  uint32_t screen[4];
  uint16_t depth[4];
  gte.rtpt(v, screen, depth);
  screen[3] = gte.rtps(v[3]);
  // Data register 19 is SZ3, the depth of the latest vertex, so it is read straight after the
  // fourth corner's RTPS. RTPT takes only three vertices.
  depth[3] = uint16_t(gte.context().gte_data[19]);
  const uint32_t otz = gte.avsz4(depth);
  // Guards the test's own numbers: if both came to the same entry, the checks below could not tell
  // the average from one corner.
  ASSERT_NE(otz >> 2, depth[3] >> 2);
  ASSERT_EQ(g.indices.size(), 1u);
  EXPECT_EQ(g.indices[0], otz >> 2) << "the depth shift is 2";
  EXPECT_EQ(g.active[0].primitive_index, otz >> 2);
  for (const RenderTriangle& t : g.active[0].primitive.triangles)
    for (const RenderVertex& corner : t.vertices) EXPECT_EQ(corner.view_depth, int32_t(otz));
  EXPECT_EQ(image.get32(kBase + 0xCC + 4 * (otz >> 2)) & 0xFFFFFFu, packet() & 0xFFFFFFu) << "linked at that entry";
  for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(image.get32(packet() + 8 + 8 * j), screen[j]) << j;
}

TEST_F(FieldParticles, RotationTableWatchAndClassification) {
  std::vector<std::pair<uint32_t, uint32_t>> watches;
  static std::vector<std::pair<uint32_t, uint32_t>>* sink;
  sink = &watches;
  od_field_particles_register_code_watches([](uint32_t a, uint32_t n) { sink->emplace_back(a, n); });
  // 4096 angles of four bytes each. The watch is registered without the 0x80000000 segment bit.
  EXPECT_EQ(watches, (std::vector<std::pair<uint32_t, uint32_t>>{{0x000523F0u, 16384u}}));
  MutationClassification m;
  // This is the table's last word: four of the eight bytes fall inside and four past the end, and
  // a partial overlap counts. 0x800563F0 is the first address outside.
  EXPECT_TRUE(od_field_particles_classify_code_write(0x800563ECu, 8, &m));
  EXPECT_EQ(m.mask, 0x400u);
  EXPECT_EQ(m.flags[6], 1);
  EXPECT_FALSE(od_field_particles_classify_code_write(0x800563F0u, 8, &m));
  EXPECT_FALSE(od_field_particles_shared_data_write_overlaps(0x800523F0u, 0));
}

// The packet as the initializer leaves it (command, CLUT, page, texels) and
// the cutover fills it: the staged draw equals the GPU's decode of it.
TEST_F(FieldParticles, StagedDrawEqualsTheGpuDecodeOfThePacket) {
  ASSERT_TRUE(initialize());
  ParticleEntry e;
  ASSERT_TRUE(od_field_particles_lookup(kObject, &e));
  // The GPU's CLUT field: y from bit 6 up, x in steps of 16 below it.
  const uint32_t clut = uint32_t(e.clut_y) << 6 | e.clut_x >> 4;
  // The command byte with an empty colour, which the cutover fills from the object. These words
  // outlast put_object, since it rewrites only the tags of the packets.
  image.put32(packet() + 4, 0x2E000000u);
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t high = j == 0 ? clut << 16 : j == 1 ? uint32_t(e.texture_page) << 16 : 0;
    image.put32(packet() + 12 + 8 * j, high | uint32_t(e.v[j]) << 8 | e.u[j]);
  }
  ASSERT_EQ(cutover(), 1);
  std::vector<uint32_t> words;
  // Starts at 1 to leave out the tag, which links packets and is not drawing data; nine words
  // match the length in the tag.
  for (uint32_t k = 1; k <= 9; ++k) words.push_back(image.get32(packet() + 4 * k));
  GpuSemanticDraw decoded, staged;
  ASSERT_TRUE(decode_guest_packet(words, &decoded));
  ASSERT_EQ(od_render_backend_translate_primitive(&g.active[0].primitive, &staged), 0);
  EXPECT_EQ(semantic_difference(staged, decoded), "");
}

}  // namespace
