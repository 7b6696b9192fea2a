// The FT4 and FT3 seams, the guest passes and the model finish, on the
// battle producers' guest image: the test plays the model draw routine
// (seam, one pass a primitive, the packets it writes and links) and checks
// what the pipeline captures, aborts, discards and commits. The raw FT4
// build is a double that projects the quad with the host operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "battle/battle_fixture.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_pipeline/model_begin.h"
#include "game/producers/model_pipeline/pipeline_state.h"
#include "game/producers/model_pipeline/seam_captures.h"
#include "game/producers/model_sprite_pipeline.h"
#include "game/world_map/sprite_ft4/sprite_ft4.h"
#include "runtime/devices/gte/gte.h"

using battle_test::BattleTest;

namespace {

constexpr uint32_t kModel = 0x80100000u, kVertices = 0x80101000u, kGroups = 0x80104000u, kMaterials = 0x80106000u;
constexpr uint32_t kPackets = 0x80110000u, kOt = 0x80130000u, kSp = 0x801F0000u, kIdentity = 0x80140000u;
constexpr uint32_t kWrapper = 0x800257B0u, kWrapperRa = 0x800257DCu;
constexpr uint32_t kWrapperWords[11] = {0x3C068006u, 0x8CC6956Cu, 0x8E020020u, 0x8F830188u, 0x96070042u, 0x00031880u,
                                        0x00621821u, 0x8C440034u, 0x8C65002Cu, 0x0C00B1C0u, 0x30E70004u};
constexpr uint32_t kSeamRa = 0x8002C86Cu, kMainSeam = 0x8002E268u;
constexpr uint32_t kPacketCursor = 0x80059424u, kPacketCounter = 0x80059578u;
constexpr uint32_t kClipRight = 0x800500F8u, kClipBottom = 0x800500FCu, kOtShift = 0x80050100u;
constexpr uint32_t kFt4Command = 0x2D808080u;

// The raw FT4 build's double: the quad projected by the host operations,
// its ordering depth given per packet by the test.
struct RawBuild {
  int result = 0;
  std::map<uint32_t, uint32_t> depth;  // packet -> OT index (absent: 0)
  std::map<uint32_t, std::vector<uint32_t>> screen;  // packet -> four SXY words
};
RawBuild g_raw;

}  // namespace

extern "C" int __wrap_od_model_ft4_raw_build(const ModelFt4RawRequest* r, ModelFt4RawResult* out, uint32_t packet) {
  if (g_raw.result) return g_raw.result;
  Host3dQuadInput in{};
  for (int k = 0; k < 4; ++k) in.vertices[k] = Host3dVertex{r->corners[k].x, r->corners[k].y, r->corners[k].z, 0};
  in.state = r->state;
  Host3dQuadResult projected{};
  od_host_3d_rot_trans_pers4(&in, &projected);
  RenderQuad quad{};
  quad.material = r->material;
  std::vector<uint32_t> words;
  for (int k = 0; k < 4; ++k) {
    od_render_quad_set_projected_position(&quad.corners[k], &projected.positions[k]);
    quad.corners[k].u = r->uv[k][0], quad.corners[k].v = r->uv[k][1];
    quad.corners[k].r = quad.corners[k].g = quad.corners[k].b = 128;
    words.push_back(od_render_projected_xy(&projected.positions[k]));
  }
  *out = ModelFt4RawResult{};
  if (od_render_quad_build_primitive(&quad, &out->primitive) != OD_RENDER_QUAD_BUILT) return 3;
  g_raw.screen[packet] = words;
  out->ordering_depth = g_raw.depth.count(packet) ? g_raw.depth[packet] : 0;
  out->depth_nonzero = out->ordering_depth != 0;
  return 0;
}

namespace {

class ModelSeams : public BattleTest {
 public:
  ModelPipelineServices family{};

  static bool available(uint32_t) { return true; }
  static bool stage(const SubmissionPrimitive* item) { return od_render_submission_pre_scene_stage(item); }

  void SetUp() override {
    BattleTest::SetUp();
    g_raw = RawBuild{};
    od_render_model_sprite_pipeline_reset(nullptr);
    od_render_model_repository_clear_ft4_sources();
    od_render_model_repository_clear_ft3_sources(nullptr);
    od_render_model_repository_reset_templates();  // an earlier test's templates would answer its links
    od_render_submission_pre_scene_clear();
    family = ModelPipelineServices{};
    family.proof = od_render_producer_proof_services_table();
    family.pre_scene_available = available;
    family.pre_scene_stage = stage;
    for (uint32_t code = 0; code < 17; ++code) {
      image.put32(OD_MODEL_CODE_ROWS + 40 * code, 8);
      image.put32(OD_MODEL_CODE_ROWS + 40 * code + 8, od_render_model_sprite_pipeline_packet_bytes(code));
    }
    image.put16(0x80059308u, 0x0015);
    image.put16(0x8005930Cu, 0x7800);
    image.put32(0x8005010Cu, 1);
    image.put32(kClipRight, 320);
    image.put32(kClipBottom, 240u << 16);
    image.put32(kOtShift, 0);
    image.put32(0x8005953Cu, kVertices);
    image.put32(0x80059568u, kOt);
    image.load({{kWrapper, 0, 0, std::vector<uint32_t>(kWrapperWords, kWrapperWords + 11)}});
    PsxCpuContext& c = image.context();
    c.gpr[4] = kModel, c.gpr[5] = kPackets, c.gpr[6] = kOt, c.gpr[7] = 0, c.gpr[16] = kIdentity;
    c.gpr[29] = kSp, c.gpr[31] = kWrapperRa;
    const GuestShadowProjection p = projection();
    for (int i = 0; i < 4; ++i) image.put32(kSp + 16 + 4 * i, p.rotation[i]);
    image.put32(kSp + 32, uint16_t(p.r33));
    for (int i = 0; i < 3; ++i) image.put32(kSp + 36 + 4 * i, uint32_t(p.translation[i]));
  }

  void TearDown() override {
    od_render_model_sprite_pipeline_reset(nullptr);
    od_render_submission_pre_scene_clear();
    BattleTest::TearDown();
  }

  // One group of n primitives of the code (13 quads or 5 triangles) on a
  // cube's eight corners, at the first entry of the stream.
  uint32_t code = 13, count = 0;
  void lay_out(uint32_t primitive_code, uint32_t n) {
    code = primitive_code, count = n;
    image.put16(kModel + 2, 8);
    image.put16(kModel + 6, 1);
    image.put32(kModel + 8, kVertices);
    image.put32(kModel + 16, kGroups);
    image.put32(kModel + 20, kMaterials);
    image.put32(kModel + 52, 40 * n);
    for (uint32_t i = 0; i < 8; ++i) {
      const int16_t x = int16_t(i & 1 ? 60 : -60), y = int16_t(i & 2 ? 50 : -50), z = int16_t(i & 4 ? 40 : -40);
      image.put32(kVertices + 8 * i, uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
      image.put32(kVertices + 8 * i + 4, uint16_t(z));
    }
    image.put32(kGroups, code | n << 16);
    for (uint32_t i = 0; i < n; ++i) {
      // The cube's front face (z = -40) drawn front-facing.
      image.put32(kGroups + 4 + 8 * i, 0 | 1u << 16);
      image.put32(kGroups + 8 + 8 * i, 2 | 3u << 16);
      if (code == 13) {
        image.put32(kMaterials + 12 * i, kFt4Command);
        image.put32(kMaterials + 12 * i + 4, 0x00100000u | i);
        image.put32(kMaterials + 12 * i + 8, 0x10101000u);
      } else {
        image.put32(kMaterials + 8 * i, 0x24000000u | 0x1010u);
        image.put32(kMaterials + 8 * i + 4, 0x00100000u | i);
      }
    }
    image.put32(kPacketCursor, kPackets);
    image.put32(kPacketCounter, 100);
  }

  PsxCpuContext& seam_context() {
    PsxCpuContext& c = image.context();
    c.gpr[4] = kGroups + 4, c.gpr[5] = count, c.gpr[31] = kSeamRa;
    return c;
  }
  void begin() { od_render_model_sprite_pipeline_model_begin(&image.context(), 1, &family); }
  void ft4_seam(uint32_t mode) {
    od_render_model_sprite_pipeline_model_ft4_seam(&seam_context(), kMainSeam, mode, &family);
  }

  uint32_t packet_of(uint32_t i) const { return kPackets + i * (code == 13 ? 40 : 32); }

  // The routine's pass for quad i: the packet written and linked at the
  // depth (the OT entry's previous word in the tag), then the pass hook.
  void ft4_pass(uint32_t i, uint32_t depth) {
    const uint32_t p = packet_of(i);
    PsxCpuContext& c = image.context();
    image.put32(p + 4, kFt4Command);
    const std::vector<uint32_t>& sxy = g_raw.screen[p];
    for (uint32_t k = 0; k < 4; ++k) {
      image.put32(p + 8 + 8 * k, sxy[k]);
      const uint16_t uv = uint16_t(k < 2 ? (0x00100000u | i) >> (16 * k) : 0x10101000u >> (16 * (k - 2)));
      const uint16_t high = k == 0 ? 0x7800 : k == 1 ? 0x0015 : 0;
      image.put32(p + 12 + 8 * k, uv | uint32_t(high) << 16);
    }
    const uint32_t entry = kOt + 4 * depth;
    image.put32(p, 0x09000000u | (image.get32(entry) & 0xFFFFFFu));
    c.gte_data[16] = c.gte_data[17] = c.gte_data[18] = 0;
    c.gte_data[19] = depth << 2;
    c.gpr[4] = kGroups + 4 + 8 * (i + 1);
    od_render_model_sprite_pipeline_observe_ft4_guest_pass(&c, 1);
    if (depth) image.put32(entry, p & 0xFFFFFFu);
  }

  // The routine's pass for triangle i: the packet written from the
  // capture's screen corners and material with the command word, linked at
  // the depth, then the pass hook.
  void ft3_pass(uint32_t i, uint32_t depth, uint32_t command) {
    const model_pipeline::ModelFt3Capture& t = model_pipeline::seams().ft3[i];
    PsxCpuContext& c = image.context();
    const uint32_t p = packet_of(i);
    image.put32(p + 4, command);
    for (uint32_t k = 0; k < 3; ++k) {
      const ProjectedPosition& v = t.projected[k];
      const uint32_t sxy = uint32_t(uint16_t(v.screen_x)) | uint32_t(uint16_t(v.screen_y)) << 16;
      image.put32(p + 8 + 8 * k, sxy);
      c.gte_data[12 + k] = sxy;
      image.put32(p + 12 + 8 * k, t.uv[k] | uint32_t(k == 0 ? t.clut : k == 1 ? t.texture_page : 0) << 16);
    }
    image.put32(p, 0x07000000u | image.get32(kOt + 4 * depth));
    c.gte_data[17] = c.gte_data[18] = 0;
    c.gte_data[19] = depth << 2;
    c.gpr[4] = kGroups + 4 + 8 * (i + 1);
    od_render_model_sprite_pipeline_observe_ft3_guest_pass(&c);
    image.put32(kOt + 4 * depth, p & 0xFFFFFFu);
  }

  void finish(uint32_t mode, uint32_t extra_packets = 0) {
    PsxCpuContext& c = image.context();
    image.put32(kPacketCursor, kPackets + (count + extra_packets) * (code == 13 ? 40 : 32));
    image.put32(kPacketCounter, 100 + model_pipeline::seams().ft4_group.passes + model_pipeline::seams().ft3_group.passes);
    c.gpr[19] = 0;
    od_render_model_sprite_pipeline_model_finish(&c, mode, &family);
  }

  ModelBeginCounters counters() {
    ModelBeginCounters out{};
    od_render_model_sprite_pipeline_model_begin_counters(&out);
    return out;
  }
  bool ft4_live() { return model_pipeline::model().ft4_live; }
};

TEST_F(ModelSeams, Ft4SeamFailuresAbortTheModel) {
  struct Case {
    const char* name;
    uint32_t a1;       // the count the routine passes
    uint32_t mode;
    uint32_t seam_pc;
    int raw_result;
    uint32_t capture;  // the capture failure kept
    uint32_t abort;
  };
  const Case cases[] = {
      {"seven quads, a1 six, shadow", 6, 1, kMainSeam, 0, 5, 75},
      {"seven quads, a1 six, cutover", 6, 2, kMainSeam, 0, 5, 0},
      {"the raw build refuses", 7, 1, kMainSeam, 3, 7, 75},
      {"a1 zero", 0, 1, kMainSeam, 0, 1, 75},
      {"a secondary seam in draw mode 1", 7, 1, 0x8002E400u, 0, 0, 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    lay_out(13, 7);
    if (std::strstr(c.name, "mode 1")) image.context().gpr[7] = 1;
    begin();
    ASSERT_EQ(model_pipeline::model().state.active, 1);
    g_raw.result = c.raw_result;
    PsxCpuContext& ctx = seam_context();
    ctx.gpr[5] = c.a1;
    od_render_model_sprite_pipeline_model_ft4_seam(&ctx, c.seam_pc, c.mode, &family);
    EXPECT_FALSE(ft4_live());
    EXPECT_EQ(model_pipeline::seams().ft4_group.failure, c.capture);
    EXPECT_EQ(counters().first_abort_reason, c.abort);
    // A cutover capture failure with a code clears the model without an abort.
    EXPECT_EQ(model_pipeline::model().state.active, 0);
  }
}

TEST_F(ModelSeams, Ft4PassRules) {
  struct Case {
    const char* name;
    uint32_t a0_offset;  // past the stream cursor
    uint32_t pass_kind;
    uint32_t abort;
  };
  const Case cases[] = {
      {"the entry itself", 0, 1, 79},
      {"not a multiple of 8", 12, 1, 79},
      {"past the group", 8 * 4, 1, 79},
      {"kind 0 in draw mode 0", 8, 0, 79},
      {"a good pass", 8, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    lay_out(13, 3);
    begin();
    ft4_seam(1);
    ASSERT_TRUE(ft4_live());
    PsxCpuContext& ctx = image.context();
    ctx.gpr[4] = kGroups + 4 + c.a0_offset;
    od_render_model_sprite_pipeline_observe_ft4_guest_pass(&ctx, c.pass_kind);
    EXPECT_EQ(counters().first_abort_reason, c.abort);
    EXPECT_EQ(ft4_live(), c.abort == 0);
  }
  // The same quad twice aborts with 80.
  od_render_model_sprite_pipeline_observe_ft4_guest_pass(&image.context(), 1);
  EXPECT_EQ(counters().first_abort_reason, 80u);
  EXPECT_FALSE(ft4_live());
}

// Draw mode 2 passes kind 0: the depth is t0 >> the OT shift and the four
// screen words come from t1..t4; a zero depth records the words without a
// link. Kind 1 in draw mode 2 aborts with 79.
TEST_F(ModelSeams, Ft4PassKindZero) {
  lay_out(13, 2);
  image.context().gpr[7] = 2;
  begin();
  ft4_seam(1);
  ASSERT_TRUE(ft4_live());
  image.put32(kOtShift, 1);
  image.put32(kOt + 4 * 6, 0x00ABCDEFu);
  PsxCpuContext& ctx = image.context();
  const uint32_t words[2][4] = {{0x00100020u, 0x00100030u, 0x00200020u, 0x00200030u},
                                {0x00400050u, 0x00400060u, 0x00500050u, 0x00500060u}};
  const uint32_t t0[2] = {13, 1};  // depths 6 and 0
  for (uint32_t i = 0; i < 2; ++i) {
    ctx.gpr[8] = t0[i];
    for (uint32_t k = 0; k < 4; ++k) ctx.gpr[9 + k] = words[i][k];
    ctx.gpr[4] = kGroups + 4 + 8 * (i + 1);
    od_render_model_sprite_pipeline_observe_ft4_guest_pass(&ctx, 0);
  }
  ASSERT_TRUE(ft4_live());
  const model_pipeline::ModelFt4Capture& linked = model_pipeline::seams().ft4[0];
  EXPECT_EQ(linked.ot_linked, 1);
  EXPECT_EQ(linked.ot_index, 6u);
  EXPECT_EQ(linked.expected_link, 0x09ABCDEFu);
  EXPECT_EQ(std::vector<uint32_t>(linked.screen, linked.screen + 4), std::vector<uint32_t>(words[0], words[0] + 4));
  const model_pipeline::ModelFt4Capture& culled = model_pipeline::seams().ft4[1];
  EXPECT_EQ(culled.observed, 1);
  EXPECT_EQ(culled.ot_linked, 0);
  EXPECT_EQ(std::vector<uint32_t>(culled.screen, culled.screen + 4), std::vector<uint32_t>(words[1], words[1] + 4));

  // Kind 1 belongs to draw modes 0 and 1.
  TearDown();
  SetUp();
  lay_out(13, 2);
  image.context().gpr[7] = 2;
  begin();
  ft4_seam(1);
  image.context().gpr[4] = kGroups + 12;
  od_render_model_sprite_pipeline_observe_ft4_guest_pass(&image.context(), 1);
  EXPECT_EQ(counters().first_abort_reason, 79u);
}

// Draw modes 4 and 5 depth-cue an FT3 triangle's colour from the light
// colour (0x80059598) towards the GTE far colour by IR0. DQA 0 and DQB
// 0x800000 give IR0 2048. Worked by hand, a channel with light L and far
// colour F is ((L << 16) + clamp(F - 16 L) x 2048) >> 16:
//   L 0x40, F 0x1000: (4194304 + 3072 x 2048) >> 16 = 160
//   L 0x80, F 0: (8388608 - 2048 x 2048) >> 16 = 64
//   L 0xF0, F 0x7FFF0: d clamps to 0x7FFF, 1263 saturates at 255
//   L 0x10, F -0x100000: d clamps to -0x8000, negative gives 0
//   L 0x80, F 0x800 and L 0x40, F 0x400: d 0 keeps the light (128, 64)
// The command keeps its top bits (0x24), bit 24 cleared.
TEST_F(ModelSeams, Ft3DepthCuedColourOfDrawModesFourAndFive) {
  struct Case {
    uint32_t mode;
    uint32_t light;
    int32_t far[3];
    uint32_t command;
  };
  const Case cases[] = {
      {5, 0xF08040u, {0x1000, 0, 0x7FFF0}, 0x24FF40A0u},
      {4, 0x408010u, {-0x100000, 0x800, 0x400}, 0x24408000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TearDown();
    SetUp();
    lay_out(5, 1);
    PsxCpuContext& ctx = image.context();
    ctx.gpr[7] = c.mode;
    gte_write_ctrl(&ctx, 27, 0);
    gte_write_ctrl(&ctx, 28, 0x800000u);
    gte_write_ctrl(&ctx, 29, 0x100);
    for (int k = 0; k < 3; ++k) gte_write_ctrl(&ctx, 21 + k, uint32_t(c.far[k]));
    image.put32(0x80059598u, c.light);
    begin();
    od_render_model_sprite_pipeline_model_ft3_seam(&seam_context(), 1, &family);
    ASSERT_TRUE(model_pipeline::model().ft3_live);
    const model_pipeline::ModelFt3Capture& t = model_pipeline::seams().ft3[0];
    EXPECT_EQ(t.command, c.command);
    EXPECT_EQ(t.primitive.triangles[0].vertices[1].r, uint8_t(c.command));
    EXPECT_EQ(t.primitive.triangles[0].vertices[1].b, uint8_t(c.command >> 16));
  }
}

TEST_F(ModelSeams, Ft4PassOtIndexBeyondTheTableAborts) {
  lay_out(13, 1);
  begin();
  ft4_seam(1);
  image.put32(kOtShift, 0);
  PsxCpuContext& ctx = image.context();
  ctx.gte_data[19] = 4096u << 2;
  ctx.gpr[4] = kGroups + 12;
  od_render_model_sprite_pipeline_observe_ft4_guest_pass(&ctx, 1);
  EXPECT_EQ(counters().first_abort_reason, 81u);
}

// Cutover in native work mode: every consistent quad becomes a repository
// source and the exact replacement of its packet.
TEST_F(ModelSeams, ConsistentQuadsAreCommitted) {
  lay_out(13, 3);
  begin();
  for (uint32_t i = 0; i < 3; ++i) g_raw.depth[packet_of(i)] = 10 + i;
  ft4_seam(2);
  ASSERT_TRUE(ft4_live());
  for (uint32_t i = 0; i < 3; ++i) ft4_pass(i, 10 + i);
  const uint32_t before = od_render_submission_command_draw_count();
  finish(2);
  EXPECT_FALSE(ft4_live());
  EXPECT_EQ(counters().first_abort_reason, 0u);
  EXPECT_EQ(model_pipeline::model().state.active, 1);  // the draw state survives the finish
  EXPECT_EQ(od_render_model_repository_ft4_source_count(), 3u);
  EXPECT_EQ(od_render_submission_command_draw_count(), before + 3);
  const ModelFt4Source* s = od_render_model_repository_find_ft4_source((packet_of(1) & 0x1FFFFFFFu) + 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->producer_identity, kIdentity & 0x1FFFFFFFu);
  EXPECT_EQ(s->command, 0x2D);
  EXPECT_EQ(model_pipeline::seams().ft4_counters.consistent_models, 1u);
}

// Two quads linked at one OT index: the guest's entry holds the later one,
// so only the later is checked against it and both stay consistent; a
// packet the guest changed is not committed.
TEST_F(ModelSeams, SharedOtIndexAndAChangedPacket) {
  lay_out(13, 3);
  begin();
  for (uint32_t i = 0; i < 3; ++i) g_raw.depth[packet_of(i)] = 20;
  ft4_seam(2);
  for (uint32_t i = 0; i < 3; ++i) ft4_pass(i, 20);
  image.put16(packet_of(2) + 22, 0x0016);  // quad 2's texture page is not the captured one
  finish(2);
  EXPECT_EQ(od_render_model_repository_ft4_source_count(), 2u);
  EXPECT_NE(od_render_model_repository_find_ft4_source((packet_of(0) & 0x1FFFFFFFu) + 4), nullptr);
  EXPECT_EQ(od_render_model_repository_find_ft4_source((packet_of(2) & 0x1FFFFFFFu) + 4), nullptr);
  const model_pipeline::SeamCounters& n = model_pipeline::seams().ft4_counters;
  EXPECT_EQ(n.ot_mismatches, 0u);
  EXPECT_EQ(n.first_mismatch_mask, 32u);
  EXPECT_EQ(n.first_mismatch_packet, packet_of(2));
}

// Outside native work mode the seam stages the quads before the scene; a
// routine that wrote one packet more than captured makes the model
// inconsistent, and every staged item is discarded with nothing stored.
TEST_F(ModelSeams, AnInconsistentModelDiscardsItsPreSceneItems) {
  od_render_submission_set_native_work_mode(false);
  lay_out(13, 3);
  begin();
  for (uint32_t i = 0; i < 3; ++i) g_raw.depth[packet_of(i)] = 30;
  ft4_seam(2);
  ASSERT_TRUE(ft4_live());
  EXPECT_EQ(od_render_submission_pre_scene_count(), 3u);
  EXPECT_TRUE(model_pipeline::model().pre_scene_pending);
  for (uint32_t i = 0; i < 3; ++i) ft4_pass(i, 30);
  finish(2, 1);
  EXPECT_EQ(od_render_submission_pre_scene_count(), 0u);
  EXPECT_EQ(od_render_model_repository_ft4_source_count(), 0u);
  EXPECT_EQ(model_pipeline::seams().ft4_counters.inconsistent_models, 1u);
  EXPECT_EQ(counters().first_abort_reason, 0u);

  // A consistent model keeps the items of the quads the guest linked where
  // the native build put them, and drops the one it did not link.
  TearDown();
  SetUp();
  od_render_submission_set_native_work_mode(false);
  lay_out(13, 3);
  begin();
  for (uint32_t i = 0; i < 3; ++i) g_raw.depth[packet_of(i)] = 30;
  ft4_seam(2);
  ft4_pass(0, 30);
  ft4_pass(1, 30);
  ft4_pass(2, 0);  // the guest culled it: no link
  finish(2);
  EXPECT_EQ(od_render_submission_pre_scene_count(), 2u);
  EXPECT_EQ(od_render_model_repository_ft4_source_count(), 2u);
}

TEST_F(ModelSeams, ModelEndWhileFt4IsLiveAborts) {
  lay_out(13, 2);
  begin();
  ft4_seam(1);
  ASSERT_TRUE(ft4_live());
  od_render_model_sprite_pipeline_model_end();
  EXPECT_EQ(counters().first_abort_reason, 74u);
  EXPECT_EQ(model_pipeline::model().state.active, 0);
}

// FT3 predictions for a front-facing triangle placed by the screen offset:
// with every x in [W, W + m) the guest culls it off-right while the native
// view (margin m) still draws it.
TEST_F(ModelSeams, Ft3OffRightTriangleDrawsNatively) {
  struct Case {
    const char* name;
    int32_t margin;
    uint32_t right;  // W
    bool guest_draws, native_draws;
  };
  const Case cases[] = {
      {"on screen", 0, 320, true, true},
      {"off-right inside the margin", 400, 20, false, true},
      {"off-right with no margin", 0, 20, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    static int32_t margin;
    margin = c.margin;
    family.native_view_margin = [] { return margin; };
    lay_out(5, 1);
    image.put32(kClipRight, c.right);
    begin();
    od_render_model_sprite_pipeline_model_ft3_seam(&seam_context(), 1, &family);
    ASSERT_TRUE(model_pipeline::model().ft3_live);
    const model_pipeline::ModelFt3Capture& t = model_pipeline::seams().ft3[0];
    ASSERT_TRUE(t.flags & model_pipeline::kFt3Front);
    for (const ProjectedPosition& p : t.projected) ASSERT_LT(p.screen_x, int16_t(c.right + 400));
    EXPECT_EQ((t.flags & model_pipeline::kFt3GuestDraws) != 0, c.guest_draws);
    EXPECT_EQ((t.flags & model_pipeline::kFt3NativeDraws) != 0, c.native_draws);
  }
}

// Draw mode 4 orders a triangle by its summed depth scaled by ZSF3: an
// index past the table's 4,096 entries fails the capture (9) before
// anything is staged; shadow closes FT3, cutover only clears it.
TEST_F(ModelSeams, Ft3OrderingIndexMustNameAnEntry) {
  struct Case {
    const char* name;
    uint32_t mode;
    uint32_t zsf3;
    uint32_t failure, close, staged;
  };
  const Case cases[] = {
      {"in the table, cutover", 2, 0x100, 0, 0, 1},
      {"past the table, cutover", 2, 0x7FFF, 9, 0, 0},
      {"past the table, shadow", 1, 0x7FFF, 9, 75, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    od_render_submission_set_native_work_mode(false);
    lay_out(5, 1);
    image.context().gpr[7] = 4;
    begin();
    ASSERT_EQ(model_pipeline::model().state.active, 1);
    image.context().gte_ctrl[29] = c.zsf3;
    od_render_model_sprite_pipeline_model_ft3_seam(&seam_context(), c.mode, &family);
    EXPECT_EQ(model_pipeline::seams().ft3_group.failure, c.failure);
    EXPECT_EQ(model_pipeline::model().ft3_live, c.failure == 0);
    EXPECT_EQ(model_pipeline::model().ft3_first_close, c.close);
    EXPECT_EQ(od_render_submission_pre_scene_count(), c.staged);
  }
}

// The FT3 round: seam, pass, finish commits the triangle with the guest's
// final colour; a second pass for it closes FT3 with 76.
TEST_F(ModelSeams, Ft3PassAndCommit) {
  lay_out(5, 1);
  begin();
  od_render_model_sprite_pipeline_model_ft3_seam(&seam_context(), 2, &family);
  ASSERT_TRUE(model_pipeline::model().ft3_live);
  const model_pipeline::ModelFt3Capture& t = model_pipeline::seams().ft3[0];
  EXPECT_EQ(t.command, 0x24808080u);
  EXPECT_EQ(t.uv[0], 0x0000u);
  EXPECT_EQ(t.uv[2], 0x1010u);
  PsxCpuContext& c = image.context();
  const uint32_t p = packet_of(0);
  ft3_pass(0, 7, 0x24706050u);
  EXPECT_TRUE(model_pipeline::seams().ft3[0].ot_linked);
  finish(2);
  EXPECT_FALSE(model_pipeline::model().ft3_live);
  const ModelFt3Source* s = od_render_model_repository_find_ft3_source((p & 0x1FFFFFFFu) + 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->primitive.triangle_count, 1);
  EXPECT_EQ(s->primitive.triangles[0].vertices[0].r, 0x50);
  EXPECT_EQ(s->primitive.triangles[0].vertices[2].b, 0x70);
  EXPECT_EQ(model_pipeline::seams().ft3_counters.colour_differences, 1u);

  // Again, with the pass twice.
  od_render_model_sprite_pipeline_model_ft3_seam(&seam_context(), 1, &family);
  ASSERT_TRUE(model_pipeline::model().ft3_live);
  c.gpr[4] = kGroups + 12;
  od_render_model_sprite_pipeline_observe_ft3_guest_pass(&c);
  od_render_model_sprite_pipeline_observe_ft3_guest_pass(&c);
  EXPECT_FALSE(model_pipeline::model().ft3_live);
  EXPECT_EQ(model_pipeline::model().ft3_first_close, 76u);
}

// Outside native work mode the FT3 seam stages its triangles before the
// scene; the finish withdraws those of an inconsistent model and those the
// guest's packet disproves, and closing FT3 with items staged blocks the
// pre-scene.
TEST_F(ModelSeams, Ft3PreSceneItemsAreWithdrawn) {
  struct Case {
    const char* name;
    uint32_t command;        // the guest's command word
    uint32_t extra_packets;  // written past the captured count
    bool end_early;          // model end before the finish
    uint32_t items_left;
    bool blocked;
  };
  const Case cases[] = {
      {"consistent", 0x24808080u, 0, false, 1, false},
      {"one packet too far", 0x24808080u, 1, false, 0, false},
      {"the guest's command differs", 0x2C808080u, 0, false, 0, false},
      {"model end while live", 0x24808080u, 0, true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    od_render_submission_set_native_work_mode(false);
    lay_out(5, 1);
    begin();
    od_render_model_sprite_pipeline_model_ft3_seam(&seam_context(), 2, &family);
    ASSERT_TRUE(model_pipeline::model().ft3_live);
    ASSERT_EQ(od_render_submission_pre_scene_count(), 1u);
    ft3_pass(0, 7, c.command);
    if (c.end_early)
      od_render_model_sprite_pipeline_model_end();
    else
      finish(2, c.extra_packets);
    EXPECT_FALSE(model_pipeline::model().ft3_live);
    EXPECT_EQ(od_render_submission_pre_scene_count(), c.items_left);
    EXPECT_EQ(od_render_submission_pre_scene_blocked(), c.blocked);
  }
}

// A pre-scene staging refused part-way through the FT3 group fails the
// seam: FT3 closes with 76 and the items already staged are blocked.
TEST_F(ModelSeams, Ft3StagingFailureClosesFt3) {
  static uint32_t staged;
  staged = 0;
  family.pre_scene_stage = [](const SubmissionPrimitive* item) {
    return ++staged < 2 && od_render_submission_pre_scene_stage(item);
  };
  od_render_submission_set_native_work_mode(false);
  lay_out(5, 2);
  begin();
  od_render_model_sprite_pipeline_model_ft3_seam(&seam_context(), 2, &family);
  EXPECT_EQ(staged, 2u);
  EXPECT_FALSE(model_pipeline::model().ft3_live);
  EXPECT_EQ(model_pipeline::model().ft3_first_close, 76u);
  EXPECT_TRUE(od_render_submission_pre_scene_blocked());
  EXPECT_EQ(model_pipeline::seams().ft3_counters.pre_scene_models, 0u);
}

// An FT4 finish that aborts the model (here a pre-scene discard that fails)
// closes the live FT3 group instead of checking it against a zeroed state.
TEST_F(ModelSeams, Ft4AbortAtFinishClosesFt3) {
  od_render_submission_set_native_work_mode(false);
  lay_out(13, 1);
  begin();
  g_raw.depth[packet_of(0)] = 30;
  ft4_seam(2);
  ASSERT_TRUE(ft4_live());
  lay_out(5, 1);
  od_render_model_sprite_pipeline_model_ft3_seam(&seam_context(), 2, &family);
  ASSERT_TRUE(model_pipeline::model().ft3_live);
  ft3_pass(0, 7, 0x24808080u);
  od_render_submission_pre_scene_clear();  // the FT4 item is gone: its discard fails
  finish(2, 1);
  EXPECT_EQ(counters().first_abort_reason, 82u);
  EXPECT_FALSE(model_pipeline::model().ft3_live);
  EXPECT_EQ(model_pipeline::model().ft3_first_close, 74u);
}

// The FT3 template and link routine: the template entry learns the
// material (a template and a source still to be built), the link entry
// builds the triangle at t1..t3 and the finish commits it only when the
// routine drew (t5) and linked (tag length 7) a packet with those corners.
class Ft3Links : public ModelSeams {
 public:
  ModelRepositoryServices repository{};
  static std::vector<std::pair<uint32_t, uint32_t>>& watches() {
    static std::vector<std::pair<uint32_t, uint32_t>> w;
    return w;
  }
  static std::vector<std::pair<uint32_t, uint32_t>>& descriptors() {
    static std::vector<std::pair<uint32_t, uint32_t>> d;
    return d;
  }
  static constexpr uint32_t kLinkCommand = 0x24706050u;
  static constexpr uint32_t kCorners[3] = {0x00500040u, 0x00500080u, 0x00900040u};

  void SetUp() override {
    ModelSeams::SetUp();
    watches().clear();
    descriptors().clear();
    repository = ModelRepositoryServices{};
    repository.proof = od_render_producer_proof_services_table();
    repository.watch_add = [](uint32_t a, uint32_t n) { watches().emplace_back(a, n); };
    repository.ft3_descriptor_add = [](uint32_t a, uint32_t n) { descriptors().emplace_back(a, n); };
    family.model = &repository;
    lay_out(5, 1);
    begin();
  }
  void template_entry(uint32_t packet) {
    PsxCpuContext& c = image.context();
    c.gpr[16] = kMaterials, c.gpr[4] = packet;
    od_render_model_sprite_pipeline_observe_ft3_template(&c, 2, &family);
  }
  void link(uint32_t packet, const uint32_t* corners) {
    PsxCpuContext& c = image.context();
    image.put32(packet + 4, kLinkCommand);
    c.gpr[19] = packet;
    for (int k = 0; k < 3; ++k) c.gpr[9 + k] = corners[k];
    od_render_model_sprite_pipeline_capture_ft3_link(&c, 2, &family, &repository);
  }
  ModelPipelineFt3Snapshot snapshot() {
    ModelPipelineFt3Snapshot out{};
    od_render_model_sprite_pipeline_ft3_snapshot(&out);
    return out;
  }
};

TEST_F(Ft3Links, TemplateLinkAndFinish) {
  struct Case {
    const char* name;
    uint32_t t5;
    uint32_t tag;
    uint32_t first_corner;  // written at +8
    bool committed;
  };
  const Case cases[] = {
      {"drawn, linked, same corners", 1, 7, kCorners[0], true},
      {"t5 zero with matching corners", 0, 7, kCorners[0], false},
      {"another corner", 1, 7, 0x00500041u, false},
      {"not linked as a triangle", 1, 4, kCorners[0], false},
  };
  const uint32_t p = kPackets, address = (p & 0x1FFFFFFFu) + 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    template_entry(p);
    EXPECT_TRUE(od_render_model_repository_packet_template_present(p & 0x1FFFFCu));
    const ModelFt3Source* learnt = od_render_model_repository_find_ft3_source(address);
    ASSERT_NE(learnt, nullptr);
    EXPECT_EQ(learnt->native, 0);
    EXPECT_EQ(learnt->command_word, 0x24808080u);
    EXPECT_EQ(learnt->uv[2], 0x1010u);
    EXPECT_EQ(learnt->identity_index, (kMaterials & 0x1FFFFFFFu) | 1u);
    EXPECT_EQ(learnt->producer_identity, kIdentity & 0x1FFFFFFFu);
    EXPECT_EQ(watches(), (std::vector<std::pair<uint32_t, uint32_t>>{{p, 32}}));
    EXPECT_EQ(descriptors(), (std::vector<std::pair<uint32_t, uint32_t>>{{kMaterials, 10}}));

    link(p, kCorners);
    const ModelFt3Source* built = od_render_model_repository_find_ft3_source(address);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->native, 1);
    EXPECT_EQ(built->link_pending, 1);
    EXPECT_EQ(built->primitive.triangles[0].vertices[1].x, 0x80 << 16);
    EXPECT_EQ(built->primitive.triangles[0].vertices[2].y, 0x90 << 16);
    EXPECT_EQ(built->primitive.triangles[0].vertices[0].r, 0x50);

    PsxCpuContext& ctx = image.context();
    image.put32(p, c.tag << 24 | 0x123456u);
    image.put32(p + 8, c.first_corner);
    image.put32(p + 16, kCorners[1]);
    image.put32(p + 24, kCorners[2]);
    ctx.gpr[13] = c.t5;
    const uint32_t before = od_render_submission_command_draw_count();
    od_render_model_sprite_pipeline_finish_ft3_link(&ctx, &family);
    const ModelFt3Source* after = od_render_model_repository_find_ft3_source(address);
    const bool kept = after && after->valid;
    EXPECT_EQ(kept, c.committed);
    if (kept) {
      EXPECT_EQ(after->link_pending, 0);
    }
    EXPECT_EQ(od_render_submission_command_draw_count(), before + (c.committed ? 1 : 0));
    const ModelPipelineFt3Snapshot n = snapshot();
    EXPECT_EQ(n.templates, 1u);
    EXPECT_EQ(n.links_captured, 1u);
    EXPECT_EQ(n.links_finished, c.committed ? 1u : 0u);
    EXPECT_EQ(n.links_dropped, c.committed ? 0u : 1u);
  }
}

// While the FT3 seam's group is live a link must land where the seam's
// capture put the triangle, and then takes the capture's primitive.
TEST_F(Ft3Links, ALinkMeetsTheLiveCapture) {
  od_render_model_sprite_pipeline_model_ft3_seam(&seam_context(), 2, &family);
  ASSERT_TRUE(model_pipeline::model().ft3_live);
  const model_pipeline::ModelFt3Capture& t = model_pipeline::seams().ft3[0];
  uint32_t at[3];
  for (int k = 0; k < 3; ++k)
    at[k] = uint32_t(uint16_t(t.projected[k].screen_x)) | uint32_t(uint16_t(t.projected[k].screen_y)) << 16;
  const uint32_t p = packet_of(0), address = (p & 0x1FFFFFFFu) + 4;
  template_entry(p);
  const uint32_t off[3] = {at[0] + 1, at[1], at[2]};
  link(p, off);
  EXPECT_EQ(snapshot().link_mismatches, 1u);
  EXPECT_EQ(od_render_model_repository_find_ft3_source(address)->link_pending, 0) << "the learnt source stays";
  link(p, at);
  const ModelFt3Source* s = od_render_model_repository_find_ft3_source(address);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->link_pending, 1);
  EXPECT_EQ(s->primitive.triangles[0].vertices[0].x, t.primitive.triangles[0].vertices[0].x);
  EXPECT_EQ(s->primitive.triangles[0].vertices[2].corner_identity, t.primitive.triangles[0].vertices[2].corner_identity);
}

// A link without a learnt source or template is a miss; the battle routes'
// links are not the pipeline's.
TEST_F(Ft3Links, MissesAndBattleRoutes) {
  link(kPackets, kCorners);
  EXPECT_EQ(snapshot().link_template_misses, 1u);
  EXPECT_EQ(od_render_model_repository_find_ft3_source((kPackets & 0x1FFFFFFFu) + 4), nullptr);
  template_entry(kPackets);
  model_pipeline::model().state.route_kind = OD_MODEL_ROUTE_BATTLE_GEOMETRY;
  link(kPackets, kCorners);
  EXPECT_EQ(snapshot().links_captured, 0u);
}

// The FT4 and FT3 blocks after a committed FT4 group: begin counters at the
// head, the side's seam, finish and commit counters, nothing on FT3's side.
TEST_F(ModelSeams, SnapshotsCopyEachSide) {
  lay_out(13, 2);
  begin();
  for (uint32_t i = 0; i < 2; ++i) g_raw.depth[packet_of(i)] = 10 + i;
  ft4_seam(2);
  for (uint32_t i = 0; i < 2; ++i) ft4_pass(i, 10 + i);
  finish(2);
  ModelPipelineFt4Snapshot ft4{};
  ModelPipelineFt3Snapshot ft3{};
  od_render_model_sprite_pipeline_ft4_snapshot(&ft4);
  od_render_model_sprite_pipeline_ft3_snapshot(&ft3);
  EXPECT_EQ(ft4.begin.begins, 1u);
  EXPECT_EQ(ft4.begin.last_header, kModel);
  EXPECT_EQ(ft4.seams.main_seams, 1u);
  EXPECT_EQ(ft4.seams.seams, 1u);
  EXPECT_EQ(ft4.seams.passes, 2u);
  EXPECT_EQ(ft4.seams.finishes, 1u);
  EXPECT_EQ(ft4.seams.matched, 2u);
  EXPECT_EQ(ft4.seams.sources_committed, 2u);
  EXPECT_EQ(ft4.seams.cursor_mismatches, 0u);
  EXPECT_EQ(ft4.seams.last_preconditions, 0u);
  EXPECT_EQ(ft4.live, 0);
  EXPECT_EQ(ft3.seams.passes, 0u);
  EXPECT_EQ(ft3.seams.finishes, 0u);
  EXPECT_EQ(ft3.source_count, od_render_model_repository_ft3_source_count());
}

}  // namespace
