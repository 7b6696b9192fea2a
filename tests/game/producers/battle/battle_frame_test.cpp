// A battle frame end to end in native work mode: the arena's terrain and its
// ring reach the producers through the route router's family 19, a battle
// geometry model and a battling model through the model sprite pipeline's
// begin (family 10), and then every packet of the guest's frame goes through
// the facade's native-draw acceptance as the GPU hands it over. Staged draws
// are consumed in place of the guest's, marker packets become native mesh
// draws, the near terrain the far mesh covers is suppressed, and every
// consumed draw is bound to its motion. The frame, far mesh included, is
// written at scale 4 as producer_golden_battling_arena.png.
//
// Native work itself, the GPU's display and the facade's call
// authorisations are played by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "battle_fixture.h"
#include "game/authority/boundaries/boundaries.h"
#include "game/authority/frames/native_work_acceptance.h"
#include "game/authority/frames/native_work_switches.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/routing/route_router.h"
#include "game/native_render/native_work/native_mesh.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/battle/battling.h"
#include "game/producers/battle/battling_terrain.h"
#include "game/producers/battle/model_kernel.h"
#include "game/producers/fixture/gpu_compare.h"
#include "game/producers/fixture/native_golden.h"
#include "game/producers/motion/motion_commands.h"
#include "gpu_fixture.h"
#include "recording_backend.h"
#include "route_authority_double.h"
#include "runtime/core/memory/mod_memory.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/gpu/gpu.h"

using battle_test::BattleTest;

namespace {

struct Mesh {
  GpuSemanticDraw draw;
  ResourceSnapshotRef instance, geometry;
};

// What native work was handed.
struct NativeWork {
  std::vector<GpuSemanticDraw> draws;
  std::vector<Mesh> meshes;
};
NativeWork g_work;

constexpr uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

}  // namespace

extern "C" {
int __wrap_od_render_native_work_draw(const GpuSemanticDraw* draw, uint64_t) {
  g_work.draws.push_back(*draw);
  return 1;
}
int __wrap_od_render_native_work_mesh(const GpuSemanticDraw* draw, const MotionBinding*, uint64_t,
                                      ResourceSnapshotRef instance, ResourceSnapshotRef geometry) {
  g_work.meshes.push_back({*draw, instance, geometry});
  return 1;
}
void __wrap_gpu_get_display_info(GpuDisplayInfo* out) {
  *out = GpuDisplayInfo{};
  out->width = 320;
  out->height = 240;
}
// The facade proves the battle's call sites; the test's are the game's.
bool __wrap_od_render_battle_geometry_authorizes_call(uint32_t pc, uint32_t, uint32_t) {
  return phys(pc) == 0x0009F6BCu || phys(pc) == 0x000A0064u || phys(pc) == 0x000A4AE4u;
}
bool __wrap_od_render_battling_model_authorizes_call(uint32_t pc) { return phys(pc) == 0x0008A6E0u; }
}

namespace {

constexpr uint32_t kH0 = 0x80100000u, kPackets = 0x80140000u, kOt = 0x80180000u, kRing = 0x80160000u;
constexpr int32_t kX0 = 64 * 256, kZ0 = 64 * 256;
constexpr uint32_t kTerrainPc = 0x80072D18u, kAddPrimPc = 0x80043B48u, kModelBeginPc = 0x8002C700u;
constexpr uint32_t kRingColour = 0x2C6090C0u, kTerrainColour = 0x24808080u;
constexpr uint64_t kEpoch = 7;
constexpr uint32_t kGuestRingPacket = 0x80150000u, kSp = 0x801FF000u;

// Two models: battle geometry drawn from 0x800A0064, a battling model from
// 0x8008A6E0; each a textured quad and a textured triangle.
struct Model {
  uint32_t record, vertices, groups, packets, entity, ra;
  int16_t x;  // where it stands
};
constexpr Model kModels[2] = {
    {0x80170000u, 0x80170100u, 0x80170200u, 0x80171000u, 0x80172000u, 0x800A006Cu, -300},
    {0x80174000u, 0x80174100u, 0x80174200u, 0x80175000u, 0x80176000u, 0x8008A6E8u, 300},
};

uint32_t draw_distance_block() {
  static const uint32_t block = psx_mod_gpu_dma_memory_alloc(OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES, 32);
  return block;
}

// Height and attributes of cell (c, r): UV set, bucket and texel offsets.
uint32_t cell_word(uint32_t c, uint32_t r) {
  const int32_t height = int32_t((c * 37 + r * 11) % 64) - 32;
  const uint32_t attributes = ((c + r) & 3) | ((c * 3 + r) & 3) << 2 | ((c & 1) ? 0x10 : 0) | ((r & 1) ? 0x1000 : 0);
  return uint32_t(uint16_t(height)) | attributes << 16;
}

class BattleFrame : public BattleTest {
 public:
  uint32_t block = 0;
  std::vector<uint32_t> terrain_packets, model_packets;

  void SetUp() override {
    BattleTest::SetUp();
    g_work = NativeWork{};
    od_render_battling_reset();
    battling_terrain_reset();
    gte_native_provenance_set_enabled(1);
    // The router in cutover mode.
    route_double::reset();
    ASSERT_TRUE(route_double::configure());
    od_render_runtime_composition_reset();
    route_double::authority().status.mode = 2;
    route_double::authority().status.scene_serial = kEpoch;  // the draws' identity
    route_double::authority().status.boundary_generation = 1;
    // The facade in native work mode, in a battle.
    battle_test::grant().scene_mode = 4;
    OdRenderAuthState& s = od_render_auth_state();
    s.configured = 1;
    s.epoch = kEpoch;
    psx_od_render_auth_set_native_work_mode(1);
    block = draw_distance_block();
    ASSERT_NE(block, 0u);
    std::memset(psx_mod_gpu_dma_host(block, OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES), 0,
                OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES);
    od_render_battling_set_draw_distance(block, OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES);
    arena();
  }
  void TearDown() override {
    psx_od_render_auth_set_native_work_mode(0);
    psx_od_render_auth_reset();
    od_render_runtime_composition_reset();
    route_double::reset();
    od_render_battling_set_draw_distance(0, 0);
    gte_native_provenance_set_enabled(0);
    battling_terrain_reset();
    od_render_battling_reset();
    BattleTest::TearDown();
  }

  // A camera above the arena's centre looking down by 15 degrees, the
  // heightfield, the guest's spans around the centre and the far terrain's
  // columns everywhere, the scratchpad's UV and bucket words, the ring.
  void arena() {
    PsxCpuContext& cpu = image.context();
    auto pair = [](int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; };
    const double a = 15 * M_PI / 180;
    const int16_t cs = int16_t(std::lround(std::cos(a) * 4096)), sn = int16_t(std::lround(std::sin(a) * 4096));
    gte_write_ctrl(&cpu, 0, pair(4096, 0));
    gte_write_ctrl(&cpu, 1, pair(0, 0));
    gte_write_ctrl(&cpu, 2, pair(cs, int16_t(-sn)));
    gte_write_ctrl(&cpu, 3, pair(0, sn));
    gte_write_ctrl(&cpu, 4, uint32_t(uint16_t(cs)));
    gte_write_ctrl(&cpu, 5, 0);
    gte_write_ctrl(&cpu, 6, 300);
    gte_write_ctrl(&cpu, 7, 2000);
    gte_write_data(&cpu, 6, kTerrainColour);
    for (uint32_t r = 0; r < 128; ++r)
      for (uint32_t c = 0; c < 128; ++c) image.put32(kH0 + 4 * (128 * r + c), cell_word(c, r));
    image.put32(0x8006FAF0u, 7);
    image.put32(0x80072D18u, 0xAFB0FFFCu);
    image.put32(0x80072E68u, 0x4A280030u);
    image.put32(0x80072F38u, 0x4A280030u);
    image.put32(0x800928DCu, kH0);
    image.put8(0x800928A0u, 0);
    image.put32(0x80092854u, kPackets);
    for (uint32_t r = 0; r < 128; ++r) {
      const bool near = r >= 60 && r < 68;
      image.put8(0x1F800000u + r, near ? 70 : 0);
      image.put8(0x1F800080u + r, near ? 58 : 0xFF);
      image.put8(0x80091834u + r, 0), image.put8(0x800918B4u + r, 127);
    }
    for (uint32_t k = 0; k < 16; ++k) image.put16(0x1F800120u + 2 * k, uint16_t((8 * k) | (4 * k) << 8));
    for (uint32_t j = 0; j < 4; ++j) image.put32(0x1F800140u + 4 * j, (0x7FC0u + j) << 16 | (0x0008u + j));
    for (uint32_t e = 0; e < 4096; ++e) image.put32(kOt + 4 * e, 0);
    // The ring: band texture words, centre 0, the sine table, far colour
    // and depth cue; the guest's own segment 5 comes through add-prim.
    gte_write_ctrl(&cpu, 21, 0x200), gte_write_ctrl(&cpu, 22, 0x400), gte_write_ctrl(&cpu, 23, 0x800);
    gte_write_ctrl(&cpu, 27, uint32_t(uint16_t(-60)));
    gte_write_ctrl(&cpu, 28, 0x01000000u);
    battle_test::put_sine_table(image);
    image.put32(0x80092788u, kRing);
    const uint32_t uv[4] = {0x0000u, 0x003Fu, 0x3F00u, 0x3F3Fu};
    for (uint32_t j = 0; j < 4; ++j) {
      const uint32_t high = j == 0 ? 0x7F800000u : j == 1 ? 0x000C0000u : 0;
      image.put32(kRing + 12 + 8 * j, high | uv[j]);
      image.put32(kRing + 52 + 8 * j, high | (uv[j] + 0x4040u));
    }
    image.put16(0x80096FA8u, 0x3F80), image.put16(0x80096FB0u, 0x3F80);
    image.put32(0x80082E60u, 0x27BDFF78u), image.put32(0x80083154u, 0x0C010ED2u), image.put32(0x80083160u, 0x0C010ED2u);
    for (uint32_t t = 0; t < OD_RENDER_MODEL_KERNEL_TYPES; ++t) {
      image.put32(OD_RENDER_MODEL_KERNEL_DESCRIPTORS + 40 * t, 8);
      image.put32(OD_RENDER_MODEL_KERNEL_DESCRIPTORS + 40 * t + 8, od_render_model_kernel_packet_bytes(t));
    }
  }

  uint32_t route(uint32_t family, uint32_t detail, uint32_t pc) {
    const od_render_route_event e = {family, detail, pc, image.get32(pc), 0};
    return od_render_route_router(&image.context(), &e);
  }

  // The guest's segment 5 (lower band) at the add-primitive routine.
  void guest_ring_segment() {
    PsxCpuContext& cpu = image.context();
    for (int i = 0; i < 6; ++i)
      image.put16(kSp + 32 + 8 * i, uint16_t(100 * i)), image.put16(kSp + 34 + 8 * i, 0),
          image.put16(kSp + 36 + 8 * i, 9000);
    const uint32_t ft4[10] = {0x09000000u, 0x2C808080u, 0, 0x7FC01010u, 0, 0x00083020u, 0, 0x2E12u, 0, 0x3020u};
    for (int i = 0; i < 10; ++i) image.put32(kGuestRingPacket + 4 * i, ft4[i]);
    gte_write_data(&cpu, 6, kRingColour);
    image.set("sp", kSp), image.set("a1", kGuestRingPacket), image.set("s3", 5 << 4), image.set("ra", 0x8008315Cu);
    EXPECT_EQ(route(19, 0, kAddPrimPc), uint32_t(OD_RENDER_ROUTE_CONTINUE)) << "add-prim lets later rows try";
    // The guest's add-prim writes the band's projected corners.
    for (uint32_t k = 0; k < 4; ++k)
      image.put32(kGuestRingPacket + 8 + 8 * k,
                  guest_sxy({int16_t(100 * k), 0, 9000, 0}));
    gte_write_data(&cpu, 6, kTerrainColour);
  }

  void terrain() {
    image.set("a0", kOt), image.set("a1", uint32_t(kX0)), image.set("a2", uint32_t(kZ0));
    EXPECT_EQ(route(19, 0, kTerrainPc), uint32_t(OD_RENDER_ROUTE_OBSERVED));
  }

  // The guest's terrain walk: RTPT and NCLIP per triangle, the packet of a
  // front-facing one; the packets in order.
  void guest_terrain() {
    const std::vector<uint32_t> packets = battle_test::guest_terrain_walk(image, kH0, kPackets, kX0, kZ0, kTerrainColour);
    terrain_packets.insert(terrain_packets.end(), packets.begin(), packets.end());
  }

  // A model's record, vertices (a quad and a triangle over five), groups
  // and packet templates; then its begin through the router; then the
  // guest kernel's packets (the runtime GTE's RTPS of each vertex).
  void model(const Model& m) {
    const Host3dVertex v[5] = {{int16_t(m.x - 80), -160, -40, 0}, {int16_t(m.x + 80), -160, -40, 0},
                               {int16_t(m.x - 80), 0, -40, 0},    {int16_t(m.x + 80), 0, -40, 0},
                               {m.x, -240, -40, 0}};
    image.put32(m.record, 5u << 16), image.put32(m.record + 4, 2u << 16);
    image.put32(m.record + 8, m.vertices), image.put32(m.record + 16, m.groups);
    image.put32(m.record + 52, od_render_model_kernel_packet_bytes(9) + od_render_model_kernel_packet_bytes(1));
    for (int i = 0; i < 5; ++i) {
      image.put32(m.vertices + 8 * i, uint32_t(uint16_t(v[i].x)) | uint32_t(uint16_t(v[i].y)) << 16);
      image.put32(m.vertices + 8 * i + 4, uint16_t(v[i].z));
    }
    image.put32(m.groups, 9u | 1u << 16), image.put32(m.groups + 4, 0 | 1u << 16), image.put32(m.groups + 8, 2 | 3u << 16);
    image.put32(m.groups + 12, 1u | 1u << 16), image.put32(m.groups + 16, 0 | 1u << 16), image.put32(m.groups + 20, 4);
    const uint32_t quad = m.packets, triangle = m.packets + od_render_model_kernel_packet_bytes(9);
    const uint32_t quad_words[9] = {0x2C808080u, 0, 0x7F800000u, 0, 0x000C0040u, 0, 0x4000u, 0, 0x4040u};
    const uint32_t triangle_words[7] = {0x24808080u, 0, 0x7F800000u, 0, 0x000C0040u, 0, 0x3F20u};
    image.put32(quad, 0x09000000u), image.put32(triangle, 0x07000000u);
    for (uint32_t k = 0; k < 9; ++k) image.put32(quad + 4 + 4 * k, quad_words[k]);
    for (uint32_t k = 0; k < 7; ++k) image.put32(triangle + 4 + 4 * k, triangle_words[k]);
    image.set("a0", m.record), image.set("a1", m.packets), image.set("a3", 1), image.set("s1", m.entity);
    image.set("ra", m.ra);
    route(10, 21, kModelBeginPc);
    for (int k = 0; k < 4; ++k) image.put32(quad + 8 + 8 * k, guest_sxy(v[k]));
    const int corners[3] = {0, 1, 4};
    for (int k = 0; k < 3; ++k) image.put32(triangle + 8 + 8 * k, guest_sxy(v[corners[k]]));
    model_packets.push_back(quad);
    model_packets.push_back(triangle);
  }

  uint32_t word(uint32_t address) {
    if (phys(address) < 0x800000u) return image.get32(address);
    uint32_t w = 0;
    std::memcpy(&w, psx_mod_gpu_dma_host(address, 4), 4);
    return w;
  }
  // The GPU's decode of the packet at the address, as it hands it over.
  GpuSemanticDraw handed(uint32_t packet) {
    std::vector<uint32_t> words;
    for (uint32_t i = 1; i <= word(packet) >> 24; ++i) words.push_back(word(packet + 4 * i));
    GpuSemanticDraw d{};
    EXPECT_TRUE(producer_fixture::decode_guest_packet(words, &d)) << std::hex << packet;
    d.guest_source = int64_t(phys(packet) + 4);
    return d;
  }
  // The packets of the block the ordering table reaches.
  std::vector<uint32_t> linked_block_packets() {
    std::vector<uint32_t> out;
    for (uint32_t e = 0; e < 4096; ++e)
      for (uint32_t next = image.get32(kOt + 4 * e) & 0xFFFFFFu;
           next >= phys(block) && next < phys(block) + OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES;
           next = word(0x80000000u | next) & 0xFFFFFFu)
        out.push_back(0x80000000u | next);
    return out;
  }
};


// The far mesh as native work draws it: the instance expanded over its
// geometry, each triangle a draw with the marker's state.
std::vector<GpuSemanticDraw> mesh_draws(const Mesh& m) {
  const uint8_t *instance = nullptr, *geometry = nullptr;
  if (!od_render_native_mesh_instance_view(&instance, m.instance) ||
      !od_render_native_mesh_geometry_view(&geometry, m.geometry))
    return {};
  NativeMeshInstanceHeader h;
  std::memcpy(&h, instance, sizeof h);
  std::vector<NativeMeshExpandedTriangle> t(h.face_count + h.extra_count);
  if (t.empty() || !od_render_native_mesh_expand(instance, geometry, t.data())) return {};
  std::vector<GpuSemanticDraw> out;
  for (const NativeMeshExpandedTriangle& e : t) {
    GpuSemanticDraw d = m.draw;
    d.triangle_count = 1;
    for (int k = 0; k < 3; ++k) {
      const RenderVertex& s = e.triangle.vertices[k];
      GpuSemanticVertex& v = d.triangles[0].v[k];
      v = GpuSemanticVertex{};
      v.x = s.x, v.y = s.y, v.u = s.u, v.v = s.v, v.r = s.r, v.g = s.g, v.b = s.b;
      if (s.native_valid) v.projective_payload[0] = s.native_x, v.projective_payload[1] = s.native_y, v.projective = 1;
      v.native_value = s.native_depth_q12;
      v.view_x = s.view_x, v.view_y = s.view_y, v.view_z = s.view_z;
      v.ofx = s.screen_offset_x, v.ofy = s.screen_offset_y;
      v.h = int16_t(s.projection_distance);
      v.in_range = s.projection_valid;
    }
    out.push_back(d);
  }
  return out;
}

TEST_F(BattleFrame, TheArenaAndItsModelsThroughTheRouterAndTheFacade) {
  gpu_test::use_software();
  gpu_init();
  battle_test::upload_arena_vram();
  const std::vector<uint16_t> start = gpu_test::read_back(0, 0, 1024, 512);

  // The guest's frame: its ring segment, the terrain routine, two models.
  guest_ring_segment();
  terrain();
  guest_terrain();
  ASSERT_GT(terrain_packets.size(), 40u);
  for (const Model& m : kModels) model(m);

  BattlingTerrainDiagnostics t{};
  battling_terrain_diagnostics(&t);
  EXPECT_EQ(t.completed, 1u);
  BattlingDiagnostics b{};
  od_render_battling_diagnostics(&b);
  EXPECT_EQ(b.battle_geometry.completed, 1u);
  EXPECT_EQ(b.battling_models.completed, 1u);
  EXPECT_EQ(b.ring.successes, 1u);

  // The GPU hands every packet over: the terrain and the models' packets,
  // and the block's markers and ring packets the ordering table reaches.
  const std::vector<uint32_t> block_packets = linked_block_packets();
  std::set<uint32_t> markers;
  for (uint32_t p : block_packets)
    if (phys(p) < phys(block) + 256) markers.insert(p);
  ASSERT_FALSE(markers.empty()) << "the far terrain is linked";
  ASSERT_GT(block_packets.size(), markers.size()) << "and the native ring";
  std::vector<uint32_t> frame = block_packets;
  frame.push_back(kGuestRingPacket);
  frame.insert(frame.end(), terrain_packets.begin(), terrain_packets.end());
  frame.insert(frame.end(), model_packets.begin(), model_packets.end());
  size_t suppressed = 0, consumed = 0;
  std::vector<GpuSemanticDraw> golden;
  for (uint32_t p : frame) {
    SCOPED_TRACE(::testing::Message() << std::hex << p);
    const size_t draws = g_work.draws.size(), meshes = g_work.meshes.size();
    const GpuSemanticDraw d = handed(p);
    ASSERT_TRUE(psx_od_render_auth_accept_native_draw(&d));
    if (markers.count(p)) {
      EXPECT_EQ(g_work.meshes.size(), meshes + 1) << "a marker is a mesh draw";
      EXPECT_EQ(g_work.draws.size(), draws);
      for (const GpuSemanticDraw& m : mesh_draws(g_work.meshes.back())) golden.push_back(m);
      continue;
    }
    EXPECT_EQ(g_work.meshes.size(), meshes);
    if (g_work.draws.size() == draws) {
      EXPECT_TRUE(od_render_battling_near_suppressed(phys(p) + 4)) << "only the near list is dropped";
      ++suppressed;
      continue;
    }
    ASSERT_EQ(g_work.draws.size(), draws + 1);
    const GpuSemanticDraw& n = g_work.draws.back();
    golden.push_back(n);
    GpuSemanticDraw staged{};
    ASSERT_TRUE(od_render_submission_command_draw_find(phys(p) + 4, &staged, nullptr)) << "every packet was staged";
    ++consumed;
    // The staged draw in the guest's place, at host precision, with the
    // guest's integer positions and texels, under the guest packet's
    // address; and the motion native work binds through that address.
    EXPECT_EQ(producer_fixture::semantic_difference(n, d), "");
    GpuSemanticDraw in_place = staged;
    in_place.guest_source = d.guest_source;
    EXPECT_EQ(std::memcmp(&n, &in_place, sizeof n), 0) << "the staged draw itself";
    SourceCommitNativeOperation op{};
    op.kind = OD_RENDER_NATIVE_SEMANTIC_DRAW;
    op.semantic = n;
    EXPECT_EQ(od_render_motion_bind_command(uint32_t(n.guest_source), &op), 1) << "motion bound";
  }
  EXPECT_EQ(consumed + suppressed, frame.size() - markers.size());
  EXPECT_LT(suppressed, terrain_packets.size());
  EXPECT_EQ(g_work.meshes.size(), markers.size());

  std::string error;
  EXPECT_TRUE(producer_fixture::write_native_golden("producer_golden_battling_arena.png", start, golden, &error))
      << error;
}

}  // namespace
