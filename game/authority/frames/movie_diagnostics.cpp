// The movie owner's diagnostics, apart from the owner itself so that the
// debug server reads them without linking the authority's checks.
#include "game/authority/boundaries/boundaries.h"
#include "game/authority/frames/movie_owner.h"

// The boundaries' part lives with the boundaries, which the debug server
// need not link.
#pragma weak psx_od_render_auth_source_boundary_diagnostics

namespace {

// Holds one process-wide record of movie-frame attempts and outcomes. The note functions and the
// frame path update it in place, while readers get a copy. The boundaries' figures are merged into
// that copy alone, so they are fetched anew at each read and the stored record does not change.
OdRenderAuthMovieOwnerDiagnostics g_diagnostics;

}  // namespace

OdRenderAuthMovieOwnerDiagnostics& od_render_auth_movie_diagnostics() { return g_diagnostics; }

void psx_od_render_auth_movie_owner_diagnostics(OdRenderAuthMovieOwnerDiagnostics* out) {
  if (!out) return;
  OdRenderAuthMovieOwnerDiagnostics d = g_diagnostics;
  OdRenderAuthSourceBoundaryDiagnostics b{};
  // The weak symbol has a null address when the boundaries are not linked; b then stays zero and
  // so do the fields taken from it.
  if (psx_od_render_auth_source_boundary_diagnostics) psx_od_render_auth_source_boundary_diagnostics(&b);
  d.source_before_boundary[0] = b.source_frame_words[0];
  d.source_before_boundary[1] = b.source_frame_words[1];
  d.publication_boundaries = b.boundaries_after_movie_frame;
  d.publication_boundaries_active = uint32_t(b.boundaries_with_frame);
  d.boundary_results[0] = b.completion_result;
  d.boundary_results[1] = b.publication_result;
  *out = d;
}

void od_render_auth_movie_note_frame_attempt(uint32_t image_address, uint32_t image_size) {
  OdRenderAuthMovieOwnerDiagnostics& d = g_diagnostics;
  ++d.vram_frame_events;
  d.event_artifact_base = image_address;
  d.event_artifact_size = image_size;
}

void od_render_auth_movie_note_frame_result(bool published) {
  OdRenderAuthMovieOwnerDiagnostics& d = g_diagnostics;
  ++(published ? d.publication_successes : d.publication_failures);
}

void od_render_auth_movie_note_mdec_publication(bool published, uint16_t x, uint16_t y, uint32_t width,
                                                uint32_t height) {
  OdRenderAuthMovieOwnerDiagnostics& d = g_diagnostics;
  ++(published ? d.mdec_surface_successes : d.mdec_surface_failures);
  // The rectangle is overwritten on failure too, so it describes the latest attempt and not the
  // latest success.
  d.mdec_surface_rect[0] = x;
  d.mdec_surface_rect[1] = y;
  d.mdec_surface_rect[2] = int32_t(width);
  d.mdec_surface_rect[3] = int32_t(height);
}

