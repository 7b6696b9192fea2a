// The world models with the world map's builders as the program links them
// today (their least forms): every prepare is rejected with 256 plus the
// builder's code and nothing becomes pending, every commit is rejected; and
// the FT4 builders' ordering-table choice.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/producers/world_models/world_models.h"
#include "game/world_map/sprite_ft4/sprite_ft4.h"

namespace {

std::vector<uint8_t> g_ram(0x200000);
uint32_t load(uint32_t a) {
  uint32_t v;
  std::memcpy(&v, &g_ram[a & 0x1FFFFC], 4);
  return v;
}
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
      [](uint32_t a, uint32_t n, uint32_t, uint32_t) { return (a & 0x1FFFFFFF) + uint64_t{n} <= 0x200000; },
      [](uint32_t sp) { return sp != 0; },
      []() -> uint64_t { return 1; },
      [](const WorldModelFramePrimitive*) { return 1; },
      [](void*, const void*) {},
      [](const RenderPrimitive*, uint32_t, uint32_t, uint32_t, uint32_t) { return true; },
      [](const WorldModelVertexRecord*, uint32_t, uint32_t, const WorldModelsOrderingDescriptor*) { return true; },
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
    ctx.load32 = ctx.load16 = ctx.load8 = load;
    ctx.gpr[29] = 0x801FFF00;
    ctx.gpr[31] = 0x80071AC8;
  }
  WorldModelsRejection last() {
    WorldModelsSnapshot snap{};
    od_render_world_models_snapshot(&snap);
    return snap.last;
  }
};

TEST_F(WorldModelsLeastForms, EveryPrepareIsRejectedAndNothingIsStaged) {
  struct Case {
    const char* name;
    uint32_t ra;
    bool complete;
    uint32_t code;
  } cases[] = {
      {"a known caller reaches the builder", 0x80071AC8, true, 256 + OD_WORLD_MODELS_BUILDER_NOT_BUILT},
      {"another known caller", 0x800789A8, true, 256 + OD_WORLD_MODELS_BUILDER_NOT_BUILT},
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
  EXPECT_EQ(snap.first.code, 256 + OD_WORLD_MODELS_BUILDER_NOT_BUILT);
  EXPECT_EQ(snap.commits, 0u);

  // With nothing pending the commit is rejected and the coordinator told.
  EXPECT_EQ(od_render_world_models_commit(&ctx, &svc, 0), 0);
  EXPECT_EQ(last().stage, OD_WORLD_MODELS_STAGE_VERIFY);
  EXPECT_EQ(last().detail, 1u);
  EXPECT_EQ(g_notices, 1);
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
