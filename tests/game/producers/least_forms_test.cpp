// Every producer family and the world coordinator answer as families that
// hold nothing: routed events fall through, cutovers and rejects refuse,
// snapshots are zero. The few switches and callbacks the families keep
// are kept.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "game/native_render/bridge/native_stream.h"
#include "game/producers/battle/battling.h"
#include "game/producers/field_ui/f4_sources.h"
#include "game/producers/field_effects/field_compass.h"
#include "game/producers/field_effects/field_particles.h"
#include "game/producers/field_ui/field_polyline.h"
#include "game/producers/field_effects/field_projected.h"
#include "game/producers/field_sprite/field_sprite.h"
#include "game/producers/battle/gear_motion.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_sprite_pipeline.h"
#include "game/producers/resident_text/resident_text.h"
#include "game/world_map/world_actor.h"
#include "game/world_map/world_coordinator.h"
#include "game/world_map/world_execution.h"
#include "game/world_map/world_hooks.h"
#include "game/world_map/world_snapshots.h"
#include "game/world_map/world_sky.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace {

// Every byte starts as 0xA5, so a snapshot call that writes nothing, or skips a field, leaves
// bytes that all_zero finds. Because memset writes over the whole object, T has to be trivially
// copyable.
template <typename T>
T filled() {
  T value;
  std::memset(&value, 0xA5, sizeof value);
  return value;
}

// Compares the object byte by byte, padding included, so it needs no equality operator and no list
// of fields. A snapshot passes when its whole storage was cleared; assigning zero to the fields
// alone could leave 0xA5 in the padding.
template <typename T>
bool all_zero(const T& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  for (size_t i = 0; i < sizeof value; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// Each routed entry point of a family that holds nothing: the router then
// falls through to the next row (0, false) or ends observed by its own table.
TEST(ProducerFamilies, RoutedEntryPointsFallThroughAndResolversStayUnresolved) {
  // The service tables are handed over empty, and the contexts, requests and sources that the rows
  // pass are null. A family that holds nothing has to give its answer before it reads guest memory
  // or calls a service.
  const ResidentTextServices text{};
  const F4SourcesServices f4{};
  const FieldPolylineServices polyline{};
  const FieldSpriteServices sprite{};
  const ModelRepositoryServices model{};
  const FieldProjectedServices projected{};
  const FieldParticlesServices particles{};
  const FieldCompassServices compass{};
  const GuestRenderNativeStreamMissRequest* request = nullptr;
  // Casting the answers to uint32_t lets one comparison with 0 cover flags, route codes and counts
  // alike. A negative result fails as well: -1 would arrive as 0xFFFFFFFF.
  struct Case {
    const char* name;
    std::function<uint32_t()> answer;
  } cases[] = {
      {"resident_text", [&] { return uint32_t(od_render_resident_text_observe(nullptr, 0x2E, 0x80032F54, 0, 2, &text)); }},
      {"f4_fixed_2a", [&] { return uint32_t(od_render_f4_sources_capture_fixed_2a(nullptr, 2, &f4)); }},
      {"f4_battle_fader", [&] { return uint32_t(od_render_f4_sources_capture_battle_fader(nullptr, 2, &f4)); }},
      {"f4_projected_2a", [&] { return uint32_t(od_render_f4_sources_capture_projected_2a(nullptr, 2, &f4)); }},
      {"f4_field_f4", [&] { return uint32_t(od_render_f4_sources_capture_field_f4(nullptr, 2, &f4)); }},
      {"f4_resolve", [&] { return uint32_t(od_render_f4_sources_resolve(request, nullptr, 2, &f4)); }},
      {"f4_count", [&] { return od_render_f4_sources_count(); }},
      {"polyline_observe", [&] { return od_render_field_polyline_observe(nullptr, 0x80045ED0, 0, 2, &polyline); }},
      {"polyline_resolve", [&] { return uint32_t(od_render_field_polyline_resolve(request, nullptr, 2, &polyline)); }},
      {"sprite_observe", [&] { return uint32_t(od_render_field_sprite_observe(nullptr, 0x8001E874, 0, 2, true, &sprite)); }},
      {"sprite_resolve", [&] { return uint32_t(od_render_field_sprite_resolve(request, nullptr, 2, &sprite)); }},
      {"sprite_capture", [&] { return uint32_t(od_render_field_sprite_capture_template(nullptr, &sprite)); }},
      {"sprite_has_template", [&] { return uint32_t(od_render_field_sprite_has_template(0x80100000)); }},
      {"model_resolve_ft4", [&] { return od_render_model_repository_resolve_ft4(request, 2, nullptr, &model); }},
      {"model_resolve_ft3", [&] { return od_render_model_repository_resolve_ft3(request, 2, nullptr, &model); }},
      {"model_store_ft4", [&] { return uint32_t(od_render_model_repository_store_ft4_source(nullptr, nullptr, &model)); }},
      {"model_ft3_sources", [&] { return od_render_model_repository_ft3_source_count(); }},
      {"gear_helper_proof", [&] { return uint32_t(od_render_model_sprite_pipeline_accept_gear_helper_mode1_proof(nullptr, nullptr)); }},
      {"sprite_cards", [&] { return od_render_model_sprite_pipeline_cards(nullptr, 16); }},
      {"projected_reject", [&] { return uint32_t(od_field_projected_reject(68, &projected)); }},
      {"projected_cutover", [&] { return uint32_t(od_field_projected_cutover(nullptr, 0x80027400, &projected)); }},
      {"particles_cutover", [&] { return uint32_t(od_field_particles_cutover(nullptr, 0x80027400, &particles)); }},
      {"compass_cutover", [&] { return uint32_t(od_field_compass_cutover(nullptr, 0x80027400, 1, &compass)); }},
      {"battling_add_prim", [&] { return uint32_t(od_render_battling_add_prim_capture(nullptr, nullptr, 2, nullptr)); }},
      {"battling_terrain", [&] { return uint32_t(od_render_battling_terrain_capture(nullptr, nullptr, 2, nullptr)); }},
      {"gear_motion_slots", [&] { return od_render_gear_motion_reset(); }},
  };
  // EXPECT, not ASSERT, lets the remaining rows run after one has failed, and the name tells which
  // entry point gave the wrong answer.
  for (const Case& c : cases) EXPECT_EQ(c.answer(), 0u) << c.name;
}

// The address is compared without its segment bits: 0x0002C700 and 0xA002D100 count although they
// are written in KUSEG and KSEG1 form. Only the exact entry matches, so 0x8001E870, a word before
// the first routine, and 0x8002DA04, a word past the entry at 0x8002DA00, give 0.
TEST(ProducerFamilies, ResidentLifecyclePcsAreTheFourRoutineEntriesInAnySegment) {
  struct Case {
    uint32_t pc;
    int resident;
  } cases[] = {{0x8001E874, 1}, {0x0002C700, 1}, {0xA002D100, 1}, {0x8002DA00, 1},
               {0x8002DA04, 0}, {0x8002675C, 0}, {0x8001E870, 0}, {0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(od_render_model_sprite_pipeline_resident_lifecycle_pc(c.pc), c.resident) << std::hex << c.pc;
}

// The snapshots start from the 0xA5 pattern, so the zeros found afterwards are the call's own work
// and not left over from initialisation.
TEST(ProducerFamilies, SnapshotsAreZero) {
  auto text = filled<ResidentTextSnapshot>();
  od_render_resident_text_snapshot(&text);
  EXPECT_TRUE(all_zero(text));
  auto polyline = filled<FieldPolylineDiagnostics>();
  od_render_field_polyline_snapshot(&polyline);
  EXPECT_TRUE(all_zero(polyline));
  // A null destination has to be tolerated. Returning at all is what these two calls check, since
  // there is nothing to compare.
  od_render_resident_text_snapshot(nullptr);
  od_render_field_polyline_snapshot(nullptr);
}

// Only the address of this function matters to the test, which compares pointers and does not call
// it.
int exchange_phase(int phase) { return phase + 1; }

// The coordinator's routes are tested with the world map
// (tests/game/world_map); the phase exchange outlives its flags' resets.
TEST(WorldCoordinator, KeepsThePhaseExchange) {
  const WorldCoordinatorServices services{};
  // The callback goes in before the reset, the scene boundary and the disable, so that one read at
  // the end shows that none of the three dropped it.
  od_render_world_coordinator_set_exec_phase_exchange(exchange_phase);
  od_render_world_coordinator_reset();
  od_render_world_coordinator_scene_boundary(false);
  od_render_world_coordinator_disable(&services);
  EXPECT_EQ(od_render_world_coordinator_exec_phase_exchange(), &exchange_phase);
  // Null takes the callback out again. The pointer outlives the test body, so leaving it set would
  // hand exchange_phase to whatever test runs next in the process.
  od_render_world_coordinator_set_exec_phase_exchange(nullptr);
  EXPECT_EQ(od_render_world_coordinator_exec_phase_exchange(), nullptr);
}

TEST(WorldExecution, AuthorizesNoSiteAndKeepsTheTerrainCoverage) {
  // The same address and word are first observed and then asked about, so the refusal shows that
  // an observation grants no authority.
  od_render_world_execution_observe(true, 0x8009932C, 0x27BDFFC8);
  EXPECT_FALSE(od_render_world_execution_site_authorized(0x8009932C, 0x27BDFFC8));
  auto snapshot = filled<WorldExecutionSnapshot>();
  od_render_world_execution_snapshot(&snapshot);
  EXPECT_TRUE(all_zero(snapshot));
  auto sky = filled<WorldSkySnapshot>();
  od_render_world_sky_snapshot(&sky);
  EXPECT_TRUE(all_zero(sky));
  auto actor = filled<WorldActorSnapshot>();
  od_render_world_actor_snapshot(&actor);
  EXPECT_TRUE(all_zero(actor));
  auto horizon = filled<WorldHorizonSnapshot>();
  od_render_world_horizon_snapshot(&horizon);
  EXPECT_TRUE(all_zero(horizon));
  auto effects = filled<WorldEffectsSnapshot>();
  od_render_world_effects_snapshot(&effects);
  EXPECT_TRUE(all_zero(effects));

  // The coverage word comes back exactly as it was given. Reading a nonzero value first shows that
  // the setter works; the final 0 then also clears the value for later tests.
  od_render_world_simple_set_terrain_temporal_coverage(0x5A5A0001u);
  EXPECT_EQ(od_render_world_simple_terrain_temporal_coverage(), 0x5A5A0001u);
  od_render_world_simple_set_terrain_temporal_coverage(0);
  EXPECT_EQ(od_render_world_simple_terrain_temporal_coverage(), 0u);
}

}  // namespace
