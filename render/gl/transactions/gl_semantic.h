// Pending native-wide items: decoded primitives queued to be drawn into the
// native-wide surface and the midpoint phase targets, which must be drawn
// ("replayed") before anything changes what they would sample.
//
// Every operation that uploads, packs, samples GL-drawn texels, fills,
// copies, changes the mask check, reads the native view back or settles
// the raster asks for a replay first (with its reason code) unless one is
// already running, and abandons its own work when the replay fails.
//
// Items are semantic draws that the native midpoint frames queue (each with
// up to 15 phase copies) and the native view's margin clears (a queued
// clear of a wide slot's margins). The draws' storage is allocated once, on
// the first draw queued. Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/gpu/native/gpu_semantic.h"

// Reasons a replay is asked for.
enum GlReplayReason : int {
  kReplayUploads = 1,
  kReplayPack = 2,
  kReplayTextureSource = 3,
  kReplayFill = 4,
  kReplayCopy = 5,
  kReplayMaskCheck = 6,
  kReplayNativeRead = 7,
  kReplaySettle = 8,
};

constexpr int kGlPendingItemCapacity = 4096;

constexpr int kGlPendingPhases = 15;

enum GlPendingKind : int32_t {
  kPendingMarginClear = 0,
  kPendingDraw = 1,
};

// One queued item. A margin clear: rows y .. y + h - 1 of both margins in
// slot `slot` and, when layered, its layers. A draw: the draw (and its
// phase copies) in the draw storage at the item's index, for the native
// view slot `slot` whose surface starts at VRAM x `base_x`.
struct GlPendingItem {
  int32_t kind;
  int32_t key, slot, y, h;
  uint16_t color;
  int32_t layered;       // the phases are drawn too (cleared by a workload reset)
  int32_t base_x;
  int32_t phases_valid;  // phase copies exist
  uint8_t snapped_phases;
  int32_t temporal;      // a temporal candidate, with its phase mask and depth keys
  uint32_t phase_mask;
  int32_t depth_keys[kGlPendingPhases];
  int32_t placed;        // a candidate that keeps its place (not ordered by depth)
};

// The draw and its phase copies of item i: draws[i * 16] the draw,
// draws[i * 16 + 1 + p] phase p.
constexpr int kGlPendingDrawStride = 1 + kGlPendingPhases;

struct GlPendingItems {
  int32_t pending_items;
  int32_t replay_active;        // a replay is running (re-entry guard)
  int32_t pending_phases_done;  // the phase replays were drawn already
  uint64_t replays_by_reason[9];
  uint64_t phase_replays_skipped;
  uint64_t workload_resets, workload_resets_by_reason[21];
  GlPendingItem items[kGlPendingItemCapacity];
  GpuSemanticDraw* draws;  // kGlPendingItemCapacity x kGlPendingDrawStride, or null
};

extern GlPendingItems g_glpending;

// 0 when nothing was pending or everything was drawn, else the failing
// status (the items stay queued).
int gl_replay_pending_items(void);
// The phase copies of every pending item drawn into their phase layers,
// fixed up first (shared corners snapped, flips spread); 0, or the first
// failing status. Called inside a replay or with replay_active set.
int gl_native_draw_pending_phases(void);
// Counts the reason when something is pending, then replays.
int gl_replay_pending_for(int reason);
// Queues a margin clear; 3 when the list is full, else 0.
int gl_pending_append_margin_clear(int key, int slot, int y, int h, uint16_t color, int layered);
// Queues a draw for native view slot `slot` at base x with phase_count
// phase copies (none: copies of the draw itself, phases not valid) and the
// draw's snapped phases; temporal candidates add their phase mask and depth
// keys (null for an immediate draw). 3 when the list is full, 8 when the
// draw storage cannot be allocated, else 0.
struct GlPendingTemporal {
  uint32_t phase_mask;
  int32_t depth_keys[kGlPendingPhases];
  // Inserted where it belongs already (a merged vanished draw, placed among
  // the draws that survived it): the depth ordering leaves it there.
  int32_t placed;
};
int gl_native_midpoint_append_item(const GpuSemanticDraw* draw, const GpuSemanticDraw* phases, int phase_count,
                                   int base_x, int slot, uint8_t snapped_phases, const GlPendingTemporal* temporal);
// Item `from` (with its draws) moved to position `to`, the items between
// moving up or down by one.
void gl_native_pending_move(int from, int to);
// The same item put at position `at` of the list (the later items move on
// by one), with no snapped phases; the append's codes, 3 for a bad place.
int gl_native_pending_insert(int at, const GpuSemanticDraw* draw, const GpuSemanticDraw* phases, int phase_count,
                             int base_x, int slot, const GlPendingTemporal* temporal);
// Draws one queued draw item: its base form into the native view slot's
// surface (phase -1) or phase copy `phase` into that slot's phase layer.
// 0 when drawn (or when the slot has no surface to draw into), else the
// record's status.
int gl_native_view_draw_item(int index, int phase);
// Drops the phases of every queued item, counts the reason and resets the
// semantic workload (detail, record and data describe the cause for the
// diagnostics; they may be 0 and null).
void gl_workload_reset_for_reason(int reason, int detail, const GpuSemanticDraw* record, const void* data);
// Drops the pending items, the midpoint state and the semantic workload.
void gl_native_midpoint_reset(int reason);
void gl_workload_reset(void);

// Semantic draws on the raster. gl_draw_semantic_record validates the
// record (3 none, 7 malformed, 2 content the raster cannot draw) and draws
// its primitives through the drawing operations; native_wide maps x onto
// the native-wide surface, and unless no_settle each primitive is followed
// by the raster settle, whose failure ends the record with its status.
int gl_draw_semantic_record(const GpuSemanticDraw* record, int no_settle, int native_wide);
// The validation alone: 0, 2, 3 or 7.
int gl_semantic_validate(const GpuSemanticDraw* record);
// While on, fractional x and y pass validation and are floored, as inside a
// render transaction (the native view's phase copies); returns the previous
// setting.
int gl_semantic_accept_phase_fractions(int on);
// 1 when the record is a two-triangle quad spanning the whole display
// (every corner used), or within 24 pixels of it and taller than 63 lines.
int gl_semantic_covers_display(const GpuSemanticDraw* record);
int gl_semantic_nearly_covers_display(const GpuSemanticDraw* record);
// The drawing x of one vertex of the record (offset applied), mapped onto
// the native-wide surface with native_wide.
int gl_semantic_vertex_x(const GpuSemanticDraw* record, const GpuSemanticVertex* v, int native_wide,
                         int full_backdrop);

// 1 while a replay runs (callers skip their own replay then).
inline int gl_replay_running(void) { return g_glpending.replay_active; }
