// The three boundaries of the render authority's work, and its reset.
//
// A source boundary comes at every guest VBlank: the frame the guest built
// since the last one is completed, published to the native presentation and
// kept, held or dropped. A scene boundary comes when the scene tracker's
// generation moved: every candidate, capability and proof of the old scene
// ends and a new epoch begins. A timeline invalidation tells the native
// presentation that its timeline broke and resets the native layer as far as
// its kind asks. Reset returns the whole authority to its start, unconfigured.
//
// Everything runs on the guest thread, except the timeline invalidation,
// which any thread may call: it takes the authority lock (and releases it
// only around a drain of native work).
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Timeline invalidation kinds.
#define OD_RENDER_TIMELINE_RESET 0u          // hard, owner-2 resources
#define OD_RENDER_TIMELINE_VRAM_RESTORE 1u   // whole-VRAM or boot-state restore: hard, owner 2
#define OD_RENDER_TIMELINE_EPISODE 2u        // rollback episode begins: hard, owner 3, UI resources kept
#define OD_RENDER_TIMELINE_RUN_PREPARE 3u    // a rematch boot: hard, owner 1
#define OD_RENDER_TIMELINE_SOFT 4u           // soft; skipped while a movie owns the screen
#define OD_RENDER_TIMELINE_SCENE 5u          // scene boundary: soft

// The frame of one guest VBlank; false when the boundary was refused (with
// native work on the host treats that as fatal, without it the frame is
// only dropped).
PSX_API bool psx_od_render_auth_source_boundary(uint64_t vblank_count, uint64_t cycle_count);
// The scene tracker's generation moved.
PSX_API void psx_od_render_auth_scene_boundary(void);
// The scene boundary's core alone, under the authority lock, for a caller
// that already invalidated the timeline.
PSX_API void psx_od_render_auth_scene_boundary_after_timeline_invalidation(void);
// Invalidates the presentation timeline and resets the native layer for the
// kind; answers the new presentation epoch, or the current one for kind 4
// while a movie owns the screen (nothing is invalidated then).
PSX_API uint64_t psx_od_render_auth_timeline_invalidate(uint32_t kind);
// Back to the start state: epoch 1, armed, unconfigured.
PSX_API void psx_od_render_auth_reset(void);

// What the source boundaries after a movie frame saw (the movie owner's
// diagnostics carry it).
typedef struct OdRenderAuthSourceBoundaryDiagnostics {
  uint32_t source_frame_words[2];  // the last boundary's source frame: open, draw count
  uint32_t completion_result;      // of the last boundary after a movie frame
  uint32_t publication_result;
  uint64_t boundaries_after_movie_frame;
  uint64_t boundaries_with_frame;  // of those, the ones whose source frame was open
} OdRenderAuthSourceBoundaryDiagnostics;

// Null does nothing.
PSX_API void psx_od_render_auth_source_boundary_diagnostics(OdRenderAuthSourceBoundaryDiagnostics* out);
