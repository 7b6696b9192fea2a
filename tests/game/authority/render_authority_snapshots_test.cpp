// The facade's own snapshots over recording doubles of what they read: the
// render mode pair from its three sources (the configured mode, the guest
// render bridge with its last completed scene, and a completed proof of
// this epoch), and the runtime snapshot's fields, each from its own source.
#include <gtest/gtest.h>

#include <cstring>

#include "game/authority/observation/gpu_source_frames.h"
#include "game/authority/invalidation/invalidation_fanout.h"
#include "game/authority/render_auth_snapshots.h"
#include "game/authority/render_authority_facade.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/observation/ui_ordering_table.h"
#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/submission/ui_ot_adapter.h"

namespace {

// The bridge's answers: a snapshot (when ok) and the last completed scene.
struct Bridge {
  // While false, the wrapped snapshot query returns 1, its failure code, and leaves the caller's
  // record untouched.
  bool ok = false;
  GuestRenderBridgeSnapshot now{};
  // Separate from ok, so a row can offer a current snapshot with no completed scene behind it.
  bool last_ok = false;
  GuestRenderBridgeSnapshot last{};
} g_bridge;
bool g_proof_current = false;
bool g_target = false;

}  // namespace

// The authority's own queries are C++ functions, wrapped by their linker
// names.
extern "C" {
// Zero means success here, the reverse of the bool queries below.
uint32_t __wrap_guest_render_bridge_snapshot(GuestRenderBridgeSnapshot* out) {
  if (!g_bridge.ok) return 1;
  *out = g_bridge.now;
  return 0;
}
// The state key is ignored and never written, so the code under test must not depend on it in
// these cases.
uint32_t __wrap_guest_render_bridge_last_completed(GuestRenderBridgeSnapshot* out, GuestRenderBridgeStateKey*) {
  if (!g_bridge.last_ok) return 1;
  *out = g_bridge.last;
  return 0;
}
// The name is the Itanium mangling: 38 is the length of the function's name and m stands for
// unsigned long, which is uint64_t on LP64 Linux. Renaming the function or changing its parameter
// changes the symbol, and this wrapper then no longer replaces it. A proof counts as current for
// source 2 alone.
bool __wrap__Z38od_render_auth_completed_proof_matchesm(uint64_t source) { return g_proof_current && source == 2; }
bool __wrap__Z47od_render_auth_selected_candidate_authenticatedv() { return true; }
// The doubles from here on hand out distinct numbers (31, 32, 41 and so on), so a snapshot field
// filled from the wrong source shows up as a wrong value.
void __wrap_od_render_runtime_composition_pre_scene_status(uint32_t* count, uint32_t* blocker) {
  *count = 31;
  *blocker = 32;
}
void __wrap_od_render_runtime_composition_ui_ot_snapshot(UiOtDiagnostics* out) {
  *out = UiOtDiagnostics{};
  out->prepares = 41;
  out->completions = 42;
  out->failures = 43;
}
void __wrap_od_render_runtime_composition_title_restage_status(uint64_t* attempts, uint32_t* status, uint32_t* w1,
                                                                uint32_t* w2, uint32_t* w3, uint32_t* w4) {
  *attempts = 51;
  *status = 52;
  *w1 = 53;
  *w2 = 54;
  *w3 = 55;
  *w4 = 56;
}
// Writes as many entries as the caller says it has room for. With room for 7 kinds and 12 flags
// the last ones are 106 and 211.
void __wrap_od_render_runtime_composition_invalidation_counts(uint64_t* kinds, uint32_t kind_room, uint64_t* flags,
                                                               uint32_t flag_room) {
  for (uint32_t i = 0; i < kind_room; ++i) kinds[i] = 100 + i;
  for (uint32_t i = 0; i < flag_room; ++i) flags[i] = 200 + i;
}
// Without a target the output stays unwritten and the answer is false, which must leave the
// snapshot's view invalid.
bool __wrap__Z37od_render_auth_native_target_resourceP11ResourceRefPm(ResourceRef* out, uint64_t*) {
  if (!g_target) return false;
  *out = ResourceRef{61, 62};
  return true;
}
// Accepts just the pair 61 and 62, so a valid view proves that the snapshot passed on both the id
// and the generation it got from the target query.
int __wrap_od_render_resource_view(uint64_t id, uint64_t generation, ResourceView* out) {
  if (id != 61 || generation != 62) return 1;
  *out = ResourceView{};
  out->kind = 6;
  out->lifetime_class = 3;
  out->state = 2;
  out->use_count = 1;
  return 0;
}
}

namespace {

struct Snapshots : ::testing::Test {
  // Also called by hand between table rows, so it has to restore each switch that a row may set.
  void SetUp() override {
    od_render_auth_state() = od_render_auth_initial_state();
    od_render_auth_state().mode = 2;
    g_bridge = Bridge{};
    g_proof_current = false;
    g_target = false;
  }
};

// Flag 0 is what marks the scene as open; the other flags stay zero.
GuestRenderBridgeSnapshot bridge(uint32_t requested, uint32_t effective, bool open) {
  GuestRenderBridgeSnapshot s{};
  s.requested_render_mode = requested;
  s.effective_render_mode = effective;
  s.scene_flags[0] = open ? 1 : 0;
  return s;
}

// The rows pin the precedence: an open bridge scene wins over a current proof, a current proof
// wins over the last completed scene, and that scene counts only if it was requested in the
// configured mode.
TEST_F(Snapshots, TheModePairComesFromTheConfigurationTheBridgeOrAProof) {
  struct Row {
    const char* what;
    void (*arrange)();
    uint32_t requested, effective;
  };
  const Row rows[] = {
      {"no bridge: the configured mode", [] {}, 2, 2},
      {"an open bridge scene", [] { g_bridge = {true, bridge(2, 0, true), true, bridge(2, 1, false)}; }, 2, 0},
      {"an open scene over a current proof",
       [] {
         g_bridge = {true, bridge(2, 0, true), false, {}};
         g_proof_current = true;
       },
       2, 0},
      {"no scene open: the last completed scene in the configured mode",
       [] { g_bridge = {true, bridge(1, 1, false), true, bridge(2, 1, false)}; }, 2, 1},
      {"the last completed scene in another mode",
       [] { g_bridge = {true, bridge(1, 0, false), true, bridge(1, 1, false)}; }, 1, 0},
      {"no scene open and a current proof: the configured mode",
       [] {
         // The last completed scene would give an effective mode of 1, so the expected 2 shows
         // that the proof was preferred.
         g_bridge = {true, bridge(2, 0, false), true, bridge(2, 1, false)};
         g_proof_current = true;
       },
       2, 2},
  };
  for (const Row& row : rows) {
    // Clears what the previous row arranged; otherwise a current proof would carry over into the
    // next one.
    SetUp();
    row.arrange();
    OdRenderAuthModeSnapshot s{};
    psx_od_render_auth_mode_snapshot(&s);
    EXPECT_EQ(s.requested_render_mode, row.requested) << row.what;
    EXPECT_EQ(s.effective_render_mode, row.effective) << row.what;
  }
  // In the original mode the last completed scene is not asked.
  SetUp();
  od_render_auth_state().mode = 0;
  // The last scene was requested in the configured mode but ran as 2, so using it would give 2
  // instead of the expected 0.
  g_bridge = {true, bridge(0, 0, false), true, bridge(0, 2, false)};
  OdRenderAuthModeSnapshot s{};
  psx_od_render_auth_mode_snapshot(&s);
  EXPECT_EQ(s.effective_render_mode, 0u);
  // A null output must be tolerated; returning at all is the whole check.
  psx_od_render_auth_mode_snapshot(nullptr);
}

TEST_F(Snapshots, TheRuntimeSnapshotFillsEachFieldFromItsSource) {
  OdRenderAuthState& st = od_render_auth_state();
  st.interpolation_generation = 0;
  st.candidates[3].occupied = 1;
  st.candidates[3].serial = 77;
  st.selected_index = 3;
  st.selected_valid = st.selected_index_valid = 1;
  st.selected_epoch = 9;
  st.scene_active = 1;
  st.armed = 0;
  st.proof_complete = 1;
  g_target = true;
  OdRenderAuthRuntimeSnapshot s;
  // Starts from 0xEE bytes, so a checked field that the snapshot forgets to write can't pass by
  // happening to be zero.
  std::memset(&s, 0xEE, sizeof s);
  // The call also returns the selected candidate's serial, here 77 from slot 3.
  EXPECT_EQ(psx_od_render_auth_runtime_snapshot(&s), 77u);
  EXPECT_EQ(s.interpolation_generation, 1u) << "zero reads as 1";
  EXPECT_EQ(s.selected_serial, 77u);
  EXPECT_EQ(s.selected_authenticated, 1);
  EXPECT_EQ(s.scene_active, 1);
  EXPECT_EQ(s.armed, 0);
  EXPECT_EQ(s.proof_complete, 1);
  EXPECT_EQ(s.selected_valid, 1);
  EXPECT_EQ(s.selected_epoch, 9u);
  EXPECT_EQ(s.pre_scene_count, 31u);
  EXPECT_EQ(s.pre_scene_blocker, 32u);
  EXPECT_EQ(s.ui_ot_prepares, 41u);
  EXPECT_EQ(s.ui_ot_completions, 42u);
  EXPECT_EQ(s.ui_ot_failures, 43u);
  EXPECT_EQ(s.title_restage_attempts, 51u);
  EXPECT_EQ(s.title_restage_status, 52u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(s.title_restage_words[i], 53u + i);
  EXPECT_EQ(s.native_target_id, 61u);
  EXPECT_EQ(s.native_target_generation, 62u);
  // Kind, lifetime class, state and use count, in the order in which the snapshot packs them.
  const uint32_t view[4] = {6, 3, 2, 1};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(s.native_target_view[i], view[i]);
  EXPECT_EQ(s.native_target_view_valid, 1);
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(s.invalidation_kinds[i], 100u + i);
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(s.invalidation_flags[i], 200u + i);

  // No native target, and a selected index that is not valid: no serial.
  g_target = false;
  // The candidate in slot 3 is still occupied with serial 77; clearing the index's valid flag
  // alone has to hide it.
  st.selected_index_valid = 0;
  EXPECT_EQ(psx_od_render_auth_runtime_snapshot(&s), 0u);
  EXPECT_EQ(s.selected_serial, 0u);
  EXPECT_EQ(s.native_target_id, 0u);
  EXPECT_EQ(s.native_target_view_valid, 0);
  EXPECT_EQ(psx_od_render_auth_runtime_snapshot(nullptr), 0u);
}

}  // namespace
