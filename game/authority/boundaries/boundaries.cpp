// The render authority's source, scene and timeline boundaries and its reset
// (see boundaries.h).
#include "game/authority/boundaries/boundaries.h"

#include "game/authority/proofs/artifact_candidates.h"
#include "game/authority/proofs/authority_scene.h"
#include "game/authority/observation/capture_profile.h"
#include "game/authority/observation/gpu_source_frames.h"
#include "game/authority/invalidation/invalidation_fanout.h"
#include "game/authority/frames/movie_owner.h"
#include "game/authority/frames/native_work_switches.h"
#include "game/authority/proofs/producer_capabilities.h"
#include "game/authority/proofs/proof_sequence.h"
#include "game/authority/render_authority_facade.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/frame/source_frame.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/resources/ui_resources.h"
#include "game/native_render/vram/movie_publisher.h"
#include "game/native_render/vram/vram_journal.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/gpu/gpu_hooks.h"

namespace {

// Only the path without native work writes these counters. With native work on, source_boundary
// returns before reaching them, so they keep their last values until the reset clears them.
OdRenderAuthSourceBoundaryDiagnostics s_diagnostics;

OdRenderAuthState& st() { return od_render_auth_state(); }
bool native_work_on() { return psx_od_render_auth_native_work_mode() != 0; }

void send_notice(uint32_t kind) {
  od_render_invalidation_event notice{};
  notice.kind = kind;
  od_render_runtime_composition_handle_invalidation(&notice);
}

void clear_movie_candidate() {
  st().movie_candidate = OdRenderArtifactCandidate{};
  st().movie_candidate_valid = 0;
  st().movie_capability = CapabilityRef{};
}

// Every candidate of the epoch goes, revoked, and with it the movie
// candidate.
void drop_candidates() {
  od_render_auth_candidates_drop_all();
  clear_movie_candidate();
}

// The generation advances even when no capability was held. psx_od_render_auth_reset carries it
// across the state reset, so it does not fall back to its start value there.
void drop_producer_capabilities() {
  od_render_auth_producer_capabilities_drop_all();
  st().producer_capability_generation = od_render_auth_advance(st().producer_capability_generation);
}

// The owner whose resources a hard reset drops, by kind.
uint32_t hard_reset_owner(uint32_t kind) {
  // Reset and VRAM restore share the fallthrough value 2, and so does any kind without a case of
  // its own.
  if (kind == OD_RENDER_TIMELINE_EPISODE) return 3;
  if (kind == OD_RENDER_TIMELINE_RUN_PREPARE) return 1;
  return 2;
}

// Drops more than soft_reset does: the native target, the composition's source state and the whole
// VRAM journal go too, where the soft form only cancels the journal's transfers and gives the
// movie publisher a scene boundary.
void hard_reset(uint32_t kind) {
  od_render_auth_release_native_target_resource();
  od_render_runtime_composition_source_reset();
  od_render_fragment_runtime_invalidate();
  od_render_source_frame_reset();
  od_render_resource_invalidate_from_owner(hard_reset_owner(kind));
  od_render_vram_journal_reset();
  // A rollback episode keeps the fonts and UI images it began with.
  if (kind != OD_RENDER_TIMELINE_EPISODE) od_render_ui_resources_reset();
  od_render_movie_publisher_reset();
}

void soft_reset() {
  od_render_surface_graph_reset();
  od_render_fragment_runtime_invalidate();
  od_render_source_frame_reset();
  od_render_resource_invalidate_from_owner(3);
  od_render_vram_journal_cancel_transfers();
  od_render_movie_publisher_scene_boundary();
}

uint64_t presentation_epoch() {
  PresentationDiagnostics d{};
  od_render_semantic_presentation_diagnostics(&d);
  return d.epoch;
}

}  // namespace

// The caller holds the authority lock and holds it again on return, but must not rely on state
// read before the call: with native work on, kinds 2 and above release the lock during the drain.
// Kinds 0 and 1 cancel pending work instead of draining it, so they never open that window. Kind
// 1, for example, cancels, invalidates, cancels again and hard resets owner 2, while kind 2 drains
// first and then hard resets owner 3.
uint64_t od_render_auth_timeline_invalidate_locked(uint32_t kind) {
  const bool work = native_work_on();
  if (work && kind <= OD_RENDER_TIMELINE_VRAM_RESTORE) {
    od_render_native_work_cancel_pending();
    const uint64_t epoch = od_render_timeline_invalidate(kind);
    od_render_native_work_cancel_pending();
    hard_reset(kind);
    return epoch;
  }
  if (work) {
    // The drain waits for the presentation worker, which may itself need
    // the authority: it runs without the lock.
    od_render_auth_unlock();
    const int drained = od_render_native_work_drain(psx_get_cycle_count());
    od_render_auth_lock();
    // The lock is already held again here, and a drain that answers 0 halts the process, so no
    // invalidation proceeds over failed work.
    if (!drained) psx_fatal_halt("Native visual work failed before timeline invalidation");
  }
  // The movie owner is read after the drain because it may have changed while the lock was free.
  // Only the soft kind yields to a movie; a scene boundary invalidates regardless. This return
  // skips the native layer's reset too, but with native work on the drain has already happened.
  if (kind == OD_RENDER_TIMELINE_SOFT && st().movie_owner != 0) return presentation_epoch();
  const uint64_t epoch = od_render_timeline_invalidate(kind);
  if (work) od_render_native_work_cancel_pending();
  if (kind == OD_RENDER_TIMELINE_SOFT || kind == OD_RENDER_TIMELINE_SCENE)
    soft_reset();
  else
    hard_reset(kind);
  return epoch;
}

// Runs under the authority lock, which both callers take. It ends what belonged to the old epoch
// before advancing it, then clears the entry, call and proof marks so that the next scene has to
// establish them afresh.
void od_render_auth_scene_boundary_core() {
  OdRenderAuthState& s = st();
  drop_producer_capabilities();
  drop_candidates();
  AuthScene* scene = nullptr;
  // A nonzero answer means there is no scene to reset; the rest of the boundary still runs.
  if (od_render_auth_process_owner(&scene) == 0) od_render_auth_scene_reset(scene);
  send_notice(OD_INVALIDATION_SCENE_BOUNDARY);
  od_render_auth_close_gte_attribution();
  s.proof_complete = 0;
  s.scene_active = 0;
  s.armed = 1;
  s.authenticated_entry_pc = 0;
  s.authenticated_entry_epoch = 0;
  s.rejection = OdRenderRejection{};
  // Must be taken before the next line changes the epoch. It is false only when the counter
  // already stands at UINT64_MAX, and the composition is told so through its argument.
  const bool advanced = s.epoch != UINT64_MAX;
  s.epoch = od_render_auth_advance(s.epoch);
  od_render_runtime_composition_scene_boundary(advanced);
  s.pending_candidate = OdRenderArtifactCandidate{};
  s.pending_candidate_valid = 0;
  s.pending_candidate_epoch = 0;
  s.proof_entry_pc = 0;
  s.proof_entry_source = 0;
  s.entry_seen = 0;
  s.call_seen = 0;
  s.entry_authenticated = 0;
  s.pre_scene_flushed = 0;
}

namespace {

// With native work on, the timeline step comes first and the flush decides the result. Otherwise
// the frame is completed and published here, under the authority lock.
bool source_boundary(uint64_t vblank, uint64_t cycle) {
  if (native_work_on()) {
    if (od_render_timeline_source_boundary(vblank, cycle) != 0) return false;
    return od_render_native_work_flush(1, cycle) != 0;
  }
  OdRenderAuthState& s = st();
  // Called before the lock is taken, unlike the completion further down, which runs inside it.
  if (s.configured) od_render_runtime_composition_prepare_gpu_source_boundary();
  od_render_auth_lock();
  SourceFrameSnapshot frame{};
  od_render_source_frame_snapshot(&frame);
  s_diagnostics.source_frame_words[0] = frame.open;
  s_diagnostics.source_frame_words[1] = frame.draw_count;
  // The pending mark is consumed by the first boundary after a movie frame, even if the timeline
  // then refuses it. The counters can therefore move while the two stored results still belong to
  // an earlier boundary.
  const bool after_movie = s.movie_diagnostics_pending != 0;
  if (after_movie) {
    ++s_diagnostics.boundaries_after_movie_frame;
    if (frame.open) ++s_diagnostics.boundaries_with_frame;
    s.movie_diagnostics_pending = 0;
  }
  if (od_render_timeline_source_boundary(vblank, cycle) != 0) {
    od_render_auth_unlock();
    return false;
  }
  const int completion = s.configured ? od_render_runtime_composition_complete_gpu_source_frame()
                                      : od_render_fragment_runtime_finalize_source_frame();
  // Stays -1 when completion is neither 0 nor 1, which matches no accepted pair. Completion 0 with
  // publication 0 is kept, 1 with 1 is held, and 0 with 1 or 2 with -1 is rejected.
  int publication = -1;
  if (completion == 0 || completion == 1) {
    publication = od_render_source_frame_publish_boundary();
    if (after_movie) {
      s_diagnostics.completion_result = uint32_t(completion);
      s_diagnostics.publication_result = uint32_t(publication);
    }
  }
  // Nothing built and nothing to publish is a hold; a frame built and
  // published is kept; any other pair drops the frame.
  const bool held = completion == 1 && publication == 1;
  const bool kept = held || (completion == 0 && publication == 0);
  if (held) od_render_timeline_note_hold();
  if (!kept) od_render_timeline_note_rejection();
  // Runs for rejected frames too, so the fragment runtime learns the outcome before its boundary
  // ends.
  od_render_fragment_runtime_finish_source_frame(kept ? 1 : 0);
  od_render_fragment_runtime_boundary_end();
  od_render_auth_unlock();
  return kept;
}

}  // namespace

bool psx_od_render_auth_source_boundary(uint64_t vblank_count, uint64_t cycle_count) {
  const uint64_t start = od_render_capture_profile_begin();
  const bool accepted = source_boundary(vblank_count, cycle_count);
  od_render_capture_profile_end(OD_RENDER_CAPTURE_SLOT_SOURCE_BOUNDARY, accepted ? 1 : 0, start);
  return accepted;
}

// Selection and candidates go before the invalidation because its drain may release the lock, and
// nobody should find the old scene's choices then. The core drops candidates again since its other
// caller has not done so.
void psx_od_render_auth_scene_boundary(void) {
  od_render_auth_lock();
  OdRenderAuthState& s = st();
  s.selected_valid = s.selected_index_valid = 0;
  drop_candidates();
  od_render_auth_timeline_invalidate_locked(OD_RENDER_TIMELINE_SCENE);
  od_render_auth_scene_boundary_core();
  od_render_auth_unlock();
}

void psx_od_render_auth_scene_boundary_after_timeline_invalidation(void) {
  od_render_auth_lock();
  od_render_auth_scene_boundary_core();
  od_render_auth_unlock();
}

uint64_t psx_od_render_auth_timeline_invalidate(uint32_t kind) {
  od_render_auth_lock();
  const uint64_t epoch = od_render_auth_timeline_invalidate_locked(kind);
  od_render_auth_unlock();
  return epoch;
}

// The old state is still needed for the timeline invalidation and for s.scene, so both come before
// the assignment that replaces it. The reference s stays valid across that assignment.
void psx_od_render_auth_reset(void) {
  OdRenderAuthState& s = st();
  drop_producer_capabilities();
  drop_candidates();
  od_render_auth_movie_reset();
  psx_od_render_auth_timeline_invalidate(OD_RENDER_TIMELINE_RESET);
  guest_render_native_stream_set_enabled(false);
  od_render_auth_close_gte_attribution();
  if (s.scene) od_render_auth_scene_reset(s.scene);
  od_render_auth_set_cold_switch(false);
  // Everything after the capability generation goes back to its start,
  // the configuration included.
  const uint64_t generation = s.producer_capability_generation;
  s = od_render_auth_initial_state();
  s.producer_capability_generation = generation;
  gpu_native_interpolation_scene_boundary(1);
  // The services are configured again because the state they were set up from has just been
  // replaced. Invalidation is configured before the reset notice is sent through the composition.
  const od_render_authority_services table = od_render_auth_services_table();
  od_render_runtime_composition_configure(&table);
  od_render_runtime_composition_configure_invalidation();
  send_notice(OD_INVALIDATION_RESET);
  od_render_runtime_composition_reset();
  od_render_auth_proof_record_reset();
  s_diagnostics = OdRenderAuthSourceBoundaryDiagnostics{};
}

void psx_od_render_auth_source_boundary_diagnostics(OdRenderAuthSourceBoundaryDiagnostics* out) {
  if (out) *out = s_diagnostics;
}
