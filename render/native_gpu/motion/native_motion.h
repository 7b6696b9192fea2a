// Motion continuity: whether the frames shown between the previous
// presented commit and this one can be interpolated, and the in-between
// frames ("phases") when they can. Sprites, text and tiles move by their
// matched corners, models by their evaluated motion records; each phase is
// drawn on the CPU into a picture of the displayed rows.
//
// Compile thread. The reject ring and the diagnostics ring are read by
// other threads under the services mutex.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_source_copy.h"
#include "render/native_gpu/motion/native_correspond.h"

#define NATIVE_MOTION_PHASES 15u

// Temporal status codes (their texts are the diagnostics').
enum NativeTemporalStatus : uint32_t {
  NATIVE_TEMPORAL_NOT_APPLICABLE = 0,
  NATIVE_TEMPORAL_SOURCE_STATE_REQUIRED = 1,
  NATIVE_TEMPORAL_DISCRETE_DISPLAY = 2,
  NATIVE_TEMPORAL_NO_RECIPE = 3,
  NATIVE_TEMPORAL_REPLAY_FAILED = 4,
  NATIVE_TEMPORAL_REPLAY_MISMATCH = 5,
  NATIVE_TEMPORAL_READY = 6,
  NATIVE_TEMPORAL_DUPLICATE = 7,
  NATIVE_TEMPORAL_NO_HISTORY = 8,
  NATIVE_TEMPORAL_ALLOCATION = 13,
  NATIVE_TEMPORAL_STATIC_POSE = 14,
  NATIVE_TEMPORAL_SMOOTHING_DISABLED = 15,
  NATIVE_TEMPORAL_SOURCE_CADENCE = 16,
  NATIVE_TEMPORAL_DEADLINE_EXPIRED = 17,
  NATIVE_TEMPORAL_WHOLE_ONLY = 18,
};

struct NativeMotionPhase {
  uint32_t* pixels;  // display width x height RGBA8, owned
  uint64_t digest;   // 0 unless the recipe audit is on
  uint32_t valid;
};

struct NativeMotionResult {
  // The head: what the next commit compares with once this one presents.
  NativeRecipe* recipe;   // the display recipe, one reference held
  uint8_t header[116];    // identity, source key and display of the commit
  uint64_t content_key, key_word;  // this commit's key, twice
  uint32_t target_width;
  int16_t dy;  // the display's row within its target
  uint32_t head_set;
  NativeMotionPhase phase[NATIVE_MOTION_PHASES];
  uint32_t phases;
  uint64_t interval_ns;
  uint64_t previous_key;  // the cached key word the phases start from
};

// Frees the phase pictures and drops the recipe reference.
void native_motion_result_free(NativeMotionResult* m);

// Decides the temporal status of the commit and produces its phases.
// `vram32` (stride 1024) and `endpoint` are read by the recipe audit only.
void native_motion_continuity(NativeSourceCopy* copy, const NativeHistory* history, const uint32_t* vram32,
                              const uint32_t* endpoint, NativeMotionResult* result, uint8_t deadline_flag,
                              uint64_t deadline);
// The presented commit's head becomes the cached key (the recipe gains a
// reference).
void native_motion_adopt_cached(const NativeMotionResult* m);
// The second duplicate test of a commit drawn on the GPU: the result's key
// word, vertical offset and recipe equal the cached key's.
bool native_motion_matches_cached(const NativeMotionResult* m);
// Cached key, estimates, diagnostics and capture cleared (service start and
// shutdown).
void native_motion_reset(void);

// Moves estimate e (0..2) towards elapsed / units.
void native_timing_smooth(uint32_t estimate, uint64_t elapsed_ns, uint64_t units);
uint64_t native_timing_estimate(uint32_t estimate);

// The diagnostics ring (the last 64 calls that built tables) and its total.
#define NATIVE_MOTION_DIAGNOSTICS_RING 64u
uint64_t native_motion_diagnostics(NativeMotionDiagnostics out[NATIVE_MOTION_DIAGNOSTICS_RING], uint32_t* count,
                                   uint64_t* phase_total);

// Tests: the clock deadlines are compared with (null: SDL ticks) and a hook
// run after each phase is drawn.
void native_motion_set_clock(uint64_t (*now)(void));
void native_motion_set_phase_hook(void (*hook)(uint32_t phase));
