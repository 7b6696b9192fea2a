// The render authority's movie diagnostics record as the host and the
// debug server read it (movie_owner.h fills it).
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"

// What the authority knows of a movie owning the screen: its start, its
// frames and their publication.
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
  uint32_t boundary_results[2];  // completion and publication results
} OdRenderAuthMovieOwnerDiagnostics;

