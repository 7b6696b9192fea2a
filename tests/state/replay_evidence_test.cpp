// The replay evidence report: its verdict, its layout and the edge cases of
// its sections, written from records made by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/producers/overlay_ft4/overlay_ft4.h"
#include "state/evidence/replay_evidence.h"
#include "state/evidence_keys.h"
#include "state/replay/replay_internal.h"

namespace {

namespace fs = std::filesystem;
using input_replay::EvidenceJson;
using input_replay::ReplayEvidenceRecords;
using input_replay::ReplayState;

std::string slurp(const fs::path& p) {
  // Binary mode keeps the bytes as they are, with no line-ending translation, which a
  // byte-for-byte comparison with the golden document needs. A file that cannot be opened yields
  // an empty string and no error, so the caller has to check for that.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A plain substring search, so a short text can match in an unintended section. The expected
// strings therefore carry neighbouring keys, commas or brackets to pin the place down.
bool has(const std::string& doc, const std::string& text) { return doc.find(text) != std::string::npos; }

// A trace without a checkpoint that ran to its end.
ReplayState close_trace() {
  ReplayState r;
  r.active = true;
  // The schema matters to the checkpoint field: with schema 3 a checkpoint that was seen prints
  // its recorded value, while schema 1 prints the observed one.
  r.file.schema = 3;
  r.file.vblank_budget = 4;
  r.file.trace.resize(4);
  // Index 4 with four trace states means that the whole trace was consumed. Stop reason 3 goes
  // with that ending, 1 with a reached checkpoint, and 4 with a run stopped early.
  r.trace_index = 4;
  r.stop_reason = 3;
  return r;
}

// Neighbours that reported nothing but a live bridge in original mode.
std::unique_ptr<ReplayEvidenceRecords> quiet_records() {
  // make_unique value-initializes the records, so the plain counters start at zero and a test only
  // sets what it is about. Bridge status 0 marks a live bridge; the verdict table uses 8 for a
  // missing one.
  auto r = std::make_unique<ReplayEvidenceRecords>();
  r->bridge_status = 0;
  return r;
}

// A native stream whose native claim holds.
void claim_native(GuestRenderNativeStreamSnapshot& s) {
  // The numbers are chosen to balance. Packets: 4 state + 6 bound = 10. Staging: 3 consumed + 1
  // superseded + 1 still staged = 5. A test that changes one of them has to expect the claim to
  // fail.
  s.enabled = 1;
  s.total_native_lists = 2;
  s.total_native_packets = 10;
  s.total_native_state_packets = 4;
  s.total_native_bound_packets = 6;
  s.total_staged = 5;
  s.total_consumed = 3;
  s.total_superseded = 1;
  s.staged_count = 1;
  // Something must also have been presented independently. These presents fulfil that condition,
  // and a complete set of independent FMV figures can take their place.
  s.total_independent_vram_presents = 7;
}

// Shadow and native verdicts need a quiesced gate, so their cases call this first. Original mode
// passes without it.
void quiet_gate(OdRenderAuthModeSnapshot& m) { m.quiesced = 1; }

std::string write(const ReplayState& replay, const ReplayEvidenceRecords& r, uint16_t observed = 0,
                  const char* backend = "opengl") {
  std::ostringstream out;
  // The writer's result is checked in the helper, so each test that goes through it also covers a
  // failed write. An expectation does not stop the test, and the text written so far is still
  // returned.
  EXPECT_TRUE(input_replay::write_evidence_document(out, replay, r, observed, backend));
  return out.str();
}

// rfind with position 0 can only match at the very start, which makes this a prefix test. It also
// fixes status as the first key of the document, without white space before it.
bool passes(const std::string& doc) { return doc.rfind("{\"status\":\"PASS\"", 0) == 0; }

TEST(ReplayEvidence, WritesTheGoldenDocument) {
  // The records below set one value from several sections each, so the golden document shows how
  // counters, digests, opcodes and signed blockers are printed. A change to the layout or to one
  // of these values has to be matched in the golden file.
  ReplayState replay = close_trace();
  replay.observed.counters.vblank_latches = 4;
  replay.observed.counters.guest_vblank_callbacks = 5;
  auto r = quiet_records();
  // The counters exist both in the replay state and in the records. Copying them keeps the two in
  // agreement at 4 latches and 5 callbacks.
  r->counters = replay.observed.counters;
  r->baseline.schema_version = 2;
  r->baseline.ot_digest = 255;
  r->stream.first_original_draw_opcode = 0xE1;
  r->mode.transaction_count = 3;
  r->midpoint.target_fps = 60;
  r->shadow.world_clouds.blocker = -2;
  const std::string doc = write(replay, *r);
  const std::string golden = slurp(fs::path(CORVANE_SOURCE_DIR) / "tests/state/golden/replay_evidence.json");
  // An unreadable golden file comes back empty. Stopping here tells that apart from a real
  // difference in the layout.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(doc, golden);
  // The document is written without blanks, tabs or carriage returns, string values included. The
  // next check allows one newline, and only as the last character.
  EXPECT_EQ(doc.find_first_of(" \t\r"), std::string::npos);
  EXPECT_EQ(doc.find('\n'), doc.size() - 1);
}

TEST(ReplayEvidence, TopLevelKeysInOrder) {
  ReplayState replay = close_trace();
  // With a checkpoint present and the trace not stopped early, the completion key is left out, so
  // checkpoint comes third in the list.
  replay.file.checkpoint_present = true;
  replay.family_requested = true;
  auto r = quiet_records();
  // Gate and bridge both ask for native, yet no native claim is set up. The verdict does not
  // matter here, because only the keys and their order are compared.
  r->mode.requested_render_mode = 2;
  r->bridge.requested_render_mode = 2;
  r->native_work_installed = true;
  const std::vector<std::string> expected = {
      "status", "render_mode", "checkpoint", "backend", "native_render", "baseline", "native_midpoint",
      "retired_failures", "context", "media", "media_observation", "loader", "cd", "semantic_overflow",
      "semantic_transitions", "replay", "transitions", "sio", "guest_sequence", "counters", "prohibited_apis",
      "shadow", "producer_family", "runtime_status", "runtime_reason", "native_work"};
  EXPECT_EQ(top_level_keys(write(replay, *r)), expected);

  // Without a checkpoint, family evidence or native work installed.
  replay = close_trace();
  // The replay was made anew but the records still ask for native mode. The keys after shadow
  // disappear all the same, so they do not hang on the requested mode alone.
  r->native_work_installed = false;
  const std::vector<std::string> keys = top_level_keys(write(replay, *r));
  // The indexing below needs at least four keys. A shorter document stops the test here instead of
  // reading past the vector's end.
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(keys[2], "completion");
  EXPECT_EQ(keys[3], "checkpoint");
  EXPECT_EQ(keys.back(), "shadow");
}

TEST(ReplayEvidence, Verdicts) {
  // Each case starts from a passing original run, and change applies the one deviation named in
  // the first member. The pass flag and the printed effective mode are checked separately, because
  // a run can fail and still count as shadow or native.
  struct Case {
    const char* name;
    // This is a plain function pointer, which works because the lambdas capture nothing. A case
    // that needs outside data has to put it into the state or records it receives.
    void (*change)(ReplayState&, ReplayEvidenceRecords&);
    const char* backend;
    bool pass;
    const char* effective;  // printed effective render mode
  } cases[] = {
      {"original trace complete", [](ReplayState&, ReplayEvidenceRecords&) {}, "opengl", true, "original"},
      {"software", [](ReplayState&, ReplayEvidenceRecords&) {}, "software", false, "original"},
      {"vulkan", [](ReplayState&, ReplayEvidenceRecords&) {}, "vulkan", false, "original"},
      {"stop reason 2", [](ReplayState& s, ReplayEvidenceRecords&) { s.stop_reason = 2; }, "opengl", false,
       "original"},
      {"checkpoint never seen", [](ReplayState& s, ReplayEvidenceRecords&) { s.file.checkpoint_present = true; },
       "opengl", false, "original"},
      {"checkpoint reached", [](ReplayState& s, ReplayEvidenceRecords&) {
         // A checkpoint trace passes with stop reason 1. The case before it keeps reason 3, the
         // end of the trace, and fails because the checkpoint was never seen.
         s.file.checkpoint_present = true;
         s.stop_reason = 1;
       }, "opengl", true, "original"},
      {"original ignores the gate", [](ReplayState&, ReplayEvidenceRecords& r) { r.mode.history_count = 9; },
       "opengl", true, "original"},
      {"original with the stream on", [](ReplayState&, ReplayEvidenceRecords& r) { r.stream.enabled = 1; },
       "opengl", false, "original"},
      {"shadow promoted", [](ReplayState&, ReplayEvidenceRecords& r) {
         // Only the requested mode is set to shadow and the effective fields stay at 0. The report
         // still prints shadow as effective, so it promotes the mode itself once the conditions
         // hold.
         r.bridge.requested_render_mode = 1;
         quiet_gate(r.mode);
       }, "opengl", true, "shadow"},
      {"shadow with substitutions", [](ReplayState&, ReplayEvidenceRecords& r) {
         r.bridge.requested_render_mode = 1;
         quiet_gate(r.mode);
         r.mode.substitution_count = 1;
       }, "opengl", false, "shadow"},
      {"shadow with the stream on", [](ReplayState&, ReplayEvidenceRecords& r) {
         r.bridge.requested_render_mode = 1;
         quiet_gate(r.mode);
         // Shadow mode only compares, so an enabled native stream fails the verdict. The effective
         // mode is still printed as shadow, unlike in the fallback cases further down.
         r.stream.enabled = 1;
       }, "opengl", false, "shadow"},
      {"shadow with consumption", [](ReplayState&, ReplayEvidenceRecords& r) {
         r.bridge.requested_render_mode = 1;
         quiet_gate(r.mode);
         r.stream.total_consumed = 1;
       }, "opengl", false, "shadow"},
      {"shadow, gate not quiesced", [](ReplayState&, ReplayEvidenceRecords& r) {
         r.bridge.requested_render_mode = 1;
       }, "opengl", false, "shadow"},
      {"shadow with a fallback reason", [](ReplayState&, ReplayEvidenceRecords& r) {
         r.bridge.requested_render_mode = 1;
         quiet_gate(r.mode);
         // A scene fallback does more than fail the run: the effective mode is printed as original
         // again. A fallback count that merely grew has the same effect in the next case.
         r.bridge.scene_fallback_reason = 3;
       }, "opengl", false, "original"},
      {"shadow with a fallback delta", [](ReplayState&, ReplayEvidenceRecords& r) {
         r.bridge.requested_render_mode = 1;
         quiet_gate(r.mode);
         r.bridge.scene_fallback_count_delta = 1;
       }, "opengl", false, "original"},
      {"shadow without a bridge", [](ReplayState&, ReplayEvidenceRecords& r) {
         r.mode.requested_render_mode = 1;
         // The gate asks for shadow, but without a live bridge the mode is not promoted. The run
         // is printed as original and fails.
         r.bridge_status = 8;
         quiet_gate(r.mode);
       }, "opengl", false, "original"},
      {"native without the claim", [](ReplayState&, ReplayEvidenceRecords& r) {
         r.bridge.requested_render_mode = 2;
         quiet_gate(r.mode);
       }, "opengl", false, "original"},
      {"native with the claim", [](ReplayState&, ReplayEvidenceRecords& r) {
         r.bridge.requested_render_mode = 2;
         quiet_gate(r.mode);
         // Native needs the claim on top of the quiet gate; without it the case above stays at
         // original. Here the enabled stream that would fail a shadow run is part of what is
         // required.
         claim_native(r.stream);
       }, "opengl", true, "native"},
      {"native claimed, overflowed", [](ReplayState&, ReplayEvidenceRecords& r) {
         r.bridge.requested_render_mode = 2;
         quiet_gate(r.mode);
         claim_native(r.stream);
         // An overflowed fallback counter fails the verdict without withdrawing the mode, so
         // native is still printed as effective.
         r.bridge.fallback_count_overflowed = 1;
       }, "opengl", false, "native"},
      {"native already effective", [](ReplayState&, ReplayEvidenceRecords& r) {
         r.mode.requested_render_mode = r.mode.effective_render_mode = 2;
         r.bridge.requested_render_mode = r.bridge.effective_render_mode = 2;
         quiet_gate(r.mode);
         claim_native(r.stream);
       }, "opengl", true, "native"},
      {"bridge asks for another mode", [](ReplayState&, ReplayEvidenceRecords& r) {
         // Gate and bridge disagree here, and the live bridge wins. The run is judged as original,
         // which is why it passes although the gate was never quieted.
         r.mode.requested_render_mode = 1;
         r.mode.effective_render_mode = 1;
         r.bridge.requested_render_mode = 0;
         r.bridge.effective_render_mode = 0;
       }, "opengl", true, "original"},
      {"baseline requested, incomplete", [](ReplayState& s, ReplayEvidenceRecords&) {
         // A baseline counts towards the verdict only when it was requested, and then it must be
         // complete. The earlier cases leave it incomplete and unrequested and may still pass.
         s.file.baseline_requested = true;
       }, "opengl", false, "original"},
      {"baseline requested, complete", [](ReplayState& s, ReplayEvidenceRecords& r) {
         s.file.baseline_requested = true;
         r.baseline.complete = 1;
       }, "opengl", true, "original"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replay and records are built anew for each case, so one deviation cannot leak into the next.
    ReplayState replay = close_trace();
    auto r = quiet_records();
    c.change(replay, *r);
    const std::string doc = write(replay, *r, 0, c.backend);
    EXPECT_EQ(passes(doc), c.pass);
    EXPECT_TRUE(has(doc, std::string("\"effective_render_mode\":\"") + c.effective + "\""));
    EXPECT_TRUE(has(doc, std::string("\"backend\":\"") + c.backend + "\""));
  }
}

TEST(ReplayEvidence, CheckpointField) {
  // The steps build on one another: the same replay gains a checkpoint, a stop reason, the seen
  // flag and finally another schema. Their order matters to the values expected at each step.
  ReplayState replay = close_trace();
  auto r = quiet_records();
  EXPECT_TRUE(
      has(write(replay, *r), "\"render_mode\":\"original\",\"completion\":\"trace_complete\",\"checkpoint\":null,"));
  replay.file.checkpoint_present = true;
  replay.file.checkpoint_equals = 77;
  // The trace expects field 77, but the checkpoint has not been reached. The report prints the
  // field observed, 0, so that an unreached checkpoint does not look like a reached one.
  EXPECT_TRUE(has(write(replay, *r, 0), "\"checkpoint\":{\"field_id\":0}"));
  replay.stop_reason = 1;
  EXPECT_TRUE(has(write(replay, *r, 77), "\"checkpoint\":{\"field_id\":77}"));
  // A recorded checkpoint trace that saw the field and ran on to its end.
  replay.checkpoint_seen = true;
  // Field 12 is observed at the end, yet 77 is printed, because the checkpoint had been seen
  // before the trace ran on. The last step lowers the schema to 1, and the observed 12 is printed
  // instead.
  EXPECT_TRUE(has(write(replay, *r, 12), "\"checkpoint\":{\"field_id\":77}"));
  replay.file.schema = 1;
  EXPECT_TRUE(has(write(replay, *r, 12), "\"checkpoint\":{\"field_id\":12}"));
}

// A replay the run stopped before its end, with records that would pass: the
// verdict fails, and the document says so where a finished trace says
// "trace_complete", before the checkpoint of either kind.
TEST(ReplayEvidence, StoppedBeforeItsEnd) {
  // Both kinds of trace are run, because a finished checkpoint trace has no completion key while a
  // stopped one must have it. The head covers the first five keys in order, so a moved key fails
  // as well.
  struct Case {
    bool checkpoint;
    const char* head;
  } cases[] = {
      {false, "{\"status\":\"FAIL\",\"render_mode\":\"original\",\"completion\":\"stopped_before_end\","
              "\"checkpoint\":null,\"backend\":\"opengl\","},
      {true, "{\"status\":\"FAIL\",\"render_mode\":\"original\",\"completion\":\"stopped_before_end\","
             "\"checkpoint\":{\"field_id\":5},\"backend\":\"opengl\","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checkpoint ? "checkpoint trace" : "close trace");
    ReplayState replay = close_trace();
    replay.file.checkpoint_present = c.checkpoint;
    // Index 2 of four states means the run ended halfway. The index and the reason are set
    // together, and the report prints both, the reason as 4.
    replay.trace_index = 2;
    replay.stop_reason = input_replay::kStoppedBeforeEnd;
    // The observed field 5 is passed in both cases but may only show up in the checkpoint trace.
    // The other one must print null.
    const std::string doc = write(replay, *quiet_records(), 5);
    EXPECT_EQ(doc.rfind(c.head, 0), 0u) << doc.substr(0, 200);
    EXPECT_TRUE(has(doc, "\"trace_index\":2,\"stop_reason\":4,")) << doc;
  }
}

TEST(ReplayEvidence, ProducerFamily) {
  // The rows bracket the limits: 999 candidates fail even when all match, and 1000 are enough.
  // Modes 0 and 1 require matches to equal candidates, so 999 of 1000 fails. Mode 2 requires no
  // matches at all, so 1000 of 1000 fails there and 0 passes.
  struct Case {
    uint32_t mode;
    uint64_t candidates, matches;
    bool pass;
  } cases[] = {
      {0, 999, 999, false}, {0, 1000, 1000, true}, {1, 1000, 1000, true}, {2, 1000, 1000, false},
      {2, 1000, 0, true},   {0, 1000, 0, false},   {0, 1000, 999, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.candidates << " candidates, " << c.matches
                                    << " matches");
    ReplayState replay = close_trace();
    replay.family_requested = true;
    auto r = quiet_records();
    r->bridge.requested_render_mode = c.mode;
    // The gate is quieted and, for native, the claim is set up, so that the rest of the verdict
    // holds and the family's counts alone decide the row.
    quiet_gate(r->mode);
    if (c.mode == 2) claim_native(r->stream);
    OdRenderAuthProducerFamilySnapshot& f = r->shadow.producer_family;
    f.enabled = 1;
    // The geometry count has to equal the candidate count in a passing family. The last case of
    // the next loop sets them one apart, 1001 against 1000, to show that.
    f.geometry_count = f.candidate_count = c.candidates;
    f.match_count = c.matches;
    EXPECT_EQ(passes(write(replay, *r)), c.pass);
  }
  // Blocked, disabled, a mismatch or a geometry count apart all fail.
  for (int i = 0; i < 4; ++i) {
    ReplayState replay = close_trace();
    replay.family_requested = true;
    auto r = quiet_records();
    OdRenderAuthProducerFamilySnapshot& f = r->shadow.producer_family;
    f.enabled = 1;
    // The base values would pass in original mode, and the index then spoils exactly one condition
    // per round.
    f.geometry_count = f.candidate_count = f.match_count = 1000;
    if (i == 0) f.blocked = 1;
    if (i == 1) f.enabled = 0;
    if (i == 2) f.mismatch_count = 1;
    if (i == 3) f.geometry_count = 1001;
    EXPECT_FALSE(passes(write(replay, *r))) << i;
  }
  // Without the request the family neither counts nor prints.
  ReplayState replay = close_trace();
  auto r = quiet_records();
  const std::string doc = write(replay, *r);
  // The family record is still all zero and disabled here, which would fail if it were counted.
  // The pass shows that an unrequested family is ignored, and the next check that it is not
  // printed either.
  EXPECT_TRUE(passes(doc));
  EXPECT_FALSE(has(doc, "producer_family"));
}

// ---- sections ----

std::string section(void (*body)(EvidenceJson&)) {
  // A section writes a key with its value, so it needs an enclosing object to be complete JSON.
  // That object adds one closing brace, which is why some expected texts end with one more than
  // the section itself has. The body is a plain function pointer, so its lambdas cannot capture,
  // and the tests keep their data in static locals.
  std::ostringstream out;
  EvidenceJson j(out);
  j.begin_object();
  body(j);
  j.end_object();
  j.finish();
  return out.str();
}

TEST(ReplayEvidenceNativeRender, StreamEdgeCases) {
  static GuestRenderNativeStreamSnapshot stream;
  // A static local keeps its contents when the test is run again in the same process, so it is
  // cleared at the start.
  stream = GuestRenderNativeStreamSnapshot{};
  static input_replay::NativeRenderRecords records;
  records = input_replay::NativeRenderRecords{};
  // The records hold a pointer to the stream, so later changes to the stream show in the next call
  // of doc. The pointer has to be set after the records were reset, because the reset replaces it.
  records.stream = &stream;
  auto doc = [] { return section([](EvidenceJson& j) { input_replay::write_native_render_section(j, records); }); };

  EXPECT_TRUE(has(doc(), "\"native_unbound_source_hotspots\":[],"));
  EXPECT_TRUE(has(doc(), "\"native_claim\":\"hybrid\""));

  // Two slots with empty ones before, between and after them are used. A slot with count 0 is
  // skipped, so the list must hold two objects, in slot order.
  stream.hotspots[3].count = 2;
  stream.hotspots[3].opcode = 0x2C;
  // Index 8 is the last writer of a hotspot. Setting only this one shows that the empty writers
  // before it are printed too, keeping each writer's position. The address 0x80012345 appears as
  // decimal 2147558213.
  stream.hotspots[3].payload_writers[8].pc = 0x80012345u;
  stream.hotspots[10].count = 1;
  stream.hotspots[10].opcode = 0xE1;
  stream.last_native_state.draw_offset_x = -16;
  stream.last_native_state.draw_offset_y = 16;
  stream.first_original_draw_opcode = 0xE1;
  stream.total_native_packet_derived_draws = 4;
  // Reason 42 has no name and prints as unknown, while 17 has one and prints as backend_failure.
  // The gate has its own reason, where 7 is unnamed.
  records.bridge.scene_fallback_reason = 42;
  records.bridge.last_fallback_reason = 17;
  records.mode.gate_reason = 7;
  std::string text = doc();
  const size_t hotspots = text.find("\"native_unbound_source_hotspots\":[");
  ASSERT_NE(hotspots, std::string::npos);
  // The search is narrowed to the hotspot list, so that the counts below do not pick up the same
  // keys from other parts of the section.
  const std::string list = text.substr(hotspots, text.find("],\"total_visual_states\"") - hotspots);
  const std::string writer0 = "{\"pc\":0,\"function\":0,\"return_address\":0}";
  // The first opening brace in the list must be the one before opcode 44, which is 0x2C. This
  // proves that no empty slot is printed ahead of it.
  EXPECT_EQ(list.find("{\"opcode\":44,"), list.find('{'));
  EXPECT_NE(list.find("{\"opcode\":225,"), std::string::npos);
  EXPECT_LT(list.find("{\"opcode\":44,"), list.find("{\"opcode\":225,"));
  size_t objects = 0, writers = 0;
  for (size_t at = list.find("\"opcode\""); at != std::string::npos; at = list.find("\"opcode\"", at + 1)) ++objects;
  for (size_t at = list.find("{\"pc\""); at != std::string::npos; at = list.find("{\"pc\"", at + 1)) ++writers;
  EXPECT_EQ(objects, 2u);
  // Two hotspots with nine writers each give 18. A smaller number would mean that empty writers
  // were left out.
  EXPECT_EQ(writers, 18u);
  EXPECT_TRUE(has(list, "\"source_region_size\":4096"));
  EXPECT_TRUE(has(list,
              writer0 + ",{\"pc\":2147558213,\"function\":0,\"return_address\":0}],\"count\":2,\"error\":0}"));
  EXPECT_TRUE(has(text, "\"draw_offset_x\":-16,\"draw_offset_y\":16,"));
  EXPECT_TRUE(has(text, "\"first_original_draw_opcode\":225,"));
  EXPECT_TRUE(has(text, "\"scene_fallback_reason\":\"unknown\",\"last_fallback_reason\":\"backend_failure\","));
  EXPECT_TRUE(has(text, "\"gate_reason\":\"unknown\"}}}"));
  // Packet-derived draws do not make a failed claim anything but hybrid.
  EXPECT_TRUE(has(text, "\"native_claim\":\"hybrid\",\"native_coverage_contract\":\"eligible-3d-producer\""));
  // The writer takes the claim from the records and does not work it out from the stream, so it
  // can be switched by hand. With the claim held, 4 packet-derived draws make it packet-faithful,
  // and none make it independent.
  records.native_claim = true;
  EXPECT_TRUE(has(doc(), "\"native_claim\":\"packet-faithful\""));
  stream.total_native_packet_derived_draws = 0;
  EXPECT_TRUE(has(doc(), "\"native_claim\":\"independent\""));
}

TEST(ReplayEvidenceNativeRender, NativeClaim) {
  // The rows break one condition of the balanced stream at a time. Consuming 6 of 5 staged is too
  // much, and a staged count of 2 no longer fits, since 3 + 1 + 2 = 6 and not 5.
  struct Case {
    const char* name;
    void (*change)(GuestRenderNativeStreamSnapshot&);
    bool holds;
  } cases[] = {
      {"claimed", [](GuestRenderNativeStreamSnapshot&) {}, true},
      {"no lists", [](GuestRenderNativeStreamSnapshot& s) { s.total_native_lists = 0; }, false},
      {"packets apart", [](GuestRenderNativeStreamSnapshot& s) { s.total_native_unbound_packets = 1; }, false},
      {"unsupported", [](GuestRenderNativeStreamSnapshot& s) { s.total_native_unsupported_packets = 1; }, false},
      {"overconsumed", [](GuestRenderNativeStreamSnapshot& s) { s.total_consumed = 6; }, false},
      {"staged count apart", [](GuestRenderNativeStreamSnapshot& s) { s.staged_count = 2; }, false},
      {"not found", [](GuestRenderNativeStreamSnapshot& s) { s.total_not_found = 1; }, false},
      {"shared FMV", [](GuestRenderNativeStreamSnapshot& s) { s.total_shared_fmv_frames = 1; }, false},
      {"nothing presented", [](GuestRenderNativeStreamSnapshot& s) { s.total_independent_vram_presents = 0; },
       false},
      {"independent FMV", [](GuestRenderNativeStreamSnapshot& s) {
         // The VRAM presents are taken away first, which alone would fail the claim. The FMV
         // figures must then be complete and agree: 320 x 240 = 76800 pixels for one frame. The
         // next row omits the height and fails.
         s.total_independent_vram_presents = 0;
         s.total_independent_fmv_frames = 1;
         s.total_independent_fmv_pixels = 320 * 240;
         s.last_independent_fmv_width = 320;
         s.last_independent_fmv_height = 240;
       }, true},
      {"FMV without height", [](GuestRenderNativeStreamSnapshot& s) {
         s.total_independent_vram_presents = 0;
         s.total_independent_fmv_frames = 1;
         s.total_independent_fmv_pixels = 320 * 240;
         s.last_independent_fmv_width = 320;
       }, false},
      {"disabled", [](GuestRenderNativeStreamSnapshot& s) { s.enabled = 0; }, false},
      {"original draws", [](GuestRenderNativeStreamSnapshot& s) { s.total_original_draws = 1; }, false},
      {"stage failure", [](GuestRenderNativeStreamSnapshot& s) { s.stage_failure_count = 1; }, false},
  };
  for (const Case& c : cases) {
    auto s = std::make_unique<GuestRenderNativeStreamSnapshot>();
    // The balanced values go in first and the change second. In the other order the helper would
    // overwrite the deviation.
    claim_native(*s);
    c.change(*s);
    EXPECT_EQ(input_replay::native_claim_holds(*s), c.holds) << c.name;
  }
}

// ---- presentation history ----

std::vector<GlPresEvent> g_history;

int read_history(uint64_t sequence, GlPresEvent* out) {
  // A sequence past the end returns 0 and leaves the output alone; a valid one returns 1. The
  // reader's two parameters leave no room for a context, so the history has to be a global that
  // each test fills before use.
  if (sequence >= g_history.size()) return 0;
  *out = g_history[sequence];
  return 1;
}

GlPresEvent present(uint32_t frame, uint32_t time_ms, uint8_t kind, uint8_t decision = 0, uint8_t eligibility = 0) {
  // Kind 6 is counted as a midpoint present and kind 5 as a current one; the tests below use other
  // kinds to show that they are ignored. The decision and eligibility codes default to 0.
  GlPresEvent e{};
  e.frame = frame;
  e.time_ms = time_ms;
  e.kind = kind;
  e.present_code = decision;
  e.eligibility_code = eligibility;
  return e;
}

TEST(ReplayEvidenceMidpoint, HistoryStatistics) {
  using input_replay::presentation_history_stats;
  // The kept window: 8,192 records are whole, 8,193 lose the first.
  for (uint64_t total : {8192u, 8193u}) {
    g_history.assign(total, present(1, 5000, 5));
    // The oldest record is the only midpoint, so it serves as a marker. Its frame 0 and the other
    // records' frame 1 share one interval, so with 8193 records its loss shows as 0 midpoints and
    // 8192 current presents.
    g_history[0] = present(0, 100, 6);
    const auto stats = presentation_history_stats(total, read_history);
    EXPECT_EQ(stats.truncated, total == 8193);
    ASSERT_EQ(stats.intervals.size(), 1u);
    EXPECT_EQ(stats.intervals[0].midpoint_presents, total == 8192 ? 1u : 0u);
    EXPECT_EQ(stats.intervals[0].current_presents, total == 8192 ? 8191u : 8192u);
  }
  // An empty history must not produce an interval with zero counts.
  EXPECT_TRUE(presentation_history_stats(0, read_history).intervals.empty());

  // Other kinds count nowhere.
  g_history = {present(1, 100, 2), present(2, 20000, 4), present(3, 30000, 0)};
  auto stats = presentation_history_stats(3, read_history);
  EXPECT_TRUE(stats.intervals.empty());
  EXPECT_EQ(stats.rate_window_ms + stats.rate_midpoint_presents + stats.rate_current_presents, 0u);
  EXPECT_EQ(stats.peak_window_ms + stats.peak_midpoint_presents, 0u);

  // The rate window reaches exactly 10,000 ms back.
  g_history = {present(0, 1000, 6), present(1, 1001, 6), present(2, 11001, 5)};
  // The window is counted back from the newest present: 11001 - 10000 = 1001. The present at 1001
  // is just inside and the one at 1000 just outside, so one midpoint remains, and the window is
  // exactly 10000 ms long.
  stats = presentation_history_stats(3, read_history);
  EXPECT_EQ(stats.rate_midpoint_presents, 1u);
  EXPECT_EQ(stats.rate_current_presents, 1u);
  EXPECT_EQ(stats.rate_window_ms, 10000u);

  // Frames 119 and 120 fall into two intervals; codes past their tables
  // count nowhere.
  g_history = {present(119, 10, 6, 13, 8), present(120, 20, 6, 14, 9), present(250, 30, 5, 2, 3)};
  stats = presentation_history_stats(3, read_history);
  // Intervals are 120 frames long: frame 119 falls into the first, 120 into the second and 250
  // into the third.
  ASSERT_EQ(stats.intervals.size(), 3u);
  EXPECT_EQ(stats.intervals[0].midpoint_presents, 1u);
  // Decision 13 and eligibility 8 are the last codes with a place in their tables. The second
  // present uses 14 and 9, one past each, and must neither be counted nor write outside the
  // arrays.
  EXPECT_EQ(stats.intervals[0].decision_counts[13], 1u);
  EXPECT_EQ(stats.intervals[0].eligibility_counts[8], 1u);
  EXPECT_EQ(stats.intervals[1].first_frame, 120u);
  // All counts of the second interval are added up, because an unknown code could have landed in
  // any entry. A zero sum rules them all out at once.
  uint64_t counted = 0;
  for (uint64_t n : stats.intervals[1].decision_counts) counted += n;
  for (uint64_t n : stats.intervals[1].eligibility_counts) counted += n;
  EXPECT_EQ(counted, 0u);
  EXPECT_EQ(stats.intervals[2].current_presents, 1u);

  // Eight seconds of dense midpoint presents make no peak; twelve do.
  for (uint32_t seconds : {8u, 12u}) {
    g_history.clear();
    // One present every 100 ms gives 81 over eight seconds and 121 over twelve. The frame number
    // rises by one for every 16 ms, so the dense run crosses interval borders, which must not
    // break up the peak window.
    for (uint32_t t = 0; t <= seconds * 1000; t += 100) g_history.push_back(present(t / 16, 1 + t, 6));
    stats = presentation_history_stats(g_history.size(), read_history);
    if (seconds == 8) {
      EXPECT_EQ(stats.peak_window_ms, 0u);
      EXPECT_EQ(stats.peak_midpoint_presents, 0u);
    } else {
      // The window grows to its ten seconds and then only slides.
      EXPECT_EQ(stats.peak_window_ms, 10000u);
      // Both ends of the window count: 10000 / 100 + 1 = 101.
      EXPECT_EQ(stats.peak_midpoint_presents, 101u);
    }
  }
}

TEST(ReplayEvidenceMidpoint, IntervalsAndRetiredFailures) {
  static input_replay::PresentationHistoryStats stats;
  // The two presents lie in one interval, 40 ms apart. The report gives 5 and 7 as its frames, so
  // it prints the frames recorded and not the borders 0 and 119.
  g_history = {present(5, 100, 6), present(7, 140, 6)};
  stats = input_replay::presentation_history_stats(2, read_history);
  static GlNativeMidpointDiagnostics diag;
  diag = GlNativeMidpointDiagnostics{};
  // The slot is stored as an unsigned word, and the value for no slot must print as -1 and not as
  // 4294967295.
  diag.last_mismatch[5] = 0xFFFFFFFFu;
  std::string doc = section([](EvidenceJson& j) { input_replay::write_midpoint_section(j, diag, stats); });
  EXPECT_TRUE(has(doc, "\"presentation_interval_frames\":120,\"presentation_history_truncated\":false,"
                       "\"presentation_intervals\":[{\"first_frame\":5,\"last_frame\":7,\"window_ms\":40,"
                       "\"midpoint_presents\":2,\"current_presents\":0,"));
  EXPECT_TRUE(has(doc, "\"last_present_rect\":{\"slot\":-1,\"x\":0,"));

  static input_replay::RetiredFailureTally tally;
  tally = input_replay::RetiredFailureTally{};
  // The total is set by hand, while the stored count comes from the events in the list. Both are 5
  // here, and the report prints them separately.
  tally.total = 5;
  // Reasons 1 to 15 have names. The 0 and the 99 lie outside on either side and must be handled
  // without a name, and 15 appears twice to show that events add up.
  for (uint32_t reason : {0u, 99u, 15u, 1u, 15u}) {
    GlRetiredFailureEvent e{};
    e.reason = reason;
    e.value_a = -3;
    e.current_x[2] = -7;
    tally.events.push_back(e);
  }
  // The tally derives the counts by reason from the events, so it has to run before the section is
  // written. Otherwise the counts would still be zero.
  input_replay::tally_retired_failures(&tally);
  doc = section([](EvidenceJson& j) { input_replay::write_retired_failures_section(j, tally); });
  EXPECT_TRUE(has(doc, "\"total\":5,\"stored\":5,\"telemetry_overflow\":0,\"reason_counts\":{\"missing_anchor\":1,"));
  // An event with an unnamed reason is still listed, with its number beside the word unknown, so
  // that it can be identified.
  EXPECT_TRUE(has(doc, "\"midpoint_fixed_winding_flip\":2},\"events\":[{\"frame\":0,\"reason\":\"unknown\","
                       "\"reason_id\":0,"));
  EXPECT_TRUE(has(doc, "\"reason\":\"unknown\",\"reason_id\":99,"));
  EXPECT_TRUE(has(doc, "\"value_a\":-3,"));
  EXPECT_TRUE(has(doc, "\"current_x\":[0,0,-7]"));
  uint64_t counted = 0;
  // Only entries 1 to 15 are added: one for reason 1 and two for reason 15 make 3. The other two
  // of the five events appear in the list but in none of these counts.
  for (uint32_t reason = 1; reason <= 15; ++reason) counted += tally.reason_counts[reason];
  EXPECT_EQ(counted, 3u);
}

TEST(ReplayEvidenceBaseline, Digests) {
  static NativeRenderBaselineState b;
  b = NativeRenderBaselineState{};
  b.vram_digest = 255;
  // Digests print as sixteen lowercase hex digits in a string. This value uses all sixteen, 255
  // shows the zero padding, and the untouched ordering-table digest shows that zero is padded as
  // well.
  b.normalized_digest = 0xFEDCBA9876543210ull;
  const std::string doc = section([](EvidenceJson& j) { input_replay::write_baseline_section(j, true, b); });
  // Whether a baseline was requested comes in as an argument, apart from the state, so it can be
  // true while the state is still empty and disabled.
  EXPECT_TRUE(has(doc, "{\"baseline\":{\"requested\":true,\"schema_version\":0,\"enabled\":false,"));
  EXPECT_TRUE(has(doc, "\"ot_digest\":\"0000000000000000\""));
  EXPECT_TRUE(has(doc, "\"vram_digest\":\"00000000000000ff\""));
  EXPECT_TRUE(has(doc, "\"normalized_digest\":\"fedcba9876543210\"}}"));
}

// ---- replay and guest context ----

TEST(ReplayEvidenceContext, TransitionsAndSignedValues) {
  static ReplayState replay;
  replay = close_trace();
  static input_replay::ReplayCounters counters;
  // The section reads two sources, the replay state and a separate set of counters. Both are
  // static so that the lambda can reach them without capturing.
  std::string doc = section([](EvidenceJson& j) { input_replay::write_context_sections(j, replay, counters); });
  EXPECT_TRUE(has(doc, "\"semantic_overflow\":false,\"semantic_transitions\":[],"));
  EXPECT_TRUE(has(doc, "\"transitions\":[],"));
  EXPECT_TRUE(has(doc, "\"prohibited_apis\":{\"net_pad\":false,\"direct_sio\":false,\"debug_input_override\":false,"
                       "\"ram_writes\":false}"));

  // 65 noted: 64 kept and the overflow flag.
  input_replay::SemanticTransition t;
  t.scene.field_id = 3;
  // The loader fields are stored unsigned, but -1 and -2 are meaningful and must print with their
  // sign. The pending CD command, in contrast, is unsigned, and 0xFF has to print as 255.
  t.loader_registered = uint32_t(-1);
  // The list and the overflow flag are both set directly, as they would stand after one transition
  // too many. The writer is expected to print what it finds and not to derive the flag from the
  // length.
  replay.observed.semantic_transitions.assign(64, t);
  replay.observed.semantic_overflow = true;
  replay.observed.last_loader.loader_file_found = uint32_t(-2);
  replay.observed.last_loader.cd_pending_cmd = 0xFF;
  replay.trace_index = 2;
  counters.vblank_latches = 9;
  doc = section([](EvidenceJson& j) { input_replay::write_context_sections(j, replay, counters); });
  size_t kept = 0;
  // Each transition object opens with its vblank key, so counting that opening text counts the
  // transitions printed.
  for (size_t at = doc.find("{\"vblank\""); at != std::string::npos; at = doc.find("{\"vblank\"", at + 1)) ++kept;
  EXPECT_EQ(kept, 64u);
  EXPECT_TRUE(has(doc, "\"semantic_overflow\":true,"));
  EXPECT_TRUE(has(doc, "\"context_valid\":false,\"loader_registered\":-1,"));
  EXPECT_TRUE(has(doc, "\"file_found\":-2}"));
  EXPECT_TRUE(has(doc, "\"pending_cmd\":255,"));
  EXPECT_TRUE(has(doc, "\"trace_state_count\":4,\"trace_index\":2,"));
  // The latch count of 9 was set once in the separate counters and must appear in two places,
  // under guest_sequence and under counters.
  EXPECT_TRUE(has(doc, "\"guest_sequence\":{\"vblank_latches\":9},\"counters\":{\"vblank_latches\":9,"));
}

// ---- shadow producers ----

TEST(ReplayEvidenceShadow, ProducerEdgeCases) {
  static auto shadow = std::make_unique<input_replay::ShadowRecords>();
  *shadow = input_replay::ShadowRecords{};
  // The lambda rewrites the section on each call, so the same helper shows the empty records first
  // and the filled ones later.
  auto doc = [] { return section([](EvidenceJson& j) { input_replay::write_shadow_section(j, *shadow); }); };
  EXPECT_TRUE(has(doc(), "\"projected_missing_outers\":[],"));

  // The count says 3 while four entries are filled below. The fourth must not be printed, since
  // the list follows the count and not the contents.
  shadow->overlay_ft4.projected_missing_outer_count = 3;
  for (uint32_t i = 0; i < 4; ++i) shadow->overlay_ft4.projected_missing_outers[i] = {0x80010000u + i, 10u + i};
  // The sprite total combines two families: 2 cutovers of its own plus 5 from the world actor
  // sprites print as 7. The world actor object still prints its own 5, so the two numbers must not
  // be added again.
  shadow->sprite_ft4.native_cutovers = 2;
  shadow->world_actor_sprites.native_cutovers = 5;
  // The entries run from -4 to 4. The terrain normal is not stored separately but taken from the
  // middle row of this rotation, entries 3 to 5, hence the expected -1, 0, 1.
  for (int i = 0; i < 9; ++i) shadow->world_entity_shadows.expected_local_rotation[i] = int16_t(i - 4);
  shadow->world_terrain_water.blocker = -1;
  shadow->world_entity_shadows.blocker = -2;
  shadow->world_decorations.blocker = -3;
  shadow->world_clouds.blocker = -4;
  shadow->world_minimap.blocker = -5;
  // The two kinds of ordering-table mismatch are joined in the report, 2 + 3 = 5, though the
  // record keeps them apart.
  shadow->world_terrain_water.ot_mismatches = 2;
  shadow->world_terrain_water.ot_link_mismatches = 3;
  // This blocker is unsigned and must print as 4294967295. The world families' blockers above are
  // signed and keep their minus sign, so the two types cannot share one print routine without
  // care.
  shadow->field_polyline.blocker = 0xFFFFFFFFu;
  const std::string text = doc();
  EXPECT_TRUE(has(text, "\"projected_missing_outers\":[{\"return\":2147549184,\"count\":10},"
                        "{\"return\":2147549185,\"count\":11},{\"return\":2147549186,\"count\":12}],"));
  EXPECT_TRUE(has(text, "\"sprite_ft4\":{\"callers\":0,\"native_cutovers\":7,"));
  EXPECT_TRUE(has(text, "\"world_actor_sprites\":{\"native_cutovers\":5,"));
  EXPECT_TRUE(has(text, "\"source_terrain_normal\":[-1,0,1],\"expected_local_rotation\":[-4,-3,-2,-1,0,1,2,3,4],"));
  EXPECT_TRUE(has(text, "\"ot_mismatches\":5,\"count_mismatches\":0,"));
  for (const char* blocker : {"-1,\"pending\"", "-2,\"pending\"", "-3,\"pending\"", "-4,\"pending\"",
                              "-5,\"pending\""})
    EXPECT_TRUE(has(text, std::string("\"blocker\":") + blocker)) << blocker;
  EXPECT_TRUE(has(text, "\"blocker\":4294967295,"));
  // This text closes the section: the object for world_execution ends, then shadow, then the
  // object opened by the helper. The ten zeros show that the families array has a fixed length and
  // is printed even when empty.
  EXPECT_TRUE(has(text, "\"world_execution\":{\"full_dispatchers\":0,\"observed_mask\":0,"
                        "\"instruction_mismatch_mask\":0,\"overflowed\":false,\"families\":[0,0,0,0,0,0,0,0,0,0]}}}"));
}

// The overlay FT4 family's own counts reach the document through the facade:
// its sites observed as the router would, then the writer's gathering.
TEST(ReplayEvidenceShadow, TheOverlayFamilysOwnCountsReachTheDocument) {
  // The family keeps its counters outside the test, so they are cleared first to make the exact
  // numbers below hold, and again after gathering so that later tests start clean.
  od_render_overlay_ft4_reset();
  // A site is known by its address together with the instruction word found there. The last row
  // repeats the entry's address with a different word, so it counts as rejected and not as a third
  // entry.
  const struct {
    uint32_t pc, word;
  } sites[] = {
      {0x801E927Cu, 0x27BDFFE8u}, {0x801E927Cu, 0x27BDFFE8u},  // two entries of the quad routine
      {0x801E92C4u, 0x03E00008u},                              // one return
      {0x801E7CB0u, 0x0C07A49Fu},                              // a call from the third group
      {0x801CDB10u, 0x27BD0058u},                              // a caller's finish
      {0x801E927Cu, 0u},                                       // a rewritten entry: rejected
  };
  for (const auto& s : sites) od_render_overlay_ft4_observe(nullptr, s.pc, s.word, 1, nullptr);
  static auto shadow = std::make_unique<input_replay::ShadowRecords>();
  // Gathering copies the family's counts into the records. It has to come before the second reset,
  // or the document would show zeros.
  input_replay::gather_shadow_records(shadow.get());
  od_render_overlay_ft4_reset();
  const std::string text = section([](EvidenceJson& j) { input_replay::write_shadow_section(j, *shadow); });
  // One observation can raise two counts: the call from the third group appears under caller_calls
  // and under dynamic_uv_templates.
  EXPECT_TRUE(has(text, "\"overlay_ft4_2c\":{\"producer_entries\":2,\"producer_returns\":1,\"caller_calls\":1,"
                        "\"caller_finishes\":1,\"rectangle_helpers\":0,\"static_quads\":0,"
                        "\"dynamic_uv_templates\":1,\"rejected_sites\":1,"))
      << text.substr(0, 400);
  // The value is 0x801E927C, the address in the last row. The site before it was another address,
  // so a rejected site still updates last_pc. No packet was added, which leaves last_packet at 0.
  EXPECT_TRUE(has(text, "\"last_pc\":2149487228,\"last_packet\":0,"));
}

TEST(ReplayEvidenceShadow, ProducerFamilyObject) {
  static auto shadow = std::make_unique<input_replay::ShadowRecords>();
  *shadow = input_replay::ShadowRecords{};
  // The count is wider than 32 bits on purpose: of 0x100000005 only the low 32 bits are printed,
  // so the report shows 5.
  shadow->source_collector.access_count = 0x100000005ull;
  shadow->producer_family.candidate_count = 1000;
  const std::string doc =
      section([](EvidenceJson& j) { input_replay::write_producer_family_section(j, *shadow); });
  // The schema, family name, opcode and length are printed although the record holds only a
  // candidate count. They are fixed parts of the object, and the opcode appears in decimal, 46 for
  // 0x2E.
  EXPECT_TRUE(has(doc, "{\"producer_family\":{\"schema\":\"orvandale.field-character-candidate/v1\","
                       "\"family\":\"poly-ft4-semitrans\",\"opcode\":46,\"length_words\":9,\"enabled\":false,"));
  EXPECT_TRUE(has(doc, "\"candidate_count\":1000,"));
  EXPECT_TRUE(has(doc, "\"collector_access_count\":5,"));
  EXPECT_TRUE(has(doc, "\"privacy\":{\"metadata_only\":true,\"packet_words\":false,\"guest_paths\":false}}}"));
}

}  // namespace
