// The F4 sources' entry points (see f4_sources.h).
#include "game/producers/f4_sources.h"

// Answers every F4 capture and resolve call with false and the count with zero, so no native draw
// ever comes from here. The functions neither read their arguments nor share state: null pointers
// are accepted, the order of calls does not matter, and clear, reset and invalidation have nothing
// to drop.
bool od_render_f4_sources_capture_battle_fader(PsxCpuContext*, uint32_t, const F4SourcesServices*) { return false; }
bool od_render_f4_sources_capture_fixed_2a(PsxCpuContext*, uint32_t, const F4SourcesServices*) { return false; }
bool od_render_f4_sources_capture_projected_2a(PsxCpuContext*, uint32_t, const F4SourcesServices*) { return false; }
void od_render_f4_sources_observe_2a_ot(PsxCpuContext*, uint32_t, const F4SourcesServices*) {}
bool od_render_f4_sources_capture_field_f4(PsxCpuContext*, uint32_t, const F4SourcesServices*) { return false; }

bool od_render_f4_sources_resolve(const GuestRenderNativeStreamMissRequest*, GpuSemanticDraw*, uint32_t,
                                  const F4SourcesServices*) {
  return false;
}

uint32_t od_render_f4_sources_count() { return 0; }
void od_render_f4_sources_clear() {}
void od_render_f4_sources_reset() {}

void od_render_f4_sources_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
