// The services the authority installs, the observer, the counters, native
// work mode and the full reset.
#include "game/native_render/submission/ordering_table.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/submission_state.h"
#include "game/native_render/submission/temporal_submission.h"

using namespace od_render_submission;

// The table is copied by value, so the caller's struct need not outlive the call. Null clears the
// services and marks the state unconfigured, and temporal_value then returns 0.
void od_render_submission_configure(const SubmissionServices* services) {
  State& s = state();
  s.services = services ? *services : SubmissionServices{};
  s.configured = services != nullptr;
}

void od_render_submission_set_observer(SubmissionObserver observer, void* user) {
  state().observer = observer;
  state().observer_user = user;
}

void od_render_submission_diagnostics(SubmissionDiagnostics* out) {
  if (out) *out = state().counters;
}

uint64_t od_render_submission_temporal_scene(void) {
  return temporal_value(nullptr);
}

// Setting the current mode again does nothing. On a change, the ordering table, temporal
// candidates and coverage references gathered under the old mode are dropped before the flag
// flips.
void od_render_submission_set_native_work_mode(bool on) {
  State& s = state();
  if (s.native_work == on) return;
  od_render_submission_cancel_ordering_table();
  od_render_temporal_submission_reset();
  release_all_coverage();
  s.native_work = on;
}

bool od_render_submission_native_work_mode(void) { return state().native_work; }

// Nothing here assigns the services, the observer or the native work flag, so a caller need not
// configure them again afterwards.
void od_render_submission_reset(void) {
  State& s = state();
  forget_ordering_tables();
  clear_standalone();
  empty_cache();
  s.counters = SubmissionDiagnostics{};
  s.sequence = 0;
  od_render_submission_pre_scene_clear();
  od_render_temporal_submission_reset();
  s.production_order = 0;
}
