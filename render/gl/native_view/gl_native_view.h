// The native view: in native-wide mode the host presents the wide slot of
// the display buffer (the guest picture between margins that the frame's
// semantic draws fill) instead of VRAM's 4:3 display area; and the
// read-backs of its pictures for the diagnostics and the debug server.
//
// Main thread only, on the thread that owns presentation; while the native
// presenter thread owns it the view draws nothing and the read-backs refuse.
#pragma once

#include <stdint.h>

#include "render/native_gpu/diagnostics/native_producer_diag.h"
#include "render/native_gpu/diagnostics/native_runtime_diag.h"
#include "runtime/core/export.h"
#include "runtime/gpu/native/gpu_semantic.h"

struct GlNativeFixupCounts {
  uint64_t candidate_drops;  // temporal candidates left out of a phase
  uint64_t replaced;         // phase copies replaced by the current draw
};

struct GlNativeViewCounters {
  uint64_t calls;
  uint64_t presents_by_page[2];            // display y 0 and 256
  uint64_t presents_with_wave_by_page[2];  // of those, with a valid row wave
  uint64_t base_draws;                     // presents that drew the items' base form
  uint64_t phase_sets;                     // presents that drew a frame's phases
  int32_t last_y;
  int32_t last_status;  // 0, or the code that ended the last present
  GlNativeFixupCounts fixup;
};

extern GlNativeViewCounters g_glnview;

// The row-wave counters of the background capture, the wide slots' refill
// and the native view.
struct GlNativeWaveDiag {
  uint64_t wave_tiles, wave_captures, wave_builds, wave_column_changes, wave_reserved, wave_rejections;
  uint64_t refill_hits, refill_misses;
  uint64_t margin_clears_at_row[2];
  uint64_t calls, presents_by_page[2], presents_with_wave_by_page[2];
  int32_t last_present_y;
  int32_t tile_count, complete_rows, base_x, slot;
  int32_t capturing, complete;
};

// Drops a half presented phase set (a reset of the midpoint state).
void gl_native_view_forget_phase_set(void);
// True while a phase set is half presented: its remaining phases are still
// to be shown from the slot layers, which nothing may draw over meanwhile.
bool gl_native_view_phase_set_showing(void);

// The view's width in VRAM columns while configured, else 0.
PSX_API int gl_renderer_native_view_width(void);
// Presents the slot of display x at display y, `height` rows; 1 presented
// (or left to a ready transaction or the owning thread), 0 when the view
// cannot present (the host makes that fatal in native-wide mode).
PSX_API int gl_renderer_present_native_view(int x, int y, int height, int linear);
// Pixels (width x height VRAM words, row by row) of the slot whose origin
// is origin_x: its main target, or one phase's target (phase 0 the phase-0
// target). 0 when the slot or target is missing or the rectangle leaves
// the view.
PSX_API int gl_renderer_native_view_peek(int origin_x, int x, int y, int width, int height, uint16_t* out);
PSX_API int gl_renderer_native_view_phase_peek(int origin_x, int phase, int x, int y, int width, int height,
                                               uint16_t* out);
// The last presented view's centre (the guest picture's columns) against
// VRAM: the differing words, their bounds as (y << 32 | x) for the minimum
// and maximum corners (all 0 when equal), and the first 8 differences
// (position as y << 32 | x, VRAM word << 16 | view word). Returns the
// samples kept + 1, or 0 when not possible.
PSX_API int gl_renderer_native_view_center_diff(uint64_t* count, uint64_t bounds[2], uint64_t positions[8],
                                                uint32_t values[8]);
// The row-wave counters; nothing for null.
PSX_API void gl_renderer_native_wave_diag(GlNativeWaveDiag* out);

// The native-wide surface fields for drawing `draw` of an entry whose
// slot starts at VRAM x base: origin, placement mode, the offset of an
// offset-placed polygon (anchored by its nearer edge) and whether it spans
// the whole width (it covers the display or leaves the guest columns).
struct GlNativeSurface {
  int32_t origin_x, mode, offset, full;
};
GlNativeSurface gl_native_surface_for(const GpuSemanticDraw* draw, int base);
// nw_offset of an offset-placed polygon spanning VRAM columns left..right
// of a source_w-column picture at base, drawn native_w columns wide.
int gl_native_offset_placement(int left, int right, int base, int native_w, int source_w);

// ---- Phase fix-up (gl_native_phase_fixup.cpp) -----------------------------

// The corner set: keyed corners (scene, producer, corner identity) of one
// pass, emptied by starting a new generation.
void gl_native_corner_new_generation(void);
// Frees the corner table (the renderer's shutdown).
void gl_native_corner_release(void);
int gl_native_corner_find(uint64_t scene, uint32_t producer, uint32_t anchor_a, uint32_t anchor_b);
// 1 when the corner was not in the set yet.
int gl_native_corner_insert(uint64_t scene, uint32_t producer, uint32_t anchor_a, uint32_t anchor_b);
// The table slot (of 32,768) of a keyed corner, and a triangle's doubled
// signed area (second positions where they are set).
uint32_t gl_native_corner_slot(uint64_t scene, uint32_t producer, uint32_t anchor_a, uint32_t anchor_b);
int64_t gl_native_signed_area(const GpuSemanticVertex* v);
// 0 when a triangle of the phase copy turns over against the current draw
// (second positions where they are set); lines always keep theirs.
int gl_native_phase_winding_ok(const GpuSemanticDraw* current, const GpuSemanticDraw* copy);

// The phase copies of the first `count` queued entries fixed for `phases`
// phases: shared keyed corners snapped to their current position, and a
// flip that snapping leaves spread to every entry sharing a corner with
// it (normal entries take their current draw, candidates skip the phase).
// 0, or 8 when memory is short.
int gl_native_phase_fixup(int count, int phases, GlNativeFixupCounts* counts);

// ---- Phase geometry checks (gl_native_phase_checks.cpp) --------------------

// The first-phase geometry of the first `count` entries with phases and an
// identity checked against itself and the current draws, as retired-failure
// events: 13 a keyed corner at two first-phase positions (value_a, value_b
// the x and y difference), 14 a triangle with area that collapses, 15 one
// that turns over. A present's checks start a new generation of the vertex
// table. 0, or 8 when memory is short.
int gl_native_check_phase_geometry(int count);
// A retired-failure event of the native view for a draw of an entry at
// base x in `slot` (frame, identity, surface width filled).
GlRetiredFailureEvent gl_native_failure_event(uint32_t reason, const GpuSemanticDraw& d, int base_x, int slot);
void gl_native_phase_checks_release(void);

// ---- Item log (gl_native_item_log.cpp) -------------------------------------

constexpr uint64_t kGlNativeItemLogRecords = 32768;
// One drawn entry: the native view call that drew it, its identity's scene,
// whether it was a temporal candidate and whether the recorder knew its
// order, with the per-producer item fields (whose scene is that call).
struct GlNativeItemRecord {
  uint64_t frame, scene;
  uint8_t temporal, current_order_valid;
  GlSemanticProducerItem item;
};
// A record for each draw among the first `count` entries as their phases
// are drawn (the first phase copy fixed up); nothing when memory is short.
void gl_native_item_log_write(int count);
// The ring (record n at n % kGlNativeItemLogRecords; null before the
// first) and the records written since the start.
const GlNativeItemRecord* gl_native_item_log(uint64_t* total);
void gl_native_item_log_release(void);

// ---- Candidate order (gl_native_order.cpp) ---------------------------------

// min(largest SZ of the draw's projective vertices >> 4, 239); -1 when none
// is projective.
int gl_native_depth_bucket(const GpuSemanticDraw* draw);
// Each temporal candidate among the first `count` entries moved to follow
// the leading run of plain entries whose depth bucket is at least its own
// (its phase-0 key), so the list stays back to front.
void gl_native_view_order_items(int count);
// The order in which `phase` draws the first `count` entries (indices of
// the draw entries, *out_count of them): the list's, but for each temporal
// candidate drawn in the phase, which goes after the leading run of
// entries at least as deep there (candidates by their key for the phase,
// the others by their phase copy's depth). Valid until the next call.
const int32_t* gl_native_phase_draw_order(int count, int phase, int* out_count);

// ---- Retired draws (gl_native_merge.cpp) -----------------------------------

// The first `count` entries' draws kept by their index in the recorder's
// frame (keyed, not candidates, at most 4,096) for the next frame's merge:
// noted by every replay and by the present, which then starts the next
// frame's half (when this one holds anything).
void gl_native_store_parity(int count);
void gl_native_parity_next_frame(void);
// The previous frame's keyed draws that the sealed frame lacks, inserted
// among the first *count entries as temporal candidates in every phase, at
// the origin and slot they had (through the parity store, the producer's
// stored draws or, for world models and terrain, the producer's current
// ones); what cannot be placed becomes a retired-failure event (6 no
// history, 7 no room, 8 no phase copies). *count grows by the inserted;
// 0, or 8 when memory is short.
int gl_native_merge_retired(int* count);
// The store emptied (a workload reset), or freed (shutdown).
void gl_native_parity_clear(void);
void gl_native_parity_release(void);

// A rectangle of a framebuffer of the view's width at the raster's scale
// as VRAM words (the top-left sample of each pixel's block); 0 when it
// leaves the view or memory is short.
int gl_native_view_read_rect(uint32_t framebuffer, int x, int y, int width, int height, uint16_t* out);
