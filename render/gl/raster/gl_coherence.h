// VRAM coherence between the GL image (the scaled target and its VRAM word
// texture) and the CPU copy (the software renderer's VRAM).
//
// GL-authoritative mode: GL draws only into the GL image and marks each
// pixel it touches GL-ahead; CPU writes go to the CPU copy and are queued
// for upload; the CPU copy is read back from GL lazily, rectangle by
// rectangle, only when something reads it. Dual raster (cpu_auth_dual):
// the software rasteriser also draws every primitive into the CPU copy,
// nothing is GL-ahead and nothing is read back. With the raster not ready
// the CPU copy is all there is.
//
// The GL-ahead map holds one bit per pixel in 64-bit words; gl_ahead_words
// counts its non-zero words exactly, so an empty map stops every scan at
// once. Main thread only, main context current.
#pragma once

#include <stdint.h>

#include "render/gl/gl_state.h"
#include "runtime/core/export.h"

// Coherence event kinds of the ring.
enum GlCoherenceEvent : uint8_t {
  kCohUpload = 1,
  kCohFill = 2,
  kCohCopySource = 3,
  kCohCopyDest = 4,
  kCohPrimitive = 5,
  kCohPack = 6,
  kCohReadback = 7,
  kCohPresent = 8,
  kCohTransfer = 9,
  kCohDiagRead = 10,
  kCohCompare = 11,
};

struct GlCoherenceRecord {
  uint32_t frame;  // low 32 bits of the host frame counter
  uint8_t kind;
  uint16_t x0, y0, x1, y1;  // as passed, truncated to 16 bits
};

constexpr uint32_t kGlCoherenceRing = 65536;

// The ring's readers: events ever recorded, and one by its number (1 when
// it is still held).
PSX_API uint64_t gl_renderer_coh_total(void);
PSX_API int gl_renderer_coh_get(uint64_t sequence, GlCoherenceRecord* out);

// Host entry points.
PSX_API void gl_renderer_sync_cpu(void);
PSX_API void gl_renderer_flush_cpu_uploads(void);
PSX_API void gl_renderer_restage_vram_after_savestate(void);
PSX_API void gl_renderer_set_cpu_auth_dual(int on);
PSX_API int gl_renderer_cpu_auth_dual(void);
// Upload counters (with PSX_RUNTIME_PERF_DIAG on): calls, rectangles,
// pixels, and performance-counter ticks converting, uploading, in total.
PSX_API void gl_renderer_runtime_diag(uint64_t out[6]);

// Reading GL back into the CPU copy.
void gl_vram_readback_rect(int x, int y, int w, int h);
void gl_vram_readback_all(void);
// GL drawing into the VRAM word texture.
void gl_pack_vram_words(void);
// The upload flush every CPU-writes-first step runs: the pending
// native-wide items replayed, then the queued rectangles uploaded.
void gl_upload_flush(void);
void gl_vram_upload_pending(void);
// Errors and pending work settled for a transaction step: 0, 8 GL error,
// 9 no current context or raster.
int gl_raster_settle(void);
// A pending scale change carried out.
void gl_raster_rebuild(void);
// The 24-bit display check of batch flushes, writes, copies and transfers.
void gl_depth24_check(void);
void gl_depth24_leave(void);
void gl_accumulate_display_rect(void);
// 1 when a CPU transfer of w x h at (x, y) is a movie frame held back from
// GL while the display is 24-bit.
int gl_depth24_holds_transfer(int x, int y, int w, int h);

// The ring and the present tiles.
void gl_coh_log(uint8_t kind, int x0, int y0, int x1, int y1);
void gl_mark_vram_region_dirty(uint8_t kind, int x0, int y0, int x1, int y1);
void gl_mark_all_present_tiles(void);
// The tiles a presented VRAM rectangle covers (clamped) cleared.
void gl_present_tiles_clear(int x, int y, int w, int h);
// 1 when a tile the rectangle covers (clamped) is set.
int gl_present_tiles_any(int x, int y, int w, int h);
uint64_t gl_present_dirty_row(int tile_row);
uint64_t gl_dirty_marks(void);
void gl_dirty_marks_reset(void);

// The GL-ahead map. Marking adds the clamped rectangle; clearing removes it;
// both keep the word count exact.
void gl_ahead_mark(int x0, int y0, int x1, int y1);
void gl_ahead_clear(int x0, int y0, int x1, int y1);
void gl_ahead_clear_all(void);
int gl_ahead_any(int x0, int y0, int x1, int y1);
int gl_ahead_test(int x, int y);
int32_t gl_ahead_word_count(void);
// GL wrote a VRAM rectangle (inclusive corners, clamped): pack rectangle
// grown and, outside dual raster, pixels marked GL-ahead.
void gl_note_gl_write(int x0, int y0, int x1, int y1);

// Back to the state of a fresh renderer (no context).
void gl_coherence_reset(void);

// The coherence state a render transaction checkpoints: the GL-ahead map
// with its count, the ring's total, the present tiles and marks, and the
// renderer state's pack rectangle, upload queue and 24-bit hold-back.
struct GlCoherenceSnapshot {
  uint64_t ahead[512][16];
  int32_t ahead_words;
  uint64_t total;
  uint64_t present_tiles[32];
  uint64_t dirty_marks;
  GlRect pack_dirty_rect;
  GlUploadRect upload_rects[kGlUploadQueueSize];
  int32_t upload_count;
  int32_t depth24_staged;
  GlRect depth24_rect;
};
void gl_coherence_save(GlCoherenceSnapshot* out);
void gl_coherence_restore(const GlCoherenceSnapshot* in);
// Counts glReadPixels calls made by readbacks (for tests and diagnostics).
uint64_t gl_readback_reads(void);
