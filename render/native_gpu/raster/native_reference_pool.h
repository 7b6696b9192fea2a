// The "native-reference" pool: the CPU reference renderer's draws into the
// wide history surfaces, queued by the compile thread and drawn by 1, 2 or
// 4 threads, each into its own band of rows. The compile thread waits for
// the pool only before it writes VRAM a queued draw may read, when the ring
// is full, and at the end of the compile.
#pragma once

#include <stdint.h>

#include "render/native_gpu/raster/native_reference.h"

struct NativeHistory;

// The surface a history draw lands in: the column's VRAM x and width, rows
// y .. y + height - 1, its colour plane and optional depth plane.
struct NativeSurfaceView {
  uint16_t x, width, y, height;
  uint32_t* pixels;
  uint32_t* depth;
};

// Renders the draw into every history surface it overlaps (full-width
// targets only); `marked` selects the marked-draw counter.
bool native_reference_queue_history_draw(NativeReferenceRenderer* r, NativeHistory* history,
                                         const SourceCommitDraw& draw, uint32_t index, uint32_t marked);
// Maps one draw into one surface of wide width `wide` with `margin` on each
// side (class 1 stretched, class 2 anchored when `native_flag` is set) and
// draws it: through the pool when the renderer has a work item, else at
// once. False when a mapped coordinate leaves the i32 range or the draw
// fails.
bool native_reference_render_surface(NativeReferenceRenderer* r, uint16_t wide, uint16_t margin,
                                     const NativeSurfaceView& surface, const SourceCommitDraw& draw, uint32_t index,
                                     uint32_t native_flag, int32_t row_base);
// Draws a draw into the renderer's VRAM target: a polygon draw of a compile
// with a work item through the pool (checked and recorded for the GPU at
// once, its pixels drawn by the threads in bands of rows), anything else at
// once after every queued VRAM write. False as native_reference_draw, or
// when a thread failed.
bool native_reference_draw_vram(NativeReferenceRenderer* r, const SourceCommitDraw& draw, uint32_t index);
// Waits for all queued jobs when a queued VRAM-target draw may write the
// VRAM the draw's texture page or CLUT holds; false when a thread failed.
// Before anything reads VRAM for a draw.
bool native_reference_pool_wait_texture(NativeReferencePool* pool, const SourceCommitDraw& draw);
// The same for the inclusive VRAM rectangle, on the running pool: before
// the compile thread reads those VRAM pixels. A thread's failure is
// reported by the next drain.
void native_reference_pool_wait_vram_writes(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Tests and benchmarks: VRAM-target draws at once on the calling thread
// (on: the straight order every pooled result must equal).
void native_reference_pool_vram_inline(int on);
// Waits until every queued job is drawn, merges the threads' counters into
// the renderer's and detaches the pool; false when a thread failed (its
// first blocker copied into the renderer's when that has none).
bool native_reference_pool_drain(NativeReferenceRenderer* r);
// Waits for all queued jobs when one may read VRAM inside the inclusive
// rectangle; false when a thread failed.
bool native_reference_pool_wait_rect(NativeReferencePool* pool, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The ring, counts and marks emptied and every thread given a private copy
// of the renderer.
void native_reference_state_init(NativeReferencePool* pool, const NativeReferenceRenderer* r);
// Stops the pool when it runs: its threads joined, its locks freed. Any
// thread.
void native_reference_pool_stop(void);

// Threads for a core count: 4 above 11 cores, 1 below 6, else 2.
uint32_t native_reference_threads_for(int cores);
// Tests: the core count the next pool is sized by (0: the machine's), and
// the job (operation index) whose draw fails on a pool thread (-1: none).
void native_reference_pool_set_cores(int cores);
// The logical core count the native pools size themselves by: the test
// override when set, else the machine's.
int native_logical_cores(void);
void native_reference_pool_fail_job(int64_t index);
// Tests and benchmarks: surface draws go through the pool without a work
// item (nothing is recorded for the GPU then).
void native_reference_pool_force(int on);

struct NativeReferencePoolStats {
  uint32_t threads;
  // feedback_waits: waits before a job that samples surface rows queued
  // jobs write, or writes rows a queued job samples.
  // vram_jobs: VRAM-target draws queued; vram_waits: waits before reading
  // VRAM a queued VRAM-target draw may write.
  uint64_t drains, waits, waits_skipped, jobs, feedback_waits, vram_jobs, vram_waits;
};
// The running pool's figures (all 0 without one).
NativeReferencePoolStats native_reference_pool_stats(void);
// A thread's row band for a target (n threads, thread k): first and last
// row, INT_MIN / INT_MAX when open.
void native_reference_band(uint32_t n, uint32_t k, const NativeReferenceTarget& target, int32_t* first,
                           int32_t* last);
