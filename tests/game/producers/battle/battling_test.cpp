// The battling services: binding through the real projection tap, the
// draw-distance block, markers and near suppression, the ring segment and
// shadow captures, and the two model captures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "battle_fixture.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/battle/battling.h"
#include "game/producers/battle/model_kernel.h"
#include "game/producers/battle/rigid_pose.h"
#include "runtime/devices/gte/gte.h"
#include "submission_fixture.h"

using battle_test::BattleTest;
using battle_test::grant;

namespace {

// One call of the native mesh wrapper. The draw is copied, since the wrapper receives just a
// pointer to it, and the motion binding is reduced to whether one was passed.
struct MeshCall {
  GpuSemanticDraw draw;
  bool posed;
  uint64_t token;
  uint64_t instance;
};
std::vector<MeshCall> g_meshes;
// The shared answer of both call authorisations below. SetUp puts it back to true, because the
// model capture test ends with it false.
bool g_authorized = true;

}  // namespace

// Stands in for native work through the linker's wrapping of the symbol. It returns 1, a mesh
// taken, and keeps the instance's identity so that a test can tell which marker record was chosen.
extern "C" int __wrap_od_render_native_work_mesh(const GpuSemanticDraw* draw, const MotionBinding* motion,
                                                 uint64_t cycle, ResourceSnapshotRef instance, ResourceSnapshotRef) {
  g_meshes.push_back({*draw, motion != nullptr, cycle, instance.ref.identity_id});
  return 1;
}
extern "C" bool __wrap_od_render_battle_geometry_authorizes_call(uint32_t, uint32_t, uint32_t) { return g_authorized; }
extern "C" bool __wrap_od_render_battling_model_authorizes_call(uint32_t) { return g_authorized; }

namespace {

constexpr uint32_t kTapPc = 0x8007BBB0u;  // inside the first of the twelve ranges
constexpr uint32_t kCommand = 0x00120004u;

// The battling services keep their state outside the fixture, so SetUp resets them after the base
// is up, and TearDown undoes its own part before the base goes down.
class Battling : public BattleTest {
 public:
  void SetUp() override {
    BattleTest::SetUp();
    od_render_battling_reset();
    // A zero block leaves no draw-distance block set, so a test that needs markers or near
    // suppression has to set one itself.
    od_render_battling_set_draw_distance(0, 0);
    g_meshes.clear();
    g_authorized = true;
    // The tap records from the provenance side channel.
    gte_native_provenance_set_enabled(1);
  }
  void TearDown() override {
    gte_native_provenance_set_enabled(0);
    od_render_battling_reset();
    BattleTest::TearDown();
  }
  // The guest projects a vertex inside a tap range; its SXY word.
  uint32_t guest_projects(const Host3dVertex& v) {
    PsxCpuContext& cpu = image.context();
    // The casts through uint16_t keep a negative x from sign-extending into y: x -50 with y 20
    // packs to 0x0014FFCE.
    gte_write_data(&cpu, 0, uint32_t(uint16_t(v.x)) | uint32_t(uint16_t(v.y)) << 16);
    gte_write_data(&cpu, 1, uint32_t(uint16_t(v.z)));
    // RTPS, run under a program counter that lies inside a tap range. It pushes its screen point
    // into the SXY FIFO, whose newest entry is data register 14, so the result is read before
    // another vertex is projected.
    gte_execute_at(&cpu, 0x00080001u, kTapPc);
    return cpu.gte_data[14];
  }
  // Turns a packed screen word into a vertex with 16.16 positions. The low half is sign-extended
  // and moved up for x; the high half already stands in place for y. 0x0014FFCE gives x -50 and y
  // 20, each times 65536.
  static GpuSemanticVertex at(uint32_t sxy) {
    GpuSemanticVertex v{};
    v.x = int32_t(uint32_t(int16_t(sxy)) << 16);
    v.y = int32_t(sxy & 0xFFFF0000u);
    return v;
  }
  // Everything not set here stays zero, so the vertices start unprojected and the tag and
  // classification start at 0, which the tests rely on when they look for changes.
  static GpuSemanticDraw triangle(uint32_t a, uint32_t b, uint32_t c) {
    GpuSemanticDraw d{};
    d.kind = GPU_SEMANTIC_POLYGON;
    d.triangle_count = 1;
    d.triangles[0].v[0] = at(a), d.triangles[0].v[1] = at(b), d.triangles[0].v[2] = at(c);
    d.guest_source = kCommand;
    return d;
  }
};

TEST_F(Battling, PerVertexBindingThroughTheProjectionTap) {
  // The tap has to be on before the guest projects, because binding looks the vertices up by the
  // screen words recorded here.
  battling_tap_enter();
  const uint32_t a = guest_projects({-50, 20, 100, 0}), b = guest_projects({60, -30, 40, 0}),
                 c = guest_projects({10, 70, -80, 0});
  GteProjectedVertex ra{};
  // The tap's own record of the first vertex is the reference for the bound values, so no
  // projection is worked out by hand.
  ASSERT_EQ(gte_native_projection_tap_lookup(a, &ra), 1);

  GpuSemanticDraw tri = triangle(a, b, c);
  ASSERT_EQ(od_render_battling_bind_projected(&tri), 1);
  EXPECT_EQ(tri.native_tag, 0x0602u) << "class 2, bias 6";
  const GpuSemanticVertex& v = tri.triangles[0].v[0];
  EXPECT_EQ(v.projective, 1);
  EXPECT_EQ(v.projective_payload[0], ra.precise_x);
  EXPECT_EQ(v.projective_payload[1], ra.precise_y);
  EXPECT_EQ(v.view_z, ra.view_z);
  // The depth word is the view z with 12 fraction bits: a view z of 2400 would be stored as 2400 *
  // 4096 = 9830400.
  EXPECT_EQ(v.native_value, ra.view_z << 12);
  EXPECT_EQ(v.h, 300);

  GpuSemanticDraw line{};
  line.kind = GPU_SEMANTIC_LINE;
  line.line_count = 1;
  line.lines[0].v[0] = at(a), line.lines[0].v[1] = at(c);
  line.guest_source = kCommand;
  ASSERT_EQ(od_render_battling_bind_projected(&line), 1);
  EXPECT_EQ(line.native_tag, 0u) << "lines keep their depth word";
  EXPECT_EQ(line.lines[0].v[1].projective, 1);

  // One vertex off the tap: nothing changes.
  GpuSemanticDraw miss = triangle(a, b, c + 1);
  // The miss is on the third vertex, one step in x from c. Comparing the whole draw shows that the
  // hits on a and b leave no partial binding behind.
  const GpuSemanticDraw before = miss;
  EXPECT_EQ(od_render_battling_bind_projected(&miss), 0);
  EXPECT_EQ(std::memcmp(&miss, &before, sizeof miss), 0);
  // A vertex already projected leaves the draw alone.
  GpuSemanticDraw done = triangle(a, b, c);
  // The flag is on the last vertex, so looking at the first one alone would not be enough to
  // refuse this draw.
  done.triangles[0].v[2].projective = 1;
  EXPECT_EQ(od_render_battling_bind_projected(&done), 0);
  EXPECT_EQ(done.native_tag, 0u);
  // A packet in a HUD area is never bound.
  GpuSemanticDraw hud = triangle(a, b, c);
  // A physical address here and KSEG0 addresses in the two checks below: the HUD test has to
  // accept both forms. The pair below also fixes the end of an area, with 0x8009A92C inside and
  // the next word outside.
  hud.guest_source = 0x95684;
  EXPECT_EQ(od_render_battling_bind_projected(&hud), 0);
  EXPECT_EQ(hud.triangles[0].v[0].projective, 0);
  EXPECT_TRUE(od_render_battling_hud_packet(0x8009A92Cu));
  EXPECT_FALSE(od_render_battling_hud_packet(0x8009A930u));
  // Leaving the arena turns the tap off.
  od_render_battling_leave();
  // The point was found earlier in this test, so leaving also hides what was already recorded, and
  // binding the same triangle then fails.
  EXPECT_EQ(gte_native_projection_tap_lookup(a, &ra), 0);
  GpuSemanticDraw off = triangle(a, b, c);
  EXPECT_EQ(od_render_battling_bind_projected(&off), 0);
}

TEST_F(Battling, ScreenSpaceDrawsAnchorOnTheirSmallestCorner) {
  battling_tap_enter();
  const uint32_t anchor = guest_projects({-40, -40, 0, 0});
  GteProjectedVertex r{};
  ASSERT_EQ(gte_native_projection_tap_lookup(anchor, &r), 1);
  const int16_t ax = int16_t(anchor), ay = int16_t(anchor >> 16);
  // Builds a quad of w by 16 pixels from two triangles that share the edge p[1] to p[2]. The
  // anchor corner is triangles[0].v[0] and the opposite corner is triangles[1].v[2].
  // Classification 1 marks the draw as screen space.
  auto sprite = [&](int16_t x, int16_t y, int16_t w) {
    GpuSemanticDraw d{};
    d.kind = GPU_SEMANTIC_POLYGON;
    d.classification = 1;
    d.triangle_count = 2;
    const uint32_t p[4] = {uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16,
                           uint32_t(uint16_t(x + w)) | uint32_t(uint16_t(y)) << 16,
                           uint32_t(uint16_t(x)) | uint32_t(uint16_t(y + 16)) << 16,
                           uint32_t(uint16_t(x + w)) | uint32_t(uint16_t(y + 16)) << 16};
    d.triangles[0].v[0] = at(p[0]), d.triangles[0].v[1] = at(p[1]), d.triangles[0].v[2] = at(p[2]);
    d.triangles[1].v[0] = at(p[2]), d.triangles[1].v[1] = at(p[1]), d.triangles[1].v[2] = at(p[3]);
    d.guest_source = kCommand;
    return d;
  };
  GpuSemanticDraw hit = sprite(ax, ay, 24);
  ASSERT_EQ(od_render_battling_bind_projected(&hit), 1);
  EXPECT_EQ(hit.classification, 0);
  EXPECT_EQ(hit.triangles[0].v[0].projective_payload[0], r.precise_x);
  // The other corners keep their whole-pixel distance from the anchor, added to its precise
  // position. The far corner is 24 pixels right and 16 down, so 24 << 16 and 16 << 16 are added
  // and the sprite keeps its size.
  EXPECT_EQ(hit.triangles[1].v[2].projective_payload[0], r.precise_x + (24 << 16));
  EXPECT_EQ(hit.triangles[1].v[2].projective_payload[1], r.precise_y + (16 << 16));
  EXPECT_EQ(hit.triangles[0].v[0].view_z, r.view_z) << "the anchor takes the projection";
  EXPECT_EQ(hit.triangles[1].v[2].view_z, 0);

  struct Case {
    int16_t width;
    int result;
    uint8_t classification;
  };
  // Both sprites start 3 pixels right of the recorded point, so neither has an anchor. Below 320
  // pixels wide the draw is accepted with its classification cleared; from 320 on it is refused
  // and left as it was.
  for (const Case& c : {Case{319, 1, 0}, Case{320, 0, 1}}) {
    GpuSemanticDraw miss = sprite(int16_t(ax + 3), ay, c.width);
    GpuSemanticDraw expected = miss;
    expected.classification = c.classification;
    EXPECT_EQ(od_render_battling_bind_projected(&miss), c.result) << c.width;
    EXPECT_EQ(std::memcmp(&miss, &expected, sizeof miss), 0) << c.width << ": only the flag may change";
  }
  // The narrow miss bound nothing: it is counted apart from the binds.
  BattlingDiagnostics d{};
  od_render_battling_diagnostics(&d);
  // The three attempts are the anchored sprite, the one 319 wide and the one 320 wide. The middle
  // one returns 1 but counts under narrow_kept, not as a success.
  EXPECT_EQ(d.bind.attempts, 3u);
  EXPECT_EQ(d.bind.successes, 1u);
  EXPECT_EQ(d.narrow_kept, 1u);
  EXPECT_EQ(d.bind.refusals, 1u);
}

TEST_F(Battling, DrawDistanceBlockMarkersAndNearSuppression) {
  struct Block {
    uint32_t address, size;
    bool kept;
  };
  // The limits, one at a time: 0xA0FF is a byte too small; 0x807FFFE0 starts below 0x80800000;
  // 0x80BF5F00 + 0xA100 ends exactly at 0x80C00000, while 0x80BF5F20 runs 0x20 past it; 0x80800010
  // is aligned to 16 bytes only.
  for (const Block& b : {Block{0x80800000u, 0xA100, true}, Block{0x80800000u, 0xA0FF, false},
                         Block{0x807FFFE0u, 0xA100, false}, Block{0x80BF5F20u, 0xA100, false},
                         Block{0x80BF5F00u, 0xA100, true}, Block{0x80800010u, 0xA100, false}, Block{0, 0xA100, false}}) {
    // A good block goes in first, so a refused one is seen to clear the setting and not just to
    // leave it empty.
    od_render_battling_set_draw_distance(0x80800000u, 0xA100);
    od_render_battling_set_draw_distance(b.address, b.size);
    EXPECT_EQ(od_render_battling_draw_distance(), b.kept ? b.address : 0u) << std::hex << b.address << " " << b.size;
  }
  // A marker record of command 0 never matches a draw at 0; bank 0 first.
  GpuSemanticDraw draw{};
  draw.guest_source = 0;
  battling_near_list(1)->count = 1;
  // List entries are physical addresses of command words, 4 past the packet's tag: the packet at
  // 0x00800100 is listed as 0x00800104.
  battling_near_list(1)->commands[0] = 0x00800104u;
  od_render_battling_set_draw_distance(0, 0);
  EXPECT_FALSE(od_render_battling_near_suppressed(0x00800104u)) << "only with the block";
  od_render_battling_set_draw_distance(0x80800000u, 0xA100);
  EXPECT_TRUE(od_render_battling_near_suppressed(0x00800104u));
  EXPECT_FALSE(od_render_battling_near_suppressed(0x00800108u));
  // A full bank 0 list, one triangle every 32 bytes as the walk appends
  // them: its first and last entries and those between match, gaps do not.
  BattlingNearList* full = battling_near_list(0);
  full->count = OD_RENDER_BATTLING_NEAR_CAPACITY;
  // The entries rise in steps of 32, from 0x00140004 to 0x00147FE4 for index 1023. Both ends and
  // the middle are probed below, where a search over a sorted list is easiest to get wrong.
  for (uint32_t i = 0; i < full->count; ++i) full->commands[i] = 0x00140004u + 32 * i;
  for (uint32_t i : {0u, 1u, 511u, 1023u}) EXPECT_TRUE(od_render_battling_near_suppressed(0x00140004u + 32 * i)) << i;
  // The first packet's tag word, an address 16 bytes into the gap after the first entry, and one
  // step past the last entry.
  for (uint32_t a : {0x00140000u, 0x00140014u, 0x00140004u + 32 * 1024})
    EXPECT_FALSE(od_render_battling_near_suppressed(a)) << std::hex << a;
  EXPECT_TRUE(od_render_battling_near_suppressed(0x00800104u)) << "bank 1's list still counts";
  full->count = 0;
  EXPECT_FALSE(od_render_battling_accept_mesh_marker(&draw, 5));
  // Two records carry the same command, in slot 0 of bank 1 and slot 2 of bank 0. The lower slot
  // in bank 1 must not win over bank 0, so the instance handed on is 2 and not 10.
  battling_marker_record(1, 0)->command = 0x00800044u;
  battling_marker_record(1, 0)->mesh_instance.ref.identity_id = 10;
  battling_marker_record(0, 2)->command = 0x00800044u;
  battling_marker_record(0, 2)->mesh_instance.ref.identity_id = 2;
  battling_marker_record(0, 2)->terrain_pose.ref.identity_id = 7;
  battling_marker_record(0, 2)->interpolation_identity = 0x1D;
  draw.guest_source = 0x00800044;
  draw.native_tag = 0x01010506u;
  EXPECT_TRUE(od_render_battling_accept_mesh_marker(&draw, 99));
  ASSERT_EQ(g_meshes.size(), 1u);
  EXPECT_EQ(g_meshes[0].instance, 2u) << "bank 0 before bank 1";
  EXPECT_EQ(g_meshes[0].token, 99u);
  EXPECT_TRUE(g_meshes[0].posed);
  // The tag the draw came in with, 0x01010506, is replaced and not merged.
  EXPECT_EQ(g_meshes[0].draw.native_tag, 0x0002u);
  // The mesh takes the terrain routine's address as its identity, the same address that the frame
  // test routes as kTerrainPc.
  EXPECT_EQ(g_meshes[0].draw.interpolation_id, 0x80072D18u);
  EXPECT_EQ(g_meshes[0].draw.interpolation_index, 0x80000002u);
  od_render_battling_set_draw_distance(0, 0);
  EXPECT_FALSE(od_render_battling_accept_mesh_marker(&draw, 99)) << "markers are off without the block";
}

// ---- The add-primitive captures ------------------------------------------------

constexpr uint32_t kSp = 0x801FF000u;
constexpr uint32_t kRingPacket = 0x80150000u;

// Lays out what the captures check in guest memory before they take a packet: the module number,
// the first instruction of the ring and shadow routines, and their calls. 0x0C010ED2 is a jal to
// 0x80043B48, the add-primitive routine, and a call returns 8 bytes after its jal.
class AddPrim : public Battling {
 public:
  void SetUp() override {
    Battling::SetUp();
    image.put32(0x8006FAF0u, 7);
    image.put32(0x80082E60u, 0x27BDFF78u);
    image.put32(0x80083154u, 0x0C010ED2u);
    image.put32(0x80083160u, 0x0C010ED2u);
    image.put32(0x80087B74u, 0x27BDFF60u);
    image.put32(0x80087E14u, 0x0C010ED2u);
    // The centre is stored with 0x3F80 added, so the halfword 0x3FE4 reads back as 100.
    image.put16(0x80096FA8u, 0x3F80 + 100);  // centre x 100
    image.put16(0x80096FB0u, 0x3F80 - 50);   // centre z -50
    image.set("sp", kSp);
  }
  // Vertices lie 8 bytes apart with x, y and z as halfwords; the fourth halfword is not written.
  void vertices(uint32_t at, const std::vector<Host3dVertex>& v) {
    for (size_t i = 0; i < v.size(); ++i) {
      image.put16(at + 8 * uint32_t(i), uint16_t(v[i].x));
      image.put16(at + 8 * uint32_t(i) + 2, uint16_t(v[i].y));
      image.put16(at + 8 * uint32_t(i) + 4, uint16_t(v[i].z));
    }
  }
  // A textured quad: a tag whose top byte counts the 9 words after it, the command with its
  // colour, then position and texture words in turn. The position words stay 0, and the CLUT and
  // page sit in the upper halves of the first two texture words.
  void ft4_template(uint32_t packet, uint8_t command = 0x2C) {
    const uint32_t w[10] = {0x09000000u, uint32_t(command) << 24 | 0x808080u, 0, 0x7FC01010u, 0, 0x00083020u, 0,
                            0x00002E12u, 0, 0x3020u};
    for (int i = 0; i < 10; ++i) image.put32(packet + 4 * i, w[i]);
  }
  // Returns 1 when the packet was captured and 0 when the call is not one the capture recognises.
  int add_prim() {
    return od_render_battling_add_prim_capture(&image.context(), od_render_producer_proof_services_table(), 2,
                                               nullptr);
  }
};

TEST_F(AddPrim, RingSegmentsStageWithThePoseInsideTheArena) {
  struct Case {
    int16_t x;  // of vertex 5, local (arena x = x + 100)
    uint8_t posed;
  };
  // With the centre at x 100, the first case puts vertex 5 at arena x 0x3F80, which still gets the
  // pose; one unit further the segment is staged without an identity.
  for (const Case& c : {Case{0x3F80 - 100, 1}, Case{0x3F81 - 100, 0}}) {
    SCOPED_TRACE(c.x);
    vertices(kSp + 32, {{-200, 0, 300, 0}, {-150, 0, 300, 0}, {-200, -60, 300, 0}, {-150, -60, 300, 0},
                        {-200, -120, 300, 0}, {c.x, -120, 300, 0}});
    ft4_template(kRingPacket);
    image.set("a1", kRingPacket);
    // The guest register holds the segment number shifted left by 4, so segment 0x25 is passed as
    // 0x250.
    image.set("s3", 0x25 << 4);
    image.set("ra", 0x80083168u);  // the upper band: vertices 2..5
    ASSERT_EQ(add_prim(), 1);
    GpuSemanticDraw d{};
    ASSERT_TRUE(staged(kRingPacket, &d));
    EXPECT_EQ(d.interpolation_identity_set, c.posed);
    EXPECT_EQ(d.native_tag, 0x0002u) << "battling_arena: class 2, bias 0";
    if (c.posed) {
      EXPECT_EQ(d.interpolation_id, 0x80082E60u);
      EXPECT_EQ(d.interpolation_index, 0x125u);
      // Corner keys of lanes 0..3: vertex pair << 8 | segment (odd lanes) or
      // the previous segment.
      EXPECT_EQ(d.triangles[0].v[0].corner_number, 0x124u);
      // Lane 0 is vertex 2: pair 1 and the previous segment give 0x124. Lane 3 is vertex 5: pair 2
      // and this segment give 0x225. Neighbouring segments thus use the same key for a corner on
      // their common edge.
      EXPECT_EQ(d.triangles[0].v[1].corner_number, 0x125u);
      EXPECT_EQ(d.triangles[1].v[2].corner_number, 0x225u);
    }
  }
  uint64_t mask[4];
  battling_take_ring_mask(mask);
  // Segment 0x25 is bit 37 of the first word. Both cases staged the same segment, so a single bit
  // is set.
  EXPECT_EQ(mask[0], 1ull << 0x25);
  BattlingDiagnostics diag{};
  od_render_battling_diagnostics(&diag);
  EXPECT_EQ(diag.ring.successes, 2u);
  // The second segment went without the pose, yet the pose itself stays valid: a corner outside
  // the arena affects that segment alone.
  EXPECT_EQ(diag.ring_pose_valid, 1);
}

// The ring pose is reused while its key holds, but not once a guest write
// to the watched centre has retired it (even with the same value).
TEST_F(AddPrim, ARetiredRingPoseIsPublishedAgain) {
  vertices(kSp + 32, {{-200, 0, 300, 0}, {-150, 0, 300, 0}, {-200, -60, 300, 0}, {-150, -60, 300, 0},
                      {-200, -120, 300, 0}, {-150, -120, 300, 0}});
  ft4_template(kRingPacket);
  image.set("a1", kRingPacket);
  image.set("s3", 0x25 << 4);
  image.set("ra", 0x80083168u);
  auto published = [] {
    MotionDiagnostics d{};
    od_render_motion_diagnostics(&d);
    return d.counters[OD_RENDER_MOTION_NOTE_PUBLISHED];
  };
  ASSERT_EQ(add_prim(), 1);
  const uint64_t first = published();
  ASSERT_EQ(add_prim(), 1);
  EXPECT_EQ(published(), first) << "an unchanged key reuses the pose";
  // The physical address of the centre's x, 2 bytes long. The image keeps its value, so the pose's
  // key is unchanged and the retirement alone has to force the new publication.
  od_render_motion_invalidate_range(0x00096FA8u, 2);
  ASSERT_EQ(add_prim(), 1);
  EXPECT_EQ(published(), first + 1) << "a retired pose is published afresh";
  GpuSemanticDraw d{};
  ASSERT_TRUE(staged(kRingPacket, &d));
  EXPECT_EQ(d.interpolation_identity_set, 1);
}

TEST_F(AddPrim, ShadowOwnerComesFromThePacketAndTheBank) {
  vertices(kSp + 16, {{-40, 0, -40, 0}, {40, 0, -40, 0}, {-40, 0, 40, 0}, {40, 0, 40, 0}});
  const uint32_t owner = 0x00160000u;
  // Bank 1's packet is semi-transparent: the staged quad keeps the packet's
  // blend and raw-texture bits.
  const uint8_t commands[2] = {0x2C, 0x2F};
  for (uint32_t bank = 0; bank < 2; ++bank) {
    SCOPED_TRACE(bank);
    // The byte is 2 or 3, so the bank has to be taken from bit 0 with the other bit ignored.
    image.put8(0x800928A0u, uint8_t(bank | 2));
    // The owner is found backwards from the packet: for bank 1, 0x0016162C less 0x1604 and less 40
    // gives 0x00160000.
    const uint32_t packet = 0x80000000u | (owner + 0x1604 + 40 * bank);
    ft4_template(packet, commands[bank]);
    image.set("a1", packet);
    image.set("ra", 0x80087E1Cu);
    ASSERT_EQ(add_prim(), 1);
    GpuSemanticDraw d{};
    ASSERT_TRUE(staged(packet, &d));
    EXPECT_EQ(d.native_tag, 0x0502u) << "battling_shadows";
    EXPECT_EQ(d.interpolation_id, owner);
    EXPECT_EQ(d.interpolation_index, 0x80087B74u);
    // Bit 1 of the command is semi-transparency and bit 0 raw texture, so 0x2C expects 0 and 0,
    // and 0x2F expects 1 and 1.
    EXPECT_EQ(d.semi_transparent, commands[bank] >> 1 & 1);
    EXPECT_EQ(d.raw_texture, commands[bank] & 1);
  }
  // Another return address, another module, a changed routine: nothing.
  image.set("ra", 0x80087E24u);
  EXPECT_EQ(add_prim(), 0);
  // Each condition is put right before the next is broken, so every refusal has a single cause.
  image.set("ra", 0x80087E1Cu);
  image.put32(0x80087B74u, 0);
  EXPECT_EQ(add_prim(), 0);
  image.put32(0x80087B74u, 0x27BDFF60u);
  image.put32(0x8006FAF0u, 6);
  EXPECT_EQ(add_prim(), 0);
}

TEST_F(AddPrim, ModelCapturesNameTheirPosedEntity) {
  // A one-quad model at 0x80100000 (the kernel tests lay out the rest).
  const uint32_t model = 0x80100000u, verts = 0x80100100u, groups = 0x80100400u, packets = 0x80110000u;
  for (uint32_t t = 0; t < OD_RENDER_MODEL_KERNEL_TYPES; ++t) {
    image.put32(OD_RENDER_MODEL_KERNEL_DESCRIPTORS + 40 * t, 8);
    image.put32(OD_RENDER_MODEL_KERNEL_DESCRIPTORS + 40 * t + 8, od_render_model_kernel_packet_bytes(t));
  }
  image.put32(model, 4u << 16);
  image.put32(model + 4, 1u << 16);
  image.put32(model + 8, verts);
  image.put32(model + 16, groups);
  image.put32(model + 52, 40);
  vertices(verts, {{-50, -50, 0, 0}, {50, -50, 0, 0}, {-50, 50, 0, 0}, {50, 50, 0, 0}});
  // One group: type 9 in the low half and a count of 1 in the high half, then the vertex indices
  // in pairs, 0 and 1, 2 and 3.
  image.put32(groups, 9u | 1u << 16);
  image.put32(groups + 4, 0x00010000u);
  image.put32(groups + 8, 0x00030002u);
  ft4_template(packets);
  image.set("a0", model);
  image.set("a1", packets);
  image.set("a3", 1);
  image.set("s1", 0x80123450u);
  struct Case {
    uint32_t ra;
    bool battling;
    uint32_t entity;  // the draw's interpolation id, 0 for none
  };
  // Each return address is 8 past its call. The call returning to 0x8009F6C4 is still captured but
  // names no entity; the others give s1 as a physical address, 0x80123450 becoming 0x00123450.
  for (const Case& c : {Case{0x800A006Cu, false, 0x00123450u}, Case{0x8009F6C4u, false, 0},
                        Case{0x8008A6E8u, true, 0x00123450u}}) {
    SCOPED_TRACE(c.ra);
    // The cases use the same packet address, so without this reset a draw staged by the case
    // before could satisfy the lookup. The services and the work mode are set up again after it.
    od_render_submission_reset();
    submission_test::install_fake_services();
    od_render_submission_set_native_work_mode(true);
    image.set("ra", c.ra);
    const int r = c.battling
                      ? od_render_battling_model_capture(&image.context(), od_render_producer_proof_services_table())
                      : od_render_battle_geometry_capture(&image.context(), od_render_producer_proof_services_table(),
                                                          c.ra);
    ASSERT_EQ(r, 1);
    GpuSemanticDraw d{};
    ASSERT_TRUE(staged(packets, &d));
    EXPECT_EQ(d.interpolation_id, c.entity);
    EXPECT_EQ(d.native_tag, 0x0002u);
  }
  g_authorized = false;
  EXPECT_EQ(od_render_battle_geometry_capture(&image.context(), od_render_producer_proof_services_table(), 0x800A006Cu),
            0);
  BattlingDiagnostics diag{};
  od_render_battling_diagnostics(&diag);
  // The two battle geometry calls completed and the unauthorised one counts as a failure; battling
  // models are counted separately.
  EXPECT_EQ(diag.battle_geometry.completed, 2u);
  EXPECT_EQ(diag.battle_geometry.failures, 1u);
  EXPECT_EQ(diag.battling_models.completed, 1u);
}

}  // namespace
