// The resets of the render submission and the invalidation events that run
// them.
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/render_transaction.h"
#include "game/native_render/frame/source_frame.h"
#include "game/native_render/submission/ordering_table.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/standalone.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/submission/submission_state.h"
#include "game/native_render/submission/temporal_submission.h"

using namespace od_render_submission;

namespace {

// The transaction's abort reason for a submission reset.
constexpr uint32_t kAbortReason = 19;

}  // namespace

// Without the native stream, a transaction whose snapshot reads back in state 1 is aborted first,
// and then the deferred and pending work is dropped whatever the state was. With the stream on,
// only the current scene's visual is abandoned, and that needs configured services, an admit that
// accepts null and zero arguments, and a scene id from current_scene. If one of these is missing,
// the call changes nothing.
void od_render_submission_reset_transaction(void) {
  State& s = state();
  if (!guest_render_native_stream_enabled()) {
    GuestRenderTransactionSnapshot snap{};
    if (guest_render_transaction_snapshot(&snap) == 0 && snap.state == 1)
      guest_render_transaction_abort_before_observation(kAbortReason);
    guest_render_transaction_invalidate_deferred();
    guest_render_transaction_clear_pending();
    return;
  }
  uint64_t scene[2] = {0, 0};
  if (s.configured && s.services.admit && s.services.current_scene && s.services.admit(nullptr, 0, 0, 0, 0, 0) &&
      s.services.current_scene(scene, nullptr))
    guest_render_native_stream_abandon_visual(GuestRenderNativeStreamVisualId{scene[0], scene[1]});
}

void od_render_submission_reject_producer(void) {
  guest_render_transaction_invalidate_deferred();
  guest_render_transaction_clear_pending();
}

void od_render_submission_disarm(void) {
  od_render_submission_cancel_ordering_table();
  empty_cache();
  od_render_submission_reset_transaction();
  od_render_submission_pre_scene_clear();
  od_render_submission_standalone_abort();
  // The source frame survives a disarm while native_work is set; a scene boundary resets it
  // regardless.
  if (!state().native_work) od_render_source_frame_reset();
}

// An open standalone that cannot be finalized costs the source frame its acceptance, but the
// preparation goes on. Pre-scene state is cleared only when blocked, so unblocked state carries
// over into the scene. The result is that of the stream clear alone.
bool od_render_submission_prepare_authenticated_scene(void) {
  od_render_submission_cancel_ordering_table();
  if (od_render_submission_standalone_open() && !od_render_submission_standalone_finalize())
    od_render_fragment_runtime_reject_source_frame();
  if (od_render_submission_pre_scene_blocked()) od_render_submission_pre_scene_clear();
  od_render_submission_reset_transaction();
  return guest_render_native_stream_clear();
}

void od_render_submission_scene_boundary(void) {
  od_render_submission_cancel_ordering_table();
  empty_cache();
  guest_render_native_stream_clear();
  od_render_submission_reset_transaction();
  od_render_submission_pre_scene_clear();
  od_render_submission_standalone_abort();
  od_render_source_frame_reset();
  forget_last_activated();
}

void od_render_submission_source_reset(void) {
  od_render_submission_cancel_ordering_table();
  empty_cache();
  od_render_submission_pre_scene_clear();
  od_render_temporal_submission_reset();
}

void od_render_submission_handle_invalidation(const InvalidationEvent* event) {
  if (!event) return;
  switch (event->kind) {
    case OD_INVALIDATION_SCENE_BOUNDARY: od_render_submission_scene_boundary(); break;
    case OD_INVALIDATION_GUEST_WRITE:
      // Guest writes with neither flag 0 nor flag 3 set leave the submission untouched.
      if (event->flags[0] || event->flags[3]) od_render_submission_standalone_abort();
      break;
    case OD_INVALIDATION_DISARM: od_render_submission_disarm(); break;
    case OD_INVALIDATION_RESET:
      // The transaction reset reads configured and services from the shared state, so it runs
      // before the reset of the whole submission.
      od_render_submission_reset_transaction();
      od_render_submission_reset();
      break;
    default: break;
  }
}
