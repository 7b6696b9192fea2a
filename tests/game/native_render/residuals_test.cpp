// Residual draws captured from synthetic guest RAM, their invalidation, and
// the resolver registry's hints with the shared-packet decode.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/residuals.h"
#include "game/native_render/submission/resolver_registry.h"
#include "game/native_render/submission/resource_watch.h"
#include "game/producers/fixture/guest_image.h"

using producer_fixture::GuestImage;

namespace {

bool g_describe = true;
// Written to the last descriptor word at capture; a record made with 1 is dropped by the retaining
// event, one made with 0 stays.
uint32_t g_transient = 0;

ResidualServices services() {
  ResidualServices s{};
  s.describe = [](uint32_t routine, uint32_t out[8]) {
    out[0] = routine, out[7] = g_transient;
    return g_describe;
  };
  s.descriptor_matches = [](const uint32_t*, uint8_t flag) { return flag == 1; };
  s.descriptor_covers_miss = [](const uint32_t*, const GuestRenderNativeStreamMissRequest*) { return true; };
  s.miss_admissible = [](const GuestRenderNativeStreamMissRequest*) { return true; };
  s.range_valid = [](uint32_t a, uint32_t n, uint32_t) { return a >= 0x80000000u && a + n <= 0x80200000u; };
  return s;
}

class ResidualTest : public ::testing::Test {
 protected:
  void SetUp() override {
    od_render_residual_reset();
    od_render_resource_watch_reset();
    g_describe = true;
    g_transient = 0;
  }
  void capture(uint32_t kind, uint32_t pc = 0, uint32_t address = 0, uint8_t value = 0) {
    // The struct takes the address before the pc, the other way round from this helper's
    // parameters. Mode 2 is the one in which captures are made; mode 1 records nothing.
    ResidualCapture c{kind, &ram.context(), address, pc, value};
    od_render_residual_capture(&c, 2, &s);
  }
  // Records are looked up by packet address without segment bits, so 0x80120000 is found as
  // 0x120000.
  const ResidualRecord* record(uint32_t packet) { return od_render_residual_find(packet); }

  GuestImage ram;
  ResidualServices s = services();
};

struct Corner {
  int32_t x, y;
  uint8_t r, g, b;
};

// Quad corners 0..3 of a built primitive (through the corner map).
std::vector<Corner> quad_corners(const RenderPrimitive& p) {
  // Two triangles give six vertices for four corners, so two corners are written twice and the
  // second triangle's values stay. The shift turns 16.16 coordinates into whole pixels.
  std::vector<Corner> out(4);
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k) {
      const RenderVertex& v = p.triangles[t].vertices[k];
      out[od_render_quad_corner_map[t][k]] = {v.x >> 16, v.y >> 16, v.r, v.g, v.b};
    }
  return out;
}

void expect_rect(const ResidualRecord* r, uint32_t routine, uint32_t size, int x0, int y0, int x1, int y1,
                 uint8_t red, uint8_t green, uint8_t blue, uint8_t semi) {
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->routine, routine);
  EXPECT_EQ(r->size, size);
  EXPECT_EQ(r->primitive.material.semi_transparent, semi);
  EXPECT_EQ(r->primitive.reserved, 2u | 6u << 8);
  const auto c = quad_corners(r->primitive);
  // Corners run left to right, then top to bottom: 0 and 1 on y0, 2 and 3 on y1.
  const int xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c[i].x, xs[i]) << "corner " << i;
    EXPECT_EQ(c[i].y, ys[i]) << "corner " << i;
    EXPECT_EQ(c[i].r, red);
    EXPECT_EQ(c[i].g, green);
    EXPECT_EQ(c[i].b, blue);
  }
}

TEST_F(ResidualTest, ColouredRectangleFromItsPacketWords) {
  ram.context().gpr[8] = 0x80100000u;  // t0
  // Position and size pack y over x and height over width: 10 + 40 and 20 + 30 put the far corner
  // at 50, 50. The colour word has red in its lowest byte, so 0x00332211 reads as 0x11, 0x22,
  // 0x33.
  ram.put32(0x80100000u, 20u << 16 | 10);
  ram.put32(0x80100004u, 30u << 16 | 40);
  ram.context().gpr[9] = 0x00332211;  // t1
  capture(0);
  expect_rect(record(0x5A250), 0x80045ED0, 12, 10, 20, 50, 50, 0x11, 0x22, 0x33, 0);
  EXPECT_TRUE(od_render_resource_watch_overlaps(0x5A250, 12));

  od_render_residual_reset();
  ram.put32(0x80100000u, 20u << 16 | 64);
  ram.put32(0x80100004u, 30u << 16 | 128);
  capture(0);
  EXPECT_EQ(record(0x5A250), nullptr);  // x 64, w 128: drawn by the game as it stands
}

TEST_F(ResidualTest, CaptionTakesTheWholeTexturedStrip) {
  // The address argument becomes the packet and the value its grey level. The strip is 288 - 32 =
  // 256 wide and 136 - 88 = 48 high, and the texture coordinates reach the same 256 and 48, which
  // is one past the last texel each way.
  capture(1, 0, 0x80120000u, 0x60);
  const ResidualRecord* r = record(0x120000);
  expect_rect(r, 0x80019D48, 16, 32, 88, 288, 136, 0x60, 0x60, 0x60, 0);
  EXPECT_EQ(r->primitive.material.textured, 1);
  EXPECT_EQ(r->primitive.material.texture_page, 10);
  EXPECT_EQ(r->primitive.material.clut_y, 240);
  EXPECT_EQ(r->primitive.triangles[1].vertices[2].u, 256 << 16);  // quad corner 3
  EXPECT_EQ(r->primitive.triangles[1].vertices[2].v, 48 << 16);
  EXPECT_EQ(r->primitive.triangles[0].vertices[0].u, 0);
}

TEST_F(ResidualTest, FadesAndTints) {
  ram.put32(0x800ADB08u, 1);
  ram.context().gpr[4] = 0x50;  // a0: grey 0x140 & 0xFF
  capture(2);
  expect_rect(record(0xAFE68), 0x80079784, 12, 0, 0, 320, 224, 0x40, 0x40, 0x40, 1);

  ram.context().gpr[5] = 1;  // a1
  // The word at 0x800B2116 turns the first entry on. Its three colours lie 26, 22 and 18 bytes
  // below, with the level in the second byte, so 0x0000AA00 gives 0xAA. The next entry is 88 bytes
  // on, at 0x800B216E; its word is 0 and it gets no record.
  ram.put16(0x800B2116u, 1);
  ram.put32(0x800B2116u - 26, 0x0000AA00);
  ram.put32(0x800B2116u - 22, 0x0000BB00);
  ram.put32(0x800B2116u - 18, 0x0000CC00);
  capture(3);
  expect_rect(record(0xB2116 + 16 - 54), 0x8007DA44, 12, 0, 0, 320, 224, 0xAA, 0xBB, 0xCC, 1);
  EXPECT_EQ(record(0xB216E + 16 - 54), nullptr);  // its entry word is 0

  // For kind 4 the pc selects the routine: at 0x800797D0 the value 0x33 serves for all three
  // channels.
  capture(4, 0x800797D0u, 0x800B0000u, 0x33);
  expect_rect(record(0xB0000), 0x80079784, 12, 0, 0, 320, 224, 0x33, 0x33, 0x33, 1);
  // At 0x8007DBB4 only blue comes from the value. Red and green are read from the second entry, 88
  // bytes after the words the first one uses.
  ram.put32(0x800B20FCu + 88, 0x00001100);
  ram.put32(0x800B2100u + 88, 0x00002200);
  capture(4, 0x8007DBB4u, 0x800B2140u, 0x44);
  expect_rect(record(0xB2140), 0x8007DA44, 12, 0, 0, 320, 224, 0x11, 0x22, 0x44, 1);
}

TEST_F(ResidualTest, GradientBandsAreGouraud) {
  // The packets are reached through two pointers: the word at 0x800625A0 leads to 0x80130000, and
  // the word 844 bytes into that block to 0x80140000. The two bands lie 36 bytes apart, which is
  // the size of one.
  ram.put32(0x800625A0u, 0x80130000u);
  ram.put32(0x80130000u + 844, 0x80140000u);
  capture(5);
  for (uint32_t packet : {0x140000u + 2644, 0x140000u + 2680}) {
    const ResidualRecord* r = record(packet);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->routine, 0x801E61A4u);
    EXPECT_EQ(r->size, 36u);
    EXPECT_EQ(r->primitive.material.shading, 1u);
    const auto c = quad_corners(r->primitive);
    EXPECT_EQ(c[0].r, 128);
    EXPECT_EQ(c[1].b, 128);
    EXPECT_EQ(c[2].r, 16);
    EXPECT_EQ(c[3].b, 16);
    EXPECT_EQ(c[3].y, 138);
  }
}

TEST_F(ResidualTest, ShadowCornersAreTheHostProjection) {
  PsxCpuContext& c = ram.context();
  // Identity rotation, a translation in front of the camera, H 200.
  c.gte_ctrl[0] = 0x1000, c.gte_ctrl[2] = 0x1000, c.gte_ctrl[4] = 0x1000;
  // Registers 5 to 7 hold the translation, 24 and 25 the screen offset in 16.16 and 26 the
  // projection distance. The rotation is packed two elements a word, so its diagonal falls into
  // registers 0, 2 and 4, where 0x1000 is 1.0.
  c.gte_ctrl[5] = 5, c.gte_ctrl[6] = -7, c.gte_ctrl[7] = 1000;
  c.gte_ctrl[24] = 160 << 16, c.gte_ctrl[25] = 112 << 16, c.gte_ctrl[26] = 200;
  const int16_t v[4][3] = {{-50, 0, -50}, {50, 0, -50}, {-50, 0, 50}, {50, 10, 50}};
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t a = 0x80150000u + 8 * i;
    c.gpr[4 + i] = a;
    ram.put16(a, uint16_t(v[i][0])), ram.put16(a + 2, uint16_t(v[i][1])), ram.put16(a + 4, uint16_t(v[i][2]));
  }
  c.gpr[29] = 0x801FFF00u;  // sp
  // The fifth argument lies on the stack at sp + 16. It points 4 bytes past the packet's start, so
  // the record is found at 0x160000.
  ram.put32(0x801FFF10u, 0x80160004u);
  capture(6);
  const ResidualRecord* r = record(0x160000);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->routine, 0x801D09B0u);
  EXPECT_EQ(r->size, 36u);
  EXPECT_EQ(r->primitive.material.semi_transparent, 1);

  // The same numbers go through the host projection directly, so the record must agree with it
  // exactly in each corner and the test needs no fixed pixel values.
  Host3dQuadInput in{};
  for (int i = 0; i < 4; ++i) in.vertices[i] = {v[i][0], v[i][1], v[i][2], 0};
  in.state.rotation[0][0] = in.state.rotation[1][1] = in.state.rotation[2][2] = 0x1000;
  in.state.translation[0] = 5, in.state.translation[1] = -7, in.state.translation[2] = 1000;
  in.state.screen_offset_x = 160 << 16, in.state.screen_offset_y = 112 << 16;
  in.state.projection_distance = 200;
  Host3dQuadResult expected;
  ASSERT_TRUE(od_host_3d_rot_trans_pers4(&in, &expected));
  const auto corners = quad_corners(r->primitive);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(corners[i].x, expected.positions[i].screen_x) << i;
    EXPECT_EQ(corners[i].y, expected.positions[i].screen_y) << i;
    EXPECT_EQ(corners[i].g, 104);
  }
}

TEST_F(ResidualTest, MaskNeedsTheMonochromeSemiTransparentQuad) {
  ram.context().gpr[18] = 0x80170000u;  // s2
  // 0x2A is a flat quad with the semi-transparent bit set; 0x28 below is the same quad without it
  // and is refused. The packet starts 4 bytes after s2, and its colour 0x102030 has red in the low
  // byte, hence 0x30, 0x20, 0x10.
  ram.put32(0x80170004u, 0x2A102030u);
  capture(7);
  expect_rect(record(0x170004), 0x800B3878, 20, -32, -32, 320, 240, 0x30, 0x20, 0x10, 1);
  od_render_residual_reset();
  ram.put32(0x80170004u, 0x28102030u);
  capture(7);
  EXPECT_EQ(record(0x170004), nullptr);
}

TEST_F(ResidualTest, RefusalsRecordNothing) {
  ram.context().gpr[18] = 0x80170000u;
  ram.put32(0x80170004u, 0x2A102030u);
  g_describe = false;
  capture(7);
  EXPECT_EQ(od_render_residual_count(), 0u);
  g_describe = true;
  ResidualCapture c{7, &ram.context(), 0, 0, 0};
  od_render_residual_capture(&c, 1, &s);  // not native render mode
  c.kind = 8;
  od_render_residual_capture(&c, 2, &s);
  EXPECT_EQ(od_render_residual_count(), 0u);
}

TEST_F(ResidualTest, InvalidationByOverlappingBytes) {
  ram.context().gpr[18] = 0x80170000u;
  ram.put32(0x80170004u, 0x2A102030u);  // a record at 0x170004, 20 bytes
  // The record takes 0x170004 to 0x170017. A length of 4 from 0x170000 stops one byte short and 5
  // touches it, while 0x170018 is the first byte past it. 0x8016FFFC shows that segment bits are
  // stripped, but 0x00370004, outside RAM, is not folded onto 0x170004.
  const struct {
    uint32_t address, length;
    bool dropped;
  } cases[] = {{0x170014, 4, true},  {0x170018, 4, false}, {0x170000, 4, false},
               {0x170000, 5, true},  {0x8016FFFC, 0x40, true}, {0x00370004, 4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << c.length);
    od_render_residual_reset();
    capture(7);
    ASSERT_NE(record(0x170004), nullptr);
    od_render_residual_invalidate(c.address, c.length);
    EXPECT_EQ(record(0x170004) == nullptr, c.dropped);
  }
}

TEST_F(ResidualTest, RetainKeepsResidentRecordsAndEventsRunIt) {
  ram.context().gpr[18] = 0x80170000u;
  ram.put32(0x80170004u, 0x2A102030u);
  g_transient = 1;
  capture(7);
  g_transient = 0;
  capture(1, 0, 0x80120000u, 1);
  InvalidationEvent e{};
  // Kind 3 drops the transient record at 0x170004 and keeps the resident one at 0x120000; kind 1
  // further down empties the table.
  e.kind = 3;
  od_render_residual_handle_invalidation(&e);
  EXPECT_EQ(od_render_residual_count(), 1u);
  EXPECT_EQ(record(0x170004), nullptr);
  EXPECT_NE(record(0x120000), nullptr);
  e.kind = 1;
  od_render_residual_handle_invalidation(&e);
  EXPECT_EQ(od_render_residual_count(), 0u);
}

GuestRenderNativeStreamMissRequest miss(uint64_t command_id, uint32_t opcode = 0x2A, uint64_t words = 5) {
  GuestRenderNativeStreamMissRequest r{};
  r.command_id = command_id;
  r.gp0_source_kind = 1;
  r.opcode = opcode;
  r.word_count = words;
  return r;
}

TEST_F(ResidualTest, ResolveServesTheRecordedQuadAndTellsATransitionMask) {
  ram.context().gpr[18] = 0x80170000u;
  ram.put32(0x80170004u, 0x2A102030u);
  capture(7);
  const GuestRenderNativeStreamMissRequest r = miss(0x170004);
  GpuSemanticDraw d;
  ASSERT_TRUE(od_render_residual_resolve(&r, &d, 2, &s));
  EXPECT_EQ(d.kind, GPU_SEMANTIC_POLYGON);
  EXPECT_EQ(d.triangle_count, 2);
  EXPECT_EQ(d.triangles[0].v[0].x, -32 << 16);
  EXPECT_FALSE(od_render_residual_resolve(&r, &d, 1, &s));
  const GuestRenderNativeStreamMissRequest other = miss(0x170008);
  EXPECT_FALSE(od_render_residual_resolve(&other, &d, 2, &s));

  EXPECT_TRUE(od_render_residual_is_transition_mask(&d, 0x170004, &s));
  GpuSemanticDraw moved = d;
  // One pixel in one vertex is enough to lose the match, and so is an id two bytes off.
  moved.triangles[1].v[2].x += 1 << 16;
  EXPECT_FALSE(od_render_residual_is_transition_mask(&moved, 0x170004, &s));
  EXPECT_FALSE(od_render_residual_is_transition_mask(&d, 0x170006, &s));
}

// The registry over fake family resolvers and shared-packet services.
struct RegistryFake {
  std::vector<int> calls;  // family slot, or 8 for the shared decode
  int answering_family = -1;
  uint64_t generation = 3;
};
RegistryFake g_fake;

template <int K>
bool family(const GuestRenderNativeStreamMissRequest*, GpuSemanticDraw*) {
  g_fake.calls.push_back(K);
  return g_fake.answering_family == K;
}

uint32_t g_words[16];

SharedPacketServices shared_services(bool admit) {
  SharedPacketServices s{};
  // Addresses count from 0x1000, so 0x80001004 reads g_words[1]. The remainder keeps the index
  // within the 16 words, also for an address below the start.
  s.read_word = [](uint32_t a) { return g_words[((a & 0x1FFFFF) - 0x1000) / 4 % 16]; };
  s.gpu = od_render_shared_packet_gpu_environment_services();
  // 2 admits the request and 1 refuses it; both versions log 8, so the tests see the shared decode
  // being asked either way.
  s.admission = admit ? [](const GuestRenderNativeStreamMissRequest*, uint64_t*) -> uint32_t {
    g_fake.calls.push_back(8);
    return 2;
  }
                      : [](const GuestRenderNativeStreamMissRequest*, uint64_t*) -> uint32_t {
                          g_fake.calls.push_back(8);
                          return 1;
                        };
  s.gate = [](uint64_t* v) {
    *v = 0;
    return true;
  };
  s.sequence = [](uint64_t) -> uint64_t { return 40; };
  s.generation = []() -> uint64_t { return 1; };
  return s;
}

MissResolverTable table_with(const SharedPacketServices* shared) {
  MissResolverTable t{};
  t.families[0] = family<0>, t.families[1] = family<1>, t.families[2] = family<2>, t.families[3] = family<3>;
  t.families[4] = family<4>, t.families[5] = family<5>, t.families[6] = family<6>;
  // The table keeps a pointer to these services, so they must outlive the registration;
  // RegistryTest holds them in a member, while the table itself is a local of SetUp.
  t.shared_packet = shared;
  t.sequence = [](const GuestRenderNativeStreamMissRequest*, GuestRenderNativeStreamVisualId*) -> uint64_t {
    return 40;
  };
  t.generation = [](const GuestRenderNativeStreamMissRequest*) { return g_fake.generation; };
  t.visual_state = []() -> uint32_t { return 9; };
  return t;
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = RegistryFake{};
    MissResolverTable t = table_with(&refusing);
    ASSERT_TRUE(od_render_resolver_registry_register(&t));
  }
  void TearDown() override {
    // Unregistering compares contents and not identity, so a newly built table with the same
    // entries is accepted.
    MissResolverTable t = table_with(&refusing);
    od_render_resolver_registry_unregister(&t);
  }
  SharedPacketServices refusing = shared_services(false);
};

TEST_F(RegistryTest, OneTableAtATimeAndOnlyItsOwnUnregister) {
  MissResolverTable t = table_with(&refusing);
  EXPECT_FALSE(od_render_resolver_registry_register(&t));
  MissResolverTable other = t;
  // One differing slot makes it another table, which may not remove the registered one.
  other.families[3] = family<6>;
  EXPECT_FALSE(od_render_resolver_registry_unregister(&other));
  EXPECT_TRUE(od_render_resolver_registry_unregister(&t));
  MissResolverTable partial = t;
  partial.visual_state = nullptr;
  EXPECT_FALSE(od_render_resolver_registry_register(&partial));
  ASSERT_TRUE(od_render_resolver_registry_register(&t));
}

TEST_F(RegistryTest, NegativeHintSkipsTheFamiliesWhileTheShapeHolds) {
  const GuestRenderNativeStreamMissRequest r = miss(0x1000);
  GuestRenderNativeStreamVisualId visual;
  GpuSemanticDraw d;
  EXPECT_FALSE(od_render_resolver_registry_resolve(&r, &visual, &d));
  // The families are asked in slot order and the shared decode last. As it refuses too, the
  // request is remembered as negative.
  EXPECT_EQ(g_fake.calls, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 8}));
  const ResolverHint h = od_render_resolver_registry_hint(0x1000);
  EXPECT_EQ(h.kind, OD_RENDER_HINT_NEGATIVE);
  EXPECT_EQ(h.word_count, 5u);

  g_fake.calls.clear();
  EXPECT_FALSE(od_render_resolver_registry_resolve(&r, &visual, &d));
  EXPECT_EQ(g_fake.calls, (std::vector<int>{8}));  // the shared decode only

  g_fake.calls.clear();
  GuestRenderNativeStreamMissRequest longer = r;
  longer.word_count = 6;  // another shape: the whole chain again
  EXPECT_FALSE(od_render_resolver_registry_resolve(&longer, &visual, &d));
  EXPECT_EQ(g_fake.calls.size(), 8u);

  g_fake.calls.clear();
  g_fake.generation = 4;  // another generation
  od_render_resolver_registry_resolve(&r, &visual, &d);
  EXPECT_EQ(g_fake.calls.size(), 8u);
}

TEST_F(RegistryTest, AnsweringFamilyIsHintedAndAskedFirst) {
  g_fake.answering_family = 4;
  const GuestRenderNativeStreamMissRequest r = miss(0x80002000u);
  GuestRenderNativeStreamVisualId visual;
  GpuSemanticDraw d;
  ASSERT_TRUE(od_render_resolver_registry_resolve(&r, &visual, &d));
  EXPECT_EQ(visual.scene_id, 41u);  // the last sequence + 1
  EXPECT_EQ(visual.state_id, 0u);
  // The hint kind is the slot plus one, 4 + 1 = 5, and is stored under the address without segment
  // bits.
  EXPECT_EQ(od_render_resolver_registry_hint(0x2000).kind, 5);
  g_fake.calls.clear();
  ASSERT_TRUE(od_render_resolver_registry_resolve(&r, &visual, &d));
  EXPECT_EQ(g_fake.calls, (std::vector<int>{4}));

  const GuestRenderNativeStreamMissRequest low = miss(0x3000, 0x1F);
  EXPECT_FALSE(od_render_resolver_registry_resolve(&low, &visual, &d));  // not a drawing command
}

TEST(SharedPacket, DecodesTheGuestPacket) {
  // GP0 0x28: a flat quad, 5 words.
  const uint32_t words[5] = {0x28102030, 0x00100010, 0x00100050, 0x00500010, 0x00500050};
  std::memcpy(g_words, words, sizeof words);
  const SharedPacketServices s = shared_services(true);
  GuestRenderNativeStreamMissRequest r = miss(0x1000, 0x28, 5);
  GuestRenderNativeStreamVisualId visual;
  GpuSemanticDraw d;
  ASSERT_TRUE(od_render_shared_packet_resolve(&r, &visual, &d, &s));
  EXPECT_EQ(visual.scene_id, 41u);
  EXPECT_EQ(d.triangle_count, 2);
  EXPECT_EQ(d.triangles[0].v[1].x, 0x50 << 16);

  // Each case alters a fresh copy of a request that has just been resolved, so the refusal comes
  // from that alteration. The opcode, for example, has to be the packet's own 0x28, and the word
  // count its 5.
  const struct {
    const char* name;
    void (*change)(GuestRenderNativeStreamMissRequest&);
  } refusals[] = {
      {"13 words", [](GuestRenderNativeStreamMissRequest& q) { q.word_count = 13; }},
      {"word count of another command", [](GuestRenderNativeStreamMissRequest& q) { q.word_count = 4; }},
      {"opcode not in the packet", [](GuestRenderNativeStreamMissRequest& q) { q.opcode = 0x2C; }},
      {"opcode as a negative byte", [](GuestRenderNativeStreamMissRequest& q) { q.opcode = 0xA0; }},
      {"unaligned", [](GuestRenderNativeStreamMissRequest& q) { q.command_id = 0x1002; }},
      {"another visual", [](GuestRenderNativeStreamMissRequest& q) { q.visual.scene_id = 7; }},
      {"kind 3 not at its source base", [](GuestRenderNativeStreamMissRequest& q) {
         q.gp0_source_kind = 3;
         q.source_base = 0x2000;
       }},
  };
  for (const auto& c : refusals) {
    GuestRenderNativeStreamMissRequest q = r;
    c.change(q);
    EXPECT_FALSE(od_render_shared_packet_resolve(&q, &visual, &d, &s)) << c.name;
  }
  r.gp0_source_kind = 3;
  // Kind 3 is accepted when source_base lies 4 bytes below the command, 0xFFC for 0x1000; the
  // 0x2000 of the case above does not fit.
  r.source_base = 0xFFC;
  EXPECT_TRUE(od_render_shared_packet_resolve(&r, &visual, &d, &s));
}

}  // namespace
