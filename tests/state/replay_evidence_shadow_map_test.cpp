// The owners' records of the producer family and the world producers put
// under the replay evidence's names: the family's candidate rule from the
// family's own counters, the matrices the entity shadows keep packed, the
// terrain's comparison totals, the signed reasons and the UI ordering
// table's failures.
#include <gtest/gtest.h>

#include <cstring>

#include "state/evidence/replay_evidence.h"
#include "state/evidence/replay_evidence_shadow_map.h"

namespace {

using input_replay::map_shadow_record;

// Each row passes through two functions: map_shadow_record renames the counters, then
// producer_family_verdict judges the renamed record. A counter mapped to the wrong name therefore
// shows up as a wrong verdict. The leading true says that family evidence was requested.
TEST(ReplayEvidenceShadowMap, TheFamilyVerdictFollowsTheFamilysOwnCounters) {
  // The members are filled by position, so their order has to stay in step with the rows below.
  // The mode is the render mode handed to the verdict, with 1 for shadow and 2 for native. It
  // changes what the match count must be: equal to the candidates in shadow, zero in native.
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
    // The counters start from zero for each row, so nothing carries over from the row before, and
    // a field the row does not name stays neutral.
    FieldCharacterFamilyCounters in{};
    in.candidates_built = c.built;
    in.records_consumed = c.consumed;
    in.compare_matches = c.matches;
    in.compare_mismatches = c.mismatches;
    // Enabled is set for every row because a disabled family fails whatever its counts are. Left
    // at zero, it would hide the condition a row is meant to test.
    in.family_enabled = 1;
    in.rejected = c.rejected;
    OdRenderAuthProducerFamilySnapshot out{};
    map_shadow_record(in, &out);
    // The counts in the message identify the failing row. The int cast on rejected is needed
    // because a uint8_t is streamed as a character, and 0 or 1 would come out unreadable.
    EXPECT_EQ(input_replay::producer_family_verdict(true, out, c.mode), c.verdict)
        << c.built << " " << c.consumed << " " << c.matches << " " << int(c.rejected) << " " << c.mode;
  }
  FieldCharacterFamilyCounters none{};
  // The signed -1 stands for no mismatch recorded. Converted to the unsigned evidence fields it
  // must become 0xFFFFFFFF and not 0, since 0 would read as a mismatch at the first word or byte.
  none.last_mismatch_word = -1;
  none.last_mismatch_code = -1;
  none.reject_reason = 17;
  OdRenderAuthProducerFamilySnapshot out{};
  map_shadow_record(none, &out);
  EXPECT_EQ(out.first_mismatch_word, 0xFFFFFFFFu);
  EXPECT_EQ(out.first_mismatch_byte, 0xFFFFFFFFu);
  // The reject reason comes out as the blocker even though the rejected flag is zero here, so the
  // mapping does not make the reason depend on the flag.
  EXPECT_EQ(out.blocker, 17u);
}

TEST(ReplayEvidenceShadowMap, EntityShadowMatricesUnpackFromTheirWords) {
  // Two different matrices are used so that a local field filled from the composed one, or the
  // other way round, fails the comparison.
  Host3dMatrix local{}, composed{};
  for (int i = 0; i < 9; ++i) {
    // The local entries run from -400 to 400 in steps of 100, and the composed ones from 0 down to
    // -56. Both signs are needed: two 16-bit entries share a packed word, and a lost sign
    // extension would only show on the negative ones.
    local.rotation[i / 3][i % 3] = int16_t(100 * i - 400);
    composed.rotation[i / 3][i % 3] = int16_t(-7 * i);
  }
  composed.translation[0] = -5;
  // 70000 does not fit in 16 bits, so this entry proves that the translation is read as whole
  // 32-bit words, unlike the rotation. The -5 beside it covers the sign.
  composed.translation[1] = 70000;
  composed.translation[2] = 3;
  WorldEntityShadowsSnapshot in{};
  // The 32 bytes are the whole matrix: nine 16-bit rotation entries take 18 bytes, two bytes align
  // the next member, and three 32-bit translations take the last 12.
  std::memcpy(in.expected_local, &local, 32);
  // Twenty bytes stop just before the translation, so the observed local matrix receives its
  // rotation and nothing more. That is enough for the nine entries compared below.
  std::memcpy(in.observed_local, &local, 20);
  std::memcpy(in.expected_composed, &composed, 32);
  // Word 5 begins at byte 20, right after the packed rotation, so it is the first translation
  // entry. It is read back as actual_transform_translation[0].
  in.observed_composed[5] = 9;
  // The frame address taken at the beginning becomes the stack pointer expected at the finish. The
  // two addresses are 8 bytes apart so that swapping expected and actual would be noticed.
  in.begin_frame = 0x801FFE00u;
  in.finish_sp = 0x801FFE08u;
  // The reason is stored unsigned but reported signed: -2 is held as 0xFFFFFFFE and has to come
  // back as -2.
  in.reason = uint32_t(-2);
  OdRenderAuthWorldEntityShadowsSnapshot out{};
  map_shadow_record(in, &out);
  // The index pair i / 3 and i % 3 walks the matrix row by row, so flat entry 5 must equal row 1,
  // column 2. A transposed unpacking would fail on the entries off the diagonal.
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
  // The totals are one array indexed by enumerators, while the evidence has a named field for
  // each. These assignments and the checks below spell out which index feeds which field.
  in.totals[OD_WORLD_TERRAIN_TOTAL_COMPARED] = 40;
  in.totals[OD_WORLD_TERRAIN_TOTAL_DIFFERING] = 4;
  in.totals[OD_WORLD_TERRAIN_TOTAL_POSITIONS] = 3;
  in.totals[OD_WORLD_TERRAIN_TOTAL_ATTRIBUTES] = 2;
  in.totals[OD_WORLD_TERRAIN_TOTAL_TAGS] = 1;
  in.totals[OD_WORLD_TERRAIN_TOTAL_NATIVE_ENTRY_DIFFERENCES] = 2;
  in.totals[OD_WORLD_TERRAIN_TOTAL_OTHER_ENTRY_DIFFERENCES] = 3;
  in.totals[OD_WORLD_TERRAIN_TOTAL_COUNT_FRAMES] = 6;
  // A camera coordinate is kept as an unsigned word but is a signed position: -1200 is held as
  // 0xFFFFFB50 and must be read back as -1200, not as a number above four thousand million.
  in.camera_x = uint32_t(-1200);
  in.reason = uint32_t(-1);
  OdRenderAuthWorldTerrainWaterSnapshot out{};
  map_shadow_record(in, &out);
  EXPECT_EQ(out.primitives, 40u);
  EXPECT_EQ(out.packet_mismatches, 4u);
  EXPECT_EQ(out.geometry_mismatches, 3u);
  EXPECT_EQ(out.payload_mismatches, 2u);
  EXPECT_EQ(out.tag_mismatches, 1u);
  // The two kinds of ordering-table entry difference are checked as a sum, 2 + 3 = 5, so this
  // check does not fix which of them lands in which field. The shadow section of the report prints
  // the same sum.
  EXPECT_EQ(out.ot_mismatches + out.ot_link_mismatches, 5u);
  EXPECT_EQ(out.count_mismatches, 6u);
  EXPECT_EQ(out.position_x, -1200);
  EXPECT_EQ(out.blocker, -1);
}

TEST(ReplayEvidenceShadowMap, WorldAttributeDifferencesBecomeThePayloadRecord) {
  WorldHorizonSnapshot in{};
  // The initializer is positional: the field bits and packet address come first, and after the
  // zero the rest runs in pairs of expected then actual: material word, texture coordinates, tpage
  // and clut. Each pair holds unequal values, so a swapped side is caught. The material words, for
  // example, differ in their lowest bit alone.
  in.first_attribute_difference = {0x12u, 0x80100010u, 0, 0x2C808080u, 0x2C808081u, {1, 2, 3, 4}, {5, 6, 7, 8},
                                   0x1Fu, 0x2Fu, 0x7F00u, 0x7F01u};
  // The position difference is a bare array of words. Word 0 comes out as the quad's index and
  // word 3 as the packed x and y actually found, so 3 and 0x00400040 must arrive under those two
  // names.
  in.first_position_difference[0] = 3;
  in.first_position_difference[3] = 0x00400040u;
  // The reason here is a character code, widened to an unsigned blocker: 'G' comes out as 71. The
  // entity and terrain records report a signed blocker instead.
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
  // The loop counter serves as two flag bits, bit 0 for prepare and bit 1 for complete. The value
  // 2, for example, means that only the completion failed. Four passes cover neither failure, each
  // one alone and both together.
  for (int failed = 0; failed < 4; ++failed) {
    UiOtDiagnostics in{};
    in.failed_prepare = failed & 1;
    in.failed_complete = (failed >> 1) & 1;
    // Four different hashes go in because the names change on the way: walk becomes the
    // ordering-table digest, command the packet digest and item the semantic digest. Equal values
    // would let a crossed pair pass.
    in.walk_hash = 0x1111;
    in.command_hash = 0x2222;
    in.item_hash = 0x3333;
    in.environment_hash = 0x4444;
    in.last_table = 0x8010FFFCu;
    OdRenderAuthUiOtSnapshot out{};
    map_shadow_record(in, &out);
    // Comparing both sides with zero leaves the exact value of blocked open. What matters is that
    // it is nonzero as soon as either step failed and zero when neither did.
    EXPECT_EQ(out.blocked != 0, failed != 0) << failed;
    EXPECT_EQ(out.last_ot_digest, 0x1111u);
    EXPECT_EQ(out.last_packet_digest, 0x2222u);
    EXPECT_EQ(out.last_semantic_digest, 0x3333u);
    EXPECT_EQ(out.last_environment_digest, 0x4444u);
    EXPECT_EQ(out.last_start_address, 0x8010FFFCu);
  }
}

TEST(ReplayEvidenceShadowMap, TheModelPipelinesFt4CountersComeOutUnderTheEvidenceNames) {
  // The snapshot has three sources: begin holds what was counted at dispatch and during native
  // building, seams what was compared afterwards, and raw_replay the replay outcomes. The mapping
  // folds all three into one flat evidence record.
  ModelPipelineFt4Snapshot in{};
  in.begin.begins = 31;
  in.begin.unmatched_begins = 3;
  in.begin.rejected_draw_modes = 2;
  // Native work is counted on the begin side: 17 direct builds become native_cutovers and 680
  // staged primitives become native_primitives. They are separate from the 480 primitives that the
  // seams compared.
  in.begin.direct_builds = 17;
  in.begin.primitives_staged = 680;
  in.begin.ft4_templates = 9;
  in.begin.last_ra = 0x8002D0F8u;
  in.begin.last_a3 = 2;
  in.begin.last_header = 0x800C1230u;
  in.begin.last_primitive_stream = 0x800C2000u;
  in.begin.last_material_stream = 0x800C3000u;
  // The first abort reason becomes the blocker, while the aborted flag alone feeds blocked. The
  // live flag set further down comes out as pending, so a record can be pending and blocked at
  // once.
  in.begin.first_abort_reason = 78;
  in.begin.aborted = 1;
  ModelPipelineSeamCounters& n = in.seams;
  // The seam kinds are renamed: main seams are reported as average, other seams as farthest, and
  // inactive ones as seams without context. The plain seams count, 22, is what becomes
  // invocations.
  n.main_seams = 20, n.other_seams = 6, n.inactive_seams = 4, n.seams = 22;
  n.template_hits = 40, n.template_misses = 5;
  n.passes = 700, n.unexpected_passes = 1;
  // The evidence's primitives are a sum: 476 matched + 4 packet mismatches = 480. The screen,
  // ordering-table and tag differences are reported under their own names and do not add to that
  // total.
  n.matched = 476, n.packet_mismatches = 4, n.screen_mismatches = 7, n.ot_mismatches = 8, n.tag_mismatches = 10;
  n.cursor_mismatches = 11, n.pass_count_mismatches = 12;
  // Models are split by outcome: 19 consistent ones become publish_invocations, and 3 inconsistent
  // ones become framing_rejected_invocations.
  n.consistent_models = 19, n.inconsistent_models = 3, n.sources_committed = 460;
  // The mask sets bits 0 and 5, so it must come out as field_bits 33. Index, packet address and
  // mask describe the same first mismatch and should be changed together.
  n.first_mismatch_index = 5, n.first_mismatch_packet = 0x80140028u, n.first_mismatch_mask = 1 | 32;
  n.first_mismatch_expected = 0x2C808080u, n.first_mismatch_found = 0x2D808080u;
  n.last_route_pc = 0x8002E268u;
  n.last_capture_failure = 6;
  // The positional order is attempts, resolved, lookup misses, record, container, lifecycle and
  // translate rejects. The outcomes add up to the attempts: 7 + 1 + 1 + 2 + 1 + 1 = 13.
  in.raw_replay = {13, 7, 1, 1, 2, 1, 1, 0};
  in.live = 1;

  OdRenderAuthModelFt4Snapshot out{};
  map_shadow_record(in, &out);
  // Each row pairs a mapped field with the value it must hold, widened to 64 bits so that fields
  // of different widths fit one table. A new field needs a row here to be covered.
  const uint64_t counts[][2] = {
      {out.dispatch_begins, 31},      {out.dispatch_caller_rejects, 3}, {out.dispatch_mode_rejects, 2},
      {out.average_seams, 20},        {out.farthest_seams, 6},          {out.seams_without_context, 4},
      {out.invocations, 22},          {out.native_cutovers, 17},        {out.native_primitives, 680},
      {out.primitives, 480},          {out.matches, 476},               {out.mismatches, 4},
      {out.payload_mismatches, 4},    {out.geometry_mismatches, 7},     {out.tag_mismatches, 10},
      {out.ot_mismatches, 8},         {out.cursor_mismatches, 11},      {out.counter_mismatches, 12},
      {out.template_captures, 9},     {out.template_hits, 40},          {out.template_misses, 5},
      {out.guest_pass_observations, 700}, {out.guest_pass_projection_disagreements, 1},
      {out.replay_attempts, 13},      {out.replay_resolved, 7},         {out.replay_lookup_misses, 1},
      {out.replay_record_rejects, 1}, {out.replay_container_rejects, 2}, {out.replay_lifecycle_rejects, 1},
      {out.replay_translate_rejects, 1}, {out.publish_invocations, 19}, {out.publish_sources, 460},
      {out.validation_rejected_sources, 0}, {out.framing_rejected_invocations, 3},
      {out.first_mismatch_primitive, 5}, {out.first_mismatch_packet, 0x80140028u},
      {out.last_model_address, 0x800C1230u}, {out.last_topology_base, 0x800C2000u},
      {out.last_material_base, 0x800C3000u}, {out.last_dispatch_caller, 0x8002D0F8u},
      {out.last_dispatch_mode, 2},    {out.last_seam_pc, 0x8002E268u},  {out.prepare_failure_detail, 6},
      {out.blocker, 78},              {out.pending, 1},                 {out.blocked, 1},
  };
  // The message gives the zero-based row in the table, which is the quickest way from a failure to
  // the field concerned.
  for (size_t i = 0; i < sizeof counts / sizeof counts[0]; ++i) EXPECT_EQ(counts[i][0], counts[i][1]) << "row " << i;
  const OdRenderAuthPayloadMismatch& p = out.first_payload_mismatch;
  EXPECT_EQ(p.field_bits, 33u);
  EXPECT_EQ(p.packet_address, 0x80140028u);
  EXPECT_EQ(p.expected_material_word, 0x2C808080u);
  EXPECT_EQ(p.actual_material_word, 0x2D808080u);

  // Differences other than the payload's leave every packet matched: the
  // evidence's clean verdict reads primitives against matches.
  ModelPipelineFt4Snapshot clean{};
  clean.seams.matched = 480;
  // Screen and ordering-table differences are given without a packet mismatch. If either were
  // counted into mismatches, primitives would no longer equal matches and a clean run would be
  // reported as failing.
  clean.seams.screen_mismatches = clean.seams.ot_mismatches = 2;
  OdRenderAuthModelFt4Snapshot clean_out{};
  map_shadow_record(clean, &clean_out);
  EXPECT_EQ(clean_out.primitives, 480u);
  EXPECT_EQ(clean_out.matches, 480u);
  EXPECT_EQ(clean_out.mismatches, 0u);
  EXPECT_EQ(clean_out.pending, 0u);
  EXPECT_EQ(clean_out.blocked, 0u);
}

TEST(ReplayEvidenceShadowMap, TheModelPipelinesFt3CountersComeOutUnderTheEvidenceNames) {
  ModelPipelineFt3Snapshot in{};
  ModelPipelineSeamCounters& n = in.seams;
  // Passes are 300, and the comparisons below also give 295 + 5 = 300, so primitives and
  // guest_pass_observations agree in this record. The FT4 test uses 700 passes against 480
  // primitives to keep the two apart.
  n.seams = 14, n.template_hits = 30, n.template_misses = 2, n.passes = 300, n.unexpected_passes = 3;
  n.matched = 295, n.packet_mismatches = 5, n.screen_mismatches = 6, n.ot_mismatches = 7, n.tag_mismatches = 8;
  n.cursor_mismatches = 9, n.pass_count_mismatches = 10, n.colour_differences = 4;
  // The last projection change is a bit mask and not a count. It travels beside the number of
  // changes, and the two have separate evidence fields.
  n.projection_changes = 2, n.last_projection_change = 0x30;
  n.consistent_models = 12, n.inconsistent_models = 2, n.sources_committed = 280;
  n.first_mismatch_packet = 0x80150020u, n.first_mismatch_mask = 64;
  // Expected and found words are equal on purpose of the mask: a mismatch can lie outside this
  // word, so the record is identified by bit 64 and the packet address, the two values checked
  // below.
  n.first_mismatch_expected = 0x24808080u, n.first_mismatch_found = 0x24808080u;
  n.last_capture_failure = 3;
  // The order matches the FT4 replay counters, with 6 + 2 + 1 + 1 + 0 + 1 = 11 attempts. The last
  // member is the source address of the latest lookup miss, which this evidence record reports.
  in.replay = {11, 6, 2, 1, 1, 0, 1, 0x80150040u};
  in.templates = 21;
  in.source_count = 77;
  // FT3 takes its blocker from the first close reason, where FT4 takes it from the first abort
  // reason. The aborted flag still decides blocked by itself.
  in.first_close_reason = 70;
  in.aborted = 1;

  OdRenderAuthModelFt3Snapshot out{};
  map_shadow_record(in, &out);
  const uint64_t counts[][2] = {
      {out.invocations, 14},          {out.primitives, 300},             {out.matches, 295},
      {out.mismatches, 5},            {out.payload_mismatches, 5},       {out.geometry_mismatches, 6},
      {out.tag_mismatches, 8},        {out.ot_mismatches, 7},            {out.cursor_mismatches, 9},
      {out.counter_mismatches, 10},   {out.template_captures, 21},       {out.template_hits, 30},
      {out.template_misses, 2},       {out.raw_color_differences, 4},    {out.handler_projection_mismatches, 2},
      {out.last_handler_projection_mismatch_mask, 0x30}, {out.guest_pass_observations, 300},
      {out.guest_pass_projection_disagreements, 3}, {out.replay_attempts, 11}, {out.replay_resolved, 6},
      {out.replay_lookup_misses, 2},  {out.replay_record_rejects, 1},    {out.replay_container_rejects, 1},
      {out.replay_lifecycle_rejects, 0}, {out.replay_translate_rejects, 1}, {out.publish_invocations, 12},
      {out.publish_sources, 280},     {out.framing_rejected_invocations, 2}, {out.first_mismatch_packet, 0x80150020u},
      {out.last_replay_lookup_miss_source, 0x80150040u}, {out.source_count, 77}, {out.prepare_failure_detail, 3},
      {out.first_payload_mismatch.field_bits, 64}, {out.first_payload_mismatch.packet_address, 0x80150020u},
      {out.blocker, 70},              {out.pending, 0},                  {out.blocked, 1},
  };
  for (size_t i = 0; i < sizeof counts / sizeof counts[0]; ++i) EXPECT_EQ(counts[i][0], counts[i][1]) << "row " << i;
}

TEST(ReplayEvidenceShadowMap, TheSpritePassAndTheFieldSpriteFamilyComeOutUnderTheEvidenceNames) {
  ModelPipelineSpriteSnapshot in{};
  ModelPipelineSpriteCounters& s = in.sprites;
  // Materials are counted by outcome, and the evidence adds them up again: 118 consistent + 2
  // inconsistent = 120 projections. The packet inconsistencies, 4 here, are reported apart from
  // those as geometry mismatches.
  s.begins = 40, s.empty = 3, s.consistent_materials = 118, s.inconsistent_materials = 2, s.packet_inconsistent = 4;
  // One input can feed two names: the 236 items come out both as native_primitives and as
  // resident_publish_sources. The 35 sprites become the cutovers.
  s.items = 236, s.sprites = 35, s.last_ra = 0x8003A1C8u, s.last_object = 0x800D2000u, s.last_part_count = 6;
  s.first_mismatch_packet = 0x80130040u, s.detail = 880003, s.first_abort_reason = 88, s.active = 1, s.aborted = 1;
  in.modulated_replay = {9, 5, 1, 1, 1, 0, 1, 0};
  // The field sprite family shares the output record but keeps to the names starting with
  // field_builder, or last_field_builder for its latest caller. Its blocker and blocked flag are
  // separate from the sprite pass's own, so either can stop without the other.
  FieldSpriteDiagnostics& f = in.field_sprite;
  f.entries = 50, f.cutover_calls = 20, f.primitives_staged = 80, f.templates_stored = 12, f.templates_replaced = 2;
  // The 70 resolves are reported as primitives replayed through DMA, while the 64 checked
  // templates become the family's primitives, made up of 63 matches and 1 mismatch.
  f.templates_removed = 1, f.resolves = 70, f.templates_checked = 64, f.templates_matched = 63, f.templates_differed = 1;
  f.entries_scene_open = 48, f.latest_return_address = 0x8007A010u, f.published_templates = 11;
  // Slot 3 is used while slots 0 to 2 stay empty, which shows that the caller table keeps its
  // positions and is not packed together on the way out.
  f.caller_addresses[3] = 0x8007A000u, f.caller_counts[3] = 17;
  f.first_difference.packet_address = 0x80120008u, f.first_difference.entry_address = 0x800E0000u;
  // A single bit at position 4 must come out as 16. The address fields around it use different
  // values, so packet, descriptor and caller cannot be mixed up unnoticed.
  f.first_difference.return_address = 0x8007A000u, f.first_difference.bits = 1u << 4;
  // The expected and the guest corner differ by one in the low half, and both sit at index 1. This
  // catches swapped sides as well as an index that is off by one.
  f.first_difference.expected_xy[1] = 0x00100020u, f.first_difference.guest_xy[1] = 0x00100021u;
  f.first_difference.guest_uv[2] = 0x3F3F, f.first_difference.guest_command = 0x2C808080u;
  f.first_block_reason = 12, f.lowest_packet = 0x80120000u, f.highest_packet = 0x80121000u, f.blocked = 1;

  OdRenderAuthSpriteFt4Snapshot out{};
  map_shadow_record(in, &out);
  const uint64_t counts[][2] = {
      {out.callers, 40},              {out.empty_callers, 3},           {out.native_cutovers, 35},
      {out.native_primitives, 236},   {out.resident_publish_sources, 236}, {out.resident_replay_attempts, 9},
      {out.resident_replay_resolved, 5}, {out.resident_replay_lookup_misses, 1}, {out.resident_replay_record_rejects, 1},
      {out.resident_replay_container_rejects, 1}, {out.resident_replay_lifecycle_rejects, 0},
      {out.resident_replay_translate_rejects, 1}, {out.projections, 120}, {out.matches, 118},
      {out.mismatches, 2},            {out.payload_mismatches, 2},      {out.geometry_mismatches, 4},
      {out.last_caller, 0x8003A1C8u}, {out.last_sprite_address, 0x800D2000u}, {out.last_primitive_count, 6},
      {out.first_mismatch_packet, 0x80130040u}, {out.blocker, 88},      {out.blocker_detail, 880003},
      {out.context_active, 1},        {out.blocked, 1},                 {out.field_builder_begins, 50},
      {out.field_builder_native_cutovers, 20}, {out.field_builder_native_primitives, 80},
      {out.field_builder_template_captures, 12}, {out.field_builder_template_updates, 2},
      {out.field_builder_template_invalidations, 1}, {out.field_builder_template_count, 11},
      {out.field_builder_dma_replay_primitives, 70}, {out.field_builder_primitives, 64},
      {out.field_builder_matches, 63}, {out.field_builder_mismatches, 1}, {out.field_builder_active_scenes, 48},
      {out.last_field_builder_caller, 0x8007A010u}, {out.field_builder_caller_candidates[3], 0x8007A000u},
      {out.field_builder_caller_counts[3], 17}, {out.field_builder_first_mismatch_packet, 0x80120008u},
      {out.field_builder_first_mismatch_descriptor, 0x800E0000u}, {out.field_builder_first_mismatch_caller, 0x8007A000u},
      {out.field_builder_first_mismatch_bits, 16}, {out.field_builder_expected_xy[1], 0x00100020u},
      {out.field_builder_actual_xy[1], 0x00100021u}, {out.field_builder_actual_uv[2], 0x3F3F},
      {out.field_builder_actual_command, 0x2C808080u}, {out.field_builder_blocker, 12},
      {out.field_builder_min_packet, 0x80120000u}, {out.field_builder_max_packet, 0x80121000u},
      {out.field_builder_blocked, 1},
  };
  for (size_t i = 0; i < sizeof counts / sizeof counts[0]; ++i) EXPECT_EQ(counts[i][0], counts[i][1]) << "row " << i;
}

TEST(ReplayEvidenceShadowMap, TheOverlayFamilysCountersComeOutUnderTheEvidenceNames) {
  OverlayFt4Diagnostics in{};
  // Every counter a distinct value: a field read into the wrong name shows.
  in.routine_entries = 1, in.routine_returns = 2, in.watched_calls = 3, in.other_site_hits = 4;
  // The group calls are an array in the family but three named fields in the evidence: group 0
  // gives rectangle helpers, group 1 static quads and group 2 dynamic UV templates.
  in.group_calls[0] = 5, in.group_calls[1] = 6, in.group_calls[2] = 7, in.site_word_mismatches = 8;
  in.digits_captured = 9, in.digits_add_prim_hits = 10, in.digits_staged = 11, in.digits_staging_failures = 12;
  in.rectangles_captured = 13, in.rectangles_add_prim_hits = 14, in.rectangles_staged = 15;
  in.rectangles_staging_failures = 16;
  in.materials_captured = 17, in.materials_geometries_applied = 18, in.materials_add_prim_hits = 19;
  in.materials_staged = 20, in.materials_staging_failures = 21, in.geometry_calls_without_entry = 22;
  in.materials_2e_captured = 23, in.geometries_2e_applied = 24, in.projected_add_prim_hits = 25;
  in.projected_staged = 26, in.projected_staging_failures = 27;
  in.publishes_and_initialized = 28, in.class4_publishes = 29, in.other_publishes = 30;
  in.field_materials_applied = 31, in.other_add_prim_hits = 32, in.other_staged = 33, in.other_staging_failures = 34;
  in.last_site_pc = 0x801E76E0u, in.last_add_prim_packet = 0x80123450u, in.last_add_prim_ot = 0x800F0010u;
  in.latest_failure = 9;
  // The number of distinct callers limits how many slots are reported. Calls that found no free
  // slot are counted separately and come out as the overflow, 35 here.
  in.distinct_callers = 3, in.callers_without_slot = 35;
  // Four slots are filled although three callers are declared in use. The fourth, 0x801D0018 with
  // count 43, is there to show that the mapping goes by the count and not by the slot contents.
  for (uint32_t i = 0; i < 4; ++i) in.caller_addresses[i] = 0x801D0000u + 8 * i, in.caller_counts[i] = 40 + i;

  OdRenderAuthOverlayFt4Snapshot out{};
  map_shadow_record(in, &out);
  const uint64_t counts[][2] = {
      {out.producer_entries, 1},        {out.producer_returns, 2},          {out.caller_calls, 3},
      {out.caller_finishes, 4},         {out.rectangle_helpers, 5},         {out.static_quads, 6},
      {out.dynamic_uv_templates, 7},    {out.rejected_sites, 8},            {out.direct_templates, 9},
      {out.direct_add_prims, 10},       {out.direct_native, 11},            {out.direct_stage_failures, 12},
      {out.rectangle_templates, 13},    {out.rectangle_add_prims, 14},      {out.rectangle_native, 15},
      {out.rectangle_stage_failures, 16}, {out.projected_materials, 17},    {out.projected_geometry, 18},
      {out.projected_add_prims, 19},    {out.projected_native, 20},         {out.projected_stage_failures, 21},
      {out.projected_missing_materials, 22}, {out.projected_2e_materials, 23}, {out.projected_2e_geometry, 24},
      {out.projected_2e_add_prims, 25}, {out.projected_2e_native, 26},      {out.projected_2e_stage_failures, 27},
      {out.field_source_templates, 28}, {out.field_base_templates, 29},     {out.field_offset_templates, 30},
      {out.field_materials, 31},        {out.field_add_prims, 32},          {out.field_native, 33},
      {out.field_stage_failures, 34},   {out.projected_missing_outer_overflow, 35},
      {out.projected_missing_outer_count, 3}, {out.last_pc, 0x801E76E0u},   {out.last_packet, 0x80123450u},
      {out.last_ot, 0x800F0010u},       {out.substitution_blocker, 9},
  };
  for (size_t i = 0; i < sizeof counts / sizeof counts[0]; ++i) EXPECT_EQ(counts[i][0], counts[i][1]) << "row " << i;
  // The callers in use, in the family's slot order; the slot past them stays empty.
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out.projected_missing_outers[i].return_address, 0x801D0000u + 8 * i) << i;
    EXPECT_EQ(out.projected_missing_outers[i].count, 40u + i) << i;
  }
  // The output was zeroed before the call, so zeros here mean that the fourth slot was left alone
  // even though the input held an address and a count for it.
  EXPECT_EQ(out.projected_missing_outers[3].return_address, 0u);
  EXPECT_EQ(out.projected_missing_outers[3].count, 0u);

  // All sixteen slots taken: every one of them comes out.
  for (uint32_t i = 0; i < OD_OVERLAY_FT4_CALLERS; ++i) in.caller_addresses[i] = 0x801E0000u + i, in.caller_counts[i] = i + 1;
  // The declared count has to be raised along with the slots, or only the first three would come
  // out. The checks below fix the limit at sixteen, with index 15 holding address 0x801E000F and
  // count 16.
  in.distinct_callers = OD_OVERLAY_FT4_CALLERS;
  OdRenderAuthOverlayFt4Snapshot full{};
  map_shadow_record(in, &full);
  EXPECT_EQ(full.projected_missing_outer_count, 16u);
  EXPECT_EQ(full.projected_missing_outers[15].return_address, 0x801E000Fu);
  EXPECT_EQ(full.projected_missing_outers[15].count, 16u);
}

}  // namespace
