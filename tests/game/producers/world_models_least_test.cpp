// The world models with the native world models builder as the program
// links it: a prepare the builder refuses is rejected with 256 plus its code,
// a model whose packet the repository holds no template of with 768 plus the
// read failure, and an empty model table goes through prepare and commit;
// and the FT4 builders' ordering-table choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/producers/world_models/world_models.h"
#include "game/world_map/models/world_models_layout.h"
#include "game/world_map/models/world_models_prepare.h"
#include "game/world_map/sprite_ft4/sprite_ft4.h"

namespace {

std::vector<uint8_t> g_ram(0x200000);
uint32_t load(uint32_t a) {
  uint32_t v;
  std::memcpy(&v, &g_ram[a & 0x1FFFFC], 4);
  return v;
}
uint32_t load16(uint32_t a) {
  uint16_t v;
  std::memcpy(&v, &g_ram[a & 0x1FFFFE], 2);
  return v;
}
uint32_t load8(uint32_t a) { return g_ram[a & 0x1FFFFF]; }
void w32(uint32_t a, uint32_t v) { std::memcpy(&g_ram[a & 0x1FFFFF], &v, 4); }
void w16(uint32_t a, uint16_t v) { std::memcpy(&g_ram[a & 0x1FFFFF], &v, 2); }
int g_notices = 0;

WorldModelsHookServices services() {
  static int read_context;
  return WorldModelsHookServices{
      nullptr,
      &read_context,
      [] { return true; },
      [](uint64_t* t) {
        *t = 9;
        return true;
      },
      // RAM and the scratchpad (which the loads alias onto low RAM).
      [](uint32_t a, uint32_t n, uint32_t, uint32_t) {
        const uint32_t p = a & 0x1FFFFFFF;
        return p + uint64_t{n} <= 0x200000 || (p >= 0x1F800000 && p + uint64_t{n} <= 0x1F800400);
      },
      [](uint32_t sp) { return sp != 0; },
      []() -> uint64_t { return 1; },
      [](const WorldModelPrimitive*) { return 1; },
      [](void*, const void*) {},
      [](const RenderPrimitive*, uint32_t, uint32_t, uint32_t, uint32_t) { return true; },
      [](const WorldModelPrimitiveOutput*, uint32_t, uint32_t, const WorldModelsOrderingDescriptor*) { return true; },
      [] { ++g_notices; },
  };
}

class WorldModelsLeastForms : public ::testing::Test {
 public:
  PsxCpuContext ctx{};
  WorldModelsHookServices svc = services();
  void SetUp() override {
    od_render_world_models_reset();
    g_notices = 0;
    std::fill(g_ram.begin(), g_ram.end(), 0);
    ctx.load32 = load;
    ctx.load16 = load16;
    ctx.load8 = load8;
    ctx.gpr[29] = 0x801FFF00;
    ctx.gpr[31] = 0x80071AC8;
  }
  WorldModelsRejection last() {
    WorldModelsSnapshot snap{};
    od_render_world_models_snapshot(&snap);
    return snap.last;
  }
};

TEST_F(WorldModelsLeastForms, RefusedPreparesLeaveNothingPending) {
  struct Case {
    const char* name;
    uint32_t ra;
    bool complete;
    uint32_t code;
  } cases[] = {
      // The GTE's H is 0: the builder refuses the frame's source.
      {"a known caller reaches the builder", 0x80071AC8, true, 256 + OD_WORLD_MODELS_PREPARE_INVALID},
      {"another known caller", 0x800789A8, true, 256 + OD_WORLD_MODELS_PREPARE_INVALID},
      {"a fifth caller", 0x80071AC0, true, OD_WORLD_MODELS_REJECT_CALLER},
      {"incomplete services", 0x80071AC8, false, OD_WORLD_MODELS_REJECT_ENTRY},
  };
  for (const Case& c : cases) {
    ctx.gpr[31] = c.ra;
    WorldModelsHookServices s = svc;
    if (!c.complete) s.rejection_notice = nullptr;
    EXPECT_EQ(od_render_world_models_prepare(&ctx, &s, 0), 0) << c.name;
    EXPECT_EQ(last().stage, OD_WORLD_MODELS_STAGE_PREPARE) << c.name;
    EXPECT_EQ(last().code, c.code) << c.name;
    EXPECT_EQ(od_render_world_models_pending_metadata_copy(nullptr, nullptr, nullptr, nullptr), 0) << c.name;
  }
  WorldModelsSnapshot snap{};
  od_render_world_models_snapshot(&snap);
  EXPECT_EQ(snap.rejections, 4u);
  EXPECT_EQ(snap.first.code, 256 + OD_WORLD_MODELS_PREPARE_INVALID);
  EXPECT_EQ(snap.commits, 0u);

  // With nothing pending the commit is rejected and the coordinator told.
  EXPECT_EQ(od_render_world_models_commit(&ctx, &svc, 0), 0);
  EXPECT_EQ(last().stage, OD_WORLD_MODELS_STAGE_VERIFY);
  EXPECT_EQ(last().detail, 1u);
  EXPECT_EQ(g_notices, 1);
}

// An empty model table: the builder prepares no models, the hook predicts
// the guest words unchanged and the commit goes through.
TEST_F(WorldModelsLeastForms, AnEmptyModelTableIsPreparedAndCommitted) {
  ctx.gte_ctrl[26] = 1000;  // H
  w16(OD_WORLD_MODELS_ENTRY_COUNT, 0);
  ASSERT_EQ(od_render_world_models_prepare(&ctx, &svc, 0), 1) << last().code;
  WorldModelsResult result{};
  WorldModelsPrediction prediction{};
  ASSERT_EQ(od_render_world_models_pending_metadata_copy(nullptr, nullptr, &result, &prediction), 1);
  EXPECT_EQ(result.valid[0], 1);
  EXPECT_EQ(result.template_count + result.primitive_count + result.anchor_count, 0u);
  EXPECT_EQ(prediction.has_links, 0);
  // The routine's epilogue: its frame 64 bytes below, the saved ra.
  const uint32_t sp = ctx.gpr[29];
  ctx.gpr[29] = sp - 64;
  w32(sp - 8, ctx.gpr[31]);
  EXPECT_EQ(od_render_world_models_commit(&ctx, &svc, 0), 1) << last().stage << " " << last().detail;
  WorldModelsSnapshot snap{};
  od_render_world_models_snapshot(&snap);
  EXPECT_EQ(snap.commits, 1u);
  EXPECT_EQ(snap.rejections, 0u);
  EXPECT_EQ(od_render_world_models_pending_metadata_copy(nullptr, nullptr, nullptr, nullptr), 0);
}

// One model whose packet area the repository has no template for: the
// builder's template read fails and the hook names the repository's reason.
TEST_F(WorldModelsLeastForms, AModelWithoutATemplateIsRejected) {
  constexpr uint32_t kTable = 0x80100000, kHeader = 0x80110000, kVertices = 0x80110100, kGroups = 0x80110300,
                     kStream = 0x80110400, kPackets = 0x80120000, kRender = 0x80130000;
  ctx.gte_ctrl[24] = 160u << 16, ctx.gte_ctrl[25] = 120u << 16, ctx.gte_ctrl[26] = 1000;
  w16(OD_WORLD_MODELS_ENTRY_COUNT, 1);
  w32(OD_WORLD_MODELS_TABLE, kTable);
  w32(OD_WORLD_MODELS_WIDTH_X, 64), w32(OD_WORLD_MODELS_WIDTH_Z, 64);
  for (uint32_t k = 0; k < 3; ++k) w16(OD_WORLD_MODELS_CAMERA_MATRIX + 8 * k, 4096);
  w32(OD_WORLD_MODELS_RENDER_HEADER, kRender);
  w32(kRender + 112, 0x80140000);
  w32(OD_WORLD_MODELS_RIGHT_CLIP, 320), w32(OD_WORLD_MODELS_BOTTOM_CLIP, 240u << 16);
  w16(kTable + 4, 8);  // model type 8
  w32(kTable + 16, uint32_t(-1000));
  for (uint32_t k = 0; k < 3; ++k) w16(kTable + 32 + 8 * k, 4096);
  w32(kTable + 64, kHeader), w32(kTable + 72, kPackets), w32(kTable + 76, kPackets + 0x8000);
  w16(kHeader + 2, 4), w16(kHeader + 4, 7), w16(kHeader + 6, 1);
  w32(kHeader + 8, kVertices), w32(kHeader + 16, kGroups), w32(kHeader + 20, kStream);
  const int16_t box[6] = {-20, -20, 0, 20, 20, 0};
  for (int i = 0; i < 6; ++i) w16(kHeader + 32 + 2 * (i % 3) + 8 * (i / 3), uint16_t(box[i]));
  w32(kHeader + 52, 40);
  const int16_t corners[4][2] = {{-20, -20}, {20, -20}, {-20, 20}, {20, 20}};
  for (int i = 0; i < 4; ++i) w16(kVertices + 8 * i, uint16_t(corners[i][0])), w16(kVertices + 8 * i + 2, uint16_t(corners[i][1]));
  w32(kGroups, 9u | 1u << 16);  // one quad of type 9
  for (uint32_t i = 0; i < 4; ++i) w16(kGroups + 4 + 2 * i, uint16_t(i));
  w32(kStream, 0x2C808080);

  EXPECT_EQ(od_render_world_models_prepare(&ctx, &svc, 0), 0);
  const uint32_t reason = od_render_world_model_repository_template_read_failure();
  ASSERT_NE(reason, 0u);
  EXPECT_EQ(last().stage, OD_WORLD_MODELS_STAGE_PREPARE);
  EXPECT_EQ(last().code, OD_WORLD_MODELS_REJECT_TEMPLATE_READ + reason);
  EXPECT_EQ(od_render_world_models_pending_metadata_copy(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(WorldMapFt4Builders, TheOrderingTableChoice) {
  struct Case {
    uint32_t address, flags, slot;
    int code;
    uint32_t out;
  } cases[] = {
      {0x80100100, 0, 5, 0, 0x80100100},               // bit 27 clear: the address itself
      {0x80100100, 1u << 27, 5, 0, 0x80100100 - 20},   // four bytes a slot
      {0x80100100, 1u << 27, 13, 0, 0x80100100 - 20},  // the slot's low three bits
      {8, 1u << 27, 3, 2, 0xAAAA},                     // would pass below 0
  };
  for (const Case& c : cases) {
    uint32_t out = 0xAAAA;
    EXPECT_EQ(od_sprite_ft4_select_ot_address(c.address, c.flags, c.slot, &out), c.code) << c.slot;
    EXPECT_EQ(out, c.out) << c.slot;
  }
  EXPECT_EQ(od_sprite_ft4_select_ot_address(0x80100100, 0, 0, nullptr), OD_SPRITE_FT4_MISSING);
}

TEST_F(WorldModelsLeastForms, InvalidationKindSixResetsTheSnapshot) {
  ctx.gpr[31] = 0;
  od_render_world_models_prepare(&ctx, &svc, 0);
  od_render_invalidation_event e{};
  e.kind = OD_INVALIDATION_RESET;
  od_render_world_models_handle_invalidation(&e, nullptr);
  WorldModelsSnapshot snap{};
  od_render_world_models_snapshot(&snap);
  EXPECT_EQ(snap.rejections, 0u);
  EXPECT_EQ(snap.first.stage, 0u);
}

}  // namespace
