// The model sprite pipeline end to end: a model of an FT4 group (code 13)
// and an FT3 group (code 5) drawn through the exact routes, the route
// router's families 7 and 10 and the real composition's model services,
// the test playing the model draw routine between the route events (the
// packets it writes from the runtime GTE's projection, its links into the
// ordering table). Shadow finds the model consistent and stores nothing;
// cutover in native work mode commits every primitive; a later walk of the
// guest's ordering table by the GPU resolves each packet through the
// composition's resolvers from the repository, and the resolved draws
// paint the guest's picture (writes producer_golden_model_pipeline.png).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "battle/battle_fixture.h"
#include "fixture/gpu_compare.h"
#include "fixture/guest_oracle.h"
#include "fixture/native_golden.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/authority/composition/runtime_composition_families.h"
#include "game/authority/routing/exact_routes.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_seam.h"
#include "game/native_render/submission/render_submission.h"
#include "game/native_render/submission/resolver_registry.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_pipeline/pipeline_snapshots.h"
#include "game/producers/model_sprite_pipeline.h"
#include "gpu_fixture.h"
#include "recording_backend.h"
#include "route_authority_double.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/zero_bios.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_native_stream_state.h"
#include "submission_fixture.h"

namespace {

using namespace producer_fixture;

constexpr uint32_t kModel = 0x80100000u, kVertices = 0x80101000u, kGroups = 0x80104000u, kMaterials = 0x80106000u;
constexpr uint32_t kPackets = 0x80110000u, kOt = 0x80130000u, kSp = 0x801F0000u, kIdentity = 0x80140000u;
constexpr uint32_t kOtEntries = 1024;
constexpr uint32_t kWrapper = 0x800257B0u;
constexpr uint32_t kWrapperWords[11] = {0x3C068006u, 0x8CC6956Cu, 0x8E020020u, 0x8F830188u, 0x96070042u, 0x00031880u,
                                        0x00621821u, 0x8C440034u, 0x8C65002Cu, 0x0C00B1C0u, 0x30E70004u};
constexpr uint32_t kPacketCursor = 0x80059424u, kPacketCounter = 0x80059578u;

// The routine's route sites (PC and the word there).
struct Site {
  uint32_t pc, word;
};
constexpr Site kBegin = {0x8002C700u, 0x27BDFFD0u}, kFt4Seam = {0x8002E268u, 0x34190008u};
constexpr Site kFt3Seam = {0x8002E484u, 0x34190008u}, kFinish = {0x8002C86Cu, 0x86230002u};
constexpr Site kEnd = {0x800257DCu, 0x8FBF0044u}, kFt4Pass = {0x8002E404u, 0x26520001u};
constexpr Site kFt3Pass = {0x8002E5F0u, 0x02794021u};

// A box's front and right faces as two quads, and a strip before it as two
// triangles; every primitive maps the whole 16 x 16 texture.
constexpr int16_t kVertex[12][3] = {
    {-400, -300, -300}, {400, -300, -300}, {-400, 300, -300}, {400, 300, -300}, {-400, -300, 300}, {400, -300, 300},
    {-400, 300, 300},   {400, 300, 300},   {-700, 400, -600}, {700, 400, -600}, {-700, 520, -600}, {700, 520, -600}};
constexpr uint32_t kQuads[2][4] = {{0, 1, 2, 3}, {1, 5, 3, 7}};
constexpr uint32_t kTriangles[2][3] = {{8, 9, 10}, {9, 11, 10}};
constexpr uint16_t kQuadUv[4] = {0x0000, 0x000F, 0x0F00, 0x0F0F};
constexpr uint16_t kTriangleUv[2][3] = {{0x0000, 0x000F, 0x0F00}, {0x000F, 0x0F0F, 0x0F00}};
constexpr uint16_t kTexturePage = 0x0015, kClut = 0x7800;  // 4-bit texels at (320, 256), CLUT at (0, 480)
constexpr uint32_t kFt4Command = 0x2D808080u, kFt3Command = 0x24808080u;

uint32_t ft4_packet(uint32_t i) { return kPackets + 40 * i; }
uint32_t ft3_packet(uint32_t i) { return kPackets + 80 + 32 * i; }

class ModelPipelineRouter : public battle_test::BattleTest {
 public:
  void SetUp() override {
    BattleTest::SetUp();
    ASSERT_TRUE(route_double::configure_cutover());
    // The composition configured the submission with its own table; the
    // fixture's fake one answers as the other model tests expect.
    submission_test::install_fake_services();
    od_render_submission_set_native_work_mode(true);
    od_render_model_sprite_pipeline_reset(od_render_runtime_composition_model_pipeline_services());
    lay_out();
  }
  void TearDown() override {
    od_render_model_sprite_pipeline_reset(nullptr);
    route_double::reset();
    BattleTest::TearDown();
  }

  void lay_out() {
    for (uint32_t code = 0; code < 17; ++code) {
      image.put32(OD_MODEL_CODE_ROWS + 40 * code, 8);
      image.put32(OD_MODEL_CODE_ROWS + 40 * code + 8, od_render_model_sprite_pipeline_packet_bytes(code));
    }
    image.put16(0x80059308u, kTexturePage);
    image.put16(0x8005930Cu, kClut);
    image.put32(0x8005010Cu, 1);  // no CLUT override
    image.put32(0x800500F8u, 320);
    image.put32(0x800500FCu, 240u << 16);
    image.put32(0x80050100u, 0);
    image.put32(0x8005953Cu, kVertices);
    image.put32(0x80059568u, kOt);
    for (uint32_t i = 0; i < 11; ++i) image.put32(kWrapper + 4 * i, kWrapperWords[i]);
    image.put16(kModel + 2, 12);
    image.put16(kModel + 6, 2);
    image.put32(kModel + 8, kVertices);
    image.put32(kModel + 16, kGroups);
    image.put32(kModel + 20, kMaterials);
    image.put32(kModel + 52, 2 * 40 + 2 * 32);
    for (uint32_t a = kPackets; a < ft3_packet(2); a += 4) image.put32(a, 0);  // no earlier frame's packets
    for (uint32_t i = 0; i < 12; ++i) {
      image.put32(kVertices + 8 * i, uint32_t(uint16_t(kVertex[i][0])) | uint32_t(uint16_t(kVertex[i][1])) << 16);
      image.put32(kVertices + 8 * i + 4, uint16_t(kVertex[i][2]));
    }
    image.put32(kGroups, 13 | 2u << 16);
    for (uint32_t i = 0; i < 2; ++i) {
      image.put32(kGroups + 4 + 8 * i, kQuads[i][0] | kQuads[i][1] << 16);
      image.put32(kGroups + 8 + 8 * i, kQuads[i][2] | kQuads[i][3] << 16);
      image.put32(kMaterials + 12 * i, kFt4Command);
      image.put32(kMaterials + 12 * i + 4, kQuadUv[0] | uint32_t(kQuadUv[1]) << 16);
      image.put32(kMaterials + 12 * i + 8, kQuadUv[2] | uint32_t(kQuadUv[3]) << 16);
    }
    image.put32(kGroups + 20, 5 | 2u << 16);
    for (uint32_t i = 0; i < 2; ++i) {
      image.put32(kGroups + 24 + 8 * i, kTriangles[i][0] | kTriangles[i][1] << 16);
      image.put32(kGroups + 28 + 8 * i, kTriangles[i][2]);
      image.put32(kMaterials + 24 + 8 * i, (kFt3Command & 0xFF000000u) | kTriangleUv[i][2]);
      image.put32(kMaterials + 28 + 8 * i, kTriangleUv[i][0] | uint32_t(kTriangleUv[i][1]) << 16);
    }
    // The caller's model matrix on its stack: the camera's.
    const GuestShadowProjection p = projection();
    for (uint32_t i = 0; i < 4; ++i) image.put32(kSp + 16 + 4 * i, p.rotation[i]);
    image.put32(kSp + 32, uint16_t(p.r33));
    for (uint32_t i = 0; i < 3; ++i) image.put32(kSp + 36 + 4 * i, uint32_t(p.translation[i]));
  }

  void route(const Site& site) { od_render_runtime_composition_observe_dispatch(&image.context(), site.pc, site.word); }

  // The guest's projection of a vertex on the runtime's GTE.
  uint32_t sxy(uint32_t vertex, uint32_t* sz) {
    return guest_sxy(Host3dVertex{kVertex[vertex][0], kVertex[vertex][1], kVertex[vertex][2], 0}, sz);
  }

  // The routine's link of a packet at its depth: the tag takes the OT
  // entry, the pass route runs, then the entry takes the packet.
  void link_and_pass(uint32_t packet, uint32_t length, uint32_t depth, const Site& pass) {
    const uint32_t entry = kOt + 4 * depth;
    image.put32(packet, length << 24 | (image.get32(entry) & 0xFFFFFFu));
    route(pass);
    image.put32(entry, packet & 0xFFFFFFu);
  }

  // One frame of the model draw routine: its begin, each group's seam, one
  // pass a primitive (the packet written and linked, then the pass route)
  // and the group's finish, then the wrapper's return.
  void draw_model() {
    ot_clear(image, kOt, kOtEntries);
    image.put32(kPacketCursor, kPackets);
    image.put32(kPacketCounter, 100);
    PsxCpuContext& c = image.context();
    c.gpr[4] = kModel, c.gpr[5] = kPackets, c.gpr[6] = kOt, c.gpr[7] = 0, c.gpr[16] = kIdentity;
    c.gpr[19] = 0, c.gpr[29] = kSp, c.gpr[31] = kEnd.pc;
    route(kBegin);

    c.gpr[4] = kGroups + 4, c.gpr[5] = 2, c.gpr[31] = kFinish.pc;
    route(kFt4Seam);
    for (uint32_t i = 0; i < 2; ++i) {
      const uint32_t p = ft4_packet(i);
      uint32_t depth = 0, sz[4];
      image.put32(p + 4, kFt4Command);
      for (uint32_t k = 0; k < 4; ++k) {
        image.put32(p + 8 + 8 * k, sxy(kQuads[i][k], &sz[k]));
        const uint16_t high = k == 0 ? kClut : k == 1 ? kTexturePage : 0;
        image.put32(p + 12 + 8 * k, kQuadUv[k] | uint32_t(high) << 16);
        depth = std::max(depth, sz[k] >> 2);
      }
      for (uint32_t k = 0; k < 4; ++k) c.gte_data[16 + k] = sz[k];  // SZ0..SZ3 after the fourth RTPS
      c.gpr[4] = kGroups + 4 + 8 * (i + 1);
      link_and_pass(p, 9, depth, kFt4Pass);
    }
    flip_if_in(ft4_packet(0), ft4_packet(2));
    image.put32(kPacketCursor, ft4_packet(2));
    image.put32(kPacketCounter, 102);
    route(kFinish);

    c.gpr[4] = kGroups + 24, c.gpr[5] = 2;
    route(kFt3Seam);
    for (uint32_t i = 0; i < 2; ++i) {
      const uint32_t p = ft3_packet(i);
      uint32_t depth = 0, words[3], sz[3];
      image.put32(p + 4, kFt3Command);
      for (uint32_t k = 0; k < 3; ++k) {
        words[k] = sxy(kTriangles[i][k], &sz[k]);
        image.put32(p + 8 + 8 * k, words[k]);
        const uint16_t high = k == 0 ? kClut : k == 1 ? kTexturePage : 0;
        image.put32(p + 12 + 8 * k, kTriangleUv[i][k] | uint32_t(high) << 16);
        depth = std::max(depth, sz[k] >> 2);
      }
      // SXY0..SXY2 and SZ1..SZ3 as the routine's RTPT leaves them.
      for (uint32_t k = 0; k < 3; ++k) c.gte_data[12 + k] = words[k], c.gte_data[17 + k] = sz[k];
      c.gpr[4] = kGroups + 24 + 8 * (i + 1);
      link_and_pass(p, 7, depth, kFt3Pass);
    }
    flip_if_in(ft3_packet(0), ft3_packet(2));
    image.put32(kPacketCursor, ft3_packet(2));
    image.put32(kPacketCounter, 104);
    route(kFinish);
    c.gpr[31] = kEnd.pc;
    route(kEnd);
  }

  // A packet word the routine changes after its pass (0: none).
  uint32_t flipped_word = 0;
  void flip_if_in(uint32_t first, uint32_t end) {
    if (flipped_word >= first && flipped_word < end) image.put32(flipped_word, image.get32(flipped_word) ^ 0x0101u);
  }

  std::vector<uint32_t> packets() const {
    return {ft4_packet(0), ft4_packet(1), ft3_packet(0), ft3_packet(1)};
  }
};

ModelPipelineFt4Snapshot ft4_snapshot() {
  ModelPipelineFt4Snapshot s{};
  od_render_model_sprite_pipeline_ft4_snapshot(&s);
  return s;
}
ModelPipelineFt3Snapshot ft3_snapshot() {
  ModelPipelineFt3Snapshot s{};
  od_render_model_sprite_pipeline_ft3_snapshot(&s);
  return s;
}

// The model's texture (a 4-bit ring pattern at (320, 256)), its CLUT at
// (0, 480), a background and the drawing environment of a 320 x 240 frame.
void model_vram() {
  std::vector<uint16_t> texels(4 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 4; ++x) {
      uint16_t w = 0;
      for (int n = 0; n < 4; ++n) {
        const int u = x * 4 + n, d = (u - 7) * (u - 7) + (y - 7) * (y - 7);
        w |= uint16_t((1 + (d / 4 + u) % 15) << (4 * n));
      }
      texels[size_t(y) * 4 + size_t(x)] = w;
    }
  upload(320, 256, 4, 16, texels);
  std::vector<uint16_t> clut(16);
  for (int i = 0; i < 16; ++i) clut[size_t(i)] = uint16_t((31 - i * 2) | (i * 2) << 5 | (8 + i) << 10);
  upload(0, 480, 16, 1, clut);
  std::vector<uint16_t> bg(320 * 240);
  for (size_t i = 0; i < bg.size(); ++i) bg[i] = uint16_t(0x1084 + (i / 320 % 32) * 0x20);
  upload(0, 0, 320, 240, bg);
  gp0({0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u, 0xE6000000u, 0xE2000000u});
}

TEST_F(ModelPipelineRouter, ShadowThenCutoverThroughTheRouterAndTheGpu) {
  gpu_test::use_software();
  gpu_init();
  model_vram();

  // Shadow: every packet checked, nothing stored or staged.
  route_double::authority().status.mode = 1;
  const uint32_t staged_before = od_render_submission_command_draw_count();
  draw_model();
  ModelPipelineFt4Snapshot ft4 = ft4_snapshot();
  ModelPipelineFt3Snapshot ft3 = ft3_snapshot();
  EXPECT_EQ(ft4.begin.first_abort_reason, 0u);
  EXPECT_EQ(ft3.first_close_reason, 0u);
  EXPECT_EQ(ft4.seams.consistent_models, 1u);
  EXPECT_EQ(ft3.seams.consistent_models, 1u);
  EXPECT_EQ(ft4.seams.matched, 2u);
  EXPECT_EQ(ft3.seams.matched, 2u);
  EXPECT_EQ(od_render_model_repository_ft4_source_count(), 0u);
  EXPECT_EQ(od_render_model_repository_ft3_source_count(), 0u);
  EXPECT_EQ(od_render_submission_command_draw_count(), staged_before);

  // Cutover in native work mode: the begin stages every packet's exact
  // replacement, the finishes commit every primitive.
  route_double::authority().status.mode = 2;
  draw_model();
  ft4 = ft4_snapshot();
  ft3 = ft3_snapshot();
  EXPECT_EQ(ft4.begin.first_abort_reason, 0u);
  EXPECT_EQ(ft3.first_close_reason, 0u);
  EXPECT_EQ(ft4.seams.consistent_models, 2u);
  EXPECT_EQ(ft3.seams.consistent_models, 2u);
  EXPECT_EQ(ft4.seams.sources_committed, 2u);
  EXPECT_EQ(ft3.seams.sources_committed, 2u);
  ASSERT_EQ(od_render_model_repository_ft4_source_count(), 2u);
  ASSERT_EQ(od_render_model_repository_ft3_source_count(), 2u);
  for (uint32_t p : packets()) expect_decoded(p, (p < ft3_packet(0)) ? 10 : 8);

  // A later frame replays the packets: the GPU walks the guest's ordering
  // table by DMA with the native stream's misses going to the composition's
  // resolvers, and each packet is drawn from its repository source.
  memory_init(zero_bios_path().c_str());
  psx_cycles_reset_for_boot();
  for (uint32_t a = 0x80100000u; a < 0x80140000u; a += 4) psx_write_word(a & 0x1FFFFFu, image.get32(a));
  gpu_test::use(gpu_test::recording_table());
  gpu_init();
  gpu_test::clear();
  dma_init();
  psx_write_word(0x1F8010F0u, 0x0FEDCBA9u);
  gpu_native_packet_stream_reset();
  guest_render_native_stream_seam_reset();
  guest_render_native_stream_set_enabled(true);
  guest_render_native_stream_set_miss_resolver(od_render_resolver_registry_resolve);
  model_vram();
  gpu_test::clear();
  psx_write_word(0x1F8010A0u, (kOt + 4 * (kOtEntries - 1)) & 0x1FFFFFu);
  psx_write_word(0x1F8010A4u, 0);
  psx_write_word(0x1F8010A8u, 1u << 24 | 2u << 9 | 1u);
  dma_advance(200000);
  const std::vector<GpuSemanticDraw> resolved = gpu_test::recorder().semantic_draws;
  guest_render_native_stream_seam_reset();
  gpu_native_packet_stream_reset();
  ft4 = ft4_snapshot();
  ft3 = ft3_snapshot();
  EXPECT_EQ(ft4.raw_replay.resolved, 2u);
  EXPECT_EQ(ft3.replay.resolved, 2u);
  ASSERT_EQ(resolved.size(), 4u);

  // The resolved draws in the walk's order against the guest's list drawn
  // by the GPU, at scale 1.
  std::vector<StagedDraw> staged;
  for (uint32_t node = image.get32(kOt + 4 * (kOtEntries - 1)) & 0xFFFFFFu; node != 0xFFFFFFu;
       node = image.get32(0x80000000u | node) & 0xFFFFFFu)
    if (image.get32(0x80000000u | node) >> 24 && staged.size() < resolved.size())
      staged.push_back({0x80000000u | node, resolved[staged.size()]});
  ASSERT_EQ(staged.size(), 4u);
  gpu_test::use_software();
  gpu_init();
  model_vram();
  // The two renderers part on an edge pixel of a shallow edge now and
  // then, and on the texel of a minified mapping (see compare_texels): the
  // reference renderer's texel lies at most the half texel it rounds by
  // plus the texels of one pixel of the guest's edge rounding ahead.
  const PictureComparison picture = compare_pictures(image, kOt + 4 * (kOtEntries - 1), staged);
  EXPECT_GT(picture.changed, 12000);  // every primitive drew
  const TexelComparison t = compare_texels(image, kOt + 4 * (kOtEntries - 1), staged, {320, 256, 0, 480}, picture);
  EXPECT_GE(t.drawn, picture.changed);
  EXPECT_LE(t.coverage_differs, 16);
  EXPECT_EQ(t.same_texel_differs, 0);
  EXPECT_EQ(t.du_min, 0);
  EXPECT_LE(t.du_max, 2);
  EXPECT_EQ(t.dv_min, 0);
  EXPECT_LE(t.dv_max, 1);
  std::string error;
  EXPECT_TRUE(write_native_golden("producer_golden_model_pipeline.png", picture.start, picture.drawn, &error)) << error;
  EXPECT_TRUE(write_vram_png("producer_guest_model_pipeline.png", picture.guest, 320, 240, 4));
}

// One UV word of one packet changed after the routine's pass: that
// primitive stays uncommitted and the rest of the model commits.
TEST_F(ModelPipelineRouter, AFlippedPacketWordLeavesItsPrimitiveUncommitted) {
  struct Case {
    const char* name;
    uint32_t word;  // the packet word flipped
    uint32_t ft4_sources, ft3_sources;
  };
  const Case cases[] = {
      {"the second quad's first UV", ft4_packet(1) + 12, 1, 2},
      {"the first triangle's last UV", ft3_packet(0) + 28, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    flipped_word = c.word;
    draw_model();
    EXPECT_EQ(ft4_snapshot().begin.first_abort_reason, 0u);
    EXPECT_EQ(ft3_snapshot().first_close_reason, 0u);
    EXPECT_EQ(od_render_model_repository_ft4_source_count(), c.ft4_sources);
    EXPECT_EQ(od_render_model_repository_ft3_source_count(), c.ft3_sources);
    const uint32_t flipped = (c.word - kPackets) < 80 ? ft4_packet((c.word - kPackets) / 40)
                                                      : ft3_packet((c.word - kPackets - 80) / 32);
    for (uint32_t p : packets()) {
      const bool stored = p < ft3_packet(0) ? od_render_model_repository_find_ft4_source((p & 0x1FFFFFFFu) + 4) != nullptr
                                            : od_render_model_repository_find_ft3_source((p & 0x1FFFFFFFu) + 4) != nullptr;
      EXPECT_EQ(stored, p != flipped) << std::hex << p;
    }
  }
}

}  // namespace
