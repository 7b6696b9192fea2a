// The invalidation event that the render authority sends to the render core
// when guest writes, scene changes or resets make native state stale.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

// Event kinds the render core acts on.
#define OD_INVALIDATION_SCENE_BOUNDARY 1u
#define OD_INVALIDATION_GUEST_WRITE 2u
#define OD_INVALIDATION_DISARM 5u
#define OD_INVALIDATION_RESET 6u

typedef struct InvalidationEvent {
  uint32_t kind;     // 0 to 6
  uint32_t address;  // of a guest write (kind 2)
  uint32_t length;
  uint32_t classification;
  // Classification flags of a guest write: 0 and 3 abort an open standalone
  // scene, 5 means watched resource bytes were touched, 7 drops transient
  // residual records.
  uint8_t flags[8];
} InvalidationEvent;
