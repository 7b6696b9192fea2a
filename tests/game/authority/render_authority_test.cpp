// The render authority facade over recording doubles of the runtime
// composition it configures and forwards to: configuration and its undo,
// the cold path switch, the instruction flag cache and the authorization
// bits it never caches, the FT4 bypass's router answer, and every
// forwarder's arguments and result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/authority/routing/exact_routes.h"
#include "game/authority/frames/native_work_switches.h"
#include "game/authority/render_authority.h"
#include "game/authority/render_authority_diagnostics.h"
#include "game/authority/render_authority_facade.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/boundaries/replay_baseline.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/authority/composition/runtime_composition_snapshots.h"
#include "game/world_map/decorations/decorations_shadow.h"
#include "game/world_map/entity_shadows/entity_shadows.h"
#include "game/world_map/minimap/minimap.h"
#include "game/world_map/terrain/terrain_shadow.h"
#include "runtime/gpu/gpu_hooks.h"

namespace {

// The doubles' shared log, one string per call with its arguments in hex. Tests compare it whole,
// so an extra or missing call fails as surely as a wrong argument.
std::vector<std::string> g_calls;
// The answers that the doubles give. SetUp puts them back to these values before each test.
bool g_configure_ok = true, g_no_gates = false, g_family = false, g_answer = true;
uint32_t g_router_result = 0, g_route_kind = 0, g_cutover_calls = 0;
uint64_t g_boundary = 0;
// A copy of the services table from the latest configure, through which a test can call the slots
// as the composition would.
od_render_authority_services g_table{};

// The family's and the world producers' snapshots, each in its owner's
// record.
#define OWNER_SNAPSHOTS(X)                                       \
  X(producer_family_snapshot, FieldCharacterFamilyCounters)      \
  X(source_snapshot, FieldCharacterSourceLog)                    \
  X(source_collector_snapshot, FieldCharacterShadowSnapshot)     \
  X(ft4_geometry_snapshot, FieldCharacterGeometrySnapshot)       \
  X(world_horizon_shadow_snapshot, WorldHorizonSnapshot)         \
  X(world_effects_shadow_snapshot, WorldEffectsSnapshot)         \
  X(world_terrain_water_shadow_snapshot, WorldTerrainWaterSnapshot) \
  X(world_entity_shadows_shadow_snapshot, WorldEntityShadowsSnapshot) \
  X(world_decorations_shadow_snapshot, WorldDecorationsSnapshot) \
  X(world_clouds_shadow_snapshot, WorldCloudsShadowSnapshot)     \
  X(world_minimap_shadow_snapshot, WorldMinimapSnapshot)         \
  X(world_models_native_snapshot, WorldModelsSnapshot)           \
  X(world_actor_sprites_native_snapshot, WorldActorSnapshot)     \
  X(world_sky_native_snapshot, WorldSkySnapshot)                 \
  X(world_execution_snapshot, WorldExecutionSnapshot)             \
  X(zoom_template_contract_snapshot, FieldZoomTemplateContractSnapshot) \
  X(overlay_ft4_snapshot, OverlayFt4Diagnostics)                 \
  X(ui_ot_snapshot, UiOtDiagnostics)                             \
  X(projected_lifecycle_snapshot, ProjectedLifecycleCounters)     \
  X(field_polyline_snapshot, FieldPolylineDiagnostics)           \
  X(model_ft4_shadow_snapshot, ModelPipelineFt4Snapshot)         \
  X(model_ft3_shadow_snapshot, ModelPipelineFt3Snapshot)         \
  X(sprite_ft4_shadow_snapshot, ModelPipelineSpriteSnapshot)

// The address that the latest owner snapshot double received; compared, never dereferenced.
const void* g_owner_record = nullptr;

void note(const std::string& call) { g_calls.push_back(call); }
// Reduces a pointer to null or not null, since its address differs from run to run and can't stand
// in an expected string.
std::string ptr(const void* p) { return p ? "rec" : "null"; }
// Upper-case hex with no prefix and no leading zeros, so 320 logs as 140 and true as 1. The buffer
// holds the 16 digits of a 64-bit value and the terminator with room to spare.
std::string hex(uint64_t v) {
  char b[24];
  snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
  return b;
}

}  // namespace

extern "C" {
// Keeps the table even when it is about to refuse, and logs nothing, so configuring doesn't
// disturb the call log.
bool __wrap_od_render_runtime_composition_configure(const od_render_authority_services* t) {
  g_table = *t;
  return g_configure_ok;
}
bool __wrap_od_render_runtime_composition_producer_family_enabled(void) { return g_family; }
// Stores the setting as well as logging it, so the enabled query above answers with what was last
// set.
void __wrap_od_render_runtime_composition_enable_producer_family(bool on) {
  note("family(" + hex(on) + ")");
  g_family = on;
}
void __wrap_gpu_native_interpolation_scene_boundary(uint64_t scene) { g_boundary = scene; }
// Stands for the authorization in these tests: with it on, the gated flag bits and route kinds
// open without a real candidate.
bool __wrap_od_render_runtime_variant_no_gates_enabled(void) { return g_no_gates; }
// Logs the pc and the word, and hands back whatever router result the test has chosen.
uint32_t __wrap_od_render_cutover_dispatch(PsxCpuContext*, uint32_t pc, uint32_t word, const od_render_route_handler*) {
  note("dispatch(" + hex(pc) + "," + hex(word) + ")");
  return g_router_result;
}
// Gives the same route kind for any hook, so a test picks the kind directly instead of finding an
// address that has it.
uint32_t __wrap_od_render_runtime_composition_hook_route_kind(uint32_t, uint32_t, uint32_t) { return g_route_kind; }
bool __wrap_od_render_runtime_variant_hook_relevant(uint32_t, uint32_t) { return false; }
// Counts its calls besides logging them, because the cache test needs to know whether a lookup
// reached the composition at all. A single pc is a cutover site.
bool __wrap_od_render_runtime_composition_cutover_pc_relevant(uint32_t pc) {
  ++g_cutover_calls;
  note("cutover(" + hex(pc) + ")");
  return pc == 0x80045534u;
}
bool __wrap_od_render_runtime_composition_cutover_post_pc_relevant(uint32_t pc) {
  note("post(" + hex(pc) + ")");
  return false;
}
// Decides by the word alone, so the same pc can gain or lose the overlay bit when its instruction
// changes.
bool __wrap_od_render_runtime_composition_overlay_relevant(uint32_t pc, uint32_t word) {
  note("overlay(" + hex(pc) + "," + hex(word) + ")");
  return word == 0x1234u;
}
bool g_source_sites = true;  // every pc is a source site unless a test says otherwise
bool __wrap_od_render_runtime_composition_source_pc_relevant(uint32_t) { return g_source_sites; }
// Logs the source, kind and pc, but not the last two arguments. The source tells the cold path (1)
// from the warm one (2).
bool __wrap_od_render_runtime_composition_observe_auth_hook(PsxCpuContext*, uint32_t source, uint32_t kind,
                                                            uint32_t pc, uint32_t, uint32_t) {
  note("hook(" + hex(source) + "," + hex(kind) + "," + hex(pc) + ")");
  return true;
}
// One of the doubles that answer with g_answer, which lets the forwarder test flip the result and
// watch it come through.
bool __wrap_od_render_runtime_composition_resident_ft4_observe(PsxCpuContext*, uint32_t a, uint32_t b, uint32_t c) {
  note("resident(" + hex(a) + "," + hex(b) + "," + hex(c) + ")");
  return g_answer;
}
void __wrap_od_render_runtime_composition_capture_clear_tile(PsxCpuContext*) { note("clear_tile()"); }
void __wrap_od_render_runtime_composition_capture_logo_sprite(uint32_t a, uint32_t b) {
  note("logo(" + hex(a) + "," + hex(b) + ")");
}
void __wrap_od_render_runtime_composition_capture_tile_write(PsxCpuContext*, uint32_t a, uint32_t b, uint32_t c) {
  note("tile(" + hex(a) + "," + hex(b) + "," + hex(c) + ")");
}
// The 16-bit parameters widen when logged, so 320 and 240 appear as 140 and F0.
bool __wrap_od_render_runtime_composition_configure_native_view(bool on, uint16_t a, uint16_t b, uint16_t c,
                                                                 uint16_t d) {
  note("view(" + hex(on) + "," + hex(a) + "," + hex(b) + "," + hex(c) + "," + hex(d) + ")");
  return g_answer;
}
// The callback is dropped, so the log proves that the registration was forwarded but not which
// function was passed.
void __wrap_od_render_runtime_composition_register_code_watches(void (*)(uint32_t, uint32_t)) { note("watches()"); }
void __wrap_od_render_runtime_composition_set_exec_phase_exchange(int (*)(int)) { note("exchange()"); }
void __wrap_od_render_runtime_composition_before_gpu_submission(uint32_t word, const GpuGp0Source*) {
  note("submission(" + hex(word) + ")");
}
// Logs the id alone; the draw itself is not examined.
void __wrap_od_render_runtime_composition_note_gpu_semantic_current(const GpuSemanticDraw*, uint32_t id) {
  note("semantic(" + hex(id) + ")");
}
// Returns the bool as an int, so the answer is exactly 1 or 0.
int __wrap_od_render_runtime_composition_complete_gpu_source_frame(void) {
  note("source_frame()");
  return g_answer;
}
bool __wrap_od_render_runtime_composition_prepare_ui_ot(uint32_t a) {
  note("prepare_ot(" + hex(a) + ")");
  return g_answer;
}
bool __wrap_od_render_runtime_composition_complete_ordering_table(uint32_t a, uint32_t b) {
  note("complete_ot(" + hex(a) + "," + hex(b) + ")");
  return g_answer;
}
void __wrap_od_render_runtime_composition_capture_model_ft3_link(PsxCpuContext*) { note("ft3_link()"); }
void __wrap_od_render_runtime_composition_ft4_geometry_enable(bool on) { note("geometry(" + hex(on) + ")"); }
bool __wrap_od_render_runtime_composition_ft4_geometry_pop(FieldCharacterGeometryRecord*) {
  note("pop()");
  return g_answer;
}
void __wrap_od_render_runtime_composition_source_reset(void) { note("source_reset()"); }
void __wrap_od_render_runtime_composition_set_native_work_mode(bool on) { note("work(" + hex(on) + ")"); }
void __wrap_od_render_runtime_composition_set_terrain_temporal_coverage(uint32_t on) {
  note("terrain(" + hex(on) + ")");
}
void __wrap_od_render_runtime_composition_disable(void) { note("disable()"); }
// The diagnostic reads: the record the caller gave, and a count from the
// answer (2 or 0).
#define OWNER_WRAP(name, type)                                        \
  void __wrap_od_render_runtime_composition_##name(type* out) {      \
    note(#name);                                                      \
    g_owner_record = out;                                             \
  }
// Expands to one double per row of the owner list. Each logs its own name and keeps the record's
// address, without writing to the record.
OWNER_SNAPSHOTS(OWNER_WRAP)
#undef OWNER_WRAP
void __wrap_od_render_instrumentation_snapshot(RenderInstrumentation* out) { note("instrumentation(" + ptr(out) + ")"); }
// The records of this and the neighbouring snapshots are logged as present or null and left
// unwritten.
void __wrap_od_render_semantic_presentation_diagnostics(PresentationDiagnostics* out) {
  note("presentation(" + ptr(out) + ")");
}
void __wrap_od_render_runtime_composition_resident_text_snapshot(ResidentTextSnapshot* out) {
  note("resident_text(" + ptr(out) + ")");
}
void __wrap_od_render_runtime_composition_tim_route_diagnostics(od_render_tim_route_diagnostics* out) {
  note("tim(" + ptr(out) + ")");
}
// The count of 2 is fixed and doesn't follow the capacity, so a test can tell the owner's answer
// from the argument it passed.
uint32_t __wrap_od_render_runtime_composition_pre_scene_snapshot(od_render_pre_scene_entry* out, uint32_t capacity) {
  note("pre_scene(" + ptr(out) + "," + hex(capacity) + ")");
  return g_answer ? 2 : 0;
}
uint64_t __wrap_od_render_runtime_composition_field_fragment_snapshot(od_render_field_fragment* out,
                                                                      uint64_t length) {
  note("fragments(" + ptr(out) + "," + hex(length) + ")");
  return g_answer ? 2 : 0;
}
// Needs a real event, since it reads the kind; an empty notice logs as invalidation(0).
void __wrap_od_render_runtime_composition_handle_invalidation(const od_render_invalidation_event* e) {
  note("invalidation(" + hex(e->kind) + ")");
}
}

namespace {

// Two observers with the same signature but different addresses and answers, so a test can tell
// which one the authority holds.
bool observer(uint32_t, OdRenderAuthObserverState*, void*, uint64_t, uint64_t, uint64_t) { return true; }
bool other_observer(uint32_t, OdRenderAuthObserverState*, void*, uint64_t, uint64_t, uint64_t) { return false; }

class FacadeTest : public ::testing::Test {
 protected:
  // The facade keeps its state in process-wide objects, so each test starts by replacing that
  // state and the doubles' answers. Table-driven tests also call this between cases.
  void SetUp() override {
    od_render_auth_state() = od_render_auth_initial_state();
    // The cold switch is set apart from the state assigned above. The log is cleared after it, so
    // nothing that the switch may record reaches the test.
    od_render_auth_set_cold_switch(false);
    g_calls.clear();
    g_configure_ok = true;
    g_no_gates = false;
    g_family = false;
    g_answer = true;
    g_router_result = 0;
    g_route_kind = 0;
    g_boundary = 0;
    g_source_sites = true;
  }
  // Reads the mode through the public summary instead of the state, so the tests see what a caller
  // would.
  static uint32_t mode() {
    OdRenderAuthSummary s{};
    psx_od_render_auth_state_summary(&s);
    return s.mode;
  }
};

// Modes above 2 fall back to 0 instead of being refused, so 3 and 7 both configure successfully as
// mode 0. Modes 1 and 2 switch on the cold path and the producer family.
TEST_F(FacadeTest, ConfigureClampsTheModeAndSetsTheColdPathAndFamily) {
  struct Case {
    uint32_t requested, mode;
    bool cold, family;
  } cases[] = {{7, 0, false, false}, {3, 0, false, false}, {0, 0, false, false}, {1, 1, true, true}, {2, 2, true, true}};
  for (const Case& c : cases) {
    // An accepted configure fixes the arguments for later calls, so each case needs a fresh state.
    SetUp();
    ASSERT_TRUE(psx_od_render_auth_configure(c.requested, observer, nullptr)) << c.requested;
    EXPECT_EQ(mode(), c.mode) << c.requested;
    EXPECT_EQ(psx_od_render_auth_cold_enabled() != 0, c.cold) << c.requested;
    EXPECT_EQ(g_family, c.family) << c.requested;
    // The boundary is announced with scene 1 in every mode, the original one included.
    EXPECT_EQ(g_boundary, 1u) << c.requested;
  }
}

// Configuring turns the family on where the mode calls for it but doesn't turn it off: with the
// family on beforehand, mode 0 leaves it on.
TEST_F(FacadeTest, AFamilyEnabledBeforeStaysEnabledInTheOriginalMode) {
  g_family = true;
  ASSERT_TRUE(psx_od_render_auth_configure(0, observer, nullptr));
  EXPECT_TRUE(g_family);
}

// Once configured, the call changes nothing and answers whether mode, observer and user pointer
// are those already held. A difference in the mode or the observer alone is enough for false.
TEST_F(FacadeTest, ASecondConfigureAnswersWhetherItsArgumentsMatch) {
  int user = 0;
  ASSERT_TRUE(psx_od_render_auth_configure(1, observer, &user));
  EXPECT_TRUE(psx_od_render_auth_configure(1, observer, &user));
  // Both the mode and the user pointer differ from the configured ones here.
  EXPECT_TRUE(psx_od_render_auth_configure(9, observer, nullptr) == false);
  EXPECT_FALSE(psx_od_render_auth_configure(2, observer, &user));
  EXPECT_FALSE(psx_od_render_auth_configure(1, other_observer, &user));
  EXPECT_EQ(mode(), 1u);
  EXPECT_EQ(od_render_auth_state().observer_user, &user);
}

// An accepted configure in mode 0 would turn the cold path off, so the refused one has to leave it
// on, along with the epoch, the empty observer and the unconfigured flag.
TEST_F(FacadeTest, ARefusedCompositionLeavesTheAuthorityAsItWas) {
  psx_od_render_auth_cold_enable(1);
  od_render_auth_state().epoch = 5;
  g_configure_ok = false;
  EXPECT_FALSE(psx_od_render_auth_configure(0, observer, nullptr));
  EXPECT_EQ(psx_od_render_auth_cold_enabled(), 1);
  EXPECT_EQ(mode(), 0u);
  EXPECT_EQ(od_render_auth_state().observer, nullptr);
  EXPECT_EQ(od_render_auth_state().epoch, 5u);
  EXPECT_FALSE(od_render_auth_state().configured);
  // The refusal must not count as the one configure that fixes the arguments, or this call would
  // be compared with them and fail.
  g_configure_ok = true;
  EXPECT_TRUE(psx_od_render_auth_configure(2, observer, nullptr));  // a later configure is still accepted
}

TEST_F(FacadeTest, TheServicesTableCarriesTheHostServices) {
  // Lambdas without captures convert to plain function pointers, which lets the checks below
  // compare addresses. The host services are set before configure so that they are in the table
  // when the composition receives it.
  const od_render_host_services host = {[]() -> uint64_t { return 7; }, [](uint32_t) -> uint32_t { return 9; },
                                        nullptr, [](uint32_t) { return true; }, nullptr};
  ASSERT_TRUE(od_render_runtime_configure_host_services(&host));
  ASSERT_TRUE(psx_od_render_auth_configure(1, observer, nullptr));
  EXPECT_EQ(g_table.frame_counter, host.frame_counter);
  EXPECT_EQ(g_table.read_word, host.read_word);
  EXPECT_EQ(g_table.native_text_ok, host.native_text_ok);
  // The slots have different function types, so they are cast to a common pointer type just to be
  // tested for null in one loop.
  for (const void* slot : {(const void*)g_table.status, (const void*)g_table.scene_snapshot,
                           (const void*)g_table.native_item_get, (const void*)g_table.append_native_insertion,
                           (const void*)g_table.checkpoint_view, (const void*)g_table.proof_lookup,
                           (const void*)g_table.contract_proof, (const void*)g_table.proven_producer,
                           (const void*)g_table.overlay_artifact_current, (const void*)g_table.pending_native_insertion,
                           (const void*)g_table.abort_unless_no_gates, (const void*)g_table.configure_callback})
    EXPECT_NE(slot, nullptr);
  // Slot 1 reads the state; slot 4 refuses without a scene; slot 16 asks the observer.
  od_render_auth_state().proof_entry_pc = 0x80075B44u;
  // Zero is the unset generation; the status must report it as 1.
  od_render_auth_state().interpolation_generation = 0;
  od_render_authority_status status{};
  g_table.status(&status);
  EXPECT_EQ(status.mode, 1u);
  EXPECT_EQ(status.sequence_entry_pc, 0x80075B44u);
  EXPECT_EQ(status.boundary_generation, 1u);
  EXPECT_EQ(status.authority_ready, 1u);
  // No scene is open, so the insertion is refused with code 2 before the null last argument can
  // matter.
  EXPECT_EQ(g_table.append_native_insertion(0x1000, 0, 0, nullptr), 2);
  // The callback slot passes on the observer's answer, and the observer configured above returns
  // true.
  EXPECT_TRUE(g_table.configure_callback());
}

TEST_F(FacadeTest, WithTheColdPathOffNothingReachesTheComposition) {
  // Kind 4 is relevant even without authorization, and the word 0x1234 below is one that the
  // overlay double flags. With the switch off neither may get through, and the empty log shows
  // that the composition wasn't even asked.
  g_route_kind = 4;
  for (uint32_t pc : {0x80045534u, 0x80075B44u, 0x00000000u, 0xFFFFFFFCu}) {
    EXPECT_EQ(psx_od_render_auth_cold_instruction_flags(pc, 0x1234u), 0u);
    EXPECT_FALSE(psx_od_render_auth_cold_hook_relevant(0, pc, 0));
    EXPECT_FALSE(psx_od_render_auth_cold_source_pc_relevant(pc));
    psx_od_render_auth_cold_hook(nullptr, 0, pc, 0, 0);
  }
  EXPECT_TRUE(g_calls.empty());
}

// The order matters: the composition is disabled first, and the notice with kind 0 follows.
// Turning the path on logs nothing.
TEST_F(FacadeTest, TurningTheColdPathOffDisablesTheCompositionWithAnEmptyNotice) {
  psx_od_render_auth_cold_enable(1);
  EXPECT_TRUE(g_calls.empty());
  psx_od_render_auth_cold_enable(0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"disable()", "invalidation(0)"}));
}

TEST_F(FacadeTest, TheColdHookCountsAndOffersTheEventAsTheInterpreters) {
  psx_od_render_auth_cold_enable(1);
  // The cold entry point has no source argument; the facade adds source 1 itself, and the warm one
  // below adds source 2.
  psx_od_render_auth_cold_hook(nullptr, 2, 0x800781C4u, 0, 0);
  EXPECT_TRUE(psx_od_render_auth_warm_hook(nullptr, 0, 0x80075B44u, 0, 0));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"hook(1,2,800781C4)", "hook(2,0,80075B44)"}));
}

// Shows which flag bits may be cached. The cutover and overlay bits depend on the pc and the word
// alone, while the entry, call and source bits also depend on the authorization, which can change
// between two runs of the same instruction.
TEST_F(FacadeTest, TheFlagCacheKeysByPcAndWordAndNeverCachesTheAuthorizationBits) {
  psx_od_render_auth_cold_enable(1);
  const uint32_t pc = 0x80045534u;
  EXPECT_EQ(psx_od_render_auth_cold_instruction_flags(pc, 0x27BDFFC0u), PSX_OD_AUTH_COLD_CUTOVER);
  EXPECT_EQ(psx_od_render_auth_cold_instruction_flags(pc, 0x27BDFFC0u), PSX_OD_AUTH_COLD_CUTOVER);
  // Two identical queries but one call to the composition: the second was answered from the cache.
  EXPECT_EQ(g_cutover_calls, 1u);
  // Another word at the same pc (the code changed) replaces the entry.
  EXPECT_EQ(psx_od_render_auth_cold_instruction_flags(pc, 0x1234u), PSX_OD_AUTH_COLD_CUTOVER | PSX_OD_AUTH_COLD_OVERLAY);
  EXPECT_EQ(g_cutover_calls, 2u);
  // A pc 16 KiB away shares the slot and replaces it too.
  EXPECT_EQ(psx_od_render_auth_cold_instruction_flags(pc + 0x4000, 0x1234u), PSX_OD_AUTH_COLD_OVERLAY);
  // The pc 0x80045534 + 0x4000 = 0x80049534 isn't the cutover site, so a stale entry would have
  // shown the cutover bit. The count confirms a fresh lookup.
  EXPECT_EQ(g_cutover_calls, 3u);
  // The entry, call and source bits follow the authorization at once.
  g_route_kind = 1;
  // A jal instruction: its top six bits are 3. The call bit needs such a word as well as an
  // authorization.
  const uint32_t jal = 0x0C00B1C0u;
  const uint32_t open = PSX_OD_AUTH_COLD_ENTRY | PSX_OD_AUTH_COLD_CALL | PSX_OD_AUTH_COLD_SOURCE;
  EXPECT_EQ(psx_od_render_auth_cold_instruction_flags(0x800781BCu, jal), 0u);
  // Nothing else changes between these queries, so a cached answer for the same pc and word would
  // still be 0.
  g_no_gates = true;
  EXPECT_EQ(psx_od_render_auth_cold_instruction_flags(0x800781BCu, jal), open);
  // With the word 0 at the same pc the call bit goes, while the entry and source bits stay.
  EXPECT_EQ(psx_od_render_auth_cold_instruction_flags(0x800781BCu, 0u), open & ~PSX_OD_AUTH_COLD_CALL);
  g_no_gates = false;
  EXPECT_EQ(psx_od_render_auth_cold_instruction_flags(0x800781BCu, jal), 0u);
}

// Kind 4 is relevant without authorization, kinds 1 and 2 need it, kind 3 needs an open scene as
// well, and kind 0 is irrelevant even with both.
TEST_F(FacadeTest, TheHookRelevanceFollowsTheRouteKind) {
  psx_od_render_auth_cold_enable(1);
  struct Case {
    uint32_t route;
    bool no_gates, scene, relevant;
  } cases[] = {{4, false, false, true},  {1, false, false, false}, {1, true, false, true},  {2, true, false, true},
               {3, true, false, false},  {3, true, true, true},    {0, true, true, false}};
  for (const Case& c : cases) {
    g_route_kind = c.route;
    g_no_gates = c.no_gates;
    // Set directly on the state, so no hook sequence is needed to open a scene.
    od_render_auth_state().scene_active = c.scene;
    EXPECT_EQ(psx_od_render_auth_cold_hook_relevant(0, 0x80075B44u, 0), c.relevant) << c.route << c.no_gates << c.scene;
  }
}

TEST_F(FacadeTest, TheBypassIsTakenOnlyForRouterResultTwo) {
  // The neighbours 1 and 3 rule out a check for any non-zero result or for a result of at least 2.
  for (uint32_t result : {0u, 1u, 2u, 3u}) {
    g_router_result = result;
    EXPECT_EQ(psx_od_render_auth_native_ft4_bypass(nullptr, 0x80045534u, 0x27BDFFC0u), result == 2) << result;
  }
  EXPECT_EQ(g_calls.front(), "dispatch(80045534,27BDFFC0)");
}

TEST_F(FacadeTest, EveryForwarderPassesItsArgumentsAndResultThrough) {
  PsxCpuContext ctx{};
  GpuSemanticDraw draw{};
  using Run = bool (*)(PsxCpuContext*, GpuSemanticDraw*);
  // Each row names the one log entry it must cause and runs one forwarder. The text holds hex, so
  // view(1,10,9,140,F0) comes from the arguments 1, 16, 9, 320 and 240.
  struct Case {
    const char* call;
    // Set false where the target returns nothing or where its double has a fixed answer; the
    // return value of such a row is not compared.
    bool has_result;  // the forwarder answers what its target answered
    Run run;
  } cases[] = {
      {"resident(0,80012340,1234)", true,
       [](PsxCpuContext* c, GpuSemanticDraw*) { return psx_od_render_auth_resident_ft4_observe(c, 0, 0x80012340u, 0x1234u); }},
      {"clear_tile()", false, [](PsxCpuContext* c, GpuSemanticDraw*) { psx_od_render_auth_capture_clear_tile(c); return true; }},
      {"logo(1000,AB)", false,
       [](PsxCpuContext*, GpuSemanticDraw*) { psx_od_render_auth_capture_logo_sprite(0x1000, 0xAB); return true; }},
      {"tile(1000,80001234,CD)", false, [](PsxCpuContext* c, GpuSemanticDraw*) {
         psx_od_render_auth_capture_tile_write(c, 0x1000, 0x80001234u, 0xCD);
         return true;
       }},
      {"cutover(80045534)", false,
       [](PsxCpuContext*, GpuSemanticDraw*) { return psx_od_render_auth_native_cutover_pc_relevant(0x80045534u); }},
      {"overlay(80100000,1234)", false,
       [](PsxCpuContext*, GpuSemanticDraw*) { return psx_od_render_auth_overlay_cutover_relevant(0x80100000u, 0x1234u); }},
      {"post(80045540)", false,
       [](PsxCpuContext*, GpuSemanticDraw*) { return !psx_od_render_auth_native_cutover_post_pc_relevant(0x80045540u); }},
      {"family(1)", false, [](PsxCpuContext*, GpuSemanticDraw*) {
         // The double stores the setting in g_family, which stays on for the later rows; none of
         // them reads it.
         psx_od_render_auth_producer_family_enable(1);
         return true;
       }},
      {"view(1,10,9,140,F0)", true,
       [](PsxCpuContext*, GpuSemanticDraw*) { return psx_od_render_auth_configure_native_view(1, 16, 9, 320, 240) == 1; }},
      {"watches()", false, [](PsxCpuContext*, GpuSemanticDraw*) {
         psx_od_render_auth_register_code_watches([](uint32_t, uint32_t) {});
         return true;
       }},
      {"exchange()", false, [](PsxCpuContext*, GpuSemanticDraw*) {
         psx_od_render_auth_set_exec_phase_exchange([](int p) { return p; });
         return true;
       }},
      {"submission(E1000000)", false, [](PsxCpuContext*, GpuSemanticDraw*) {
         psx_od_render_auth_before_gpu_submission(0xE1000000u, nullptr);
         return true;
       }},
      {"semantic(0)", false,
       [](PsxCpuContext*, GpuSemanticDraw* d) { return psx_od_render_auth_note_gpu_semantic_current(d) == 1; }},
      {"source_frame()", true,
       [](PsxCpuContext*, GpuSemanticDraw*) { return psx_od_render_auth_complete_gpu_source_frame() == 1; }},
      {"prepare_ot(8010FFFC)", true,
       [](PsxCpuContext*, GpuSemanticDraw*) { return psx_od_render_auth_prepare_ui_ot(0x8010FFFCu) == 1; }},
      {"complete_ot(8010FFFC,20)", false, [](PsxCpuContext*, GpuSemanticDraw*) {
         // The length 32 is logged as 20.
         psx_od_render_auth_complete_ordering_table(0x8010FFFCu, 32);
         return true;
       }},
      {"ft3_link()", false,
       [](PsxCpuContext* c, GpuSemanticDraw*) { psx_od_render_auth_capture_model_ft3_link(c); return true; }},
      {"geometry(1)", false,
       [](PsxCpuContext*, GpuSemanticDraw*) { psx_od_render_auth_ft4_geometry_enable(1); return true; }},
      {"pop()", true, [](PsxCpuContext*, GpuSemanticDraw*) { return psx_od_render_auth_ft4_geometry_pop(nullptr); }},
      {"source_reset()", false, [](PsxCpuContext*, GpuSemanticDraw*) { psx_od_render_auth_source_reset(); return true; }},
      {"work(1)", false, [](PsxCpuContext*, GpuSemanticDraw*) {
         psx_od_render_auth_set_native_work_mode(1);
         return true;
       }},
      {"terrain(1)", false, [](PsxCpuContext*, GpuSemanticDraw*) {
         psx_od_render_auth_set_terrain_temporal_coverage(1);
         return true;
       }},
      {"instrumentation(rec)", false, [](PsxCpuContext*, GpuSemanticDraw*) {
         RenderInstrumentation r;
         psx_od_render_auth_instrumentation_snapshot(&r);
         return true;
       }},
      {"presentation(rec)", false, [](PsxCpuContext*, GpuSemanticDraw*) {
         static PresentationDiagnostics r;
         psx_od_render_auth_presentation_snapshot(&r);
         return true;
       }},
      {"resident_text(rec)", false, [](PsxCpuContext*, GpuSemanticDraw*) {
         static ResidentTextSnapshot r;
         psx_od_render_auth_resident_text_snapshot(&r);
         return true;
       }},
      {"tim(rec)", false, [](PsxCpuContext*, GpuSemanticDraw*) {
         od_render_tim_route_diagnostics r;
         psx_od_render_auth_tim_route_diagnostics(&r);
         return true;
       }},
      {"pre_scene(rec,3)", true, [](PsxCpuContext*, GpuSemanticDraw*) {
         // The capacity of 3 differs from the double's count of 2, so a forwarder that returned
         // the capacity would fail.
         od_render_pre_scene_entry r[3];
         return psx_od_render_auth_pre_scene_snapshot(r, 3) == 2;
       }},
      {"fragments(null,0)", true,
       [](PsxCpuContext*, GpuSemanticDraw*) { return psx_od_render_auth_field_fragment_snapshot(nullptr, 0) == 2; }},
  };
  for (const Case& c : cases) {
    // Running each row with both answers catches a forwarder that returns a constant.
    for (bool answer : {true, false}) {
      g_calls.clear();
      g_answer = answer;
      const bool result = c.run(&ctx, &draw);
      // An assertion that stops the test, because the next line indexes the first entry. It also
      // fails a forwarder that calls its target twice.
      ASSERT_EQ(g_calls.size(), 1u) << c.call;
      EXPECT_EQ(g_calls[0], c.call);
      if (c.has_result) EXPECT_EQ(result, answer) << c.call;
    }
  }
}

// The table is built from the same owner list as the doubles, so a new row in that list gets both
// its double and its check.
TEST_F(FacadeTest, EveryOwnerSnapshotHandsTheCallersRecordToItsOwner) {
  struct Case {
    const char* call;
    // Returns the address of a static record, which is still valid after the lambda has ended.
    const void* (*run)();
  } cases[] = {
#define OWNER_ROW(name, type)                  \
  {#name, [] {                                 \
     static type record;                       \
     psx_od_render_auth_##name(&record);       \
     return static_cast<const void*>(&record); \
   }},
      OWNER_SNAPSHOTS(OWNER_ROW)
#undef OWNER_ROW
  };
  for (const Case& c : cases) {
    g_calls.clear();
    g_owner_record = nullptr;
    const void* record = c.run();
    ASSERT_EQ(g_calls.size(), 1u) << c.call;
    EXPECT_EQ(g_calls[0], c.call);
    // Compares addresses: the owner must receive the caller's own record, not a temporary that is
    // copied afterwards.
    EXPECT_EQ(g_owner_record, record) << c.call;
  }
}

// A quiet instruction is one no authorization could flag: any route kind,
// route bit or source site makes it noisy, whatever the candidates say.
TEST_F(FacadeTest, AnInstructionIsQuietOnlyWithoutAnyRouteOrSite) {
  // The cold switch and the authorization are both off here, so a noisy answer can't come from
  // either; kind 3 makes an instruction noisy even though its hook would not be relevant now.
  struct Case {
    const char* what;
    uint32_t pc, word, route;
    bool source, quiet;
  } cases[] = {
      {"plain", 0x80010000u, 0, 0, false, true},
      {"a cutover site", 0x80045534u, 0, 0, false, false},
      {"an overlay cutover word", 0x80010000u, 0x1234u, 0, false, false},
      {"a hook route", 0x80010000u, 0, 3, false, false},
      {"a source site", 0x80010000u, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    g_route_kind = c.route;
    // SetUp makes every pc a source site, so the rows that test something else have to switch that
    // off.
    g_source_sites = c.source;
    EXPECT_EQ(psx_od_render_auth_cold_instruction_quiet(c.pc, c.word), c.quiet) << c.what;
  }
}

// The quiet pages' generation: none while the path is off, a new one each
// time it comes on.
TEST_F(FacadeTest, TheQuietGenerationIsRenewedWithTheColdSwitch) {
  // Zero is kept for the path being off, so a live generation must never be zero.
  EXPECT_EQ(g_psx_od_render_auth_cold_quiet_gen, 0u);
  psx_od_render_auth_cold_enable(1);
  const uint32_t first = g_psx_od_render_auth_cold_quiet_gen;
  EXPECT_NE(first, 0u);
  psx_od_render_auth_cold_enable(0);
  EXPECT_EQ(g_psx_od_render_auth_cold_quiet_gen, 0u);
  psx_od_render_auth_cold_enable(1);
  EXPECT_NE(g_psx_od_render_auth_cold_quiet_gen, 0u);
  // The value must also differ from the earlier one, so that a mark made under the first
  // generation doesn't match after the path has been off and on again.
  EXPECT_NE(g_psx_od_render_auth_cold_quiet_gen, first);
}

}  // namespace
