// The resampling audio ring between the guest's sound and the host's sound
// card.
//
// The main thread pushes interleaved 16-bit frames at the input rate (the
// sound processor's 44,100 Hz); SDL's audio thread pulls frames at the
// device rate. Pulling runs a polyphase windowed-sinc interpolator (`taps`
// taps for each of `phases` sub-sample offsets) whose step is trimmed by at
// most `max_trim` to hold the ring's fill at `target_ms`.
//
// Invariants:
// - Frame n ever written lives in ring slot n mod `capacity`; `read_pos` is
//   the input position (in frames) of the next output frame.
// - Until the fill first reaches `target_ms` the output is silence; when
//   the filter runs out of input it holds its last value and fades it to
//   silence over 3 ms of output, counting one underrun per frame so made.
// - No function here locks: the caller serialises push, pull and the
//   readers (the audio stream's lock does, see sdl_audio.h). Neither push
//   nor pull allocates.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef struct RabConfig {
  int32_t channels;       // 1 or 2, interleaved
  double in_rate;         // input frames per second
  double out_rate;        // output frames per second
  int32_t taps;           // filter length, even, at least 4
  int32_t phases;         // sub-sample positions of the filter bank, at least 16
  double target_ms;       // fill the rate controller holds
  double capacity_ms;     // ring capacity
  double kp;              // proportional gain on the relative fill error
  double ki;              // integral gain per second
  double max_trim;        // largest relative rate trim, either way
  double smoothing_ms;    // time constant of the error low-pass
  double slew_pct_per_s;  // largest change of the trim, percent per second
  double deadband_ms;     // fill error ignored around the target
} RabConfig;

typedef struct RabStats {
  uint64_t pushed;     // frames
  uint64_t pulled;     // frames
  uint64_t underruns;  // output frames produced while starved
  uint64_t dropped;    // oldest frames discarded when full
  double fill_ms;      // fill seen by the latest pull
  double trim;         // current rate trim
} RabStats;

// The caller owns the record; rab_init allocates the two arrays, rab_free
// releases them.
typedef struct RabBuffer {
  RabConfig cfg;
  int32_t half;           // taps / 2
  float* filter;          // phases x taps, phase-major
  float* ring;            // capacity x channels, interleaved
  int64_t capacity;       // frames
  uint64_t write_count;   // frames ever written
  double read_pos;        // input position of the next output frame
  double step;            // input frames per output frame
  double err_avg;         // smoothed relative fill error
  double trim;
  double integ;           // integral term
  double gain;            // output gain, 0 … 1
  int32_t started;        // the fill has reached the target once
  float last_out[2];      // last interpolated values
  RabStats stats;
} RabBuffer;

// Result codes of rab_init.
#define RAB_OK 0
#define RAB_ERR_NULL 1
#define RAB_ERR_CHANNELS 2
#define RAB_ERR_TAPS 3
#define RAB_ERR_PHASES 4
#define RAB_ERR_RATE 5
#define RAB_ERR_FILTER_ALLOC 6
#define RAB_ERR_RING_ALLOC 7

// Defaults: stereo, 48 kHz both ways, 32 taps x 512 phases, 180 ms target in
// a 280 ms ring, kp 0.02, ki 0, trim at most 0.5%, 75 ms smoothing,
// 0.75 %/s slew, 1 ms dead band.
PSX_API void rab_config_defaults(RabConfig* cfg);
// Validates, designs the filter bank and allocates (RAB_* code). On codes 2
// to 5 the record is untouched.
PSX_API int32_t rab_init(RabBuffer* rb, const RabConfig* cfg);
// Frees both arrays and clears their pointers; null is ignored.
PSX_API void rab_free(RabBuffer* rb);
// Input frames between the read position and the newest frame, in ms.
PSX_API double rab_fill_ms(const RabBuffer* rb);
// Appends count interleaved frames; when full, the oldest are dropped.
PSX_API void rab_push(RabBuffer* rb, const int16_t* frames, int32_t count);
// Writes count interleaved output frames.
PSX_API void rab_pull(RabBuffer* rb, int16_t* out, int32_t count);
PSX_API void rab_get_stats(const RabBuffer* rb, RabStats* out);
