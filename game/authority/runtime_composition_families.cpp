// The producer families' service tables: the local producer tables of the
// overlay FT4 producer and the field zoom, and the resolver table.
#include "game/authority/runtime_composition_families.h"
#include "game/authority/runtime_composition_internal.h"
#include "game/authority/runtime_composition_tables.h"
#include "game/native_render/submission/residuals.h"
#include "game/native_render/submission/standalone.h"
#include "game/producers/capture/guest_capture.h"

namespace {

// Builds the tables of function pointers through which producers reach the composition. The local
// producer, resolver and field character tables are filled mostly with stubs that refuse, while
// the world coordinator's table points at working services. Each accessor refills a function-local
// static table on every call and returns its address, so the pointer stays valid but changes made
// through it are overwritten by the next call.
bool refuse_preflight(const LocalProducerCall*, const LocalProducerKind*) { return false; }
bool refuse_begin(const LocalProducerCall*, uint32_t, uint32_t, uint64_t, uint64_t, const uint8_t*, uint64_t) {
  return false;
}
bool refuse_write(const LocalProducerCall*, uint32_t) { return false; }
bool refuse_commit(const LocalProducerCall*, uint64_t, const LocalProducerRecord*) { return false; }

bool unresolved(const GuestRenderNativeStreamMissRequest*, GpuSemanticDraw*) { return false; }

// Ignores the request and leaves the visual id unwritten, so all misses within one scene serial
// get the same number.
uint64_t sequence(const GuestRenderNativeStreamMissRequest*, GuestRenderNativeStreamVisualId*) {
  return od_render_runtime_composition_scene_serial();
}
uint64_t generation(const GuestRenderNativeStreamMissRequest*) { return od_render_runtime_composition_token_counter(); }
uint32_t visual_state() { return 0; }

bool refuse_authorize(uint32_t, uint32_t* out_flags) {
  // Clears the flags so that a caller reading them after the refusal sees 0, not a stale value. A
  // null pointer is accepted.
  if (out_flags) *out_flags = 0;
  return false;
}
// The match is left untouched, so it holds nothing usable after the false answer.
bool refuse_site_lookup(uint32_t, uint32_t, RuntimeVariantSiteMatch*) { return false; }
bool refuse_bind(FieldCharacterCaptureRequest*) { return false; }
uint32_t refuse_stage(const RenderPrimitive*, const GpuSemanticDraw*, uint32_t, uint32_t, uint32_t, uint64_t, uint64_t) {
  // This stub answers with a number, not a bool: changing it to 0 to match the false of its
  // neighbours would alter the answer.
  return 1;
}
void ignore_reject() {}

bool world_motion_source(uint32_t pc, void* out) {
  return od_render_runtime_composition_motion_source(pc, static_cast<OdRenderMotionSource*>(out));
}
const od_native_view* native_view() { return od_render_runtime_composition_native_view(); }

}  // namespace

const LocalProducerOps* composition_local_producer_ops(uint32_t id) {
  // Separate objects give each id its own address, although all three receive the same contents.
  static LocalProducerOps overlay_first, overlay_second, zoom;
  // Ids run from 1 to 3, so 0 and 4 give null. This check also lets the last branch below stand
  // for id 3 alone.
  if (id < 1 || id > 3) return nullptr;
  LocalProducerOps& ops = id == 1 ? overlay_first : id == 2 ? overlay_second : zoom;
  ops = {refuse_preflight, refuse_begin, refuse_write, refuse_commit, nullptr};
  return &ops;
}

const MissResolverTable* composition_resolver_table() {
  static MissResolverTable table;
  // The one draw stub fills all seven resolver slots. Refilling on each call also fetches the GPU
  // environment services anew.
  table = {{unresolved, unresolved, unresolved, unresolved, unresolved, unresolved, unresolved},
           composition_gpu_environment_services(),
           sequence,
           generation,
           visual_state};
  return &table;
}

const FieldCharacterFamilyServices* od_render_runtime_composition_field_character_services(void) {
  static FieldCharacterFamilyServices table;
  // Serial and generation are live, but authorization, site lookup and binding all refuse.
  table = {refuse_authorize,
           refuse_site_lookup,
           refuse_bind,
           od_render_runtime_composition_scene_serial,
           od_render_runtime_composition_boundary_generation,
           refuse_stage,
           ignore_reject};
  return &table;
}

const WorldCoordinatorServices* od_render_runtime_composition_world_coordinator_services(void) {
  static WorldCoordinatorServices table;
  // Entries are matched by position, and two of the same signature would swap without an error.
  // This table takes the next scene serial, where the field character table takes the current one.
  table = {world_motion_source,
           od_render_runtime_composition_cutover_readiness,
           od_render_runtime_composition_cutover_draw_allowed,
           od_render_runtime_composition_next_scene_serial,
           od_render_runtime_composition_boundary_generation,
           od_render_runtime_composition_native_view_margin,
           native_view,
           od_render_guest_range_valid,
           od_render_runtime_stack_address_is_valid,
           od_render_runtime_word_address_is_valid,
           od_render_submission_standalone_begin,
           od_render_submission_stage_standalone_primitive_identified,
           od_render_submission_stage_standalone_primitive_deferred_anchors,
           od_render_submission_stage_temporal_primitive_identified,
           od_render_submission_standalone_abort,
           od_render_submission_standalone_finalize,
           od_render_submission_complete_source_frame};
  return &table;
}
