// The runtime diagnostics of the native GPU services (see
// native_runtime_diag.h). The compiler and pipeline records and the retired
// failure store are not counted yet: the records stay as the caller zeroed
// them and the store is empty.
#include "render/native_gpu/native_runtime_diag.h"

namespace {

constexpr const char* kTemporalStatusNames[19] = {
    "not_applicable", "source_state_required", "discrete_display", "no_recipe",   "replay_failed",
    "replay_mismatch", "ready",                "duplicate",        "no_history",  "binding_incomplete",
    "pose_incompatible", "clip_required",      "projection_invalid", "allocation", "static_pose",
    "smoothing_disabled", "source_cadence",    "deadline_expired", "whole_only",
};

}  // namespace

void gl_renderer_native_compiler_diagnostics(GlNativeCompilerDiagnostics* out) { (void)out; }

void gl_renderer_native_pipeline_diagnostics(GlNativePipelineDiagnostics* out) { (void)out; }

const char* gl_renderer_native_temporal_status_name(uint32_t status) {
  return status < 19 ? kTemporalStatusNames[status] : "unknown";
}

uint64_t gl_renderer_retired_failure_event_total(void) { return 0; }

uint64_t gl_renderer_retired_failure_event_overflow(void) { return 0; }

uint64_t gl_renderer_retired_failure_events(GlRetiredFailureEvent* out, uint64_t capacity) {
  (void)out;
  (void)capacity;
  return 0;
}
