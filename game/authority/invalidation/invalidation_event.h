// The invalidation event that the render authority sends to the render core
// and to every producer family when guest writes, scene changes or resets
// make native state stale, and the fan-out record handed along with it.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/authority/authority_status.h"

// Event kinds: 0 cold hook path off or reset, 1 scene boundary, 2 code
// write, 3 overlay loader mismatch, 4 artifact candidate change, 5
// authority reject, 6 full reset.
#define OD_INVALIDATION_COLD_RESET 0u
#define OD_INVALIDATION_SCENE_BOUNDARY 1u
#define OD_INVALIDATION_GUEST_WRITE 2u
#define OD_INVALIDATION_LOADER_MISMATCH 3u
#define OD_INVALIDATION_CANDIDATE_CHANGE 4u
#define OD_INVALIDATION_DISARM 5u
#define OD_INVALIDATION_RESET 6u

typedef struct od_render_invalidation_event {
  uint32_t kind;     // 0 to 6
  uint32_t address;  // of a guest write (kind 2)
  uint32_t length;
  uint32_t classification;  // the write's classification mask word
  // The write's twelve classification flag bytes. Among the render core's
  // readers: 0 and 3 abort an open standalone scene, 5 means watched
  // resource bytes were touched, 7 drops transient residual records.
  uint8_t flags[12];
} od_render_invalidation_event;

// The render core's name for the same record.
typedef od_render_invalidation_event InvalidationEvent;

// What the composition hands every handler beside the event: the field
// sprite services, the model services, the second model table, and a copy of
// the authority status (zeroed when the composition is not configured or in
// native work mode).
typedef struct od_render_invalidation_fanout {
  const void* field_sprite_services;
  const void* model_services;
  const void* model_services_second;
  od_render_authority_status status;
} od_render_invalidation_fanout;

typedef void (*od_render_invalidation_handler)(const od_render_invalidation_event* event,
                                               const od_render_invalidation_fanout* fanout);
