// The proof sequence: a completed proof, the rejections of its hooks and of
// the reports from outside it, the names, and a guest store through the
// memory bus into the watched call window.
#include <vector>

#include "proof_fixture.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/memory/memory.h"

namespace {

using namespace proof_fixture;

// Entry, call and continuation from generated code with the field image
// dispatched: one completed proof whose three scene events are consecutive,
// and the authenticated entry until the epoch moves on.
TEST_F(Proofs, AWarmSequenceWithTheFieldImageCompletesOneProof) {
  pend_field_image();
  prove(kWarm);
  const OdRenderCompletedProof p = completed();
  ASSERT_EQ(p.present, 1);
  EXPECT_EQ(p.rejection_noted, 0);
  EXPECT_EQ(p.hook_source, kWarm);
  EXPECT_EQ(p.events[1], p.events[0] + 1);
  EXPECT_EQ(p.events[2], p.events[1] + 1);
  EXPECT_EQ(p.entry_authenticated, 1);
  EXPECT_EQ(p.pre_scene_flushed, 1);
  EXPECT_TRUE(od_render_auth_completed_proof_matches(kWarm));
  EXPECT_FALSE(od_render_auth_completed_proof_matches(kCold));
  uint32_t entry = 0;
  ASSERT_TRUE(psx_od_render_auth_authenticated_producer_entry(&entry));
  EXPECT_EQ(entry, kEntry);
  EXPECT_FALSE(psx_od_render_auth_authenticated_producer_entry(nullptr));
  ++od_render_auth_state().epoch;  // a scene boundary
  EXPECT_FALSE(psx_od_render_auth_authenticated_producer_entry(&entry));
  EXPECT_FALSE(od_render_auth_completed_proof_matches(kWarm));
}

// What each broken sequence or outside report leaves in the rejection
// record (source 0: none), and whether the authority scene is still open.
TEST_F(Proofs, RejectionsOfHooksAndReports) {
  struct Step {
    enum What { Hook, BadEntry, LoaderMismatch, RejectRuntimeHook } what;
    uint32_t source, kind, pc, a, b, ret;
  };
  struct Case {
    const char* name;
    bool field_image;
    std::vector<Step> steps;
    uint32_t source, kind, pc;
    bool scene_open;
  } cases[] = {
      {"the call returns elsewhere", true,
       {{Step::Hook, kWarm, 0, kEntry}, {Step::Hook, kWarm, 1, kCall, kJalVsync, 0, 0x80078000}},
       1, 1, kCall, false},
      {"a second rejection keeps the first", true,
       {{Step::Hook, kWarm, 0, kEntry},
        {Step::Hook, kWarm, 1, kCall, kJalVsync, 0, 0x80078000},
        {Step::BadEntry, 0, 0, kEntry, 0x8006F000}},
       1, 1, kCall, false},
      {"a call to another routine", true,
       {{Step::Hook, kWarm, 0, kEntry}, {Step::Hook, kWarm, 1, kCall, 0x0C012D54, 0, kCall + 8}},
       1, 1, kCall, false},
      {"a jump in the call's delay slot", true,
       {{Step::Hook, kWarm, 0, kEntry}, {Step::Hook, kWarm, 1, kCall, kJalVsync, 0x03E00008, kCall + 8}},
       1, 1, kCall, false},
      {"a loader mismatch in the window", false,
       {{Step::Hook, kCold, 0, kEntry}, {Step::LoaderMismatch, 0, 0, 0xA0075B44}}, 3, 0, kEntry, false},
      {"the composition rejects a runtime hook", false,
       {{Step::Hook, kCold, 0, kEntry}, {Step::RejectRuntimeHook}}, 1, 1, 0, false},
      {"a warm entry without a candidate", false, {{Step::Hook, kWarm, 0, kEntry}}, 2, 0, kEntry, false},
      {"the same entry from the interpreter", false, {{Step::Hook, kCold, 0, kEntry}}, 0, 0, 0, true},
      {"a foreign interior inside the window", false,
       {{Step::Hook, kCold, 0, kEntry}, {Step::Hook, kCold, 4, 0x800B3FFF}}, 1, 4, 0x800B3FFF, false},
      {"a foreign interior past the window", false,
       {{Step::Hook, kCold, 0, kEntry}, {Step::Hook, kCold, 4, 0x800B4000}}, 0, 0, 0, true},
      {"a bad entry pending below the window", false,
       {{Step::Hook, kCold, 0, kEntry}, {Step::BadEntry, 0, 0, 0x80070000, 0x8006EFFC}}, 0, 0, 0, true},
      {"a bad entry pending inside the window", false,
       {{Step::Hook, kCold, 0, kEntry}, {Step::BadEntry, 0, 0, 0x80070000, 0x8006F000}}, 4, 0, 0x8006F000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_authority();
    if (c.field_image) pend_field_image();
    for (const Step& s : c.steps) {
      switch (s.what) {
        case Step::Hook: hook(s.source, s.kind, s.pc, s.a, s.b, s.ret); break;
        case Step::BadEntry: psx_od_render_auth_native_bad_entry(s.pc, s.a); break;
        case Step::LoaderMismatch: psx_od_render_auth_loader_mismatch(s.pc); break;
        case Step::RejectRuntimeHook: od_render_auth_reject_runtime_hook(); break;
      }
    }
    const OdRenderRejection r = rejection();
    EXPECT_STREQ(psx_od_render_auth_rejection_source_name(r.source), psx_od_render_auth_rejection_source_name(c.source));
    EXPECT_EQ(r.hook_kind, c.kind);
    EXPECT_EQ(r.pc, c.pc);
    EXPECT_EQ(od_render_auth_state().scene_active, c.scene_open);
  }
}

TEST(ProofNames, HookAndSourceNames) {
  const char* hooks[] = {"producer_entry", "internal_observation", "continuation", "producer_exit",
                         "foreign_interior", "source_pre", "source_commit", "none", "none"};
  for (uint32_t k = 0; k < 9; ++k) EXPECT_STREQ(psx_od_render_auth_hook_name(k), hooks[k]) << k;
  EXPECT_STREQ(psx_od_render_auth_hook_name(0xFFFFFFFF), "none");
  const char* sources[] = {"none", "runtime_hook", "variant_hook", "loader_mismatch", "native_bad_entry",
                           "code_page_mutation", "none", "none"};
  for (uint32_t s = 0; s < 8; ++s) EXPECT_STREQ(psx_od_render_auth_rejection_source_name(s), sources[s]) << s;
}

// A guest store into the watched call window while the scene is open goes
// through the memory bus's code-write note, is classified, and rejects the
// scene as a code page mutation.
TEST_F(Proofs, AStoreIntoTheCallWindowRejectsTheOpenScene) {
  overlay_watch_set_range(0x781B4, 16);
  hook(kCold, 0, kEntry);
  ASSERT_TRUE(od_render_auth_state().scene_active);
  psx_write_word(0x800781B8, 0);
  const OdRenderRejection r = rejection();
  EXPECT_STREQ(psx_od_render_auth_rejection_source_name(r.source), "code_page_mutation");
  EXPECT_EQ(r.hook_kind, 1u);
  EXPECT_EQ(r.pc, 0x800781B8u);
  EXPECT_EQ(r.from_hook, 0);
  EXPECT_FALSE(od_render_auth_state().scene_active);
  overlay_watch_clear_range(0x781B4, 16);
}

}  // namespace
