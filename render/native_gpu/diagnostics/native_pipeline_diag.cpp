// The pipeline diagnostics' compile-side records (see native_pipeline_diag.h).
#include "render/native_gpu/diagnostics/native_pipeline_diag.h"

// Keeps the latest compile result in one global record. Endpoint and present notes both pass
// through note_result, so the shared fields describe whichever came last, while target size and
// content keys change only with an endpoint and the record number only with a present.
NativePipelineState g_native_pipeline;

namespace {

// The result as the last one published or presented.
void note_result(NativePipelineState& p, const GlNativeCompileResult& r) {
  p.last_endpoint = r.endpoint;
  p.last_generation = r.backend_generation;
  p.last_identity[0] = r.epoch, p.last_identity[1] = r.source_sequence;
  p.last_identity[2] = r.guest_vblank, p.last_identity[3] = r.guest_cycle;
  p.last_scene_generation = r.scene_generation;
  p.last_source_word[0] = r.semantic_digest;
  p.last_width = r.width, p.last_height = r.height, p.last_format = r.format;
}

}  // namespace

void native_pipeline_note_endpoint(const GlNativeCompileResult& r, uint32_t target_width, uint32_t target_height) {
  NativePipelineState& p = g_native_pipeline;
  note_result(p, r);
  p.last_target_width = target_width, p.last_target_height = target_height;
  p.last_content_key = r.temporal_id, p.last_previous_key = r.predecessor_temporal_id;
}

void native_pipeline_note_present(const GlNativeCompileResult& r, uint64_t record) {
  NativePipelineState& p = g_native_pipeline;
  note_result(p, r);
  p.last_present_record = record;
}

// Also zeroes the source capture counters, which the functions above never touch.
void native_pipeline_reset(void) { g_native_pipeline = NativePipelineState{}; }
