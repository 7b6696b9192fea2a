// The world coordinator (see world_coordinator.h): route dispatch with its
// cutover and prepare protocols, and the frame hand-offs.
//
// Cutover protocol: a hook while a producer runs is refused (fallback, the
// standalone submission abandoned, result 3); otherwise fallback is
// cleared (every cutover route starts a fresh attempt), the guard is set,
// the profiler's execution phase becomes 2 for the producer's run and is
// restored to what the exchange answered. Prepare protocol (predictions
// made at a routine's entry): refused while fallback or the guard is set,
// no phase exchange, fallback not cleared first.
#include <iterator>

#include "game/producers/model_sprite_pipeline.h"
#include "game/producers/world_models/world_model_repository.h"
#include "game/producers/world_models/world_models.h"
#include "game/world_map/decorations/decorations.h"
#include "game/world_map/effects/effects.h"
#include "game/world_map/entity_shadows/entity_shadows.h"
#include "game/world_map/horizon/horizon.h"
#include "game/world_map/minimap/minimap.h"
#include "game/world_map/terrain/terrain_hooks.h"
#include "game/world_map/world_actor.h"
#include "game/world_map/world_clouds.h"
#include "game/world_map/world_coordinator_internal.h"
#include "game/world_map/world_models_hook_table.h"
#include "game/world_map/world_sky.h"
#include "runtime/gpu/gpu.h"

namespace world_coordinator {

// The one State object, zero-filled before its first use: until an entry point stores something
// there is no services table, no phase exchange, and both flags are false. It is handed out by
// reference, so a producer that reaches the coordinator again during its run changes the same
// flags its caller reads afterwards.
State& state() {
  static State s{};
  return s;
}

namespace {

// Matching goes on with the next group (the terrain entry of mode 0).
constexpr int kContinue = -1;

// Goes through the table stored last, so the entry points below store their services argument
// before they call this. A null table or a missing callback makes it do nothing.
void abort_standalone() {
  const WorldCoordinatorServices* s = state().services;
  if (s && s->standalone_abort) s->standalone_abort();
}

// Runs a producer that replaces or commits drawing, and answers `success` only when it returns
// true. A false return gives the fallback result without touching the fallback flag here, whereas
// prepare sets the flag itself on failure.
template <typename Producer>
WorldRouteResult cutover(Producer producer, WorldRouteResult success) {
  State& s = state();
  // A nested call leaves in_producer set, because the outer call still runs and clears it on its
  // own way out. It also returns before the phase exchange, so the outer run's phase is not
  // disturbed. The flag it raises stays raised when the outer producer returns.
  if (s.in_producer) {
    s.fallback = true;
    abort_standalone();
    return OD_WORLD_ROUTE_FALLBACK;
  }
  s.fallback = false;
  s.in_producer = true;
  // The exchange answers the phase it replaced, which is kept for the restore. With no exchange
  // installed the 0 is only a placeholder.
  const int phase = s.phase_exchange ? s.phase_exchange(2) : 0;
  const bool ok = producer();
  // The pointer is read again instead of being kept from before the run, since the producer may
  // have changed it through the setter. If it was cleared meanwhile, nothing is called and the
  // phase is not restored here.
  if (WorldExecPhaseExchange exchange = s.phase_exchange) exchange(phase);
  s.in_producer = false;
  return ok ? success : OD_WORLD_ROUTE_FALLBACK;
}

// Runs a prediction at a routine's entry. Both ways of failing call clear_pending, so that no
// half-made or older prediction is left for the commit at the routine's end to pick up.
template <typename Prepare, typename ClearPending>
WorldRouteResult prepare(Prepare run, ClearPending clear_pending) {
  State& s = state();
  // Both causes end alike: a call refused because of the guard raises fallback too, so further
  // prepares are refused until something clears the flag. The guard itself is left alone, as it
  // belongs to the call that set it.
  if (s.fallback || s.in_producer) {
    s.fallback = true;
    abort_standalone();
    clear_pending();
    return OD_WORLD_ROUTE_FALLBACK;
  }
  s.in_producer = true;
  const bool ok = run();
  s.in_producer = false;
  if (ok) return OD_WORLD_ROUTE_OBSERVED;
  // A failed run raises the flag but does not abort the standalone submission here. That happens
  // at the next refused hook or frame hand-off that finds the flag still set.
  s.fallback = true;
  clear_pending();
  return OD_WORLD_ROUTE_FALLBACK;
}

// Result for hooks that return nothing and report a refusal through the fallback flag. A flag
// raised earlier, by another producer, gives the fallback result as well.
WorldRouteResult observed_unless_fallback() {
  return state().fallback ? OD_WORLD_ROUTE_FALLBACK : OD_WORLD_ROUTE_OBSERVED;
}

// The world models hook takes its own table, whose slots read the world
// models' forwarders.
bool models_prepare(PsxCpuContext* ctx) {
  return od_render_world_models_prepare(ctx, od_render_world_models_hook_services(), 0) != 0;
}
bool models_commit(PsxCpuContext* ctx) {
  return od_render_world_models_commit(ctx, od_render_world_models_hook_services(), 0) != 0;
}

// Takes the GPU draw state as it stands at this moment, so it has to run at the routine's entry.
// The margin is 0 when there is no services table or no margin callback. The serial is passed on
// one higher: observation 0 becomes 1.
void clouds_shadow_begin(PsxCpuContext* ctx, uint64_t sequence) {
  GpuDrawState draw{};
  gpu_get_draw_state(&draw);
  const WorldCoordinatorServices* s = state().services;
  const int32_t margin = s && s->horizontal_margin ? s->horizontal_margin() : 0;
  od_world_clouds_shadow_begin(ctx, sequence + 1, &draw, margin);
}

// The arguments of one observe_route call, bundled for the dispatch. It lives on that call's stack
// and borrows its pointers, so it must not be kept.
struct Call {
  PsxCpuContext* ctx;
  uint32_t pc;
  uint32_t mode;
  uint64_t sequence;
  const void* submission_services;
};

// Gives each op its protocol. The answer is an int because it holds either a WorldRouteResult,
// which ends the matching, or kContinue. Replacing routes succeed with REPLACED, while prepare and
// commit routes succeed with OBSERVED.
int run(const Route& r, const Call& c) {
  PsxCpuContext* ctx = c.ctx;
  const WorldProducerServices* producer = od_render_world_producer_services();
  const WorldActorServices* actor = od_render_world_actor_services();
  const WorldModelRepositoryServices* repository = od_render_world_model_repository_services();
  // Only the horizon and effects begin hooks use this. It tells them whether they run in shadow
  // mode, or at a route that also serves another mode.
  const bool shadow = c.mode == 1;
  switch (r.op) {
    case Op::RepositoryInitializerBegin:
      od_render_world_model_repository_initializer_begin(ctx, c.mode, repository);
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::RepositoryInitializerFinish:
      od_render_world_model_repository_initializer_finish(ctx, repository);
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::RepositoryBeginPacketCopy:
      od_render_world_model_repository_begin_packet_copy(ctx, c.mode, repository);
      od_render_model_sprite_pipeline_begin_packet_copy(ctx, c.mode);
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::RepositoryFinishPacketCopy:
      od_render_world_model_repository_finish_packet_copy(ctx, c.mode, repository);
      // The table arrives as an untyped pointer and nothing checks it here, so the caller of
      // observe_route must pass a ModelPipelineServices table or null.
      od_render_model_sprite_pipeline_finish_packet_copy(
          ctx, c.mode, static_cast<const ModelPipelineServices*>(c.submission_services));
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::RepositoryInitializerSuccess:
      od_render_world_model_repository_observe_initializer_success(ctx);
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::RepositoryColorWrites:
      od_render_world_model_repository_observe_color_writes(ctx, c.pc, repository);
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::ActorContextBegin:
      od_render_world_actor_context_begin(ctx, actor);
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::ActorContextFinish:
      od_render_world_actor_context_finish(ctx, actor);
      return observed_unless_fallback();
    case Op::ActorPrepare:
      // Outside an actor context the site is not the actor's, so later groups get their chance at
      // it. Testing this before prepare also keeps such a site from being refused and raising
      // fallback.
      if (!od_render_world_actor_context_active()) return kContinue;
      return prepare([&] { return od_render_world_actor_prepare(ctx, actor); }, od_render_world_actor_clear_pending);
    case Op::ActorCommit:
      // Both tests come before cutover because cutover clears fallback and exchanges the phase at
      // once. A call with no pending prediction would otherwise wipe a fallback that a failed
      // prepare had just raised.
      if (!od_render_world_actor_context_active() || !od_render_world_actor_pending_valid()) return kContinue;
      return cutover([&] { return od_render_world_actor_commit(ctx, actor); }, OD_WORLD_ROUTE_OBSERVED);
    case Op::TerrainCutover:
      // The entry is noted before the guard is tested, so it is noted even when the cutover is
      // then refused. The flag is true here and false at the two observation routes.
      od_render_world_terrain_water_note_entry(ctx, true);
      return cutover([&] { return od_render_world_terrain_water_cutover(ctx, producer); }, OD_WORLD_ROUTE_REPLACED);
    case Op::EntityShadowsCutover:
      return cutover([&] { return od_render_world_entity_shadows_cutover(ctx, producer); }, OD_WORLD_ROUTE_REPLACED);
    case Op::DecorationsCutover:
      return cutover([&] { return od_render_world_decorations_cutover(ctx, producer); }, OD_WORLD_ROUTE_REPLACED);
    case Op::ModelsPrepare:
      return prepare([&] { return models_prepare(ctx); }, od_render_world_models_clear_pending);
    case Op::ModelsCommit:
      return cutover([&] { return models_commit(ctx); }, OD_WORLD_ROUTE_OBSERVED);
    case Op::CloudsPrepare:
      // The clouds hooks run outside prepare and cutover: the guard is not set, the phase is not
      // exchanged and fallback is not cleared. A fallback already raised therefore survives both
      // of them and shows in their result.
      od_render_world_clouds_prepare(ctx, actor);
      return observed_unless_fallback();
    case Op::CloudsCommit:
      od_render_world_clouds_commit(ctx, actor);
      return observed_unless_fallback();
    case Op::MinimapCutover:
      return cutover([&] { return od_render_world_minimap_cutover(ctx, producer); }, OD_WORLD_ROUTE_REPLACED);
    case Op::HorizonCutover:
      return cutover([&] { return od_render_world_horizon_cutover(ctx, producer); }, OD_WORLD_ROUTE_REPLACED);
    case Op::EffectsCutover:
      return cutover([&] { return od_render_world_effects_cutover(ctx, producer); }, OD_WORLD_ROUTE_REPLACED);
    case Op::SkyCutover:
      return cutover([&] { return od_render_world_sky_cutover(ctx, od_render_world_sky_services()); },
                     OD_WORLD_ROUTE_REPLACED);
    case Op::TerrainShadowBegin:
      od_render_world_terrain_water_note_entry(ctx, false);
      od_render_world_terrain_water_shadow_begin(ctx, producer);
      return OD_WORLD_ROUTE_OBSERVED;
    // The one op that does work and still lets matching go on. Returning OBSERVED here would keep
    // a Closing route at the same site from running.
    case Op::TerrainObserveEntry:
      od_render_world_terrain_water_note_entry(ctx, false);
      return kContinue;
    case Op::TerrainShadowFinish: od_render_world_terrain_water_shadow_finish(ctx); return OD_WORLD_ROUTE_OBSERVED;
    case Op::EntityShadowsShadowBegin:
      od_render_world_entity_shadows_shadow_begin(ctx, producer);
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::EntityShadowsShadowFinish:
      od_render_world_entity_shadows_shadow_finish(ctx);
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::EntityShadowsObserveTransform:
      od_render_world_entity_shadows_shadow_observe_transform(ctx);
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::DecorationsOuterBegin:
      od_render_world_decorations_shadow_outer_begin(ctx, producer);
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::DecorationsHelperBegin:
      od_render_world_decorations_shadow_helper_begin(ctx);
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::DecorationsHelperFinish:
      od_render_world_decorations_shadow_helper_finish(ctx);
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::DecorationsOuterFinish:
      od_render_world_decorations_shadow_outer_finish(ctx);
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::CloudsShadowBegin: clouds_shadow_begin(ctx, c.sequence); return OD_WORLD_ROUTE_OBSERVED;
    case Op::CloudsShadowObserveAnchor: od_world_clouds_shadow_observe_anchor(ctx); return OD_WORLD_ROUTE_OBSERVED;
    case Op::CloudsShadowFinish: od_world_clouds_shadow_finish(ctx); return OD_WORLD_ROUTE_OBSERVED;
    case Op::MinimapShadowBegin: od_render_world_minimap_shadow_begin(ctx, producer); return OD_WORLD_ROUTE_OBSERVED;
    case Op::MinimapShadowFinish: od_render_world_minimap_shadow_finish(ctx); return OD_WORLD_ROUTE_OBSERVED;
    case Op::HorizonShadowBegin:
      od_render_world_horizon_shadow_begin(ctx, shadow, producer);
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::EffectsShadowBegin:
      od_render_world_effects_shadow_begin(ctx, shadow, producer);
      return OD_WORLD_ROUTE_OBSERVED;
    case Op::EffectsShadowFinish: od_render_world_effects_shadow_finish(ctx); return OD_WORLD_ROUTE_OBSERVED;
    case Op::HorizonShadowFinish: od_render_world_horizon_shadow_finish(ctx); return OD_WORLD_ROUTE_OBSERVED;
  }
  // Reached only with a value outside the enumerators. The switch has no default, so a compiler
  // that warns about unhandled enumerators can point out a newly added op.
  return OD_WORLD_ROUTE_NONE;
}

// Runs the group's matching route; kContinue when none matched or the
// route lets matching go on.
int try_group(Group group, uint32_t word, const Call& c) {
  // Only the group's first match runs. When it answers kContinue, matching moves on to the next
  // group, not to another route of this one.
  const Route* r = match_route(group, c.pc, word, c.mode);
  return r ? run(*r, c) : kContinue;
}

}  // namespace
}  // namespace world_coordinator

using namespace world_coordinator;

// Tries three groups in order and stops at the first real result. For example, in mode 0 a terrain
// entry that matches nothing in EveryMode is noted by its Observation route, which answers -1, and
// then Closing is tried; if that has no match either, the result is NONE.
WorldRouteResult od_render_world_coordinator_observe_route(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                                           uint32_t mode, uint64_t sequence,
                                                           const void* submission_services,
                                                           const WorldCoordinatorServices* services) {
  // Stored before the quick pc test, so the forwarders see the newest table even when the pc has
  // no route.
  state().services = services;
  if (!may_be_route(pc)) return OD_WORLD_ROUTE_NONE;
  const Call c{ctx, pc, mode, sequence, submission_services};
  // Every mode other than 2 takes the Observation group, whose routes carry a mask of the modes
  // they serve. Cutover and Observation routes are never both tried in one call.
  const Group middle = mode == 2 ? Group::Cutover : Group::Observation;
  for (Group g : {Group::EveryMode, middle, Group::Closing}) {
    const int result = try_group(g, word, c);
    if (result != kContinue) return result;
  }
  return OD_WORLD_ROUTE_NONE;
}

// Finalizes the standalone submission, or aborts it when the frame has already fallen back. A null
// table, a missing callback and a false answer all raise fallback. No abort follows here; the end
// of the source frame does it if the flag is still set.
void od_render_world_coordinator_before_gpu_submission(const WorldCoordinatorServices* services) {
  State& s = state();
  s.services = services;
  if (s.fallback) {
    abort_standalone();
    return;
  }
  if (!services || !services->standalone_finalize || !services->standalone_finalize()) s.fallback = true;
}

// Ends the source frame. Success changes neither flag, and nothing here lowers fallback: it stays
// up until a cutover starts, a scene boundary lets native drawing go on, or disable or reset runs.
void od_render_world_coordinator_complete_gpu_source_frame(const WorldCoordinatorServices* services) {
  State& s = state();
  s.services = services;
  if (s.fallback) {
    abort_standalone();
    return;
  }
  // Without a table there is no abort to call, so raising the flag is all that can be done.
  if (!services) {
    s.fallback = true;
    return;
  }
  // A missing callback counts as a failure, just like a false answer.
  if (services->complete_source_frame && services->complete_source_frame()) return;
  s.fallback = true;
  abort_standalone();
}

// Aborts through the table just received, then lowers both flags. The table and the phase exchange
// stay installed.
void od_render_world_coordinator_disable(const WorldCoordinatorServices* services) {
  State& s = state();
  s.services = services;
  abort_standalone();
  s.in_producer = false;
  s.fallback = false;
}

// Drops the guard and sets fallback outright, whatever it was before. With native_continues false
// the new scene starts in fallback, so prepares are refused until a cutover starts a fresh
// attempt.
void od_render_world_coordinator_scene_boundary(bool native_continues) {
  state().in_producer = false;
  state().fallback = !native_continues;
}

// Unlike disable, this aborts nothing. It leaves the services table and the phase exchange in
// place.
void od_render_world_coordinator_reset() {
  state().fallback = false;
  state().in_producer = false;
}

// Changing this while a cutover runs affects that cutover too, because it reads the pointer again
// when it restores the phase.
void od_render_world_coordinator_set_exec_phase_exchange(WorldExecPhaseExchange exchange) {
  state().phase_exchange = exchange;
}

WorldExecPhaseExchange od_render_world_coordinator_exec_phase_exchange() { return state().phase_exchange; }

bool od_render_world_coordinator_fallback() { return state().fallback; }
bool od_render_world_coordinator_in_producer() { return state().in_producer; }
