// Motion continuity: the phase pictures that carry a native commit's picture
// over from the previous one. This least form produces no phases: every
// published commit is shown whole, its key chained to the previous one.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_source_copy.h"

#define NATIVE_MOTION_PHASES 15u
#define NATIVE_TEMPORAL_NOT_APPLICABLE 0u
#define NATIVE_TEMPORAL_DUPLICATE 7u

struct NativeMotionPhase {
  uint32_t* pixels;  // display width x height RGBA8, owned
  uint64_t digest;
  uint32_t valid;
};

struct NativeMotionResult {
  uint64_t content_key, key_word;  // this commit's key, twice
  int16_t dy;                      // the display's row within its target
  NativeMotionPhase phase[NATIVE_MOTION_PHASES];
  uint32_t phases;
  uint64_t interval_ns;
  uint64_t previous_key;  // the cached key word the phases start from
};

inline void native_motion_result_free(NativeMotionResult* m) {
  for (NativeMotionPhase& p : m->phase) free(p.pixels), p = NativeMotionPhase{};
  m->phases = 0;
}

inline void native_motion_continuity(NativeSourceCopy* copy, const NativeHistory*, const uint32_t*, const uint32_t*,
                                     NativeMotionResult* result, uint8_t, uint64_t) {
  result->content_key = result->key_word = copy->content_key;
  result->phases = 0;
  result->interval_ns = 0;
  copy->temporal_status = NATIVE_TEMPORAL_NOT_APPLICABLE;
  copy->phase_count = 0;
}
