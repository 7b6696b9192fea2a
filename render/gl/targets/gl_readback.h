// Read-backs of the OpenGL targets for diagnostics: a rectangle of the
// VRAM word texture (packed from the scaled target first), the whole image
// against the CPU copy, the coherence counters and the primitive split.
// (The native view's read-backs are in gl_native_view.h.) Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// 1 with the rectangle in out (width × height words, row by row); 0 when
// the GL pipeline is inactive, its context is not current or the rectangle
// leaves VRAM. The CPU copy and the GL-ahead map stay as they are.
PSX_API int gl_renderer_fbo_peek(int x, int y, int width, int height, uint16_t* out);
// The whole GL image (packed) against the CPU copy: the count of differing
// words, their bounds as (y << 32 | x) for the minimum and maximum corners
// (1024, 512 and -1 when none), and up to 8 samples at every 977th
// difference (position as y << 32 | x, GL word << 16 | CPU word). Returns
// the sample count + 1, or 0 without a live pipeline.
PSX_API int gl_renderer_vram_diff(uint64_t* count, uint64_t bounds[2], uint64_t positions[8], uint32_t values[8]);
// The read-back diagnostics, each output optional: whether any pixel is
// GL-ahead; the pending upload count with the union of its rectangles
// (x0, y0, x1, y1, zeros when none); the pack rectangle's valid flag and
// corners (zeros when not valid).
PSX_API void gl_renderer_diag(int* gpu_dirty, int pending[5], int pack[5]);

// The primitives the batches noted; *ratio (optional) gets the share of
// textured primitives whose UV limits were adjusted (0 when none). The
// caller hands over the wide frames' canonical scene GPU time (scene less
// mirror passes); without timer queries the split does not weigh by it.
PSX_API uint64_t gl_renderer_perf_prim_split(double* ratio, double canonical_scene_gpu_ms);

// Per-frame GPU timings; the renderer takes no timer queries, so every
// aggregate is empty.
struct GlPerfAggregate {
  uint64_t samples;
  double total_ms_avg, total_ms_max, emu_cpu_ms_avg, present_wall_ms_avg;
  double scene_gpu_ms_avg, scene_gpu_ms_max, present_gpu_ms_avg, present_gpu_ms_max, prims_avg;
  double mirror_gpu_ms_avg, mirror_gpu_ms_max, mirror_passes_avg, cpu_flush_ms_avg, cpu_wide_ms_avg;
  double batches_avg, wide_sets_avg, fbo_creates_avg;
};
// Fills *out (optional) with zeros; returns the number of samples, 0.
// `selector` (-1 all frames, 1 wide, 0 4:3) picks nothing here.
PSX_API int gl_renderer_perf_aggregate(int selector, GlPerfAggregate* out);
