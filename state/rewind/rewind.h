// Rewind: a short history of whole-machine snapshots, one every few frames,
// which the player browses in an overlay strip of thumbnails and resumes
// the game from.
//
// The host frame counts frames (psx_rewind_note_frame), which requests a
// capture every interval frames (the FMV interval while a movie, a 24-bit
// display or a streamed audio track runs). The interrupt check's poll takes
// it at a guest safe point as a raw capture and hands it to the
// "rewind-encode" thread, which encodes and compresses it; a later poll
// files the finished image into the snapshot ring and its thumbnail into
// the strip. Without the thread, captures are compressed on the spot.
// Choosing an entry in the browser asks for a load, which the next poll
// performs; it resumes the guest at the snapshot and does not return.
//
// Settings are resolved once, at the first use, from the setters and the
// PSX_REWIND, PSX_REWIND_INTERVAL, PSX_REWIND_FMV_INTERVAL and
// PSX_REWIND_DEPTH variables. Intervals snap to 1, 4, 8, 12 or 15 frames,
// depths to 50, 100, 150 or 200 snapshots (the smaller on a tie).
//
// Threads: everything runs on the emulation thread except the encoder,
// which shares only the one-capture hand-off, under one mutex and one
// condition.
//
// Valid C and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#define PSX_REWIND_THUMB_W 128
#define PSX_REWIND_THUMB_H 96
#define PSX_REWIND_OVERLAY_W 640
#define PSX_REWIND_OVERLAY_H 176

// One entry of the browser's strip: 49,156 bytes.
typedef struct RewindStripEntry {
  uint32_t tick;
  uint32_t pixels[PSX_REWIND_THUMB_W * PSX_REWIND_THUMB_H];  // 0xAARRGGBB, row-major
} RewindStripEntry;

// The rewind counters, as the capture performance report prints them.
typedef struct RewindStats {
  uint64_t submitted, stored, store_failed, encode_failed, waits, loads, load_failed, shutdown_pending;
  uint32_t last_stored_tick, last_load_tick, last_load_pc;
  uint64_t last_load_cycle;
} RewindStats;

// ---- Settings (host start-up, before psx_rewind_configure) ---------------------
PSX_API void psx_rewind_set_enabled(int flag);
PSX_API void psx_rewind_set_depth(int depth);
PSX_API void psx_rewind_set_interval(int interval);
// 1 when rewind is resolved on, active and has its ring.
PSX_API int psx_rewind_enabled(void);
// The resolved values (resolving them first).
PSX_API uint32_t psx_rewind_interval(void);
PSX_API uint32_t psx_rewind_fmv_interval(void);
PSX_API uint32_t psx_rewind_depth(void);
// The nearest interval and depth of the snapping tables.
PSX_API uint32_t psx_rewind_snap_interval(int interval);
PSX_API uint32_t psx_rewind_snap_depth(int depth);

// ---- Life cycle ---------------------------------------------------------------
PSX_API void psx_rewind_configure(uint32_t bios_id, uint32_t entry_value);
// Finishes the capture in flight, writes the PSX_REWIND_DIAGNOSTICS_OUT
// file, stops the encoder and frees everything. The counters stay.
PSX_API void psx_rewind_shutdown(void);
// Back to the unresolved settings, as a new process starts (tests).
PSX_API void psx_rewind_reset(void);

// ---- Per frame and per safe point ----------------------------------------------
// Counts the frame and requests a capture when one is due; the interval in
// force.
PSX_API uint32_t psx_rewind_note_frame(void);
PSX_API void psx_rewind_poll(PsxCpuContext* ctx, uint32_t hint);

// ---- The browser -----------------------------------------------------------------
PSX_API int psx_rewind_toggle(void);
PSX_API int psx_rewind_cancel(void);
PSX_API int psx_rewind_accept(void);
PSX_API int psx_rewind_move(int steps);
PSX_API void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms);
PSX_API void psx_rewind_present_tick(uint32_t now_ms);
// The strip's slide-in fraction, 0 … 1.
PSX_API double psx_rewind_slide(void);
// 1 while the browser is open or sliding.
PSX_API int psx_rewind_needs_present(void);
PSX_API int psx_rewind_is_open(void);
// The overlay canvas (640 x 176) while the slide fraction is above 0.01;
// else 0 with null and zero sizes. Every output pointer may be null.
PSX_API int psx_rewind_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);

// ---- Queries -----------------------------------------------------------------------
PSX_API void psx_rewind_stats(RewindStats* out);
PSX_API uint32_t psx_rewind_retained(void);          // strip entries
PSX_API int psx_rewind_strip_tick(uint32_t index, uint32_t* tick);
PSX_API uint32_t psx_rewind_selected(void);
PSX_API uint32_t psx_rewind_frame(void);             // the tick of the next snapshot
PSX_API int psx_rewind_has_snapshot(uint32_t tick);  // 1 when the ring holds that tick
// The ring's image of that tick (null when none); it stays the ring's.
PSX_API const void* psx_rewind_snapshot_image(uint32_t tick, uint64_t* size);
PSX_API int psx_rewind_capture_requested(void);
PSX_API int psx_rewind_capture_in_flight(void);
// The rewind statistics as one JSON object (the capture performance
// report's consumer part); its length.
PSX_API size_t psx_rewind_stats_json(char* buffer, size_t capacity);
