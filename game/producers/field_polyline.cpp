// The field polyline family's entry points (see field_polyline.h).
#include "game/producers/field_polyline.h"

#include <cstring>

// Answers callers with fixed results and keeps no state, so the calls may come in any order.
// Arguments are ignored except the snapshot's output, which is zeroed when non-null; a caller
// therefore reads zero counters rather than leftover memory.
uint32_t od_render_field_polyline_observe(PsxCpuContext*, uint32_t, uint32_t, uint32_t, const FieldPolylineServices*) {
  return 0;
}

bool od_render_field_polyline_resolve(const GuestRenderNativeStreamMissRequest*, GpuSemanticDraw*, uint32_t,
                                      const FieldPolylineServices*) {
  return false;
}

void od_render_field_polyline_reset() {}
void od_render_field_polyline_scene_boundary() {}

void od_render_field_polyline_snapshot(FieldPolylineDiagnostics* out) {
  if (out) std::memset(out, 0, sizeof *out);
}

void od_render_field_polyline_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
