// The route router's families with recording doubles linked in place of
// the producer families' entry points (and of the guest render bridge's
// snapshot, whose state the cutover routes read): one table over family,
// detail, mode and status flags giving the entry points called and the
// router's result; family 0's gate; the shared add-primitive site through
// the whole dispatch; and a local producer run through family 0 on the
// fixture variant image, turned into a kind-3 producer proof.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/authority/routing/exact_routes.h"
#include "game/authority/fixture_images.h"
#include "game/authority/proofs/local_producer_auth.h"
#include "game/authority/frames/native_target.h"
#include "game/authority/routing/route_router.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/proofs/runtime_variant_internal.h"
#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/submission/residuals.h"
#include "game/native_render/submission/resident_lines.h"
#include "game/producers/battle/battling.h"
#include "game/producers/field_ui/f4_sources.h"
#include "game/producers/field_character/field_character.h"
#include "game/producers/field_effects/field_compass.h"
#include "game/producers/field_effects/field_particles.h"
#include "game/producers/field_ui/field_polyline.h"
#include "game/producers/field_effects/field_projected.h"
#include "game/producers/field_sprite/field_sprite.h"
#include "game/producers/field_effects/field_zoom.h"
#include "game/producers/battle/gear_motion.h"
#include "game/producers/model_sprite_pipeline.h"
#include "game/producers/overlay_ft4/overlay_ft4.h"
#include "game/producers/resident_text/resident_text.h"
#include "game/world_map/world_coordinator.h"
#include "game/world_map/world_execution.h"
#include "game/producers/fixture/guest_image.h"
#include "route_authority_double.h"

namespace {

// Holds the names in call order. Tests compare the whole vector, so an extra, missing or swapped
// call fails just as a wrong result does.
std::vector<std::string> g_calls;
std::map<std::string, int> g_answers;  // entry point -> answer (0 when absent)
// The defaults describe a readable bridge in state 2, with which the cutover rows reach their
// producers. Rows override it with {true, 1} for a shadow bridge or {false, 0} for one whose
// snapshot fails.
struct Bridge {
  bool readable = true;
  uint32_t state = 2;
} g_bridge;

// The call is logged before the answer is looked up, so a double that refuses still shows in
// g_calls. An entry point without an answer returns 0, which a bool double turns into false.
int record(const char* name) {
  g_calls.emplace_back(name);
  auto it = g_answers.find(name);
  return it == g_answers.end() ? 0 : it->second;
}

}  // namespace

// Defines the __wrap_ symbol to which the linker's --wrap option redirects calls to the named
// function. The unprefixed name is what gets recorded, so the keys of g_answers and the expected
// calls use the producer's own name. The int answer is cast to the return type, which lets one map
// serve bool, integer and enum results.
#define DOUBLE(ret, name, ...) \
  extern "C" ret __wrap_##name(__VA_ARGS__) { return static_cast<ret>(record(#name)); }
// The void form logs the call and drops the answer, so an entry in g_answers for such a function
// has no effect.
#define DOUBLE_VOID(name, ...) \
  extern "C" void __wrap_##name(__VA_ARGS__) { record(#name); }

DOUBLE_VOID(od_render_world_execution_observe, bool, uint32_t, uint32_t)
DOUBLE(bool, od_render_world_execution_site_authorized, uint32_t, uint32_t)
DOUBLE(uint32_t, od_render_field_polyline_observe, PsxCpuContext*, uint32_t, uint32_t, uint32_t,
       const FieldPolylineServices*)
DOUBLE(bool, od_render_f4_sources_capture_field_f4, PsxCpuContext*, uint32_t, const F4SourcesServices*)
DOUBLE(bool, od_render_f4_sources_capture_fixed_2a, PsxCpuContext*, uint32_t, const F4SourcesServices*)
DOUBLE(bool, od_render_f4_sources_capture_battle_fader, PsxCpuContext*, uint32_t, const F4SourcesServices*)
DOUBLE(bool, od_render_f4_sources_capture_projected_2a, PsxCpuContext*, uint32_t, const F4SourcesServices*)
DOUBLE_VOID(od_render_f4_sources_observe_2a_ot, PsxCpuContext*, uint32_t, const F4SourcesServices*)
DOUBLE_VOID(od_render_residual_capture, const ResidualCapture*, uint32_t, const ResidualServices*)
DOUBLE(uint32_t, od_render_overlay_ft4_observe_add_prim, PsxCpuContext*, uint32_t, uint32_t, uint32_t,
       const OverlayFt4Services*)
DOUBLE(int, od_render_resident_line_f2_observe, const PsxCpuContext*, uint32_t, uint32_t, uint32_t,
       const ResidentLineServices*)
DOUBLE(uint32_t, od_render_overlay_ft4_observe, PsxCpuContext*, uint32_t, uint32_t, uint32_t, const OverlayFt4Services*)
DOUBLE(bool, od_render_overlay_ft4_finish_observation, uint32_t, PsxCpuContext*, uint32_t, const OverlayFt4Services*)
DOUBLE(bool, od_render_overlay_ft4_observe_field_material, PsxCpuContext*, uint32_t, uint32_t, uint32_t,
       const OverlayFt4Services*)
DOUBLE(WorldRouteResult, od_render_world_coordinator_observe_route, PsxCpuContext*, uint32_t, uint32_t, uint32_t,
       uint64_t, const void*, const WorldCoordinatorServices*)
DOUBLE_VOID(od_render_model_sprite_pipeline_observe_ft4_template, PsxCpuContext*, uint32_t,
            const ModelPipelineServices*, const ModelRepositoryServices*)
DOUBLE_VOID(od_render_model_sprite_pipeline_observe_ft3_template, PsxCpuContext*, uint32_t,
            const ModelPipelineServices*)
DOUBLE_VOID(od_render_model_sprite_pipeline_capture_ft3_link, PsxCpuContext*, uint32_t, const ModelPipelineServices*,
            const ModelRepositoryServices*)
DOUBLE_VOID(od_render_model_sprite_pipeline_finish_ft3_link, PsxCpuContext*, const ModelPipelineServices*)
DOUBLE_VOID(od_render_model_sprite_pipeline_observe_ft3_guest_pass, PsxCpuContext*)
DOUBLE_VOID(od_render_model_sprite_pipeline_sprite_geometry_seam, PsxCpuContext*, uint32_t,
            const ModelPipelineServices*)
DOUBLE_VOID(od_render_model_sprite_pipeline_sprite_material_seam, PsxCpuContext*, uint32_t,
            const ModelPipelineServices*)
DOUBLE(int, od_render_model_sprite_pipeline_accept_gear_helper_mode1_proof, PsxCpuContext*,
       const OdRenderArtifactCandidate*)
DOUBLE_VOID(od_render_model_sprite_pipeline_model_begin, PsxCpuContext*, uint32_t, const ModelPipelineServices*)
DOUBLE_VOID(od_render_model_sprite_pipeline_model_ft4_seam, PsxCpuContext*, uint32_t, uint32_t,
            const ModelPipelineServices*)
DOUBLE_VOID(od_render_model_sprite_pipeline_model_ft3_seam, PsxCpuContext*, uint32_t, const ModelPipelineServices*)
DOUBLE_VOID(od_render_model_sprite_pipeline_model_finish, PsxCpuContext*, uint32_t, const ModelPipelineServices*)
DOUBLE_VOID(od_render_model_sprite_pipeline_model_end, void)
DOUBLE(bool, od_render_field_sprite_observe, PsxCpuContext*, uint32_t, uint32_t, uint32_t, bool,
       const FieldSpriteServices*)
DOUBLE_VOID(od_field_projected_observe_initializer_begin, PsxCpuContext*, uint32_t)
DOUBLE_VOID(od_field_projected_observe_initializer_commit, PsxCpuContext*)
DOUBLE_VOID(od_field_projected_note_initializer_result, PsxCpuContext*)
DOUBLE_VOID(od_field_projected_note_cutover_attempt, void)
DOUBLE(bool, od_field_projected_reject, uint32_t, const FieldProjectedServices*)
DOUBLE(uint8_t, od_field_projected_cutover, PsxCpuContext*, uint32_t, const FieldProjectedServices*)
DOUBLE(bool, od_render_field_character_native_bypass, PsxCpuContext*, uint32_t, uint32_t,
       const FieldCharacterFamilyServices*)
DOUBLE(bool, od_render_field_character_native_actor_cutover, PsxCpuContext*, uint32_t, uint32_t,
       const FieldCharacterFamilyServices*)
DOUBLE(bool, od_render_field_character_reject, uint32_t, const FieldCharacterFamilyServices*)
DOUBLE(uint8_t, od_field_compass_cutover, PsxCpuContext*, uint32_t, uint32_t, const FieldCompassServices*)
DOUBLE_VOID(od_field_compass_fail, uint32_t)
DOUBLE_VOID(od_field_zoom_observe_rgb_begin, PsxCpuContext*, uint32_t, uint64_t)
DOUBLE_VOID(od_field_zoom_observe_rgb_commit, PsxCpuContext*, uint64_t)
DOUBLE_VOID(od_field_zoom_observe_entry, PsxCpuContext*, uint32_t, uint64_t)
DOUBLE_VOID(od_field_zoom_observe_initializer_begin, PsxCpuContext*, uint32_t, uint64_t)
DOUBLE_VOID(od_field_zoom_observe_initializer_commit, PsxCpuContext*, uint64_t)
DOUBLE(uint8_t, od_field_zoom_cutover, PsxCpuContext*, uint32_t, const FieldZoomServices*)
DOUBLE(bool, od_field_zoom_reject, uint32_t, const FieldZoomServices*)
DOUBLE_VOID(od_field_zoom_note_cutover_attempt, void)
DOUBLE_VOID(od_field_zoom_reset_source_and_invocation, void)
DOUBLE(bool, od_field_zoom_source_valid, void)
DOUBLE_VOID(od_field_zoom_register_resource_watches, OdRenderWatchAdd)
DOUBLE(bool, od_field_particles_observe_initializer, PsxCpuContext*, uint32_t, bool, uint32_t)
DOUBLE(uint8_t, od_field_particles_cutover, PsxCpuContext*, uint32_t, const FieldParticlesServices*)
DOUBLE(bool, od_render_resident_text_observe, PsxCpuContext*, uint32_t, uint32_t, uint32_t, uint32_t,
       const ResidentTextServices*)
DOUBLE(bool, od_render_native_target_observe, PsxCpuContext*, uint32_t, uint32_t,
       const od_render_native_target_services*)
DOUBLE_VOID(od_render_gear_motion_observe, PsxCpuContext*, uint32_t, const GearMotionServices*)
DOUBLE(int, od_render_battling_add_prim_capture, PsxCpuContext*, const od_render_producer_proof_services*, uint32_t,
       void*)
DOUBLE(int, od_render_battling_terrain_capture, PsxCpuContext*, const od_render_producer_proof_services*, uint32_t,
       void*)
DOUBLE(bool, psx_od_render_auth_movie_standalone_start, PsxCpuContext*)
DOUBLE(bool, psx_od_render_auth_movie_standalone_stop, void)
DOUBLE(bool, psx_od_render_auth_movie_field_start, PsxCpuContext*)
DOUBLE(bool, psx_od_render_auth_movie_field_stop, void)
DOUBLE(bool, psx_od_render_auth_movie_frame_complete, PsxCpuContext*)

// Arguments that tell the passes and kinds apart are recorded with them.
extern "C" void __wrap_od_render_model_sprite_pipeline_observe_ft4_guest_pass(PsxCpuContext*, uint32_t pass) {
  // The recorded string replaces the function name, so expectations must use this short form. Any
  // nonzero pass is logged as 1.
  record(pass ? "ft4_guest_pass(1)" : "ft4_guest_pass(0)");
}
extern "C" void __wrap_od_render_model_sprite_pipeline_sprite_begin(PsxCpuContext*, uint32_t kind, uint32_t) {
  record(kind ? "sprite_begin(1)" : "sprite_begin(0)");
}
extern "C" void __wrap_od_render_model_sprite_pipeline_sprite_end(uint32_t kind, uint32_t,
                                                                 const ModelPipelineServices*) {
  record(kind ? "sprite_end(1)" : "sprite_end(0)");
}

// The overlay FT4's local producer routines accept every run.
extern "C" bool __wrap_od_render_overlay_ft4_local_producer_preflight(PsxCpuContext*, uint32_t, uint8_t,
                                                                      const OverlayFt4Services*) {
  // These four doubles do not call record(), so a local producer run leaves no trace of them in
  // g_calls. As they never refuse, a run that fails was stopped somewhere other than in the
  // overlay FT4 routines.
  return true;
}
extern "C" bool __wrap_od_render_overlay_ft4_local_producer_begin(PsxCpuContext*, uint32_t, uint64_t, uint8_t,
                                                                  const OverlayFt4Services*) {
  return true;
}
extern "C" bool __wrap_od_render_overlay_ft4_local_producer_writer(PsxCpuContext*, uint32_t, uint8_t) { return true; }
extern "C" bool __wrap_od_render_overlay_ft4_local_producer_commit(PsxCpuContext*, uint64_t, uint32_t, uint8_t,
                                                                   const OverlayFt4Services*) {
  return true;
}

// The bridge's state as the test sets it.
extern "C" uint32_t __wrap_guest_render_bridge_snapshot(GuestRenderBridgeSnapshot* out) {
  // A nonzero return reports failure and leaves *out untouched, so the caller has to test the
  // result before it reads the mode. On success the other fields are zeroed and only
  // effective_render_mode carries a value.
  if (!g_bridge.readable) return 1;
  *out = {};
  out->effective_render_mode = g_bridge.state;
  return 0;
}

namespace {

using Calls = std::vector<std::string>;

constexpr uint64_t kSerial = 5;
// SetUp stores a slot 8 proof for this PC. Rows that need an unproven site use another address,
// such as 0x80091000, for which the proof table has no entry.
constexpr uint32_t kProvenPc = 0x80090010u;

struct RouterFixture : ::testing::Test {
  PsxCpuContext ctx{};

  // The double is reset before the status is filled in, because reset() replaces the whole record.
  // The table test also calls this directly before each row, so whatever a row can change has to
  // be restored here.
  void SetUp() override {
    route_double::reset();
    ASSERT_TRUE(route_double::configure());
    od_render_runtime_composition_reset();
    od_render_runtime_variant_set_descriptors(nullptr, 0);
    auto& a = route_double::authority();
    a.status.mode = 2;
    a.status.scene_serial = kSerial;
    a.status.boundary_generation = 1;
    // The key must be the physical address, 0x00090010, because proof_lookup masks the PC before
    // it searches. Stored under 0x80090010 the proof would never be found.
    a.proofs[kProvenPc & 0x1FFFFFFFu] = {0x77, 1, 0x11, 0x22, 0};
    g_calls.clear();
    g_answers.clear();
    g_bridge = Bridge{};
  }
  // The composition and the double's record outlive the fixture object, so both are put back for
  // whichever test runs next in the process.
  void TearDown() override {
    od_render_runtime_composition_reset();
    route_double::reset();
  }

  // Calls the router directly with one family, so the dispatch's choice of families for a PC plays
  // no part. The instruction word is fixed at 0x27BDFFE8; tests that depend on the word build
  // their own event.
  uint32_t route(uint32_t family, uint32_t detail, uint32_t pc = kProvenPc, uint32_t aux = 0) {
    const od_render_route_event e = {family, detail, pc, 0x27BDFFE8u, aux};
    return od_render_route_router(&ctx, &e);
  }
};

TEST_F(RouterFixture, FamiliesCallTheirEntryPoints) {
  // Each row is one routed event with the state around it. Many entry points appear twice, once
  // with an answer of 1 and once refusing, because the answer may change the result, the calls
  // that follow, or both.
  struct Case {
    const char* what;
    uint32_t family, detail, pc, mode;
    // Only the answers a row depends on are listed; the rest are 0. For the overlay FT4 the answer
    // selects the follow-up: 1 returns 1 with no further call, 2 adds the residual capture and
    // returns 0, 3 adds the residual capture and the finish and returns 1, and 7 adds nothing and
    // returns 0.
    std::map<std::string, int> answers;
    Calls calls;
    // A result of 0 lets the dispatch continue, 1 means the event was handled and 2 asks for the
    // guest routine to be bypassed. It is not simply the producer's answer: the world route's 3
    // comes back as 1, and the resident line's 2 also comes back as 1.
    uint32_t result;
    // An empty initializer in a row still applies the member defaults, so {} here means a readable
    // bridge in state 2 and not a zeroed one.
    Bridge bridge = {};
    // The first two flags matter to the zoom cutover. Bridge state 2 with an open scene runs it,
    // and so does state 1 with the authority ready; state 1 with only the scene open resets the
    // source and invocation instead. overlay_current defaults to true, unlike the double's own
    // field, so that a row has to ask for the compass failure.
    bool scene_open = false, authority_ready = false, overlay_current = true;
  } cases[] = {
      {"F4 fixed", 1, 1, kProvenPc, 2, {}, {"od_render_f4_sources_capture_fixed_2a"}, 1},
      {"F4 battle fader captured", 1, 2, kProvenPc, 2, {{"od_render_f4_sources_capture_battle_fader", 1}},
       {"od_render_f4_sources_capture_battle_fader", "od_render_residual_capture"}, 1},
      {"F4 battle fader refused", 1, 2, kProvenPc, 2, {}, {"od_render_f4_sources_capture_battle_fader"}, 1},
      {"F4 projected", 1, 3, kProvenPc, 1, {}, {"od_render_f4_sources_capture_projected_2a"}, 1},
      {"F4 ordering table continues", 1, 4, kProvenPc, 2, {}, {"od_render_f4_sources_observe_2a_ot"}, 0},
      {"F4 other detail", 1, 9, kProvenPc, 2, {}, {}, 0},
      {"overlay add-prim claims", 2, 0, kProvenPc, 2, {{"od_render_overlay_ft4_observe_add_prim", 1}},
       {"od_render_overlay_ft4_observe_add_prim"}, 1},
      {"overlay add-prim passes", 2, 0, kProvenPc, 2, {}, {"od_render_overlay_ft4_observe_add_prim"}, 0},
      {"resident line", 3, 0, kProvenPc, 1, {{"od_render_resident_line_f2_observe", 2}},
       {"od_render_resident_line_f2_observe"}, 1},
      {"residual 6", 4, 6, kProvenPc, 2, {}, {"od_render_residual_capture"}, 1},
      {"residual other", 4, 0, kProvenPc, 2, {}, {}, 0},
      {"overlay FT4 r1", 5, 0, kProvenPc, 2, {{"od_render_overlay_ft4_observe", 1}}, {"od_render_overlay_ft4_observe"}, 1},
      {"overlay FT4 r2", 5, 0, kProvenPc, 2, {{"od_render_overlay_ft4_observe", 2}},
       {"od_render_overlay_ft4_observe", "od_render_residual_capture"}, 0},
      {"overlay FT4 r3", 5, 0, kProvenPc, 2, {{"od_render_overlay_ft4_observe", 3}},
       {"od_render_overlay_ft4_observe", "od_render_residual_capture", "od_render_overlay_ft4_finish_observation"}, 1},
      {"overlay FT4 r7", 5, 0, kProvenPc, 2, {{"od_render_overlay_ft4_observe", 7}}, {"od_render_overlay_ft4_observe"}, 0},
      {"world route bypass", 6, 0, kProvenPc, 2, {{"od_render_world_coordinator_observe_route", 2}},
       {"od_render_world_coordinator_observe_route"}, 2},
      {"world route fallback", 6, 0, kProvenPc, 2, {{"od_render_world_coordinator_observe_route", 3}},
       {"od_render_world_coordinator_observe_route"}, 1},
      {"world route none", 6, 0, kProvenPc, 2, {}, {"od_render_world_coordinator_observe_route"}, 0},
      {"model FT4 template", 7, 8, kProvenPc, 2, {}, {"od_render_model_sprite_pipeline_observe_ft4_template"}, 1},
      {"model FT3 link finish", 7, 11, kProvenPc, 2, {}, {"od_render_model_sprite_pipeline_finish_ft3_link"}, 1},
      {"model FT4 guest pass 1", 7, 12, kProvenPc, 2, {}, {"ft4_guest_pass(1)"}, 1},
      {"model FT4 guest pass 0", 7, 14, kProvenPc, 2, {}, {"ft4_guest_pass(0)"}, 1},
      {"model sprite begin 1", 7, 15, kProvenPc, 2, {}, {"sprite_begin(1)"}, 1},
      {"field sprite", 8, 0, kProvenPc, 2, {{"od_render_field_sprite_observe", 1}}, {"od_render_field_sprite_observe"}, 1},
      {"field material", 9, 0, kProvenPc, 2, {}, {"od_render_overlay_ft4_observe_field_material"}, 0},
      {"model sprite begin 0", 10, 16, kProvenPc, 2, {}, {"sprite_begin(0)"}, 1},
      {"model sprite end 1", 10, 20, kProvenPc, 2, {}, {"sprite_end(1)"}, 1},
      {"model begin (no candidate)", 10, 21, kProvenPc, 2, {}, {"od_render_model_sprite_pipeline_model_begin"}, 1},
      {"model end", 10, 25, kProvenPc, 1, {}, {"od_render_model_sprite_pipeline_model_end"}, 1},
      {"projected commit", 11, 27, kProvenPc, 2, {},
       {"od_field_projected_observe_initializer_commit", "od_field_projected_note_initializer_result"}, 1},
      {"projected cutover", 11, 28, kProvenPc, 2, {{"od_field_projected_cutover", 1}},
       {"od_field_projected_note_cutover_attempt", "od_field_projected_cutover"}, 2},
      {"projected cutover on a shadow bridge", 11, 28, kProvenPc, 2, {},
       {"od_field_projected_note_cutover_attempt"}, 1, {true, 1}},
      {"projected without a bridge", 11, 28, kProvenPc, 2, {{"od_field_projected_reject", 1}},
       {"od_field_projected_note_cutover_attempt", "od_field_projected_reject"}, 2, {false, 0}},
      {"projected cutover in shadow mode", 11, 28, kProvenPc, 1, {}, {"od_field_projected_note_cutover_attempt"}, 1},
      {"projected other", 11, 3, kProvenPc, 2, {}, {}, 0},
      {"field character bypass", 13, 0, kProvenPc, 2, {{"od_render_field_character_native_bypass", 1}},
       {"od_render_field_character_native_bypass"}, 2},
      {"field character observed", 13, 0, kProvenPc, 1, {}, {"od_render_field_character_native_bypass"}, 1},
      {"movie start", 15, 41, kProvenPc, 0, {}, {"psx_od_render_auth_movie_standalone_start"}, 1},
      {"movie frame", 15, 45, kProvenPc, 2, {}, {"psx_od_render_auth_movie_frame_complete"}, 1},
      {"resident text", 16, 50, kProvenPc, 1, {}, {"od_render_resident_text_observe"}, 1},
      {"native target", 17, 0, kProvenPc, 2, {}, {"od_render_native_target_observe"}, 1},
      {"native target in shadow mode", 17, 0, kProvenPc, 1, {}, {}, 1},
      {"gear motion", 18, 0, kProvenPc, 2, {}, {"od_render_gear_motion_observe"}, 1},
      {"gear motion in shadow mode", 18, 0, kProvenPc, 1, {}, {}, 1},
      {"battling add-prim continues", 19, 0, 0x80043B48u, 2, {{"od_render_battling_add_prim_capture", 1}},
       {"od_render_battling_add_prim_capture"}, 0},
      {"battling terrain", 19, 0, 0x80072D18u, 2, {}, {"od_render_battling_terrain_capture"}, 1},
      {"battling in shadow mode", 19, 0, 0x80072D18u, 1, {}, {}, 1},
      // Native cutover contracts: the detail is the contract kind.
      {"actor cutover", 12, 0, kProvenPc, 2, {{"od_render_field_character_native_actor_cutover", 1}},
       {"od_render_field_character_native_actor_cutover"}, 2},
      {"compass cutover", 12, 2, kProvenPc, 2, {{"od_field_compass_cutover", 1}}, {"od_field_compass_cutover"}, 2},
      {"compass without a current artifact", 12, 1, kProvenPc, 2, {}, {"od_field_compass_fail"}, 1, {}, false, false,
       false},
      {"compass without a proof", 12, 1, 0x80091000u, 2, {}, {"od_field_compass_fail"}, 1},
      {"compass in shadow mode", 12, 1, kProvenPc, 1, {}, {}, 1},
      {"zoom colour begin", 12, 3, kProvenPc, 1, {}, {"od_field_zoom_observe_rgb_begin"}, 1},
      {"zoom initializer commit, source valid", 12, 8, kProvenPc, 2, {{"od_field_zoom_source_valid", 1}},
       {"od_field_zoom_observe_initializer_commit", "od_field_zoom_source_valid",
        "od_field_zoom_register_resource_watches"},
       1},
      {"zoom cutover in an open native scene", 12, 6, kProvenPc, 2, {{"od_field_zoom_cutover", 1}},
       {"od_field_zoom_note_cutover_attempt", "od_field_zoom_cutover"}, 2, {}, true},
      {"zoom cutover with the authority ready", 12, 6, kProvenPc, 2, {},
       {"od_field_zoom_note_cutover_attempt", "od_field_zoom_cutover"}, 1, {true, 1}, false, true},
      {"zoom cutover otherwise resets", 12, 6, kProvenPc, 2, {},
       {"od_field_zoom_note_cutover_attempt", "od_field_zoom_reset_source_and_invocation"}, 1, {true, 1}, true},
      {"zoom cutover without a bridge", 12, 6, kProvenPc, 2, {{"od_field_zoom_reject", 1}},
       {"od_field_zoom_note_cutover_attempt", "od_field_zoom_reject"}, 2, {false, 0}},
      {"particles initializer", 12, 9, kProvenPc, 1, {}, {"od_field_particles_observe_initializer"}, 1},
      {"particles cutover", 12, 10, kProvenPc, 2, {{"od_field_particles_cutover", 1}},
       {"od_field_particles_cutover"}, 2},
      {"particles cutover without a proof", 12, 10, 0x80091000u, 2, {}, {"od_render_field_character_reject"}, 1},
      {"particles cutover on a shadow bridge", 12, 10, kProvenPc, 2, {}, {}, 1, {true, 1}},
      {"contract kinds 11 to 14 and above 24", 12, 25, kProvenPc, 2, {}, {}, 1},
  };
  for (const Case& c : cases) {
    // Clears the calls, answers, bridge and status left by the previous row. It has to run before
    // the overrides below, since it sets mode 2 and a default bridge itself.
    SetUp();
    auto& a = route_double::authority();
    a.status.mode = c.mode;
    a.status.scene_open = c.scene_open;
    a.status.authority_ready = c.authority_ready;
    a.overlay_artifact_current = c.overlay_current;
    g_answers = c.answers;
    g_bridge = c.bridge;
    EXPECT_EQ(route(c.family, c.detail, c.pc), c.result) << c.what;
    // Checked separately from the result because many rows share the result 1 and differ only in
    // what was called, or in nothing having been called.
    EXPECT_EQ(g_calls, c.calls) << c.what;
  }
}

TEST_F(RouterFixture, BattleFaderRidesTheAddPrimitiveSite) {
  // Register 31 holds the return address, so this stands for a call to the add-primitive routine
  // from one particular caller. With the registers left at zero, the table's row for the same
  // family and detail records the ordering table observation alone.
  ctx.gpr[31] = 0x800B3950u;
  // Registers 18 and 5 are given the same value, so the saved register agrees with the second
  // argument of the call.
  ctx.gpr[18] = ctx.gpr[5] = 0x80100000u;
  g_answers = {{"od_render_f4_sources_capture_battle_fader", 1}};
  // The result stays 0 although the fader was captured: the site is shared, and the families after
  // this one still have to see it. The same capture under detail 2 returns 1.
  EXPECT_EQ(route(1, 4), 0u);
  EXPECT_EQ(g_calls, (Calls{"od_render_f4_sources_observe_2a_ot", "od_render_f4_sources_capture_battle_fader",
                            "od_render_residual_capture"}));
}

TEST_F(RouterFixture, GearHelperProofBeforeTheModelBegins) {
  // The candidate record itself stays zeroed; slot 9 reports it as present on the strength of this
  // flag alone.
  route_double::authority().has_candidate = true;
  EXPECT_EQ(route(10, 21), 1u);
  // The proof double has no answer and so returns 0, yet the model still begins. The proof is
  // offered first but does not decide whether model_begin runs.
  EXPECT_EQ(g_calls, (Calls{"od_render_model_sprite_pipeline_accept_gear_helper_mode1_proof",
                            "od_render_model_sprite_pipeline_model_begin"}));
  // Both routes run within one test, so the first route's calls must be dropped before the second
  // is compared.
  g_calls.clear();
  route_double::authority().status.mode = 1;
  EXPECT_EQ(route(10, 21), 1u);
  EXPECT_EQ(g_calls, (Calls{"od_render_model_sprite_pipeline_model_begin"})) << "only in cutover mode";
}

TEST_F(RouterFixture, FamilyZeroGatesUnprovenOverlaySites) {
  // These two observers run for every event in the table, gated or not, and in this order.
  const Calls observe = {"od_render_world_execution_observe", "od_render_field_polyline_observe"};
  // The third call is what marks a gated site. It is recorded even for the PC that slot 8 proves,
  // so a proof changes the result and not the calls.
  const Calls gated = {"od_render_world_execution_observe", "od_render_field_polyline_observe",
                       "od_render_world_execution_site_authorized"};
  struct Case {
    const char* what;
    // The address limit is tested on the physical PC: 0x80059FFC becomes 0x59FFC and passes,
    // 0x8005A000 becomes 0x5A000 and is gated, and 0xA0098000 becomes 0x98000 and is gated as
    // well. A listed site must match in both PC and word: 0x80085F38 passes with 0x8FBF0020 but is
    // gated with 0x8FBF0024.
    uint32_t pc, word;
    // A nonzero answer from the field polyline settles the event before the gate is reached. With
    // 1 the result is 1 at once; with 2 the field F4 capture runs first, and the result is 1 even
    // though that capture refuses.
    std::map<std::string, int> answers;
    Calls calls;
    // Here 1 holds back an unproven site and 0 lets it through to the rest of the dispatch.
    uint32_t result;
  } cases[] = {
      {"below physical 0x5A000", 0x80059FFCu, 0, {}, observe, 0},
      {"unproven at 0x5A000", 0x8005A000u, 0, {}, gated, 1},
      {"unproven, KSEG1", 0xA0098000u, 0, {}, gated, 1},
      {"slot 8 proves it", kProvenPc, 0, {}, gated, 0},
      {"the world execution authorizes it", 0x80098000u, 0, {{"od_render_world_execution_site_authorized", 1}},
       gated, 0},
      {"listed site", 0x8007FBE0u, 0x00A04021u, {}, observe, 0},
      {"listed site", 0x80073B64u, 0x3C03800Du, {}, observe, 0},
      {"listed site", 0x8007412Cu, 0x266400B8u, {}, observe, 0},
      {"listed site", 0x8009932Cu, 0x27BDFFC8u, {}, observe, 0},
      {"listed site", 0x80084CD0u, 0x8FBF0038u, {}, observe, 0},
      {"listed site", 0x80085F38u, 0x8FBF0020u, {}, observe, 0},
      {"listed PC, other word", 0x80085F38u, 0x8FBF0024u, {}, gated, 1},
      {"field polyline observes", 0x80098000u, 0, {{"od_render_field_polyline_observe", 1}}, observe, 1},
      {"field polyline's F4", 0x80098000u, 0, {{"od_render_field_polyline_observe", 2}},
       {"od_render_world_execution_observe", "od_render_field_polyline_observe",
        "od_render_f4_sources_capture_field_f4"},
       1},
  };
  for (const Case& c : cases) {
    // Only the calls and answers need replacing between rows, as the status and the proof from
    // SetUp apply to the whole table.
    g_calls.clear();
    g_answers = c.answers;
    // Built by hand because route() always passes the same instruction word, and the listed sites
    // depend on it.
    const od_render_route_event e = {0, 0, c.pc, c.word, 0};
    EXPECT_EQ(od_render_route_router(&ctx, &e), c.result) << c.what << " " << std::hex << c.pc;
    EXPECT_EQ(g_calls, c.calls) << c.what;
  }
  // A null event is answered with 1, as a held site is, and not with 0, which would let the
  // dispatch go on.
  EXPECT_EQ(od_render_route_router(&ctx, nullptr), 1u);
}

TEST_F(RouterFixture, AddPrimitiveSiteThroughTheDispatch) {
  // Physical 0x43B48 lies below 0x5A000, so family 0 makes its two observations without asking for
  // authorization and lets the event through.
  const Calls family0 = {"od_render_world_execution_observe", "od_render_field_polyline_observe"};
  Calls want = family0;
  // One PC is offered to three more families in turn: battling, the F4 sources and the overlay
  // FT4. The first two must return 0 for the third to be reached, which is why their add-primitive
  // routes continue.
  want.insert(want.end(), {"od_render_battling_add_prim_capture", "od_render_f4_sources_observe_2a_ot",
                           "od_render_overlay_ft4_observe_add_prim"});
  // The overlay is the last family expected here, and it is the only one given an answer. Its 2 is
  // the observer's own value and does not make the dispatch report a bypass.
  g_answers = {{"od_render_overlay_ft4_observe_add_prim", 2}};
  EXPECT_FALSE(od_render_runtime_composition_observe_dispatch(&ctx, 0x80043B48u, 0x3C0600FFu));
  EXPECT_EQ(g_calls, want);
}

TEST_F(RouterFixture, WorldRouteBypassIsTheObservedDispatchsAnswer) {
  g_answers = {{"od_render_world_coordinator_observe_route", 2}};
  // The dispatch returns true for a bypass. The second half shows that a merely handled event,
  // with an answer of 1, returns false, so the caller cannot tell it from one that no family took.
  EXPECT_TRUE(od_render_runtime_composition_observe_dispatch(&ctx, 0x8002C8CCu, 0x27BDFFD0u));
  g_answers = {{"od_render_world_coordinator_observe_route", 1}};
  EXPECT_FALSE(od_render_runtime_composition_observe_dispatch(&ctx, 0x8002C8CCu, 0x27BDFFD0u));
}

TEST_F(RouterFixture, LocalProducerRunThroughFamilyZeroYieldsAKindThreeProof) {
  // This run uses the image's own context in place of the fixture's ctx, so the registers and the
  // RAM behind it belong to the same guest.
  producer_fixture::GuestImage ram;
  const std::vector<uint8_t> image = authority_fixture::variant_image();
  // Checked with ASSERT because the steps below read instruction words from fixed addresses inside
  // the image; with an image of another size they might not be the expected ones.
  ASSERT_EQ(image.size(), 0x45004u);
  for (uint32_t i = 0; i < image.size(); ++i) ram.put8(authority_fixture::kLoad + i, image[i]);
  PsxCpuContext& guest = ram.context();
  // Entry, two writes and the commit of the kind-1 routine, each at its
  // contract PC with the word the image holds there.
  const uint32_t entry = 0x8007A7F4u, write = 0x8007A9F4u, commit = 0x8007AA3Cu;
  // A generation of 0 means that no committed run covers the PC. Checking it first shows that the
  // nonzero value found later comes from this run.
  EXPECT_EQ(od_render_local_producer_auth_generation_for_pc(entry, kSerial), 0u);
  // The order matters: the entry opens the run, the writes belong to the open run and the commit
  // closes it. The same write PC is sent twice, so a run may pass one writer more than once.
  for (uint32_t pc : {entry, write, write, commit}) {
    // The word is read back from the loaded image, so that PC and word agree with the code the run
    // is checked against.
    const od_render_route_event e = {0, 0, pc, ram.get32(pc), 0};
    // Family 0 returns 1 for all four steps; with the overlay routines accepting everything, a
    // refusal by the local producer code would show here.
    EXPECT_EQ(od_render_route_router(&guest, &e), 1u) << std::hex << pc;
  }
  // The commit must leave no run open; the generation is what remains of it.
  EXPECT_FALSE(od_render_local_producer_auth_pending());
  const uint64_t generation = od_render_local_producer_auth_generation_for_pc(entry, kSerial);
  ASSERT_NE(generation, 0u);

  od_render_producer_proof proof{};
  // The proof is asked for at an address that was never routed. 0x8007A900 lies between the entry
  // at 0x8007A7F4 and the write at 0x8007A9F4, so the committed run covers the routine's body and
  // not just the PCs that were seen.
  ASSERT_TRUE(od_render_producer_proof_issue(0x8007A900u, &proof));
  EXPECT_EQ(proof.kind, OD_RENDER_PROOF_LOCAL_PRODUCER);
  // The handle ties the proof to this particular run, not only to the kind of routine.
  EXPECT_EQ(proof.handle, generation);
  EXPECT_EQ(proof.scene_serial, kSerial);
  EXPECT_TRUE(od_render_producer_proof_validate(&proof));
  // Only the serial changes, from 5 to 6, and the proof that validated a moment ago is refused. A
  // proof must therefore be validated again when it is used and not carried over into another
  // scene.
  route_double::authority().status.scene_serial = kSerial + 1;
  EXPECT_FALSE(od_render_producer_proof_validate(&proof)) << "the next scene";
}

}  // namespace
