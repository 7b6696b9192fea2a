// The CPU reference renderer: draws one source-commit draw at scale 1 into a
// CPU image with the pixel rules of the native draw program (the raster
// primitive's planes, the top-left edge rule at a 1/64 sample offset, texel
// fetch through page, window and CLUT with the texel clamp, Gouraud
// modulation, dithering, the four blend modes, mask bits and the
// inverse-depth test), so that what the compile keeps on the CPU matches what
// the GPU draws.
//
// CPU image format: one u32 per pixel, each 5-bit channel shifted left by 3
// (red bits 3..7, green 11..15, blue 19..23) and the mask bit in bit 24; the
// optional 16-bit mirror holds the guest's 15-bit value.
//
// A renderer belongs to one thread; it keeps no state between draws besides
// what its caller hands it.
#pragma once

#include <limits.h>
#include <stdint.h>

#include "render/native_gpu/compile/native_source_copy.h"
#include "render/native_gpu/native_work.h"

struct NativeHistory;

struct NativeCompositorViews;
struct NativeReferencePool;

struct NativeReferenceTarget {
  struct {
    uint32_t width, height;
    uint32_t flags;  // bit 0: the sub-rectangle applies
    uint32_t sub_x, sub_y, sub_width, sub_height;
  } desc;
  uint32_t* pixels;   // row stride = width
  uint16_t* mirror;   // optional 16-bit mirror
  uint32_t* depth;    // optional depth keys
  uint32_t width, height;
  uint32_t valid;
};

// The history target a history-mode draw samples in place of its VRAM
// texels: the target's pixels (its first row in its surface, rows `wide`
// pixels apart), its VRAM column x, width and height. Null pixels: none.
struct NativeHistorySample {
  const uint32_t* pixels;
  int32_t x;
  uint32_t width, height, wide;
};

// One bit per VRAM pixel: bit x & 63 of word x / 64 of row y.
struct NativeDirtyBitmap {
  uint64_t rows[512][16];
  uint32_t nonzero_words;
};

struct NativeReferenceRenderer {
  NativeSourceCopy* copy;             // counters and the first blocker; may be null
  NativeReferenceTarget* vram_target;  // the guest-resolution image, never filtered
  const uint16_t* vram;                // 1024 x 512 guest VRAM words: the default texture and CLUT
  uint32_t history_mode;
  // The compile's history, which history-mode draws sample (compile thread
  // only), or the sample a pool thread was handed with its job instead.
  NativeHistory* history;
  const NativeHistorySample* history_sample;
  NativeDirtyBitmap* dirty;
  uint8_t dither_x, dither_y;
  uint8_t dither_off;
  uint32_t window_x, window_y, window_width, window_height;
  uint32_t band_clip;
  int32_t band_first, band_last;  // INT_MIN, INT_MAX: open
  NativeCompositorViews* views;  // CPU views of the copy's resources; may be null
  NativeWorkItem* work_item;  // draws are also recorded into it when set
  uint32_t work_target;       // the item's target index the draws go to
  uint32_t gpu_only;          // record only, draw nothing on the CPU
  // The pool of reference threads queued draws go to (null: none attached),
  // and a pool thread's own counters and first blocker (null: the copy's).
  NativeReferencePool* pool;
  NativeReferenceCounters* counters;
  NativeBlocker* blocker;
  // A mesh draw's triangles with their materials (null: none): the history
  // surfaces get them, mapped like the draw, recorded for the GPU only.
  const NativeMeshPrimitive* mesh;
  uint32_t mesh_count;
  // Polygon draws are checked, waited for and recorded for the GPU here but
  // their pixels are left to the pool (the VRAM-target path of the pool).
  uint32_t record_only;
  // Where written VRAM spans are marked (a pool thread's own marks, merged
  // later); null: the work item's.
  uint16_t* span_rows;  // [512]
  uint16_t* span_bands;  // [2]
};

// A whole-image target of width x height over the caller's arrays (mirror and
// depth may be null), without a sub-rectangle.
void native_reference_target_init(NativeReferenceTarget* t, uint32_t* pixels, uint16_t* mirror, uint32_t* depth,
                                  uint32_t width, uint32_t height);
// A renderer over a target with the whole target as its window.
void native_reference_init(NativeReferenceRenderer* r, NativeSourceCopy* copy, NativeReferenceTarget* vram_target,
                           const uint16_t* vram);

// Draws one draw; true also when it leaves no pixel. False with blocker 22
// for an invalid draw or target, 14 for an unusable texture or CLUT.
bool native_reference_draw(NativeReferenceRenderer* r, NativeReferenceTarget* target, const SourceCommitDraw& draw,
                           uint32_t draw_index);

// A texel of a draw at windowed coordinates from its texture and CLUT
// resources (null: the commit's VRAM words); false when the fetch fails.
bool native_reference_resource_texel(NativeReferenceRenderer* r, const SourceCommitDraw& draw,
                                     const NativeResourceEntry* tex, const NativeResourceEntry* clut, int32_t u,
                                     int32_t v, uint16_t* out);
// The same for a texture and CLUT already found usable for the draw (valid
// views whose descriptors fit their data): not checked again per texel.
bool native_reference_resource_texel_fitted(NativeReferenceRenderer* r, const SourceCommitDraw& draw,
                                            const NativeResourceEntry* tex, const NativeResourceEntry* clut, int32_t u,
                                            int32_t v, uint16_t* out);
// The same after checking that a texture resource is present and fits.
bool native_reference_resource_texel_checked(NativeReferenceRenderer* r, const SourceCommitDraw& draw,
                                             const NativeResourceEntry* tex, const NativeResourceEntry* clut,
                                             int32_t u, int32_t v, uint16_t* out);
// The display copy target (state 1, full width) whose rectangle holds every
// texture position of a textured 15-bit polygon from page row 1 beyond page
// x 10, or -1. A screen-aligned copy's v is not tested.
int native_reference_history_target_for_draw(const NativeHistory* h, const SourceCommitDraw& draw);
// What a history-mode draw samples of that target (null pixels: nothing,
// also while the target is not resident).
NativeHistorySample native_reference_history_sample(const NativeHistory* h, const SourceCommitDraw& draw);
bool native_reference_pixel_address(const NativeReferenceTarget* t, int64_t x, int64_t y, uint32_t** out);
bool native_reference_in_window(const NativeReferenceRenderer* r, const NativeReferenceTarget* t,
                                const uint32_t* pixel);
// The 15-bit result of writing (red, green, blue) (5-bit channels) over the
// CPU pixel dst: blended by mode when blend is set, with bit 15 when mask.
uint32_t native_reference_blend(uint32_t dst, int32_t red, int32_t green, int32_t blue, bool mask, bool blend,
                                uint32_t mode);
uint16_t native_reference_vram_texel(const uint16_t* vram, uint32_t page_x, uint32_t page_y, uint32_t clut_x,
                                     uint32_t clut_y, uint32_t depth, uint32_t mask_x, uint32_t mask_y,
                                     uint32_t offset_x, uint32_t offset_y, int32_t u, int32_t v);
void native_dirty_bitmap_mark(NativeDirtyBitmap* b, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// The CPU pixel of a 15-bit value and back.
inline uint32_t native_pixel_from_15(uint32_t c) {
  return (c & 31u) << 3 | ((c >> 5) & 31u) << 11 | ((c >> 10) & 31u) << 19 | ((c >> 15) & 1u) << 24;
}
inline uint32_t native_pixel_to_15(uint32_t p) {
  return ((p >> 3) & 31u) | ((p >> 11) & 31u) << 5 | ((p >> 19) & 31u) << 10 | ((p >> 24) & 1u) << 15;
}
