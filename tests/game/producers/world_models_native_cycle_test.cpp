// The world models' predict cycle on the native world models builder: one
// flat textured quad whose packet the game's initializer lit (a repository
// template made through its hooks) in a model table the builder reads.
// Prepare predicts, the test plays the guest routine from the pending
// copies, and the commit proves it; one changed word makes it refuse.
#include <gtest/gtest.h>

#include <vector>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/world_models/world_models.h"
#include "game/world_map/models/world_models_layout.h"
#include "game/world_map/world_coordinator.h"
#include "world_model_world.h"

namespace {

using namespace world_model_test;

constexpr uint32_t kTable = 0x80100000, kVertices = 0x80061000, kRender = 0x80130000, kOrdering = 0x80140000;
constexpr uint32_t kModelsCaller = 0x80071AC8;
constexpr uint32_t kGuestWords[6] = {0x80059424, 0x80059528, 0x8005952C, 0x8005953C, 0x80059568, 0x80059498};

int g_notices = 0;
uint32_t g_guest_emissions = 0;
// Service 8: how often the anchors were forwarded, and the frame's token.
uint32_t g_forwards = 0;
uint64_t g_forwarded_token = 0;

WorldModelsHookServices services() {
  static int read_context;
  return WorldModelsHookServices{
      nullptr,
      &read_context,
      [] { return true; },
      [](uint64_t* t) {
        *t = kToken;
        return true;
      },
      [](uint32_t a, uint32_t n, uint32_t alignment, uint32_t) {
        const uint32_t p = a & 0x1FFFFFFF;
        return alignment && a % alignment == 0 &&
               (p + uint64_t{n} <= 0x200000 || (p >= 0x1F800000 && p + uint64_t{n} <= 0x1F800400));
      },
      [](uint32_t sp) { return sp != 0; },
      []() -> uint64_t { return 0x5CE; },
      [](const WorldModelPrimitive*) { return 1; },
      [](void*, const void* pending) {
        ++g_forwards;
        g_forwarded_token = static_cast<const WorldModelsResult*>(pending)->token;
      },
      [](const RenderPrimitive*, uint32_t, uint32_t, uint32_t, uint32_t) { return ++g_guest_emissions, true; },
      [](const WorldModelPrimitiveOutput*, uint32_t, uint32_t, const WorldModelsOrderingDescriptor*) { return true; },
      [] { ++g_notices; },
  };
}

struct Cycle : ::testing::Test {
  World w;
  WorldModelsHookServices svc = services();

  void SetUp() override {
    od_render_world_models_reset();
    g_notices = 0;
    g_guest_emissions = 0;
    g_forwards = 0;
    g_forwarded_token = 0;
    w.groups = {{9, 1}};
    w.write_model();
    // A real FT4 packet: the colour and command word, the source record
    // the game's routine reads it from.
    for (uint32_t k = 2; k < 10; ++k) w.packets[0].words[k] = 0;  // page 0, CLUT 0, UVs 0
    w.packets[0].words[1] = 0x2C808080;
    poke32(kSource, 0x2C808080), poke32(kSource + 4, 0), poke32(kSource + 8, 0);
    for (uint32_t i = 0; i < 4; ++i) poke16(kGroups + 4 + 2 * i, uint16_t(i));
    w.run_initializer();

    // The model: four vertices, its box, one entry at z -1000 before a
    // camera at the origin.
    poke16(kHeader + 2, 4), poke16(kHeader + 4, 7);
    poke32(kHeader + 8, kVertices);
    const int16_t box[6] = {-20, -20, 0, 20, 20, 0};
    for (int i = 0; i < 6; ++i) poke16(kHeader + 32 + 2 * (i % 3) + 8 * (i / 3), uint16_t(box[i]));
    const int16_t corners[4][2] = {{-20, -20}, {20, -20}, {-20, 20}, {20, 20}};
    for (int i = 0; i < 4; ++i)
      poke16(kVertices + 8 * i, uint16_t(corners[i][0])), poke16(kVertices + 8 * i + 2, uint16_t(corners[i][1]));
    poke16(OD_WORLD_MODELS_ENTRY_COUNT, 1);
    poke32(OD_WORLD_MODELS_TABLE, kTable);
    poke32(OD_WORLD_MODELS_WIDTH_X, 64), poke32(OD_WORLD_MODELS_WIDTH_Z, 64);
    for (uint32_t k = 0; k < 3; ++k) poke16(OD_WORLD_MODELS_CAMERA_MATRIX + 8 * k, 4096);
    poke32(OD_WORLD_MODELS_RENDER_HEADER, kRender);
    poke32(kRender + 112, kOrdering);
    poke32(OD_WORLD_MODELS_RIGHT_CLIP, 320), poke32(OD_WORLD_MODELS_BOTTOM_CLIP, 240u << 16);
    poke16(kTable + 4, 8);  // model type 8: depth mode 3
    poke32(kTable + 16, uint32_t(-1000));
    for (uint32_t k = 0; k < 3; ++k) poke16(kTable + 32 + 8 * k, 4096);
    poke32(kTable + 64, kHeader), poke32(kTable + 72, kArea), poke32(kTable + 76, kArea + 0x8000);

    w.ctx.gte_ctrl[24] = 160u << 16, w.ctx.gte_ctrl[25] = 120u << 16, w.ctx.gte_ctrl[26] = 1000;
    w.ctx.gte_ctrl[29] = 1365, w.ctx.gte_ctrl[30] = 1024;
    w.ctx.gpr[29] = kStack;
    w.ctx.gpr[31] = kModelsCaller;
  }

  WorldModelsRejection last() {
    WorldModelsSnapshot snap{};
    od_render_world_models_snapshot(&snap);
    return snap.last;
  }

  // The guest routine's writes, as the pending frame predicts them; a
  // routine that skips every model writes none of their packets.
  void play_guest(bool packets = true) {
    WorldModelsPrediction p{};
    uint32_t sp = 0;
    ASSERT_EQ(od_render_world_models_pending_metadata_copy(nullptr, &sp, nullptr, &p), 1);
    for (uint32_t i = 0; packets && i < p.primitive_count; ++i) {
      uint32_t packet = 0, words[13], count = 0, mask = 0;
      ASSERT_EQ(od_render_world_models_pending_packet_copy(i, &packet, words, 13, &count, &mask), 1);
      for (uint32_t k = 0; k < count; ++k)
        if ((mask >> k) & 1) poke32(packet + 4 * k, words[k]);
    }
    for (uint32_t s = 0; s < 4096; ++s) {
      uint32_t address = 0, word = 0;
      if (od_render_world_models_pending_ot_copy(s, &address, &word)) poke32(address, word);
    }
    poke32(0x800595C0, p.counter_totals[0]);
    poke32(0x80059578, p.counter_totals[1]);
    if (p.has_links)
      for (uint32_t i = 0; i < 6; ++i) poke32(kGuestWords[i], p.guest_words[i]);
    w.ctx.gpr[29] = sp - 64;
    poke32(sp - 8, p.ra);
  }
};

TEST_F(Cycle, OneQuadIsPredictedAndCommitted) {
  ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1)
      << last().code << " read failure " << od_render_world_model_repository_template_read_failure();
  WorldModelsResult result{};
  WorldModelsPrediction p{};
  ASSERT_EQ(od_render_world_models_pending_metadata_copy(nullptr, nullptr, &result, &p), 1);
  EXPECT_EQ(result.template_count, 1u);
  EXPECT_EQ(result.record_count, 1u);
  EXPECT_EQ(result.primitive_count, 1u);
  EXPECT_EQ(result.anchor_count, 4u);
  // The quad is on screen: the guest links it, its depth 1000 >> 2.
  EXPECT_EQ(p.has_links, 1);
  EXPECT_EQ(p.ordering_base, kOrdering);
  EXPECT_EQ(p.guest_words[4], kOrdering);
  EXPECT_EQ(p.link_sums[0], 7u);  // the header's count
  uint32_t packet = 0, words[13], count = 0, mask = 0;
  ASSERT_EQ(od_render_world_models_pending_packet_copy(0, &packet, words, 13, &count, &mask), 1);
  EXPECT_EQ(packet, kArea);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(words[2], uint32_t(110) << 16 | 150);  // (-20, -20) at half scale
  EXPECT_EQ(words[8], uint32_t(130) << 16 | 170);
  uint32_t slot_address = 0, slot_word = 0;
  EXPECT_EQ(od_render_world_models_pending_ot_copy(1000 >> 2, &slot_address, &slot_word), 1);
  EXPECT_EQ(slot_address, kOrdering + 4 * (1000 >> 2));
  EXPECT_EQ(slot_word & 0xFFFFFF, kArea & 0xFFFFFF);

  play_guest();
  ASSERT_EQ(od_render_world_models_commit(&w.ctx, &svc, 0), 1) << last().stage << " " << std::hex << last().detail;
  WorldModelsSnapshot snap{};
  od_render_world_models_snapshot(&snap);
  EXPECT_EQ(snap.commits, 1u);
  EXPECT_EQ(snap.rejections, 0u);
  EXPECT_EQ(g_guest_emissions, 1u);
  EXPECT_EQ(g_notices, 0);
  // The drawn quad's anchors went out once, for this frame.
  EXPECT_EQ(g_forwards, 1u);
  EXPECT_EQ(g_forwarded_token, kToken);
}

// A frame without any drawn primitive forwards no anchors.
TEST_F(Cycle, AnEmptyFrameForwardsNoAnchors) {
  poke16(OD_WORLD_MODELS_ENTRY_COUNT, 0);
  ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1) << last().code;
  play_guest();
  ASSERT_EQ(od_render_world_models_commit(&w.ctx, &svc, 0), 1) << last().stage << " " << std::hex << last().detail;
  EXPECT_EQ(g_forwards, 0u);
  EXPECT_EQ(g_guest_emissions, 0u);
}

// An object keeps fewer than 64 links: a longer chain is refused whole
// rather than cut short.
TEST_F(Cycle, AChainLongerThanAnObjectKeepsIsRefused) {
  for (uint32_t links : {63u, 64u, 65u}) {
    SetUp();
    constexpr uint32_t kLinks = 0x80170000;
    for (uint32_t k = 0; k < links; ++k) {
      const uint32_t at = kLinks + 84 * k;
      for (uint32_t d = 0; d < 3; ++d) poke16(at + 32 + 8 * d, 4096);
      poke32(at + 80, k + 1 < links ? at + 84 : 0);
    }
    poke32(kTable + 80, kLinks);
    const uint32_t prepared = od_render_world_models_prepare(&w.ctx, &svc, 0);
    WorldModelsResult header{};
    const int pending = od_render_world_models_pending_metadata_copy(nullptr, nullptr, &header, nullptr);
    if (links < 64) {
      EXPECT_EQ(prepared, 1u) << last().code;
      EXPECT_EQ(header.sub_transform_count, links);
      od_render_world_models_clear_pending();
    } else {
      EXPECT_EQ(prepared, 0u) << links;
      EXPECT_EQ(last().code, OD_WORLD_MODELS_REJECT_OUTPUT) << links;
      EXPECT_EQ(pending, 0) << links;
    }
  }
}

TEST_F(Cycle, AChangedPacketWordRefusesTheCommit) {
  ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1) << last().code;
  play_guest();
  poke32(kArea + 8, peek32(kArea + 8) ^ 1);  // the first XY word
  EXPECT_EQ(od_render_world_models_commit(&w.ctx, &svc, 0), 0);
  EXPECT_EQ(last().stage, OD_WORLD_MODELS_STAGE_VERIFY);
  EXPECT_EQ(last().detail, OD_WORLD_MODELS_VERIFY_PACKET_WORD + 2u);
  EXPECT_EQ(g_notices, 1);
  EXPECT_EQ(g_guest_emissions, 0u);
}

// A model whose box lies right of the guest's clip but within the native
// margin: the guest skips it, so its quad, on screen by its own corners, is
// neither culled-in nor linked for the guest, and only the native side draws.
TEST_F(Cycle, AModelOnlyInTheMarginIsDrawnNativelyAlone) {
  const int16_t box[6] = {400, -20, 0, 440, 20, 0};
  for (int i = 0; i < 6; ++i) poke16(kHeader + 32 + 2 * (i % 3) + 8 * (i / 3), uint16_t(box[i]));
  od_host_3d_configure_native_view(1, 0);
  od_host_3d_configure_native_view_margin(100);
  const uint32_t prepared = od_render_world_models_prepare(&w.ctx, &svc, 0);
  WorldModelsPrediction p{};
  const int pending = od_render_world_models_pending_metadata_copy(nullptr, nullptr, nullptr, &p);
  uint32_t committed = 0;
  if (prepared == 1) {
    play_guest(false);
    committed = od_render_world_models_commit(&w.ctx, &svc, 0);
  }
  od_host_3d_configure_native_view(0, 0);
  ASSERT_EQ(prepared, 1u) << last().code;
  ASSERT_EQ(pending, 1);
  EXPECT_EQ(p.has_links, 0);
  EXPECT_EQ(p.link_sums[0], 0u);
  EXPECT_EQ(p.link_sums[1], 0u);
  EXPECT_EQ(p.interpolated_count, 1u);
  EXPECT_EQ(committed, 1u) << last().stage << " " << std::hex << last().detail;
  EXPECT_EQ(g_guest_emissions, 1u);
  EXPECT_EQ(g_notices, 0);
}

}  // namespace

// The same cycle through the world coordinator's routes in cutover mode,
// the hook reaching the services through the models' forwarder table: a
// commit that finds the guest's words as predicted stages the quad and
// keeps the world frame native; one flipped word (packet, tag, ordering
// entry, counter, guest word) refuses the commit, the coordinator latches
// fallback, and the next frame's prepare is refused while it holds, so the
// guest's own packets are drawn.
std::vector<uint32_t> g_staged;
int g_aborts = 0;

struct Routes : Cycle {
  WorldCoordinatorServices cs{};
  void SetUp() override {
    Cycle::SetUp();
    od_render_world_coordinator_reset();
    g_staged.clear();
    g_aborts = 0;
    cs.native_readiness = [] { return 0u; };
    cs.next_observation_sequence = [](uint64_t* t) { return *t = kToken, true; };
    cs.observation_token = []() -> uint64_t { return 0x5CE; };
    cs.horizontal_margin = [] { return int32_t{1}; };
    cs.guest_range_is_valid = [](uint32_t a, uint32_t n, uint32_t alignment, bool) {
      const uint32_t p = a & 0x1FFFFFFF;
      return alignment && a % alignment == 0 &&
             (p + uint64_t{n} <= 0x200000 || (p >= 0x1F800000 && p + uint64_t{n} <= 0x1F800400));
    };
    cs.stack_address_is_valid = [](uint32_t sp) { return sp != 0; };
    cs.stage_standalone_primitive_deferred_anchors = [](const SubmissionPrimitive*, uint32_t packet, uint32_t,
                                                        uint32_t, uint32_t) {
      g_staged.push_back(packet);
      return true;
    };
    cs.standalone_abort = [] { ++g_aborts; };
  }
  WorldRouteResult route(uint32_t pc, uint32_t word) {
    return od_render_world_coordinator_observe_route(&w.ctx, pc, word, 2, 1, nullptr, &cs);
  }
  WorldRouteResult prepare() {
    w.ctx.gpr[29] = kStack, w.ctx.gpr[31] = kModelsCaller;
    return route(OD_WORLD_MODELS_PREPARE_ROUTE, 0x24020800);
  }
  WorldRouteResult cycle(void (*change)()) {
    EXPECT_EQ(prepare(), OD_WORLD_ROUTE_OBSERVED) << last().code;
    play_guest();
    if (change) change();
    return route(OD_WORLD_MODELS_COMMIT_ROUTE, 0x8FBF0038);
  }
};

TEST_F(Routes, CommitStagesOrTheFrameFallsBack) {
  EXPECT_EQ(cycle(nullptr), OD_WORLD_ROUTE_OBSERVED) << last().stage << " " << std::hex << last().detail;
  EXPECT_EQ(g_staged, std::vector<uint32_t>{kArea});
  EXPECT_FALSE(od_render_world_coordinator_fallback());
  EXPECT_EQ(g_aborts, 0);

  struct Case {
    const char* name;
    void (*change)();
  } cases[] = {
      {"a packet word", [] { poke32(kArea + 8, peek32(kArea + 8) ^ 1); }},
      {"the tag", [] { poke32(kArea, peek32(kArea) ^ 4); }},
      {"the ordering entry", [] { poke32(kOrdering + 4 * (1000 >> 2), peek32(kOrdering + 4 * (1000 >> 2)) + 4); }},
      {"a counter", [] { poke32(0x800595C0, peek32(0x800595C0) + 1); }},
      {"a guest word", [] { poke32(kGuestWords[0], peek32(kGuestWords[0]) + 40); }},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(cycle(c.change), OD_WORLD_ROUTE_FALLBACK) << c.name;
    EXPECT_TRUE(g_staged.empty()) << c.name;
    EXPECT_TRUE(od_render_world_coordinator_fallback()) << c.name;
    EXPECT_EQ(g_aborts, 1) << c.name;
    // Latched: the next frame's prepare is refused and leaves nothing
    // pending.
    EXPECT_EQ(prepare(), OD_WORLD_ROUTE_FALLBACK) << c.name;
    EXPECT_EQ(od_render_world_models_pending_metadata_copy(nullptr, nullptr, nullptr, nullptr), 0) << c.name;
  }
}
