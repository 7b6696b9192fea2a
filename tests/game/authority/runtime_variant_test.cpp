// The runtime variant over the fixture build's descriptor.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/authority/fixture_images.h"
#include "game/authority/invalidation/invalidation_registry.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/proofs/runtime_variant_internal.h"

namespace {

using authority_fixture::jal;

// Events of one run share this token. The "a new scene serial" row sends 42 instead and expects
// the armed run to be dropped, even though the entry's PC and r31 are right.
constexpr uint64_t kToken = 41;

// One hook call plus the result expected from it. Kind 0 is an entry, 1 a call and 2 a return; a
// and b carry the call's instruction word and its delay-slot word, and the entry and return events
// leave them 0.
struct Event {
  uint32_t kind, pc, a, b, r31;
  uint64_t token;
  int result;
};

// r31 is what a MIPS JAL leaves there, the call's PC plus 8, past the delay slot: 0x80075414 + 8 =
// 0x8007541C. The entry event repeats that value because the callee still holds the same return
// address.
Event arm(int result = 1) { return {1, 0x80075414u, jal(0x800764B4u), 0x248400CCu, 0x8007541Cu, kToken, result}; }
Event entry(int result = 2) { return {0, 0x800764B4u, 0, 0, 0x8007541Cu, kToken, result}; }
Event vsync_call(int result = 3) { return {1, 0x80075694u, jal(0x8004B54Cu), 0x34040001u, 0x8007569Cu, kToken, result}; }
// The PC and r31 are equal because control has come back to the address the VSync call linked:
// 0x80075694 + 8 = 0x8007569C.
Event back(int result = 4) { return {2, 0x8007569Cu, 0, 0, 0x8007569Cu, kToken, result}; }
// Takes the event by value, so a row can spoil one field while the builder's defaults stay as they
// are. The expected result is set through the builder's argument, not by the change function.
Event with(Event e, std::function<void(Event&)> f) {
  f(e);
  return e;
}

struct VariantFixture : ::testing::Test {
  // A null table with count 0 puts the build's own descriptors in force, not an empty set: the
  // tests arm successfully straight after it. It must also clear the state, since
  // ExactEventsAndRelevantHooksFollowTheState ends after a VSync call and the next test begins by
  // expecting no active variant.
  void SetUp() override { od_render_runtime_variant_set_descriptors(nullptr, 0); }
  void TearDown() override { od_render_runtime_variant_set_descriptors(nullptr, 0); }
  static int observe(const Event& e) { return od_render_runtime_variant_observe(e.kind, e.pc, e.a, e.b, e.r31, e.token); }
  // Feeds the events in order, since each result depends on the state left by the ones before. A
  // mismatch does not stop the stream, so after a first failure the later ones in the same row may
  // just be its consequence.
  static void run(const std::vector<Event>& events, const char* what) {
    for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(observe(events[i]), events[i].result) << what << " event " << i;
  }
};

TEST_F(VariantFixture, HookStreamsDriveTheStates) {
  struct Row {
    const char* what;
    std::vector<Event> events;
  };
  const uint64_t next = kToken + 1;
  // Results 1 to 4 mark the steps arm, entry, VSync call and return. 5 means the event is
  // tolerated and the state kept, 6 that it contradicts the expected run and the state is dropped,
  // 0 that nothing was active or started. For example, arm, an entry with r31 0x80075424, then a
  // correct entry gives 1, 6, 0: the correct entry comes too late. With a PC outside the code
  // range in the middle the stream gives 1, 5, 2.
  const Row rows[] = {
      {"a proven run", {arm(), entry(), vsync_call(), back(), back()}},
      {"return as an entry event", {arm(), entry(), vsync_call(), with(back(), [](Event& e) { e.kind = 0; })}},
      {"wrong arm delay word", {with(arm(6), [](Event& e) { e.b = 0; }), entry(0)}},
      {"no JAL at the arm call", {with(arm(6), [](Event& e) { e.a = 0; })}},
      {"another call when idle", {with(arm(0), [](Event& e) { e.pc = 0x80075418u; })}},
      {"no call when idle", {with(arm(0), [](Event& e) { e.kind = 0; })}},
      {"entry with the wrong r31", {arm(), with(entry(6), [](Event& e) { e.r31 += 8; }), entry(0)}},
      {"armed, outside the code range", {arm(), with(entry(5), [](Event& e) { e.pc = 0x80010000u; }), entry()}},
      {"armed, inside at another PC", {arm(), with(entry(6), [](Event& e) { e.pc = 0x80075000u; })}},
      {"armed, hook kind 3", {arm(), with(entry(6), [](Event& e) { e.kind = 3; })}},
      {"a new scene serial", {arm(), with(entry(6), [=](Event& e) { e.token = next; }), with(entry(0), [=](Event& e) { e.token = next; })}},
      {"entered, tolerated events",
       {arm(), entry(), with(vsync_call(5), [](Event& e) { e.kind = 0; }),
        with(vsync_call(5), [](Event& e) { e.pc = 0x80076000u; }), with(back(5), [](Event& e) { e.pc = 0x80076000u; }),
        with(entry(5), [](Event& e) { e.pc = 0x80076000u; }), vsync_call()}},
      {"entered, re-entry", {arm(), entry(), entry(6)}},
      {"entered, early return", {arm(), entry(), back(6)}},
      {"entered, wrong VSync delay word", {arm(), entry(), with(vsync_call(6), [](Event& e) { e.b = 0; })}},
      {"entered, VSync call with the wrong r31", {arm(), entry(), with(vsync_call(6), [](Event& e) { e.r31 = 0; })}},
      {"entered, hook kind 4", {arm(), entry(), with(entry(6), [](Event& e) { e.kind = 4; })}},
      {"called, outside", {arm(), entry(), vsync_call(), with(back(5), [](Event& e) { e.pc = 0x80010000u; }), back()}},
      {"called, inside", {arm(), entry(), vsync_call(), with(back(6), [](Event& e) { e.pc = 0x80075000u; })}},
      {"called, return with the wrong r31", {arm(), entry(), vsync_call(), with(back(6), [](Event& e) { e.r31 = 0; })}},
      {"called, hook kind 3", {arm(), entry(), vsync_call(), with(back(6), [](Event& e) { e.kind = 3; })}},
  };
  for (const Row& row : rows) {
    // Many rows end armed, entered or called. Without the reset the next row's first event would
    // be judged in that leftover state instead of from idle.
    od_render_runtime_variant_reset();
    run(row.events, row.what);
  }
}

// The first argument of event_is_exact is a step number, matching results 1 to 4, while that of
// hook_relevant is a hook kind, 0 to 2. The two are easy to mix up because both take a PC as the
// second argument.
TEST_F(VariantFixture, ExactEventsAndRelevantHooksFollowTheState) {
  EXPECT_TRUE(od_render_runtime_variant_hook_relevant(1, 0x80075414u));
  EXPECT_FALSE(od_render_runtime_variant_hook_relevant(0, 0x80075414u));
  EXPECT_FALSE(od_render_runtime_variant_event_is_exact(1, 0x80075414u));
  // The same question about the arm call is answered no before this event and yes after it, so
  // exactness depends on the step having been reached and not just on the address.
  observe(arm());
  EXPECT_TRUE(od_render_runtime_variant_event_is_exact(1, 0x80075414u));
  EXPECT_FALSE(od_render_runtime_variant_event_is_exact(1, 0xA0075414u));  // exact words
  EXPECT_TRUE(od_render_runtime_variant_hook_relevant(2, 0x80010000u));    // armed: every hook
  observe(entry());
  EXPECT_TRUE(od_render_runtime_variant_event_is_exact(2, 0x800764B4u));
  EXPECT_TRUE(od_render_runtime_variant_hook_relevant(1, 0x80075694u));
  // Once entered, a call elsewhere in the code is tolerated by the stream, so its hook need not be
  // looked at. After the VSync call the same PC becomes relevant, since an event there now drops
  // the variant.
  EXPECT_FALSE(od_render_runtime_variant_hook_relevant(1, 0x80075000u));
  observe(vsync_call());
  EXPECT_TRUE(od_render_runtime_variant_event_is_exact(3, 0x80075694u));
  // Step 4 is already exact once the VSync call has been seen; no return event has been observed
  // here.
  EXPECT_TRUE(od_render_runtime_variant_event_is_exact(4, 0x8007569Cu));
  EXPECT_TRUE(od_render_runtime_variant_hook_relevant(0, 0x80075000u));
  EXPECT_FALSE(od_render_runtime_variant_hook_relevant(0, 0x80010000u));
}

// The lookups need different amounts of progress. Source sites need an armed variant, the cutover
// at 0x800765DC an entered one, while the cutover at 0x800A663C and the native dispatch PCs answer
// with no variant active at all.
TEST_F(VariantFixture, LookupsNeedTheirState) {
  RuntimeVariantSiteMatch site;
  EXPECT_FALSE(od_render_runtime_variant_source_site_lookup(0x800769C8u, 0x0C0129EFu, &site));  // no active variant
  EXPECT_FALSE(od_render_runtime_variant_source_pc_relevant(0x800769C8u));
  EXPECT_TRUE(od_render_runtime_variant_native_dispatch_pc_relevant(0x800769C8u));
  RuntimeVariantCutoverContract c;
  // 99 is a value no expected answer uses, so the later check for 7 shows that the successful
  // lookup wrote the kind.
  uint32_t kind = 99, aux = 0;
  EXPECT_FALSE(od_render_runtime_variant_native_cutover_lookup(0x800765DCu, 0xAFA00028u, &kind, &aux));
  EXPECT_TRUE(od_render_runtime_variant_native_cutover_lookup(0x800A663Cu, 0x27BDFF98u, &kind, &aux));
  EXPECT_EQ(kind, 7u);
  // Same PC and word as the successful lookup above, so the missing output pointer alone makes
  // this fail.
  EXPECT_FALSE(od_render_runtime_variant_native_cutover_lookup(0x800A663Cu, 0x27BDFF98u, &kind, nullptr));
  // The instruction word has to match as well as the PC: it is one bit away from 0x27BDFF98, and
  // the lookup fails.
  EXPECT_FALSE(od_render_runtime_variant_native_cutover_contract_lookup(0x800A663Cu, 0x27BDFF99u, &c));

  observe(arm());
  // Arming is enough for source sites. This word is a MIPS variable right shift, which touches no
  // memory, hence width 0; the store looked up next moves one 32-bit word, hence width 4.
  ASSERT_TRUE(od_render_runtime_variant_source_site_lookup(0x800769ECu, 0x00621007u, &site));
  EXPECT_EQ(site.kind, 4u);
  EXPECT_EQ(site.effect, 2u);
  EXPECT_EQ(site.width, 0);
  ASSERT_TRUE(od_render_runtime_variant_source_site_lookup(0x80076858u, 0xE8590000u, &site));
  EXPECT_EQ(site.width, 4);
  // One changed bit in the word, or a PC two bytes off in the next check, is enough to miss the
  // site.
  EXPECT_FALSE(od_render_runtime_variant_source_site_lookup(0x80076858u, 0xE8590001u, &site));
  EXPECT_FALSE(od_render_runtime_variant_source_site_lookup(0x8007685Au, 0xE8590000u, &site));
  EXPECT_TRUE(od_render_runtime_variant_source_pc_relevant(0x80076A24u));
  // 0x80076A28 is one word past a relevant source PC and is no source PC itself, though it appears
  // below as the auxiliary address of the cutover at 0x800765DC.
  EXPECT_FALSE(od_render_runtime_variant_source_pc_relevant(0x80076A28u));
  EXPECT_FALSE(od_render_runtime_variant_native_cutover_contract_lookup(0x800765DCu, 0xAFA00028u, &c));  // armed only
  observe(entry());
  ASSERT_TRUE(od_render_runtime_variant_native_cutover_contract_lookup(0x800765DCu, 0xAFA00028u, &c));
  EXPECT_EQ(c.auxiliary, 0x80076A28u);
  observe(vsync_call());
  // The 0xA0000000 address is the uncached alias of 0x800765DC and is accepted here, unlike in
  // event_is_exact, which compares the full address. The lookup also keeps working after the VSync
  // call.
  ASSERT_TRUE(od_render_runtime_variant_native_cutover_lookup(0xA00765DCu, 0xAFA00028u, &kind, &aux));
  EXPECT_EQ(kind, 0u);

  // The PCs before and after a dispatch are separate sets: 0x80070F80 belongs to the second alone,
  // and 0x80070F4C to the first.
  EXPECT_TRUE(od_render_runtime_variant_native_dispatch_post_pc_relevant(0x80070F80u));
  EXPECT_FALSE(od_render_runtime_variant_native_dispatch_pc_relevant(0x80070F80u));
  EXPECT_TRUE(od_render_runtime_variant_native_dispatch_pc_relevant(0x80070F4Cu));
  RuntimeVariantModelDispatchContract model;
  EXPECT_EQ(od_render_runtime_variant_model_dispatch_contract_count(), 1u);
  ASSERT_TRUE(od_render_runtime_variant_model_dispatch_contract_at(0, &model));
  EXPECT_EQ(model.word_count, 12u);
  EXPECT_EQ(model.matrix_offset, 0x58u);
  // Index 10 of 12 holds a JAL, so the last word, index 11, is its delay slot.
  EXPECT_EQ(model.words[10], 0x0C00B1C0u);
  EXPECT_FALSE(od_render_runtime_variant_model_dispatch_contract_at(1, &model));
}

// Every operation that consults valid descriptors finds nothing.
void expect_skipped(const char* what) {
  // Clears any state from earlier use of valid descriptors, so that the checks below depend on the
  // table alone.
  od_render_runtime_variant_reset();
  EXPECT_FALSE(od_render_runtime_variant_hook_relevant(1, 0x80075414u)) << what;
  // A result of 0 rather than 6 matters: with a valid descriptor, bad words at the arm PC give 6,
  // so 0 shows that the PC is not recognised as an arm call at all.
  EXPECT_EQ(od_render_runtime_variant_observe(1, 0x80075414u, jal(0x800764B4u), 0x248400CCu, 0, kToken), 0) << what;
  uint32_t kind, aux;
  EXPECT_FALSE(od_render_runtime_variant_native_cutover_lookup(0x800A663Cu, 0x27BDFF98u, &kind, &aux)) << what;
  EXPECT_FALSE(od_render_runtime_variant_native_dispatch_pc_relevant(0x800769C8u)) << what;
  RuntimeVariantModelDispatchContract model;
  EXPECT_FALSE(od_render_runtime_variant_model_dispatch_contract_at(0, &model)) << what;
  EXPECT_EQ(od_render_runtime_variant_descriptor_code_write_overlap_mask(0x800764B4u, 4), 0u) << what;
}

TEST_F(VariantFixture, DescriptorsBreakingOneRuleAreSkipped) {
  using D = RuntimeVariantDescriptor;
  struct Row {
    const char* what;
    void (*breaks)(D&);
  };
  // Rows that move one address move its dependents too, so that the named rule is the one broken.
  // In the VSync delay-slot row the call goes to 0x80075698 and the return PC follows to
  // 0x800756A0, keeping the distance of 8; the delay slot then lies at 0x8007569C, just past the
  // 16-byte block that starts at 0x8007568C. Likewise "two call sites" also sets a width and
  // effect that suit a call.
  const Row rows[] = {
      {"producer record id", [](D& d) { d.producer_record_id = 2; }},
      {"call-site record id", [](D& d) { d.call_site_record_id = 5; }},
      {"game identity", [](D& d) { d.identity.manifest_sha256[31] ^= 1; }},
      {"artifact digest", [](D& d) { std::memset(d.artifact_digest, 0, 32); }},
      {"image digest", [](D& d) { std::memset(d.image_code_digest, 0, 32); }},
      {"code range digest", [](D& d) { std::memset(d.code_range_digest, 0, 32); }},
      {"arm block digest", [](D& d) { std::memset(d.arm_block_digest, 0, 32); }},
      {"VSync block digest", [](D& d) { std::memset(d.vsync_block_digest, 0, 32); }},
      {"static producer entry", [](D& d) { d.static_producer_entry += 4; }},
      {"static call PC", [](D& d) { d.static_call_pc += 4; }},
      {"static callee", [](D& d) { d.static_callee += 4; }},
      {"static return PC", [](D& d) { d.static_return_pc += 4; }},
      {"image size 0", [](D& d) { d.image_size = 0; }},
      {"code length 0", [](D& d) { d.code_length = 0; }},
      {"code range past the image", [](D& d) { d.code_length += 4; }},
      {"arm block of 4 bytes", [](D& d) { d.arm_block_length = 4; }},
      {"arm opcode", [](D& d) { d.arm_call_opcode = 2; }},
      {"producer entry off the arm target", [](D& d) { d.producer_entry += 4; }},
      {"VSync target", [](D& d) { d.vsync_call_target += 4; }},
      {"VSync return PC", [](D& d) { d.vsync_return_pc += 4; }},
      {"no model words", [](D& d) { d.model_word_count = 0; }},
      {"17 model words", [](D& d) { d.model_word_count = 17; }},
      {"matrix offset", [](D& d) { d.model_matrix_offset = 0x5A; }},
      {"no sites", [](D& d) { d.site_count = 0; }},
      {"65 sites", [](D& d) { d.site_count = 65; }},
      {"arm block outside the code", [](D& d) { d.arm_block_start = 0x8006EFF0u; d.arm_call_pc = 0x8006EFF8u; }},
      {"arm call's delay slot past its block", [](D& d) { d.arm_call_pc = 0x80075418u; }},
      {"VSync call's delay slot past its block",
       [](D& d) { d.vsync_call_pc = 0x80075698u; d.vsync_return_pc = 0x800756A0u; }},
      {"site kind 5", [](D& d) { d.sites[4].kind = 5; }},
      {"load of width 3", [](D& d) { d.sites[4].width = 3; }},
      {"call with an effect of 0", [](D& d) { d.sites[3].effect = 0; }},
      {"site PC unaligned", [](D& d) { d.sites[13].pc += 2; }},
      {"sites out of order", [](D& d) { std::swap(d.sites[0], d.sites[1]); }},
      {"site repeated", [](D& d) { d.sites[1] = d.sites[0]; }},
      {"two call sites", [](D& d) { d.sites[4].kind = 3; d.sites[4].width = 0; d.sites[4].effect = 1; }},
      {"no shift site", [](D& d) { d.sites[8].kind = 0; d.sites[8].width = 4; d.sites[8].effect = 0; }},
      {"no contracts", [](D& d) { d.contract_count = 0; }},
      {"class against its kind", [](D& d) { d.contracts[0].contract_class = 2; }},
      {"kind 25", [](D& d) { d.contracts[30].kind = 25; }},
      {"routine digest", [](D& d) { std::memset(d.contracts[30].routine_sha256, 0, 32); }},
      {"routine length 0", [](D& d) { d.contracts[30].routine_length = 0; }},
      {"routine past the code", [](D& d) { d.contracts[30].routine_start = 0x800B4000u; d.contracts[30].pc = 0x800B4000u; }},
      {"word outside its routine", [](D& d) { d.contracts[30].pc = 0x800A8EA8u; }},
      {"contract PC unaligned", [](D& d) { d.contracts[30].pc += 2; }},
      {"auxiliary word in class 0", [](D& d) { d.contracts[30].auxiliary = 0x80070000u; }},
      {"class 1 without its auxiliary word", [](D& d) { d.contracts[10].auxiliary = 0; }},
      {"auxiliary word outside the code", [](D& d) { d.contracts[10].auxiliary = 0x80010000u; }},
      {"group missing its commit", [](D& d) { d.contracts[15].kind = 12; }},
      {"group member twice", [](D& d) { d.contracts[2].kind = 16; }},
  };
  // Static storage keeps the object alive after the test body returns, until TearDown has put the
  // build's table back.
  static RuntimeVariantDescriptor broken;
  for (const Row& row : rows) {
    // A fresh copy for each row, so that changes do not pile up and a row cannot pass because of
    // an earlier row's damage.
    broken = od_render_runtime_variant_descriptors[0];
    od_render_runtime_variant_set_descriptors(&broken, 1);
    // Shows that the copy is accepted before it is changed. Without this, a copy refused for some
    // other reason would let every row pass without testing its rule.
    ASSERT_TRUE(od_render_runtime_variant_hook_relevant(1, 0x80075414u)) << row.what;  // valid before
    row.breaks(broken);
    // Set again after the change, so the altered contents are what gets judged and not a verdict
    // reached on the valid copy.
    od_render_runtime_variant_set_descriptors(&broken, 1);
    expect_skipped(row.what);
  }
}

// Global because the watch callback is a plain function without a context argument and has nowhere
// else to put what it receives.
std::vector<std::pair<uint32_t, uint32_t>> g_watched;
void record_watch(uint32_t address, uint32_t length) { g_watched.push_back({address, length}); }

TEST_F(VariantFixture, WatchesAndCodeWrites) {
  g_watched.clear();
  // A null callback must be tolerated. The list is compared in full afterwards, so the real
  // registration below has to report the complete set by itself.
  od_render_runtime_variant_register_descriptor_code_watches(nullptr);
  od_render_runtime_variant_register_descriptor_code_watches(record_watch);
  const RuntimeVariantDescriptor& d = od_render_runtime_variant_descriptors[0];
  // Watches use physical addresses, the top three bits cleared: 0x8007540C becomes 0x0007540C. The
  // first two are the 16-byte arm and VSync blocks, and the third is 48 bytes, the size of the 12
  // model words. The comparison is by order too, and the counts 14 and 35 must follow the fixture
  // if its sites or contracts change.
  std::vector<std::pair<uint32_t, uint32_t>> want = {{0x0007540Cu, 16}, {0x0007568Cu, 16}, {0x0007516Cu, 48}};
  for (uint32_t i = 0; i < 14; ++i) want.push_back({d.sites[i].pc & 0x1FFFFFFFu, 4});
  for (uint32_t i = 0; i < 35; ++i) want.push_back({d.contracts[i].routine_start & 0x1FFFFFFFu, d.contracts[i].routine_length});
  EXPECT_EQ(g_watched, want);

  struct Row {
    uint32_t address, length, overlaps;
  };
  // Overlap is counted in bytes: a one-byte write at 0x800764B6 hits the word at 0x800764B4, while
  // a write at 0x800764B8 starts just past it and misses. The write of 0x100 bytes at 0x80076400
  // runs to 0x800764FF and so covers that word. A length of 0 hits nothing, and the 0xA007516C row
  // shows that an uncached alias counts like the cached address.
  for (const Row& r : {Row{0x800764B4u, 4, 1}, Row{0x800764B6u, 1, 1}, Row{0x800764B8u, 4, 0}, Row{0x8007569Cu, 4, 1},
                       Row{0x80075418u, 4, 1}, Row{0xA007516Cu, 2, 1}, Row{0x80010000u, 4, 0},
                       Row{0x800764B4u, 0, 0}, Row{0x80200000u, 4, 0}, Row{0x80076400u, 0x100, 1}}) {
    EXPECT_EQ(od_render_runtime_variant_descriptor_code_write_overlap_mask(r.address, r.length), r.overlaps)
        << std::hex << r.address;
    MutationClassification c;
    EXPECT_EQ(od_render_runtime_variant_classify_code_write(r.address, r.length, &c), r.overlaps == 1);
    // The mask is compared on a miss as well, so the classifier has to leave 0 there when it
    // returns false.
    EXPECT_EQ(c.mask, r.overlaps);
  }
}

TEST_F(VariantFixture, TheClassifierSetsTheVariantBytesWithTheRealSources) {
  // The general classifier is used here, not the variant's own function, so the invalidation
  // modules have to be configured first.
  ASSERT_TRUE(od_render_invalidation_modules_configure());
  MutationClassification c;
  od_render_mutation_classify(0x800764B4u, 4, nullptr, &c);
  // Compared byte for byte, so a set flag has to be exactly 1. The last entry, index 11, is the
  // byte that decides in InvalidationsDropTheVariant whether an event of kind 2 drops the variant.
  const uint8_t want[12] = {1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1};
  EXPECT_EQ(0, std::memcmp(c.flags, want, 12));
  EXPECT_EQ(c.mask, 1u);
  od_render_mutation_classify(0x80010000u, 4, nullptr, &c);
  EXPECT_EQ(c.mask, 0u);
  EXPECT_EQ(od_render_mutation_executable_overlaps(0x800764B4u, 4), 1);
}

TEST_F(VariantFixture, InvalidationsDropTheVariant) {
  struct Row {
    uint32_t kind;
    uint8_t byte11;
    bool keeps;
  };
  // Kinds 4 and 7 keep the variant and kinds 0, 1, 3, 5 and 6 drop it. Kind 2 depends on flag byte
  // 11: 0 keeps it, 1 drops it.
  for (const Row& r : {Row{0, 0, false}, Row{1, 0, false}, Row{2, 0, true}, Row{2, 1, false}, Row{3, 0, false},
                       Row{4, 0, true}, Row{5, 0, false}, Row{6, 0, false}, Row{7, 0, true}}) {
    // A row that keeps the variant ends with it entered, and arming must start from idle for the
    // next row.
    od_render_runtime_variant_reset();
    ASSERT_EQ(observe(arm()), 1);
    od_render_invalidation_event e{};
    e.kind = r.kind;
    e.flags[11] = r.byte11;
    od_render_runtime_variant_handle_invalidation(&e, nullptr);
    // The state is read through its effect: a correct entry gives 2 if the variant is still armed
    // and 0 if the invalidation dropped it.
    EXPECT_EQ(observe(entry(r.keeps ? 2 : 0)), r.keeps ? 2 : 0) << r.kind << " " << int(r.byte11);
  }
}

// Builds a candidate that passes both matches, so each row below can spoil one aspect of it. It
// reads the descriptor table directly and needs no fixture, which lets NoGatesChild use it before
// any test has run.
OdRenderArtifactCandidate candidate() {
  const RuntimeVariantDescriptor& d = od_render_runtime_variant_descriptors[0];
  OdRenderArtifactCandidate c{};
  c.entry_pc = c.candidate_pc = d.producer_entry;
  c.code_start = d.code_start;
  c.code_length = d.code_length;
  c.identity = d.identity;
  c.present = 1;
  // Gives the load address as its uncached alias. The unchanged candidate must still match, so the
  // comparison may not depend on the segment bits.
  c.image_load_address = d.image_load_address | 0xA0000000u;
  c.image_size = d.image_size;
  std::memcpy(c.image_code_digest, d.image_code_digest, 32);
  std::memcpy(c.artifact_digest, d.artifact_digest, 32);
  c.identity_known = c.image_known = c.artifact_digest_known = 1;
  return c;
}

TEST_F(VariantFixture, CandidateGates) {
  // With the gates off, candidates that these rows expect to be refused are accepted. The setting
  // is fixed for the whole process, so the test cannot turn them back on and skips instead.
  if (od_render_runtime_variant_no_gates_enabled()) GTEST_SKIP() << "PSX_OVERLAY_NO_GATES is set";
  using C = OdRenderArtifactCandidate;
  struct Row {
    const char* what;
    void (*changes)(C&);
    bool variant, artifact;
  };
  // The variant match is the stricter one: it also wants the entry and candidate PCs to be the
  // producer entry, so another aligned PC within the code passes as an artifact alone. A range of
  // 0x1000 from 0x80076000 still holds the producer entry 0x800764B4 and passes; the same length
  // from 0x80077000 does not.
  const Row rows[] = {
      {"the variant's own", [](C&) {}, true, true},
      {"game identity", [](C& c) { c.identity.game_sha256[0] ^= 1; }, false, false},
      {"no present marker", [](C& c) { c.present = 0; }, false, false},
      {"identity unknown", [](C& c) { c.identity_known = 0; }, false, false},
      {"image unknown", [](C& c) { c.image_known = 0; }, false, false},
      {"artifact digest unknown", [](C& c) { c.artifact_digest_known = 0; }, false, false},
      {"load address", [](C& c) { c.image_load_address += 4; }, false, false},
      {"image size", [](C& c) { c.image_size -= 4; }, false, false},
      {"image digest", [](C& c) { c.image_code_digest[5] ^= 1; }, false, false},
      {"artifact digest", [](C& c) { c.artifact_digest[5] ^= 1; }, false, false},
      {"code length 0", [](C& c) { c.code_length = 0; }, false, false},
      {"code range past the variant's", [](C& c) { c.code_length += 4; }, false, false},
      {"a smaller code range", [](C& c) { c.code_start = 0x80076000u; c.code_length = 0x1000; }, true, true},
      {"producer outside the code range", [](C& c) { c.code_start = 0x80077000u; c.code_length = 0x1000; }, false, false},
      {"another candidate PC", [](C& c) { c.candidate_pc = 0x80076000u; }, false, true},
      {"another entry PC", [](C& c) { c.entry_pc = 0x80076000u; }, false, true},
      {"candidate PC unaligned", [](C& c) { c.candidate_pc += 2; }, false, false},
  };
  for (const Row& row : rows) {
    C c = candidate();
    row.changes(c);
    EXPECT_EQ(od_render_runtime_variant_candidate_matches(&c), row.variant) << row.what;
    EXPECT_EQ(od_render_runtime_variant_artifact_candidate_matches(&c), row.artifact) << row.what;
    // An accepted artifact authorises a PC only within its own range. The smaller range starts at
    // 0x80076000, so it is accepted and still refuses 0x80070000. The start is the one bound to
    // compare here, because the accepted rows that begin lower keep the full code length.
    EXPECT_EQ(od_render_runtime_variant_artifact_candidate_authorizes_pc(&c, 0x80070000u),
              row.artifact && c.code_start <= 0x80070000u)
        << row.what;
  }
  const C c = candidate();
  // Being accepted is not enough: the unchanged candidate still refuses this PC.
  EXPECT_FALSE(od_render_runtime_variant_artifact_candidate_authorizes_pc(&c, 0x800B4004u));
  EXPECT_FALSE(od_render_runtime_variant_candidate_matches(nullptr));
  EXPECT_FALSE(od_render_runtime_variant_artifact_candidate_matches(nullptr));
}

// The gates' setting is read once per process: each value is tried in a
// fresh process of this program, started with CORVANE_NO_GATES_CHILD set,
// which answers through its exit status before any test runs.
class NoGatesChild : public ::testing::Environment {
 public:
  void SetUp() override {
    // Ordinary runs leave here. In the child the exit below is essential: without it the child
    // would run the whole suite, including the test that starts children, and so start more of
    // them.
    if (!std::getenv("CORVANE_NO_GATES_CHILD")) return;
    OdRenderArtifactCandidate c = candidate();
    c.present = 0;  // refused by the gates
    const bool off = od_render_runtime_variant_no_gates_enabled();
    // Packs both answers into the status. Gates on and the candidate refused gives 0; gates off
    // and the candidate accepted gives 1 | 2 = 3.
    std::exit((off ? 1 : 0) | (od_render_runtime_variant_artifact_candidate_matches(&c) ? 2 : 0));
  }
};
::testing::Environment* const g_no_gates_child = ::testing::AddGlobalTestEnvironment(new NoGatesChild);

int no_gates_child(const char* value) {
  // The fork keeps the environment changes out of the parent, and the exec is needed as well: a
  // forked copy alone would inherit a setting the parent has already read, for instance in
  // CandidateGates.
  const pid_t pid = fork();
  if (pid == 0) {
    if (value)
      setenv("PSX_OVERLAY_NO_GATES", value, 1);
    else
      unsetenv("PSX_OVERLAY_NO_GATES");
    setenv("CORVANE_NO_GATES_CHILD", "1", 1);
    execl("/proc/self/exe", "test_game_authority_proof", static_cast<char*>(nullptr));
    // Reached only when the exec fails. _exit skips the exit handlers and buffered output
    // inherited from the parent, and 127 differs from both statuses the rows expect.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal yields -1, which no row expects, so a crash cannot pass for an
  // answer.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VariantGates, NoGatesSettingIsReadFromTheEnvironment) {
  struct Row {
    const char* value;
    int status;  // bit 0 gates off, bit 1 a refused candidate accepted
  };
  // The gates stay on when the variable is unset or its value begins with 0, so "0yes" counts like
  // "0". Other text turns them off, even "no".
  for (const Row& r : {Row{nullptr, 0}, Row{"0", 0}, Row{"0yes", 0}, Row{"", 3}, Row{"1", 3}, Row{"no", 3}})
    EXPECT_EQ(no_gates_child(r.value), r.status) << (r.value ? r.value : "(unset)");
}

}  // namespace
