// The field zoom family's entry points (see field_zoom.h).
#include "game/producers/field_zoom.h"

#include <cstring>

// Gives every entry point of the family a neutral answer: observers, resets and watch
// registrations do nothing, while the cutover, the resolver and the local producer calls return 0
// or false. No state is kept, so the calls may come in any order, and contexts, requests and
// services are not read. Only the two functions with an unnamed-free out record write anything.
void od_field_zoom_observe_initializer_begin(PsxCpuContext*, uint32_t, uint64_t) {}
void od_field_zoom_observe_initializer_commit(PsxCpuContext*, uint64_t) {}
void od_field_zoom_observe_rgb_begin(PsxCpuContext*, uint32_t, uint64_t) {}
void od_field_zoom_observe_rgb_commit(PsxCpuContext*, uint64_t) {}
void od_field_zoom_observe_entry(PsxCpuContext*, uint32_t, uint64_t) {}

uint8_t od_field_zoom_cutover(PsxCpuContext*, uint32_t, const FieldZoomServices*) { return 0; }
bool od_field_zoom_reject(uint32_t, const FieldZoomServices*) { return false; }

uint8_t od_field_zoom_resolve(const GuestRenderNativeStreamMissRequest*, GpuSemanticDraw*, uint32_t,
                              const FieldZoomServices*) {
  return 0;
}

bool od_field_zoom_local_producer_begin(PsxCpuContext*, uint32_t, uint64_t) { return false; }
bool od_field_zoom_local_producer_writer(PsxCpuContext*, uint32_t) { return false; }

bool od_field_zoom_local_producer_commit(PsxCpuContext*, uint64_t, const FieldZoomWatchRegistration*) {
  return false;
}

bool od_field_zoom_source_valid() { return false; }
void od_field_zoom_register_resource_watches(OdRenderWatchAdd) {}
void od_field_zoom_reset() {}
void od_field_zoom_reset_pending() {}
void od_field_zoom_reset_source_and_invocation() {}
void od_field_zoom_counters_reset() {}
void od_field_zoom_note_cutover_attempt() {}

void od_field_zoom_template_contract_snapshot(FieldZoomTemplateContractSnapshot* out) {
  // The zeroed record reports an incomplete contract and empty counters; a null out is accepted.
  if (out) std::memset(out, 0, sizeof *out);
}

bool od_field_zoom_classify_code_write(uint32_t, uint32_t, MutationClassification* out) {
  // Cleared although the answer is false, so the caller finds no old contents in it.
  if (out) std::memset(out, 0, sizeof *out);
  return false;
}

void od_field_zoom_register_code_watches(MutationWatchCallback) {}

void od_field_zoom_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
