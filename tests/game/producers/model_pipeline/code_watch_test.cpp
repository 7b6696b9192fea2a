// The pipeline's code watches, code-write classification, resident
// lifecycle test and the replay counters of its snapshots.
#include <gtest/gtest.h>

#include <vector>

#include "game/native_render/bridge/native_stream.h"
#include "game/producers/model_sprite_pipeline.h"

namespace {

// The callback handed to the registration captures nothing, so the ranges it receives are gathered
// in this file-scope list.
std::vector<std::pair<uint32_t, uint32_t>> g_watches;

TEST(ModelPipelineCodeWatches, ClassifiesWritesByGroup) {
  struct Case {
    const char* name;
    uint32_t address, length;
    uint32_t mask;
    bool code;
  };
  // The mask tells which groups a write touches: 0x80 and 0x100 count as code, 0x200 alone does
  // not, and 0x180 is both code groups at once. The wrapper starts at 0x800257B0, so one byte at
  // 0x800257AF misses it, while eight bytes from 0x800257AC reach 0x800257B3 and touch it.
  const Case cases[] = {
      {"the model draw routine", 0x8002C700u, 4, 0x80, true},
      {"the guest's per-code table only", 0x8004FE50u, 4, 0x200, false},
      {"the range both code groups share", 0x8004A7BCu, 4, 0x180, true},
      {"KSEG1 form of a sprite routine", 0xA001E3D8u, 2, 0x100, true},
      {"the byte before the wrapper", 0x800257AFu, 1, 0, false},
      {"a write that spans into the wrapper", 0x800257ACu, 8, 0x80, true},
      {"the byte after the per-code table", 0x800500F8u, 4, 0, false},
      {"nothing with length 0", 0x8002C700u, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MutationClassification out{};
    // Starting from all ones shows that a miss writes 0 into the mask and does not merely leave it
    // alone.
    out.mask = 0xFFFFFFFFu;
    EXPECT_EQ(od_render_model_sprite_pipeline_classify_code_write(c.address, c.length, &out), c.code);
    EXPECT_EQ(out.mask, c.mask);
  }
  EXPECT_FALSE(od_render_model_sprite_pipeline_classify_code_write(0x8002C700u, 4, nullptr));
}

TEST(ModelPipelineCodeWatches, RegistersEveryRangeOnce) {
  g_watches.clear();
  od_render_model_sprite_pipeline_register_code_watches(
      [](uint32_t address, uint32_t length) { g_watches.emplace_back(address, length); });
  // Ranges are registered without segment bits: the wrapper at 0x800257B0 appears as 0x257B0. The
  // per-code table ends at 0x4FE50 + 680 = 0x500F8, the address that the classification test
  // expects to be outside.
  ASSERT_EQ(g_watches.size(), 22u);
  EXPECT_EQ(g_watches.front(), std::make_pair(0x257B0u, 44u));
  EXPECT_EQ(g_watches[1], std::make_pair(0x2C700u, 20128u));
  EXPECT_EQ(g_watches[6], std::make_pair(0x1E148u, 336u));
  EXPECT_EQ(g_watches.back(), std::make_pair(0x4FE50u, 680u));
  od_render_model_sprite_pipeline_register_code_watches(nullptr);
}

TEST(ModelPipelineCodeWatches, ResidentLifecycleRoutines) {
  struct Case {
    uint32_t pc;
    int resident;
  };
  // 0x8002C6FC lies one word before an entry and 0xA002DA04 one word after one, so neither
  // matches.
  const Case cases[] = {{0x8001E874u, 1}, {0x0002C700u, 1}, {0x8002D100u, 1},
                        {0xA002DA00u, 1}, {0xA002DA04u, 0}, {0x8002C6FCu, 0}};
  for (const Case& c : cases) EXPECT_EQ(od_render_model_sprite_pipeline_resident_lifecycle_pc(c.pc), c.resident) << c.pc;
}

// Each resolve code lands in its own counter of its set; code 0 is not the
// pipeline's and counts nowhere. Not-found outcomes keep the packet in the
// FT3 and modulated sets.
TEST(ModelPipelineReplayCounters, CountEveryOutcomeByCode) {
  od_render_model_sprite_pipeline_reset(nullptr);
  GuestRenderNativeStreamMissRequest request{};
  // The command word follows the packet's tag, so command 0x00123404 is reported below as packet
  // 0x00123400.
  request.command_id = 0x00123404u;
  for (uint32_t code : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 7u, 9u}) {
    od_render_model_sprite_pipeline_record_ft3_replay(code, &request);
    od_render_model_sprite_pipeline_record_ft4_replay(code, false, 0x80200000u);
    od_render_model_sprite_pipeline_record_ft4_replay(code, true, 0x80130000u);
  }
  ModelPipelineFt3Snapshot ft3{};
  ModelPipelineFt4Snapshot ft4{};
  ModelPipelineSpriteSnapshot sprites{};
  od_render_model_sprite_pipeline_ft3_snapshot(&ft3);
  od_render_model_sprite_pipeline_ft4_snapshot(&ft4);
  od_render_model_sprite_pipeline_sprite_snapshot(&sprites);
  for (const ModelPipelineReplayCounters* n : {&ft3.replay, &ft4.raw_replay, &sprites.modulated_replay}) {
    // Ten codes go into each set, but the total is 8, and the six outcome counters add up to the
    // same 8 (2 + 1 + 1 + 1 + 1 + 2), so two of the codes leave no trace.
    EXPECT_EQ(n->total, 8u);
    EXPECT_EQ(n->not_found, 2u);
    EXPECT_EQ(n->stale, 1u);
    EXPECT_EQ(n->op3_refusals, 1u);
    EXPECT_EQ(n->ticket_refusals, 1u);
    EXPECT_EQ(n->translation_failures, 1u);
    EXPECT_EQ(n->resolved, 2u);
  }
  EXPECT_EQ(ft3.replay.last_not_found_packet, 0x123400u);
  EXPECT_EQ(sprites.modulated_replay.last_not_found_packet, 0x80130000u);
  // The raw FT4 set counts its two not-found outcomes but does not keep their packet, 0x80200000.
  EXPECT_EQ(ft4.raw_replay.last_not_found_packet, 0u);
  // The reset starts the counters again.
  od_render_model_sprite_pipeline_reset(nullptr);
  od_render_model_sprite_pipeline_ft3_snapshot(&ft3);
  EXPECT_EQ(ft3.replay.total, 0u);
  od_render_model_sprite_pipeline_ft4_snapshot(nullptr);
}

}  // namespace
