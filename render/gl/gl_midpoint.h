// Semantic draws of the native midpoint frames as the table offers them:
// immediate draws, temporal candidates and interpolation anchors. Without
// midpoint frames an immediate draw is unsupported and the other two are
// accepted and ignored, as for a backend without them.
//
// The background tracker of the midpoint frames: the rows of a wave
// background the game draws as tiles, captured per band (phases 0..14 and
// 15 for the current frame), which the wide slots use to rebuild their
// margins when the game scrolls the background. Nothing captures rows yet,
// so the tracker is never armed.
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
