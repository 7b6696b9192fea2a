// The render authority as the host's adapters reach it: its verdict on VRAM
// events, and the native target it hands over for native work. No drawing
// routine is proven in this build: no VRAM event is handled and no target
// is ever offered.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"

// The authority's answer to a VRAM event: handled, and the result then.
typedef struct OdRenderVramVerdict {
  int32_t handled;
  int32_t result;
  const char* stage;  // the stage that answered, null when none is recorded
} OdRenderVramVerdict;

PSX_API OdRenderVramVerdict psx_od_render_auth_note_vram_event(const GpuVramEvent* event);

// What the authority knows of a movie owning the screen: its start, its
// frames and their publication. No movie routine is proven in this build, so
// nothing starts one and every value stays 0.
typedef struct OdRenderAuthMovieOwnerDiagnostics {
  uint64_t start_attempts;
  uint64_t start_successes;
  uint32_t kind;
  uint32_t start_blocker;
  uint32_t expected_callback;
  uint32_t observed_callback;
  uint64_t frame_complete_attempts;
  uint64_t frame_complete_successes;
  uint32_t frame_number;
  uint32_t frame_width;
  uint32_t frame_height;
  uint32_t frame_callback;
  uint64_t vram_frame_events;
  uint64_t publication_successes;
  uint64_t publication_failures;
  uint32_t event_artifact_base;
  uint32_t event_artifact_size;
  uint32_t publication_blocker;
  uint32_t publication_blocker_detail;
  uint64_t event_publication_count;
  uint64_t event_edge_count;
  uint64_t event_coverage_bytes;
  uint64_t mdec_surface_successes;
  uint64_t mdec_surface_failures;
  int32_t mdec_surface_rect[4];  // x, y, w, h
  int32_t scanout_rect[4];
  uint32_t source_after_publication[2];  // VBlank and position
  uint32_t source_before_boundary[2];
  uint64_t publication_boundaries;
  uint32_t publication_boundaries_active;
  uint32_t boundary_results[2];  // accepted, refused
} OdRenderAuthMovieOwnerDiagnostics;

PSX_API void psx_od_render_auth_movie_owner_diagnostics(OdRenderAuthMovieOwnerDiagnostics* out);

