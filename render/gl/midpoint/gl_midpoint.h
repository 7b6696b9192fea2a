// Semantic draws of the native midpoint frames as the table offers them:
// immediate draws, temporal candidates and interpolation anchors. Without
// midpoint frames an immediate draw is unsupported and the other two are
// accepted and ignored, as for a backend without them.
//
// The background tracker of the midpoint frames: the rows of a wave
// background the game draws as tiles, captured per band (phases 0..14 and
// 15 for the current frame), which the wide slots use to rebuild their
// margins when the game scrolls the background. The capture takes the 340
// tiles (bg_tile 1, indices 0..339) of one frame drawn into one slot and,
// with the last, builds the rows of each phase copy and of the current
// frame.
//
// Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/gpu/render/gr_backend.h"

// One captured row of 20 background tiles: the slot-picture columns where
// each tile starts (x[20] where the last ends), and for each end of the row
// its source rows and the destination rows they are drawn to.
struct GlWaveRow {
  int32_t x[21];
  int32_t right_src0, right_src1, left_src0, left_src1;
  int32_t right_dst0, right_dst1, left_dst0, left_dst1;
};

constexpr int kGlWaveBands = 16;
constexpr int kGlWaveRows = 17;

struct GlWaveTracker {
  GlWaveRow rows[kGlWaveBands][kGlWaveRows];
  int32_t row_count[kGlWaveBands];
  int32_t armed;      // a background draw asked for the next scroll's refill
  int32_t key, slot;  // the refill's slot key and slot
  uint64_t refill_hits, refill_misses;
};

extern GlWaveTracker g_glwave;

// The rows, counts and arm flag cleared (native view release).
void gl_wave_tracker_clear(void);

constexpr int kGlWaveTiles = 340;

// One tile: screen columns relative to the capture's base x, screen rows,
// the texture page origin, the first texel and the drawing area's rows.
struct GlWaveTile {
  int32_t x0, x1, y0, y1;
  int32_t page_x, page_y;  // page x * 64, page y * 256
  int32_t u, v;
  int32_t area_top, area_height;
};

// The destination offset that inside rows give the other rows of one band
// and display page (src -1: unset).
struct GlWaveOffset {
  int32_t src, right, left;
};

struct GlWaveCapture {
  GlWaveTile tiles[kGlWaveBands][kGlWaveTiles];  // band 15 the current frame
  uint8_t captured[kGlWaveTiles];
  GlWaveOffset offsets[kGlWaveBands][2];
  int32_t tile_count, phase_count, base_x, slot;
  int32_t capturing, complete;
  uint64_t tiles_accepted, captures, builds, column_changes, rejections;
};

extern GlWaveCapture g_glwavecap;

// Offers an immediate draw with its phase copies (null or phase_count of
// them) drawn at base x into slot: background tiles arm the refill and feed
// the capture; anything else is ignored.
void gl_wave_capture_offer(const GpuSemanticDraw* draw, const GpuSemanticDraw* phases, int phase_count, int base_x,
                           int slot);
// The rows of one band from its 340 tiles (the capture's column is base x
// .. base x + view_w - 1); 0 when a row cannot be built.
int gl_wave_build_rows(const GlWaveTile* tiles, int band, int base_x, int view_w);
// One end's destination and source rows clipped to VRAM's 512 rows, the
// source moved in proportion; 1 when the pair is still valid.
int gl_wave_clip_pair(int dst[2], int src[2]);
