// The ring of load transitions: one record each time the loading, reading or
// accelerated state of a host frame differs from the frame before.
// Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define LOAD_TRANSITION_RING 512u

struct LoadTransition {
  uint32_t frame;
  uint32_t host_ms;
  uint16_t load_run;  // frames the load had lasted
  uint8_t read, load, turbo;
};

PSX_API void load_transition_push(const LoadTransition& record);
PSX_API uint64_t load_transition_total(void);
// 1 and the record for one of the newest 512 sequence numbers, else 0.
PSX_API int load_transition_get(uint64_t seq, LoadTransition* out);
PSX_API void load_transition_reset(void);
