// Start-up's native hooks (see native_authority.h).
#include "host/startup/hooks/native_authority.h"

#include <cstdio>

#include "game/authority/render_authority.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/composition/runtime_composition.h"
#include "host/startup/hooks/hook_adapters.h"
#include "host/startup/startup_state.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu_hooks.h"

namespace {

// The host's adapters in the shapes the authority's services take.
bool scene_mode(uint32_t* out) {
  int32_t kind = 0;
  // The range is checked while kind is still signed, since a negative value would become a huge
  // unsigned mode. On refusal *out is not written.
  if (!out || !psx_host_scene_kind(&kind) || kind < 0 || kind > 6) return false;
  *out = uint32_t(kind);
  return true;
}
bool text_ok(uint32_t address) { return psx_host_game_text_ok(address) != 0; }
bool code_overlaps(const uint64_t digest[4], uint32_t load, uint32_t size, uint32_t address, uint32_t length) {
  return psx_host_overlay_code_overlaps(digest, load, size, address, length) != 0;
}
// The authority's slot is signed and the host's is unsigned, so the phase is cast on the way in
// and the previous one on the way back.
int exec_phase(int phase) { return int(psx_host_exec_phase_exchange(uint32_t(phase))); }

// The GPU's VRAM events through the host's adapter, whose answer the GPU
// does not take.
void vram_event(const GpuVramEvent* event) { psx_host_vram_event(event); }

// The host's mode control answers for the authority's mode.
bool mode_observer(uint32_t mode, OdRenderAuthObserverState*, void*, uint64_t a, uint64_t, uint64_t) {
  // Only the mode and the first argument are passed on, and the host's mode control gives the
  // verdict.
  return psx_host_native_mode_boundary(mode, a) != 0;
}

}  // namespace

// Installs the callbacks first and configures the authority last, so the watches, the phase
// exchange and the GPU hooks are in place when its configuration runs. The result is an exit code
// on failure and -1 when start-up may go on.
int host_native_authority_setup(uint32_t render_mode) {
  psx_od_render_auth_register_code_watches(overlay_watch_set_range);
  psx_od_render_auth_set_exec_phase_exchange(exec_phase);
  gpu_set_submission_hook(psx_od_render_auth_before_gpu_submission);
  gpu_set_ordering_table_submission_hook(psx_od_render_auth_prepare_ui_ot);
  gpu_set_ordering_table_completion_hook(psx_od_render_auth_complete_ordering_table);
  gpu_set_semantic_current_hook(psx_od_render_auth_note_gpu_semantic_current);
  gpu_set_vram_event_hook(vram_event);
  // Filled by position, so the order must match the services' slots. The table is a local, and its
  // address holds good only until this function returns.
  const od_render_host_services host = {psx_host_frame_count, psx_read_word, scene_mode, text_ok, code_overlaps};
  if (!od_render_runtime_configure_host_services(&host)) return HOST_EXIT_FAILURE;
  // A failure here returns with the hooks above still installed, as nothing is unwound. The null
  // is the observer's context, which mode_observer ignores.
  if (!psx_od_render_auth_configure(render_mode, mode_observer, nullptr)) {
    std::fputs("corvane: native render authentication runtime configuration failed\n", stderr);
    return HOST_EXIT_FAILURE;
  }
  return -1;
}
