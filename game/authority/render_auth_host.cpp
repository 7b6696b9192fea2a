// The render authority's host entries with no proven routine (see
// render_auth_host.h).
#include "game/authority/render_auth_host.h"

#include "game/native_render/native_host.h"

int psx_od_render_auth_checkpoint_prepare(OdRenderAuthCheckpoint* out) {
  if (!out) return 0;
  *out = OdRenderAuthCheckpoint{};
  return 1;
}

int psx_od_render_auth_checkpoint_write(const OdRenderAuthCheckpointWriter* writer) { return writer != nullptr; }
uint64_t psx_od_render_auth_checkpoint_size(void) { return 0; }
void psx_od_render_auth_checkpoint_commit_boot_restore(void) {}
void psx_od_render_auth_checkpoint_cancel(void) {}
uint32_t psx_od_render_auth_checkpoint_failure_stage(void) { return 0; }

OdRenderVramVerdict psx_od_render_auth_note_vram_event(const GpuVramEvent*) { return {0, 0, nullptr}; }

void psx_od_render_auth_movie_owner_diagnostics(OdRenderAuthMovieOwnerDiagnostics* out) {
  if (out) *out = OdRenderAuthMovieOwnerDiagnostics{};
}

