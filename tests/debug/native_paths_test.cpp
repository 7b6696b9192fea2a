// The native render-path diagnostics over loopback, through recording
// doubles of the owners' copy and snapshot functions (the program links
// with --wrap for each) that fill known records.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "game/authority/observation/capture_profile.h"
#include "game/authority/observation/gpu_source_frames.h"
#include "game/authority/render_authority_diagnostics.h"
#include "game/authority/render_auth_snapshots.h"
#include "game/authority/observation/render_instrumentation.h"
#include "game/authority/routing/route_router.h"
#include "game/authority/observation/ui_ordering_table.h"
#include "game/producers/resident_text/resident_text.h"
#include "game/native_render/native_stream_snapshot.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/vram/vram_journal.h"
#include "support/json_check.h"

namespace {

// Feeds the server's render-path commands with known records through doubles of the owners'
// functions, and compares the JSON replies and one CSV file with text worked out beforehand. Some
// doubles copy from the statics below, which a test fills before its request; others write fixed
// values that the expected strings repeat, so the two must be changed together. SetUp empties the
// record lists and zeroes the result codes; the capture profile's statics are set by their own
// test.
std::vector<VramMutationRecord> s_mutations;  // oldest first
GuestRenderNativeStreamSnapshot s_stream;
// Returned by the stream double. Zero lets the reply through; the tests use 8 and 2 to bring out
// the "unavailable" error.
uint32_t s_stream_result = 0;
std::vector<SurfacePublication> s_publications;
// Result of the publications double; a nonzero value turns the whole reply into an error.
int s_graph_result = 0;
int s_stream_calls = 0;
// The capture profile's double: the last control call, two counted slots
// and a ring of four entries that has recorded six.
int s_profile_enabled = -1, s_profile_cleared = 0;
// Static because the ring double hands out a pointer to it, which must stay valid after the double
// returns.
od_render_capture_sample s_ring[4];
// The authority's staged items: the pre-scene queue and the field fragments.
std::vector<od_render_pre_scene_entry> s_pre_scene, s_fragments;

}  // namespace

extern "C" {
// With too little room the newest records are copied, still oldest first: of five records a
// capacity of 2 gets numbers 4 and 5. The total always reports all five.
uint32_t __wrap_od_render_vram_journal_copy_mutations(VramMutationRecord* out, uint32_t capacity, uint64_t* total) {
  const uint32_t n = uint32_t(s_mutations.size()) < capacity ? uint32_t(s_mutations.size()) : capacity;
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (n) memcpy(out, s_mutations.data() + (s_mutations.size() - n), n * sizeof *out);
  if (total) *total = s_mutations.size();
  return n;
}
void __wrap_od_render_vram_journal_snapshot(VramJournalSnapshot* out) {
  *out = VramJournalSnapshot{};
  // These two fields are the first and last numbers of the reply's "state" array: [5,0,0,0,2] for
  // five records.
  out->mutation_serial = s_mutations.size();
  out->open_transfers = 2;
}
int __wrap_od_render_surface_graph_copy_publications(SurfacePublication* out, uint32_t capacity, uint32_t* count) {
  // Copies from the front of the list, unlike the journal double, which keeps the tail.
  const uint32_t n = uint32_t(s_publications.size()) < capacity ? uint32_t(s_publications.size()) : capacity;
  if (n) memcpy(out, s_publications.data(), n * sizeof *out);
  *count = n;
  // The copy and the count are delivered even with a failing result, so the server has to go by
  // the returned code.
  return s_graph_result;
}
void __wrap_psx_od_render_auth_projected_lifecycle_snapshot(ProjectedLifecycleCounters* out) {
  *out = ProjectedLifecycleCounters{};
  out->initializer_begins = 1;
  out->rejects = 5;
  out->last_reject_reason = 6;
  out->loader_resets = 13;
  // Index 2 puts the 4 in third place of the twelve code-write classes, which shows an array
  // printed from the wrong start.
  out->code_writes_by_bit[2] = 4;
  out->first_address_by_bit[2] = 0x80102000u;
  // Two values share this number: the reply prints the lower 32 bits as an address and the upper
  // 32 bits as 8.
  out->first_code_write = 0x80102000u | uint64_t(8) << 32;
  // The mask agrees with the index used above: 1 << 2 = 0x4.
  out->first_code_write_mask = 0x4;
  out->last_unknown_object = 0x801F0000u;
}
void __wrap_psx_od_render_auth_model_ft4_shadow_snapshot(ModelPipelineFt4Snapshot* out) {
  *out = ModelPipelineFt4Snapshot{};
  out->begin.begins = 31;
  out->begin.matrix_mismatches = 2;
  // The reply derives "primitives" from matches and mismatches: 476 + 4 = 480.
  out->seams.matched = 476;
  out->seams.packet_mismatches = 4;
  out->seams.last_preconditions = 0x5;
  // Printed as a plain decimal, 2148794408, where most addresses in these replies are hex strings.
  out->seams.first_mismatch_packet = 0x80140028u;
  out->seams.first_mismatch_mask = 33;
  // Also printed in decimal: 0x2D808080 is 763396224.
  out->seams.first_mismatch_found = 0x2D808080u;
  // The abort flag becomes "blocked":true, and the reason below becomes the "blocker" number.
  out->begin.aborted = 1;
  out->begin.first_abort_reason = 78;
}
void __wrap_psx_od_render_auth_model_ft3_shadow_snapshot(ModelPipelineFt3Snapshot* out) {
  *out = ModelPipelineFt3Snapshot{};
  out->seams.matched = 90;
  out->seams.packet_mismatches = 2;
  // 12 and 11 differ on purpose: they come back as the expected and the actual counter delta, so
  // swapping them would show.
  out->seams.mismatch_passes = 12;
  out->seams.mismatch_packets = 11;
  out->seams.mismatch_clip_right = 320;
  out->seams.mismatch_clip_bottom = 240;
  // In this pipeline the "blocker" comes from the close reason, where the FT4 record uses its
  // first abort reason.
  out->first_close_reason = 70;
  out->aborted = 1;
}
void __wrap_psx_od_render_auth_sprite_ft4_shadow_snapshot(ModelPipelineSpriteSnapshot* out) {
  *out = ModelPipelineSpriteSnapshot{};
  // "projections" is the sum of both kinds of material, 60 + 1 = 61, with the two parts shown as
  // matches and mismatches.
  out->sprites.consistent_materials = 60;
  out->sprites.inconsistent_materials = 1;
  out->sprites.active = 1;
  out->field_sprite.caller_addresses[0] = 0x8007A000u;
  out->field_sprite.caller_counts[0] = 9;
  // Only the lower end is set, so the packet range must read ["0x80120000","0x00000000"].
  out->field_sprite.lowest_packet = 0x80120000u;
}
void __wrap_od_render_capture_profile_control(bool enabled, bool clear) {
  // Adding the bool counts only the calls that ask for a clear, so a call that merely switches the
  // flag leaves the count alone.
  s_profile_enabled = enabled, s_profile_cleared += clear;
}
bool __wrap_od_render_capture_profile_read(uint32_t slot, uint64_t* calls, uint64_t* total_ns, uint64_t results[3]) {
  // Slots 0 to 26 exist; false tells the caller that there is no such slot. Of those that exist,
  // only 2 and 26 have calls, and the reply lists only these two.
  if (slot > 26) return false;
  *calls = slot == 2 ? 5 : slot == 26 ? 1 : 0;
  *total_ns = slot * 1000;
  results[0] = 3, results[1] = 1, results[2] = slot == 2 ? 1 : 0;
  return true;
}
uint64_t __wrap_od_render_capture_profile_ring(const od_render_capture_sample** ring, uint32_t* capacity) {
  // Slot i, bypass (bit 26) on odd entries, i + 1 units of 100 ns.
  for (uint32_t i = 0; i < 4; ++i) s_ring[i] = i << 27 | (i & 1) << 26 | (i + 1);
  *ring = s_ring, *capacity = 4;
  // Six samples were recorded into four places, so sequences 0 and 1 are overwritten and 2 to 5
  // remain.
  return 6;
}
// The attempts value is 2^32 + 3 = 4294967299, so a reply that kept only 32 bits would show 3.
void __wrap_psx_od_render_auth_static_artifact_diagnostics(uint64_t* attempts, uint64_t* successes, uint32_t* last_pc,
                                                            uint32_t* last_result) {
  *attempts = 0x1'0000'0003ull, *successes = 2, *last_pc = 0x8007A000u, *last_result = 8;
}
void __wrap_psx_od_render_auth_tim_route_diagnostics(od_render_tim_route_diagnostics* out) {
  *out = od_render_tim_route_diagnostics{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {0, 1, 2, 3}, {4, 5, 6, 7}};
}
void __wrap_od_render_instrumentation_snapshot(RenderInstrumentation* out) {
  *out = RenderInstrumentation{};
  out->flush_attempts = 9, out->flush_failures = 2;
  // The reply calls these three the first flush reason, status and packet, and only the address is
  // printed in hex.
  out->first_failure_stage = 3, out->first_failure_detail = 17, out->first_failure_address = 0x801F2000u;
}
// Every field of the text mirror distinct, so a member read from the wrong
// field shows.
void __wrap_od_render_runtime_composition_resident_text_snapshot(ResidentTextSnapshot* out) {
  *out = ResidentTextSnapshot{};
  out->events = 40, out->resets = 2;
  // Only row 4 is nonzero, so the 7 must appear in fifth place of the route counts.
  for (int i = 0; i < OD_RESIDENT_TEXT_ROWS; ++i) out->row_counts[i] = i == 4 ? 7 : 0;
  out->font_digest = 0xFEEDull;
  out->last_pc = 0x80010000u, out->last_proving_pc = 0x80010004u, out->text_object = 0x80020000u;
  out->secondary_object = 0x80020010u, out->glyph_object = 0x80020020u, out->glyph_parameter = 0x80020030u;
  out->font_table = 0x80030000u, out->glyph_code_extra = 0x80040000u, out->value_pointer = 0x80050000u;
  for (int i = 0; i < 7; ++i) out->font_header[i] = uint16_t(100 + i);
  // Stored unsigned, -8 is 65528; the reply must print it as signed again, giving -8 and -1 at the
  // head of "layout".
  out->text_parameters[0] = uint16_t(-8), out->text_parameters[1] = uint16_t(-1);
  for (int i = 2; i < 6; ++i) out->text_parameters[i] = uint16_t(i);
  out->row4_value = 4, out->glyph_index = 11, out->glyph_word0 = 12, out->glyph_width_word1 = 13u << 16 | 14;
  // The last word carries two numbers, 13 in its upper half and 14 in its lower, which the reply
  // lists as separate entries after 11 and 12.
  out->glyph_lead_code = 15, out->glyph_code = 16, out->glyph_code_a3 = 17;
  // "colors" holds only red, green and blue, [1,2,3]; the alpha value 128 must not appear among
  // them.
  out->alpha = 0x80, out->red = 1, out->green = 2, out->blue = 3;
  out->glyph_object_flag = 1, out->glyph_code_flag = 5;
  // The single zero among these four flags is the one that reads back as "context_valid":false;
  // the other three give true.
  out->text_active = 1, out->font_present = 1, out->glyph_object_valid = 0, out->glyph_parameters_captured = 1;
}
// Returns how many entries are staged, not how many were copied, so the reply can report 20 while
// its list stops earlier.
uint32_t __wrap_od_render_runtime_composition_pre_scene_snapshot(od_render_pre_scene_entry* out, uint32_t capacity) {
  for (uint32_t i = 0; i < s_pre_scene.size() && i < capacity; ++i) out[i] = s_pre_scene[i];
  return uint32_t(s_pre_scene.size());
}
// Follows the same rule as the pre-scene double: the copy is bounded by the capacity, the returned
// count is not.
uint64_t __wrap_od_render_runtime_composition_field_fragment_snapshot(od_render_field_fragment* out,
                                                                      uint64_t capacity) {
  for (uint64_t i = 0; i < s_fragments.size() && i < capacity; ++i) out[i] = s_fragments[i];
  return s_fragments.size();
}
uint32_t __wrap_guest_render_native_stream_snapshot(GuestRenderNativeStreamSnapshot* out) {
  ++s_stream_calls;
  // The record is copied whatever the result code is, so a filled record is no sign of success.
  memcpy(out, &s_stream, sizeof s_stream);
  return s_stream_result;
}
}

namespace {

using debug_fixture::count_of;
using debug_fixture::error;
using debug_fixture::serve;

// The event numbers of a journal reply, in order.
std::vector<uint64_t> events_of(const std::string& reply) {
  std::vector<uint64_t> out;
  // The search key is 9 characters long, so the number starts at offset 9 and the conversion ends
  // at the comma after it. Starting again from at + 1 keeps the same entry from being found twice.
  for (size_t at = reply.find("{\"event\":"); at != std::string::npos; at = reply.find("{\"event\":", at + 1))
    out.push_back(std::stoull(reply.substr(at + 9)));
  return out;
}

class DebugNativePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    s_mutations.clear();
    // The stream record is handed over as raw bytes, so zeroing its bytes is enough to empty it.
    memset(&s_stream, 0, sizeof s_stream);
    s_stream_result = 0;
    s_publications.clear();
    s_graph_result = 0;
    s_pre_scene.clear();
    s_fragments.clear();
  }
  std::string ask(const std::string& request) {
    const std::string r = serve(request).text;
    EXPECT_TRUE(test_support::valid_json(r)) << request << "\n" << r.substr(0, 400);
    return r;
  }
  static void mutate(uint32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    VramMutationRecord m{};
    // Taken before the push, so serials start at 1 in each case and match the event numbers in the
    // replies.
    m.serial = s_mutations.size() + 1;
    m.kind = kind;
    m.x = x, m.y = y, m.width = w, m.height = h;
    s_mutations.push_back(m);
  }
};

TEST_F(DebugNativePaths, VramJournalFiltersNewestFirst) {
  mutate(2, 0, 0, 16, 16);      // 1
  mutate(4, 100, 100, 8, 8);    // 2
  mutate(2, 512, 256, 64, 64);  // 3
  mutate(2, 0xFFF0, 10, 32, 4); // 4: far right, not wrapped to the left edge
  mutate(0, 8, 8, 4, 4);        // 5
  // The request x 4, y 4, 8 by 8 covers 4 to 11 both ways. Record 1 (0 to 15) and record 5 (8 to
  // 11) overlap it. Record 4 starts at x 65520; if its end wrapped, it would cover x 0 to 15 at y
  // 10 to 13 and be listed as well. The point 540,300 lies only in record 3, and a count of 0
  // still returns one event.
  const struct {
    const char* request;
    std::vector<uint64_t> events;
  } cases[] = {
      {R"({"cmd":"native_vram_journal","id":1})", {5, 4, 3, 2, 1}},
      {R"({"cmd":"native_vram_journal","id":2,"operation":2})", {4, 3, 1}},
      // Width 0: no rectangle filter.
      {R"({"cmd":"native_vram_journal","id":3,"x":0,"y":0,"width":0,"height":5})", {5, 4, 3, 2, 1}},
      {R"({"cmd":"native_vram_journal","id":4,"x":4,"y":4,"width":8,"height":8})", {5, 1}},
      {R"({"cmd":"native_vram_journal","id":5,"x":540,"y":300,"width":1,"height":1,"operation":2})", {3}},
      {R"({"cmd":"native_vram_journal","id":6,"count":2})", {5, 4}},
      {R"({"cmd":"native_vram_journal","id":7,"count":0})", {5}},
  };
  for (const auto& c : cases) {
    const std::string r = ask(c.request);
    EXPECT_EQ(events_of(r), c.events) << c.request;
    // The total and the state describe the whole journal, so no filter may change them.
    EXPECT_NE(r.find("\"total\":5,\"state\":[5,0,0,0,2],"), std::string::npos) << r.substr(0, 200);
    // "returned" counts the listed events, which is what the filter and the count leave.
    EXPECT_NE(r.find(",\"returned\":" + std::to_string(c.events.size()) + "}"), std::string::npos) << c.request;
  }
}

TEST_F(DebugNativePaths, VramJournalOverflow) {
  // Records with every word at its widest take more than 512 characters
  // each: a few of them outgrow the block of their count.
  VramMutationRecord m;
  // All bits set gives each number its longest printed form.
  memset(&m, 0xFF, sizeof m);
  m.kind = 7;
  for (int i = 0; i < 8; ++i) s_mutations.push_back(m);
  // A single record still fits its block. Eight do not, and then the reply is a plain error
  // instead of JSON cut off in the middle.
  EXPECT_TRUE(test_support::valid_json(serve(R"({"cmd":"native_vram_journal","id":2,"count":1})").text));
  EXPECT_EQ(serve(R"({"cmd":"native_vram_journal","id":1,"count":8})").text,
            error(1, "native_vram_journal response overflow"));
}

TEST_F(DebugNativePaths, StreamAttributionKeepsTheLowerOpcodeOnTies) {
  // 0x24 (36) leads with 9. 0x2C (44) and 0x64 (100) tie at 5, so the lower opcode comes first.
  // The other places of the eight are filled with 0/0.
  s_stream.native_unbound_opcode_counts[0x2C] = 5;
  s_stream.native_unbound_opcode_counts[0x24] = 9;
  s_stream.native_unbound_opcode_counts[0x64] = 5;
  s_stream.native_unbound_source_by_opcode[0x24] = 0x80100000;
  // The later slot gets the smaller count, so the list has to be sorted by count and not by slot.
  s_stream.hotspots[10].count = 3;
  s_stream.hotspots[10].opcode = 0x2C;
  s_stream.hotspots[3].count = 7;
  // Index 8 is in the last group of three writers, so the expected text ends with the closing
  // brackets of the whole list.
  s_stream.hotspots[3].payload_writers[8].pc = 0x80012345;
  const std::string r = ask(R"({"cmd":"native_stream_attribution","id":1})");
  std::string opcodes;
  // Hotspot entries begin with the same key, so the scan must stop at "top_hotspots". Each pass
  // appends one pair such as "36/9 "; the offsets 10 and 8 skip the keys "opcode" and "count" with
  // their punctuation.
  for (size_t at = r.find("{\"opcode\":"); at != std::string::npos && at < r.find("top_hotspots");
       at = r.find("{\"opcode\":", at + 1))
    opcodes += r.substr(at + 10, r.find(',', at) - at - 10) + "/" +
               r.substr(r.find("\"count\":", at) + 8, r.find(',', r.find("\"count\":", at)) - r.find("\"count\":", at) - 8) + " ";
  EXPECT_EQ(opcodes, "36/9 44/5 100/5 0/0 0/0 0/0 0/0 0/0 ");
  EXPECT_NE(r.find("{\"opcode\":36,\"count\":9,\"source\":\"0x80100000\","), std::string::npos);
  const std::string hot = r.substr(r.find("top_hotspots"));
  // The first entry of the list must be the one with count 7. Its opcode was never set and reads
  // as 0.
  EXPECT_EQ(hot.find("{\"opcode\":0,\"count\":7,"), hot.find("{\"opcode\":"));
  EXPECT_NE(hot.find("{\"opcode\":44,\"count\":3,"), std::string::npos);
  EXPECT_NE(hot.find("[\"0x80012345\",\"0x00000000\",\"0x00000000\"]]}"), std::string::npos);
  // Eight hotspots are listed although only two have a count.
  EXPECT_EQ(count_of(hot, "\"payload_writers\""), 8u);
  // Any nonzero code will do here; the record is still filled, and the command must refuse all the
  // same.
  s_stream_result = 8;
  EXPECT_EQ(serve(R"({"cmd":"native_stream_attribution","id":2})").text,
            error(2, "native stream snapshot unavailable"));
}

TEST_F(DebugNativePaths, StreamDiagCarriesTheStreamAndTheAuthorityRecords) {
  s_stream.enabled = 1;
  s_stream.staged_count = 3;
  // The reply shows this field as "consumed_keyed", right after the unrelated "total_consumed",
  // which stays 0.
  s_stream.total_consumed_flagged = 11;
  // Printed in decimal, 44, while the command id below is printed as hex without leading zeros.
  s_stream.last_native_unbound_opcode = 0x2C;
  s_stream.last_command_id = 0xABC;
  const std::string r = ask(R"({"cmd":"native_stream_diag","id":1})");
  EXPECT_EQ(r.rfind("{\"id\":1,\"ok\":true,\"stream\":{\"enabled\":true,\"staged\":3,\"total_staged\":0,"
                    "\"total_consumed\":0,\"consumed_keyed\":11,", 0),
            0u)
      << r.substr(0, 300);
  // The expected numbers come from the fixed values in the doubles above, several of them sums.
  // Each part keeps its neighbours or its closing brace, so a member that moves to another section
  // is noticed.
  for (const char* part : {"\"last_unbound_opcode\":44,", "\"last_command_id\":\"0xABC\",",
                           "\"model_ft4\":{\"dispatches\":31,", "\"primitives\":480,\"matches\":476,\"mismatches\":4,",
                           "\"prepare_precondition_mask\":5,", "\"projection_matrix_mismatches\":2,",
                           "\"first_payload_mismatch_bits\":33,\"first_payload_mismatch_packet\":2148794408,",
                           "\"first_payload_actual_material\":763396224,", "\"blocked\":true,\"blocker\":78},",
                           "\"model_ft3\":{\"cutovers\":0,", "\"matches\":90,\"mismatches\":2,",
                           "\"last_mismatch_expected_counter_delta\":12,\"last_mismatch_actual_counter_delta\":11,",
                           "\"last_mismatch_screen_right\":320,\"last_mismatch_screen_bottom\":240,",
                           "\"last_target\":0,\"blocked\":true,\"blocker\":70},",
                           "\"projections\":61,\"matches\":60,\"mismatches\":1,",
                           "\"field_packet_range\":[\"0x80120000\",\"0x00000000\"],",
                           "\"field_callers\":[[\"0x8007A000\",9],", "\"sprite_ctx\":true,",
                           "\"terrain\":{\"cutovers\":0,",
                           "\"auth\":{\"flush_attempts\":9,\"flush_failures\":2,\"first_flush_reason\":3,"
                           "\"first_flush_status\":17,\"first_flush_packet\":\"0x801F2000\"}}"})
    EXPECT_NE(r.find(part), std::string::npos) << part;
  s_stream_result = 2;
  EXPECT_EQ(serve(R"({"cmd":"native_stream_diag","id":2})").text, error(2, "native stream snapshot unavailable"));
}

TEST_F(DebugNativePaths, ProjectedStateMembersInOrder) {
  const std::string r = ask(R"({"cmd":"od_projected_state","id":1})");
  // The prefix fixes the order of the first members; the rejects of the double appear here as
  // "cutover_rejections".
  EXPECT_EQ(r.rfind("{\"id\":1,\"ok\":true,\"frame\":0,\"initializer_begins\":1,\"initializer_registrations\":0,"
                    "\"cutover_attempts\":0,\"cutover_successes\":0,\"cutover_rejections\":5,"
                    "\"last_rejection_blocker\":6,\"native_primitives\":0,",
                    0),
            0u)
      << r;
  EXPECT_NE(r.find("\"code_write_classes\":[0,0,4,0,0,0,0,0,0,0,0,0],"), std::string::npos) << r;
  EXPECT_NE(r.find("\"code_write_class_first\":[\"0x00000000\",\"0x00000000\",\"0x80102000\","), std::string::npos);
  EXPECT_NE(r.find("\"first_code_write\":[\"0x80102000\",8,\"0x00000004\"],"), std::string::npos);
  EXPECT_NE(r.find("\"loader_resets\":13,\"last_registered_object\":\"0x00000000\","), std::string::npos);
  // The closing brace in the text makes this the last member of the reply.
  EXPECT_NE(r.find("\"last_source_miss_object\":\"0x801F0000\"}"), std::string::npos);
}

TEST_F(DebugNativePaths, SurfaceGraphFailsAndStopsAtItsLimit) {
  // The failure comes first, with an empty list, so the error can only be due to the result code.
  s_graph_result = 3;
  EXPECT_EQ(serve(R"({"cmd":"native_surface_graph","id":1})").text, error(1, "surface graph unavailable"));
  s_graph_result = 0;
  SurfacePublication p;
  memset(&p, 0xFF, sizeof p);  // every number at its widest
  // A small id of its own makes each listed item easy to count by its first characters.
  p.resource.identity_id = 77;
  for (int i = 0; i < 128; ++i) s_publications.push_back(p);
  // "count" gives the 128 publications copied from the graph, not the number of items that fit in
  // the list.
  const std::string r = ask(R"({"cmd":"native_surface_graph","id":2})");
  EXPECT_EQ(r.rfind("{\"id\":2,\"ok\":true,\"count\":128,\"publications\":[{\"resource_id\":77,", 0), 0u);
  // About 400 characters an item: the list stops once 32,255 are passed.
  const size_t items = count_of(r, "{\"resource_id\":77,");
  // 32,255 characters at about 400 each make room for some 80 items: clearly more than 50 and
  // fewer than the 128 available. The reply must still be valid JSON, so the list ends between
  // items.
  EXPECT_GT(items, 50u);
  EXPECT_LT(items, 128u);
  EXPECT_LT(r.size(), 32768u);
  // The kind, the false and the final 0 are expected although the record's bytes are all 0xFF
  // apart from its id.
  EXPECT_NE(r.find("\"authority_kind\":0,\"provenance\":[4294967295,\"0xFFFFFFFFFFFFFFFF\",\"0xFFFFFFFFFFFFFFFF\",false,0]}"),
            std::string::npos);
}

// The flag is the server's and reaches the profile's owner with the reset;
// the CSV lists the last capacity entries of the ring by sequence number.
TEST_F(DebugNativePaths, CaptureProfileSwitchAndCsv) {
  // SetUp leaves these alone. -1 is neither off nor on, so a later 1 proves that the request
  // reached the double.
  s_profile_enabled = -1, s_profile_cleared = 0;
  EXPECT_EQ(ask(R"({"cmd":"native_capture_profile","id":1,"enable":1,"reset":1})")
                .rfind("{\"id\":1,\"ok\":true,\"enabled\":1,\"ram_stores\":", 0),
            0u);
  EXPECT_EQ(s_profile_enabled, 1);
  EXPECT_EQ(s_profile_cleared, 1);
  const std::string r = ask(R"({"cmd":"native_capture_profile","id":2,"reset":1})");
  EXPECT_EQ(s_profile_cleared, 2) << "a reset alone clears with the current flag";
  EXPECT_EQ(s_profile_enabled, 1);
  // Slots without calls are left out, so 2 is followed directly by 26. Each time is the slot
  // number times 1000.
  EXPECT_NE(r.find("\"slots\":[{\"slot\":2,\"calls\":5,\"ns\":2000,\"continue\":3,\"observed\":1,\"bypass\":1},"
                   "{\"slot\":26,\"calls\":1,\"ns\":26000,\"continue\":3,\"observed\":1,\"bypass\":0}]}"),
            std::string::npos)
      << r;
  // Refused before the switch is touched: a path outside the folder, also
  // when JSON escapes spell it, and a file in a folder that is missing.
  EXPECT_EQ(serve(R"({"cmd":"native_capture_profile","id":3,"enable":0,"path":"../profile.csv"})").text,
            error(3, "path outside the debug output folder"));
  // JSON allows a slash to be written as \/, so this path decodes to the same one as before; the
  // check has to look at the decoded text.
  EXPECT_EQ(serve(R"({"cmd":"native_capture_profile","id":3,"enable":0,"path":"..\/profile.csv"})").text,
            error(3, "path outside the debug output folder"));
  EXPECT_EQ(serve(R"({"cmd":"native_capture_profile","id":3,"enable":0,"path":"\u002e\u002e/profile.csv"})").text,
            error(3, "path outside the debug output folder"));
  // The path stays inside the folder, so it passes the first check and fails when the file is
  // opened; the missing folder is not created.
  EXPECT_EQ(serve(R"({"cmd":"native_capture_profile","id":3,"enable":0,"path":"no_such_folder/profile.csv"})").text,
            error(3, "cannot open file"));
  EXPECT_EQ(s_profile_enabled, 1) << "the refused requests changed nothing";
  EXPECT_FALSE(std::filesystem::exists("..\\")) << "no name with a backslash";
  EXPECT_FALSE(std::filesystem::exists("no_such_folder"));
  EXPECT_EQ(ask(R"({"cmd":"native_capture_profile","id":4,"path":"debug_profile_test.csv"})")
                .rfind("{\"id\":4,\"ok\":true,\"enabled\":1,", 0),
            0u);
  std::ifstream csv("debug_profile_test.csv");
  std::vector<std::string> lines;
  for (std::string l; std::getline(csv, l);) lines.push_back(l);
  // Sequence 2 to 5 sit at ring index 2, 3, 0, 1.
  const std::vector<std::string> expect = {"seq,slot,result,duration_ns", "2,2,0,300", "3,3,2,400", "4,0,0,100",
                                           "5,1,2,200"};
  // Sequence 4 sits at index 4 mod 4 = 0: slot 0, no bypass bit, one unit, hence 4,0,0,100.
  // Sequence 3 sits at index 3: slot 3, bypass shown as result 2, four units of 100 ns, hence
  // 3,3,2,400.
  EXPECT_EQ(lines, expect);
  // The reader takes the file from the working directory, so it is removed there to leave nothing
  // behind for a later run.
  std::filesystem::remove("debug_profile_test.csv");
  // The flag belongs to the server and would stay on for the cases that follow.
  ask(R"({"cmd":"native_capture_profile","id":5,"enable":0})");
  EXPECT_EQ(s_profile_enabled, 0);
}

TEST_F(DebugNativePaths, TimRoutesAndStaticArtifactsAreTheAuthoritysRecords) {
  // The attempts value needs more than 32 bits, so this also shows that the counter is printed at
  // full width.
  EXPECT_EQ(ask(R"({"cmd":"native_static_artifacts","id":6})"),
            "{\"id\":6,\"ok\":true,\"attempts\":4294967299,\"successes\":2,\"last_pc\":\"0x8007A000\","
            "\"last_blocker\":8}\n");
  EXPECT_EQ(ask(R"({"cmd":"native_tim_routes","id":7})"),
            "{\"id\":7,\"ok\":true,\"attempts\":[1,2,3,4],\"authorized\":[5,6,7,8],\"successes\":[9,10,11,12],"
            "\"results\":[0,1,2,3],\"blockers\":[4,5,6,7]}\n");
}

TEST_F(DebugNativePaths, ResidentTextStateMembersInOrder) {
  // Comparing the whole reply catches a member that is missing, moved or filled from a
  // neighbouring field.
  EXPECT_EQ(ask(R"({"cmd":"native_resident_text_state","id":3})"),
            "{\"id\":3,\"ok\":true,\"observation_count\":40,\"invalidation_count\":2,"
            "\"route_counts\":[0,0,0,0,7,0,0,0,0,0,0,0,0,0],\"last_pc\":\"0x80010000\",\"last_owner\":\"0x80010004\","
            "\"context\":\"0x80020000\",\"advance_context\":\"0x80020010\",\"render_context\":\"0x80020020\","
            "\"render_ot\":\"0x80020030\",\"font_address\":\"0x80030000\",\"font_digest\":\"0xFEED\","
            "\"font_header\":[100,101,102,103,104,105,106],\"layout\":[-8,-1,2,3,4,5],\"colors\":[1,2,3],"
            "\"selected_row\":4,\"render_parity\":1,\"last_glyph\":[11,12,13,14,15,16,17,\"0x80050000\"],"
            "\"last_row\":[\"0x80040000\",5],\"context_valid\":false,\"font_valid\":true,\"render_active\":true,"
            "\"frame_frozen\":true}\n");
}

// The staged items: the counts are the owners' totals, the lists stop at 16,
// and a field fragment carries its extra members before "resolved".
TEST_F(DebugNativePaths, VramResourcesListTheStagedItems) {
  // With nothing staged both lists are still present, as empty arrays with a count of 0.
  EXPECT_NE(ask(R"({"cmd":"native_vram_resources","id":1})")
                .find("\"pre_scene_count\":0,\"pre_scene\":[],\"field_fragment_count\":0,\"field_fragment\":[]}"),
            std::string::npos);
  od_render_pre_scene_entry e{};
  e.item_words[0] = 0x80100000u, e.item_words[1] = 0x80200000u, e.item_value = 6;
  e.draw_header = 0x01A5;  // page column 5, row 0, colour depth 3 (bits 7-8)
  e.texture_bounds[0] = 1, e.texture_bounds[1] = 2, e.texture_bounds[2] = 30, e.texture_bounds[3] = 40;
  e.position_bounds[0] = -4, e.position_bounds[1] = 5, e.position_bounds[2] = 60, e.position_bounds[3] = 70;
  // Words 2 to 5 are the draw area; the words after them stay zero and give the draw offset [0,0].
  e.draw_words[2] = 0, e.draw_words[3] = 8, e.draw_words[4] = 319, e.draw_words[5] = 239;
  // These three bytes become "material":[true,1,2]: the first is printed as a boolean, the others
  // as numbers.
  e.header_bytes[0] = 1, e.header_bytes[1] = 1, e.header_byte = 2;
  e.first_vertex_bytes[0] = 0x80, e.first_vertex_bytes[1] = 0x40, e.first_vertex_bytes[2] = 0x20;
  // The first entry of "resolved" and its digest are set; the second entry is left at zero and
  // must read false.
  e.resolved = 1, e.resource.digest = 0xABCDull;
  // Twenty is more than the 16 a list may show. The same entry is staged as a fragment too, so one
  // expected text serves both lists.
  s_pre_scene.assign(20, e);
  s_fragments.assign(1, e);
  const std::string r = ask(R"({"cmd":"native_vram_resources","id":2})");
  const std::string item =
      "{\"packet\":\"0x80100000\",\"producer\":\"0x80200000\",\"primitive\":6,\"tpage\":\"0x01A5\","
      "\"page\":[5,0,3],\"uv\":[1,2,30,40],\"xy\":[-4,5,60,70],";
  const std::string resolved = "\"resolved\":[true,false,\"0xABCD\"]}";
  // In the pre-scene list "resolved" follows the bounds directly, which shows that the extra
  // fragment members are left out there.
  EXPECT_NE(r.find("\"pre_scene_count\":20,\"pre_scene\":[" + item + resolved), std::string::npos) << r;
  // 16 of the 20 pre-scene entries and the one fragment make 17.
  EXPECT_EQ(count_of(r, "{\"packet\":"), 17u);
  EXPECT_NE(r.find("\"field_fragment_count\":1,\"field_fragment\":[" + item +
                   "\"rgb\":[128,64,32],\"draw_area\":[0,8,319,239],\"draw_offset\":[0,0],"
                   "\"material\":[true,1,2]," + resolved + "]}"),
            std::string::npos)
      << r;
}

}  // namespace
