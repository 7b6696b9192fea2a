// The owners' records of the producer family and the world producers put
// under the replay evidence's names: the family's candidate rule from the
// family's own counters, the matrices the entity shadows keep packed, the
// terrain's comparison totals, the signed reasons and the UI ordering
// table's failures.
#include <gtest/gtest.h>

#include <cstring>

#include "state/replay_evidence.h"
#include "state/replay_evidence_shadow_map.h"

namespace {

using input_replay::map_shadow_record;

TEST(ReplayEvidenceShadowMap, TheFamilyVerdictFollowsTheFamilysOwnCounters) {
  struct Case {
    uint64_t built, consumed, matches, mismatches;
    uint8_t rejected;
    uint32_t mode;
    bool verdict;
  } cases[] = {
      {1200, 1200, 1200, 0, 0, 1, true},   // shadow: every candidate compared equal
      {1200, 1199, 1200, 0, 0, 1, false},  // a candidate whose geometry record was never consumed
      {1200, 1200, 1199, 1, 0, 1, false},  // one compare differed
      {1200, 1200, 1200, 0, 1, 1, false},  // the family was rejected
      {999, 999, 999, 0, 0, 1, false},     // too few candidates
      {1200, 1200, 0, 0, 0, 2, true},      // native: the guest matched nothing
  };
  for (const Case& c : cases) {
    FieldCharacterFamilyCounters in{};
    in.candidates_built = c.built;
    in.records_consumed = c.consumed;
    in.compare_matches = c.matches;
    in.compare_mismatches = c.mismatches;
    in.family_enabled = 1;
    in.rejected = c.rejected;
    OdRenderAuthProducerFamilySnapshot out{};
    map_shadow_record(in, &out);
    EXPECT_EQ(input_replay::producer_family_verdict(true, out, c.mode), c.verdict)
        << c.built << " " << c.consumed << " " << c.matches << " " << int(c.rejected) << " " << c.mode;
  }
  FieldCharacterFamilyCounters none{};
  none.last_mismatch_word = -1;
  none.last_mismatch_code = -1;
  none.reject_reason = 17;
  OdRenderAuthProducerFamilySnapshot out{};
  map_shadow_record(none, &out);
  EXPECT_EQ(out.first_mismatch_word, 0xFFFFFFFFu);
  EXPECT_EQ(out.first_mismatch_byte, 0xFFFFFFFFu);
  EXPECT_EQ(out.blocker, 17u);
}

TEST(ReplayEvidenceShadowMap, EntityShadowMatricesUnpackFromTheirWords) {
  Host3dMatrix local{}, composed{};
  for (int i = 0; i < 9; ++i) {
    local.rotation[i / 3][i % 3] = int16_t(100 * i - 400);
    composed.rotation[i / 3][i % 3] = int16_t(-7 * i);
  }
  composed.translation[0] = -5;
  composed.translation[1] = 70000;
  composed.translation[2] = 3;
  WorldEntityShadowsSnapshot in{};
  std::memcpy(in.expected_local, &local, 32);
  std::memcpy(in.observed_local, &local, 20);
  std::memcpy(in.expected_composed, &composed, 32);
  in.observed_composed[5] = 9;
  in.begin_frame = 0x801FFE00u;
  in.finish_sp = 0x801FFE08u;
  in.reason = uint32_t(-2);
  OdRenderAuthWorldEntityShadowsSnapshot out{};
  map_shadow_record(in, &out);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(out.expected_local_rotation[i], local.rotation[i / 3][i % 3]) << i;
    EXPECT_EQ(out.actual_local_rotation[i], local.rotation[i / 3][i % 3]) << i;
    EXPECT_EQ(out.expected_transform_rotation[i], composed.rotation[i / 3][i % 3]) << i;
  }
  EXPECT_EQ(out.expected_transform_translation[0], -5);
  EXPECT_EQ(out.expected_transform_translation[1], 70000);
  EXPECT_EQ(out.expected_transform_translation[2], 3);
  EXPECT_EQ(out.actual_transform_translation[0], 9);
  EXPECT_EQ(out.expected_finish_sp, 0x801FFE00u);
  EXPECT_EQ(out.actual_finish_sp, 0x801FFE08u);
  EXPECT_EQ(out.blocker, -2);
}

TEST(ReplayEvidenceShadowMap, TerrainTotalsGiveTheComparisonCounters) {
  WorldTerrainWaterSnapshot in{};
  in.totals[OD_WORLD_TERRAIN_TOTAL_COMPARED] = 40;
  in.totals[OD_WORLD_TERRAIN_TOTAL_DIFFERING] = 4;
  in.totals[OD_WORLD_TERRAIN_TOTAL_POSITIONS] = 3;
  in.totals[OD_WORLD_TERRAIN_TOTAL_ATTRIBUTES] = 2;
  in.totals[OD_WORLD_TERRAIN_TOTAL_TAGS] = 1;
  in.totals[OD_WORLD_TERRAIN_TOTAL_NATIVE_ENTRY_DIFFERENCES] = 2;
  in.totals[OD_WORLD_TERRAIN_TOTAL_OTHER_ENTRY_DIFFERENCES] = 3;
  in.totals[OD_WORLD_TERRAIN_TOTAL_COUNT_FRAMES] = 6;
  in.camera_x = uint32_t(-1200);
  in.reason = uint32_t(-1);
  OdRenderAuthWorldTerrainWaterSnapshot out{};
  map_shadow_record(in, &out);
  EXPECT_EQ(out.primitives, 40u);
  EXPECT_EQ(out.packet_mismatches, 4u);
  EXPECT_EQ(out.geometry_mismatches, 3u);
  EXPECT_EQ(out.payload_mismatches, 2u);
  EXPECT_EQ(out.tag_mismatches, 1u);
  EXPECT_EQ(out.ot_mismatches + out.ot_link_mismatches, 5u);
  EXPECT_EQ(out.count_mismatches, 6u);
  EXPECT_EQ(out.position_x, -1200);
  EXPECT_EQ(out.blocker, -1);
}

TEST(ReplayEvidenceShadowMap, WorldAttributeDifferencesBecomeThePayloadRecord) {
  WorldHorizonSnapshot in{};
  in.first_attribute_difference = {0x12u, 0x80100010u, 0, 0x2C808080u, 0x2C808081u, {1, 2, 3, 4}, {5, 6, 7, 8},
                                   0x1Fu, 0x2Fu, 0x7F00u, 0x7F01u};
  in.first_position_difference[0] = 3;
  in.first_position_difference[3] = 0x00400040u;
  in.last_reason = 'G';
  OdRenderAuthWorldHorizonSnapshot out{};
  map_shadow_record(in, &out);
  const OdRenderAuthPayloadMismatch& p = out.first_payload_mismatch;
  EXPECT_EQ(p.field_bits, 0x12u);
  EXPECT_EQ(p.packet_address, 0x80100010u);
  EXPECT_EQ(p.expected_material_word, 0x2C808080u);
  EXPECT_EQ(p.actual_material_word, 0x2C808081u);
  EXPECT_EQ(p.actual_uv[3], 8u);
  EXPECT_EQ(p.expected_tpage, 0x1Fu);
  EXPECT_EQ(p.actual_clut, 0x7F01u);
  EXPECT_EQ(out.first_geometry_mismatch_quad, 3u);
  EXPECT_EQ(out.first_geometry_actual_xy, 0x00400040u);
  EXPECT_EQ(out.blocker, uint32_t('G'));
}

TEST(ReplayEvidenceShadowMap, TheUiOrderingTableBlocksOnEitherFailure) {
  for (int failed = 0; failed < 4; ++failed) {
    UiOtDiagnostics in{};
    in.failed_prepare = failed & 1;
    in.failed_complete = (failed >> 1) & 1;
    in.walk_hash = 0x1111;
    in.command_hash = 0x2222;
    in.item_hash = 0x3333;
    in.environment_hash = 0x4444;
    in.last_table = 0x8010FFFCu;
    OdRenderAuthUiOtSnapshot out{};
    map_shadow_record(in, &out);
    EXPECT_EQ(out.blocked != 0, failed != 0) << failed;
    EXPECT_EQ(out.last_ot_digest, 0x1111u);
    EXPECT_EQ(out.last_packet_digest, 0x2222u);
    EXPECT_EQ(out.last_semantic_digest, 0x3333u);
    EXPECT_EQ(out.last_environment_digest, 0x4444u);
    EXPECT_EQ(out.last_start_address, 0x8010FFFCu);
  }
}

}  // namespace
