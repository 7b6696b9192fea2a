// The overlay FT4 producer's entry points (see overlay_ft4.h).
#include "game/producers/overlay_ft4.h"

#include <cstring>

// Answers 0 or false, or does nothing, without looking at the guest context or the services. No
// state is kept between calls, so they may come in any order and repeat freely. The publish and
// snapshot calls alone write anything, and only through the caller's output pointer.
uint32_t od_render_overlay_ft4_observe(PsxCpuContext*, uint32_t, uint32_t, uint32_t, const OverlayFt4Services*) {
  return 0;
}

uint32_t od_render_overlay_ft4_observe_add_prim(PsxCpuContext*, uint32_t, uint32_t, uint32_t,
                                                const OverlayFt4Services*) {
  return 0;
}

bool od_render_overlay_ft4_observe_field_material(PsxCpuContext*, uint32_t, uint32_t, uint32_t,
                                                  const OverlayFt4Services*) {
  return false;
}

bool od_render_overlay_ft4_finish_observation(uint32_t, PsxCpuContext*, uint32_t, const OverlayFt4Services*) {
  return false;
}

// The record is never read, so no proof is checked and error code 3 cannot come from here.
bool od_render_overlay_ft4_publish_field_sprite(const OverlayFt4PublishRecord*, const OverlayFt4Services*,
                                                uint32_t* error) {
  if (error) *error = 2;  // the family keeps no entries
  return false;
}

bool od_render_overlay_ft4_local_producer_preflight(PsxCpuContext*, uint32_t, uint8_t, const OverlayFt4Services*) {
  return false;
}

bool od_render_overlay_ft4_local_producer_begin(PsxCpuContext*, uint32_t, uint64_t, uint8_t,
                                                const OverlayFt4Services*) {
  return false;
}

bool od_render_overlay_ft4_local_producer_writer(PsxCpuContext*, uint32_t, uint8_t) { return false; }

bool od_render_overlay_ft4_local_producer_commit(PsxCpuContext*, uint64_t, uint32_t, uint8_t,
                                                 const OverlayFt4Services*) {
  return false;
}

void od_render_overlay_ft4_local_producer_cancel() {}

// The output entry is left untouched, so a caller must test the result before reading it.
bool od_render_overlay_ft4_lookup(uint32_t, OverlayFt4Entry*) { return false; }
bool od_render_overlay_ft4_projected_2e_descriptor_scope() { return false; }
void od_render_overlay_ft4_scene_boundary() {}
void od_render_overlay_ft4_clear() {}
void od_render_overlay_ft4_reset() {}

// A null pointer is accepted. Otherwise the whole struct is cleared, the per-caller arrays
// included, so nothing of the caller's earlier contents survives.
void od_render_overlay_ft4_snapshot(OverlayFt4Diagnostics* out) {
  if (out) std::memset(out, 0, sizeof *out);
}

void od_render_overlay_ft4_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
