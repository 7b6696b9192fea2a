// The route router's producer families (all but 0, 12, 14 and family 6's
// VRAM details): one family call per route, with the family's service
// table, its answer turned into the dispatch result.
#include "game/authority/frames/native_target.h"
#include "game/authority/render_authority.h"
#include "game/authority/routing/route_router_internal.h"
#include "game/authority/composition/runtime_composition_families.h"
#include "game/native_render/submission/resident_lines.h"
#include "game/native_render/submission/residuals.h"
#include "game/producers/battle/battling.h"
#include "game/producers/field_ui/f4_sources.h"
#include "game/producers/field_character/field_character.h"
#include "game/producers/field_effects/field_projected.h"
#include "game/producers/field_sprite/field_sprite.h"
#include "game/producers/battle/gear_motion.h"
#include "game/producers/model_sprite_pipeline.h"
#include "game/producers/overlay_ft4/overlay_ft4.h"
#include "game/producers/resident_text/resident_text.h"
#include "game/world_map/world_coordinator.h"

namespace route_router {
namespace {

// Routes each event in two steps: route_producer_family picks the producer by the event's family
// number, and families with several sites switch again on the event's detail in a helper.
// Producers get the context, the mode and a service table fetched from the composition at the time
// of the call. Their answers become one of three results: CONTINUE lets later rows try, OBSERVED
// ends the dispatch, and BYPASS reports that a native replacement took over. Apart from one
// constant table nothing is stored here, so state that spans several events lives in the
// producers.
constexpr uint32_t kBattleFaderReturn = 0x800B3950u;
constexpr uint32_t kAddPrimPc = 0x00043B48u;
constexpr uint32_t kProjectedReject = 68;

// Residual capture kinds.
constexpr uint32_t kResidualClearTile = 0;
// Kinds are numbered apart from event details: residual_route sends details 5, 6 and 7 as kinds 0,
// 2 and 3.
constexpr uint32_t kResidualRoute2 = 2;
constexpr uint32_t kResidualRoute3 = 3;
// The overlay FT4 observation picks between these two: result 2 records kind 5, results 3 and 4
// record kind 6.
constexpr uint32_t kResidualOverlayFt4 = 5;
constexpr uint32_t kResidualOverlayFt4Finish = 6;
constexpr uint32_t kResidualBattleFader = 7;

// The capture record sits on this stack frame, so its pointer is good only until the call returns.
// The two fields passed as 0 are the same for all kinds.
void residual(const Route& r, uint32_t kind) {
  const ResidualCapture capture = {kind, r.ctx, 0, r.event->pc, 0};
  od_render_residual_capture(&capture, r.mode, od_render_runtime_composition_residual_services());
}

// Shared by detail 2 and the add-primitive site. The residual is recorded only when the F4 capture
// answers nonzero, so the order of the two calls matters.
void battle_fader(const Route& r) {
  if (od_render_f4_sources_capture_battle_fader(r.ctx, r.mode, od_render_runtime_composition_f4_services()))
    residual(r, kResidualBattleFader);
}

uint32_t f4_sources(const Route& r) {
  switch (r.event->detail) {
    case 1:
      od_render_f4_sources_capture_fixed_2a(r.ctx, r.mode, od_render_runtime_composition_f4_services());
      return OD_RENDER_ROUTE_OBSERVED;
    case 2: battle_fader(r); return OD_RENDER_ROUTE_OBSERVED;
    case 3:
      od_render_f4_sources_capture_projected_2a(r.ctx, r.mode, od_render_runtime_composition_f4_services());
      return OD_RENDER_ROUTE_OBSERVED;
    case 4:
      // The add-primitive site: the ordering-table observation, and the
      // battle fader's capture when the fader routine is the caller.
      od_render_f4_sources_observe_2a_ot(r.ctx, r.mode, od_render_runtime_composition_f4_services());
      // Register 31 is the MIPS return address and register 5 the second argument. The context
      // test must come first because the rest reads registers. The return address is compared in
      // full, without the kPhysical mask, so the same routine called through another address
      // segment does not match.
      if (r.ctx && r.ctx->gpr[31] == kBattleFaderReturn && r.ctx->gpr[18] == r.ctx->gpr[5]) battle_fader(r);
      // Not OBSERVED, even after a fader capture: ending the dispatch here would keep the
      // add-primitive event from the later rows.
      return OD_RENDER_ROUTE_CONTINUE;
    default: return OD_RENDER_ROUTE_CONTINUE;
  }
}

uint32_t residual_route(const Route& r) {
  switch (r.event->detail) {
    case 5: residual(r, kResidualClearTile); return OD_RENDER_ROUTE_OBSERVED;
    case 6: residual(r, kResidualRoute2); return OD_RENDER_ROUTE_OBSERVED;
    case 7: residual(r, kResidualRoute3); return OD_RENDER_ROUTE_OBSERVED;
    default: return OD_RENDER_ROUTE_CONTINUE;
  }
}

uint32_t overlay_ft4(const Route& r) {
  const OverlayFt4Services* services = od_render_runtime_composition_overlay_ft4_services();
  const uint32_t result = od_render_overlay_ft4_observe(r.ctx, r.event->pc, r.event->word, r.mode, services);
  switch (result) {
    case 1: return OD_RENDER_ROUTE_OBSERVED;
    // A residual is recorded, yet the event stays open to later rows, unlike results 1, 3 and 4.
    case 2: residual(r, kResidualOverlayFt4); return OD_RENDER_ROUTE_CONTINUE;
    case 3:
    case 4:
      // The residual is captured before the observation is finished. The finish call receives the
      // result itself, so it can still tell 3 from 4 although both share this branch.
      residual(r, kResidualOverlayFt4Finish);
      od_render_overlay_ft4_finish_observation(result, r.ctx, r.mode, services);
      return OD_RENDER_ROUTE_OBSERVED;
    default: return OD_RENDER_ROUTE_CONTINUE;
  }
}

uint32_t world_coordinator(const Route& r) {
  const WorldRouteResult result = od_render_world_coordinator_observe_route(
      r.ctx, r.event->pc, r.event->word, r.mode, r.serial, od_render_runtime_composition_model_pipeline_services(),
      od_render_runtime_composition_world_coordinator_services());
  // Must be tested before the line below: REPLACED also differs from NONE, so observed_if would
  // turn it into OBSERVED and the bypass would be lost.
  if (result == OD_WORLD_ROUTE_REPLACED) return OD_RENDER_ROUTE_BYPASS;
  return observed_if(result != OD_WORLD_ROUTE_NONE);
}

// Handles details 8 to 15 and ends the dispatch for each of them, whatever the producer did. An
// unlisted detail calls nothing and is still consumed.
uint32_t model_templates(const Route& r) {
  const ModelPipelineServices* family = od_render_runtime_composition_model_pipeline_services();
  PsxCpuContext* ctx = r.ctx;
  switch (r.event->detail) {
    case 8:
      od_render_model_sprite_pipeline_observe_ft4_template(ctx, r.mode, family,
                                                           od_render_runtime_composition_model_services());
      break;
    case 9: od_render_model_sprite_pipeline_observe_ft3_template(ctx, r.mode, family); break;
    case 10:
      od_render_model_sprite_pipeline_capture_ft3_link(ctx, r.mode, family,
                                                       od_render_runtime_composition_model_services());
      break;
    case 11: od_render_model_sprite_pipeline_finish_ft3_link(ctx, family); break;
    // Details 12 and 14 reach the same FT4 observer and differ only in the last argument, 1
    // against 0, so the two cases cannot be merged.
    case 12: od_render_model_sprite_pipeline_observe_ft4_guest_pass(ctx, 1); break;
    case 13: od_render_model_sprite_pipeline_observe_ft3_guest_pass(ctx); break;
    case 14: od_render_model_sprite_pipeline_observe_ft4_guest_pass(ctx, 0); break;
    case 15: od_render_model_sprite_pipeline_sprite_begin(ctx, 1, r.mode); break;
    default: break;
  }
  return OD_RENDER_ROUTE_OBSERVED;
}

// Detail 21, in cutover mode: the gear helper overlay proves itself through
// the newest artifact candidate covering the caller before the model begins.
void model_begin(const Route& r, const ModelPipelineServices* family) {
  OdRenderArtifactCandidate candidate;
  // The lookup uses the return address in register 31, not the event's PC, because the caller is
  // what has to be covered. The candidate starts uninitialised and is read only after a successful
  // lookup.
  if (r.mode == 2 && r.ctx && artifact_candidate(r.ctx->gpr[31], &candidate))
    od_render_model_sprite_pipeline_accept_gear_helper_mode1_proof(r.ctx, &candidate);
  // Runs in every mode, and also when no candidate was found.
  od_render_model_sprite_pipeline_model_begin(r.ctx, r.mode, family);
}

uint32_t model_sprites(const Route& r) {
  const ModelPipelineServices* family = od_render_runtime_composition_model_pipeline_services();
  PsxCpuContext* ctx = r.ctx;
  switch (r.event->detail) {
    case 16: od_render_model_sprite_pipeline_sprite_begin(ctx, 0, r.mode); break;
    case 17: od_render_model_sprite_pipeline_sprite_geometry_seam(ctx, r.mode, family); break;
    case 18: od_render_model_sprite_pipeline_sprite_material_seam(ctx, r.mode, family); break;
    // Details 19 and 20 both end a sprite, with 0 and 1 as the first argument. Neither passes the
    // guest context.
    case 19: od_render_model_sprite_pipeline_sprite_end(0, r.mode, family); break;
    case 20: od_render_model_sprite_pipeline_sprite_end(1, r.mode, family); break;
    case 21: model_begin(r, family); break;
    case 22: od_render_model_sprite_pipeline_model_ft4_seam(ctx, r.event->pc, r.mode, family); break;
    case 23: od_render_model_sprite_pipeline_model_ft3_seam(ctx, r.mode, family); break;
    case 24: od_render_model_sprite_pipeline_model_finish(ctx, r.mode, family); break;
    case 25: od_render_model_sprite_pipeline_model_end(); break;
    default: break;
  }
  return OD_RENDER_ROUTE_OBSERVED;
}

uint32_t field_projected(const Route& r) {
  switch (r.event->detail) {
    case 26: od_field_projected_observe_initializer_begin(r.ctx, r.mode); return OD_RENDER_ROUTE_OBSERVED;
    case 27:
      // The commit comes first, then its result is noted from the same context.
      od_field_projected_observe_initializer_commit(r.ctx);
      od_field_projected_note_initializer_result(r.ctx);
      return OD_RENDER_ROUTE_OBSERVED;
    case 28: {
      // Counted before the mode test, so the attempts include events that arrive outside cutover
      // mode and go no further.
      od_field_projected_note_cutover_attempt();
      if (r.mode != 2) return OD_RENDER_ROUTE_OBSERVED;
      uint32_t state = 0;
      // An unreadable bridge snapshot is reported as a reject with code 68, and that call's answer
      // decides between BYPASS and OBSERVED.
      if (!bridge_state(&state))
        return bypass_if(
            od_field_projected_reject(kProjectedReject, od_render_runtime_composition_field_projected_services()));
      // The cutover is tried only when the bridge state is 2, native. With state 1 the && stops
      // early, no cutover runs and the result is OBSERVED.
      return bypass_if(state == 2 && od_field_projected_cutover(
                                         r.ctx, r.event->pc, od_render_runtime_composition_field_projected_services()));
    }
    default: return OD_RENDER_ROUTE_CONTINUE;
  }
}

// No call here receives the mode, so movie ownership is followed the same way in every mode.
uint32_t movie_owner(const Route& r) {
  switch (r.event->detail) {
    case 41: psx_od_render_auth_movie_standalone_start(r.ctx); break;
    case 42: psx_od_render_auth_movie_standalone_stop(); break;
    case 43: psx_od_render_auth_movie_field_start(r.ctx); break;
    case 44: psx_od_render_auth_movie_field_stop(); break;
    case 45: psx_od_render_auth_movie_frame_complete(r.ctx); break;
    default: break;
  }
  return OD_RENDER_ROUTE_OBSERVED;
}

// The gear motion's three routines are the router's own.
bool gear_motion_source(uint32_t pc, void* out) {
  return od_render_runtime_composition_motion_source(pc, static_cast<OdRenderMotionSource*>(out));
}

// Filled by position, so the entries must keep the field order of GearMotionServices. The table
// has static lifetime, so its address stays valid after the observe call.
const GearMotionServices kGearMotionServices = {gear_motion_source, od_render_guest_range_valid,
                                                od_render_runtime_composition_watch_resource};

// Cutover mode only: the add-primitive site lets the later rows try, the
// terrain sites are consumed.
uint32_t battling_arena(const Route& r) {
  // Masking drops the segment bits: 0x80043B48 ^ 0x00043B48 is 0x80000000, and & 0x1FFFFFFF leaves
  // 0, a match.
  const bool add_prim = ((r.event->pc ^ kAddPrimPc) & kPhysical) == 0;
  if (r.mode == 2) {
    if (add_prim)
      od_render_battling_add_prim_capture(r.ctx, od_render_producer_proof_services_table(), r.mode, nullptr);
    else
      od_render_battling_terrain_capture(r.ctx, od_render_producer_proof_services_table(), r.mode, nullptr);
  }
  // The result depends on the site alone, so outside mode 2 a terrain site is still consumed
  // without a capture.
  return add_prim ? OD_RENDER_ROUTE_CONTINUE : OD_RENDER_ROUTE_OBSERVED;
}

}  // namespace

uint32_t route_producer_family(Route& r) {
  const od_render_route_event& e = *r.event;
  PsxCpuContext* ctx = r.ctx;
  switch (e.family) {
    case 1: return f4_sources(r);
    case 2:
      return observed_if(od_render_overlay_ft4_observe_add_prim(
                             ctx, e.pc, e.word, r.mode, od_render_runtime_composition_overlay_ft4_services()) != 0);
    case 3:
      return observed_if(od_render_resident_line_f2_observe(
                             ctx, e.pc, e.word, r.mode, od_render_runtime_composition_resident_line_services()) != 0);
    case 4: return residual_route(r);
    case 5: return overlay_ft4(r);
    // Details 32 to 40 of this family belong to route_vram_image_clut and have to be split off
    // before this switch, which looks at the family only.
    case 6: return world_coordinator(r);
    case 7: return model_templates(r);
    case 8:
      return observed_if(od_render_field_sprite_observe(ctx, e.pc, e.word, r.mode, r.status.scene_open != 0,
                                                        od_render_runtime_composition_field_sprite_services()));
    case 9:
      return observed_if(od_render_overlay_ft4_observe_field_material(
          ctx, e.pc, e.word, r.mode, od_render_runtime_composition_overlay_ft4_services()));
    case 10: return model_sprites(r);
    case 11: return field_projected(r);
    case 13:
      // There is no CONTINUE here: when the producer does not replace the routine, the event still
      // ends as OBSERVED.
      return bypass_if(od_render_field_character_native_bypass(
          ctx, e.pc, e.word, od_render_runtime_composition_field_character_services()));
    case 15: return movie_owner(r);
    case 16:
      od_render_resident_text_observe(ctx, e.detail, e.pc, e.word, r.mode,
                                      od_render_runtime_composition_resident_text_services());
      return OD_RENDER_ROUTE_OBSERVED;
    case 17:
      // Only the observation depends on cutover mode. In other modes the event is consumed with no
      // call, and family 18 below works the same way.
      if (r.mode == 2)
        od_render_native_target_observe(ctx, e.pc, e.word, od_render_runtime_composition_native_target_services());
      return OD_RENDER_ROUTE_OBSERVED;
    case 18:
      if (r.mode == 2) od_render_gear_motion_observe(ctx, e.pc, &kGearMotionServices);
      return OD_RENDER_ROUTE_OBSERVED;
    case 19: return battling_arena(r);
    // Unknown family numbers end the dispatch, while several helpers above let unknown details
    // continue. A new family without a case here would be swallowed silently.
    default: return OD_RENDER_ROUTE_OBSERVED;
  }
}

}  // namespace route_router
