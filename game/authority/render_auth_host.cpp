// The render authority's host entries with no proven routine (see
// render_auth_host.h).
#include "game/authority/render_auth_host.h"

#include "game/native_render/native_host.h"

OdRenderVramVerdict psx_od_render_auth_note_vram_event(const GpuVramEvent*) { return {0, 0, nullptr}; }

void psx_od_render_auth_movie_owner_diagnostics(OdRenderAuthMovieOwnerDiagnostics* out) {
  if (out) *out = OdRenderAuthMovieOwnerDiagnostics{};
}

