/* The service tables of the world map: the authority's table of host
 * services (WorldCoordinatorServices, filled by the composition and handed
 * to the coordinator on every call) and the five static tables of
 * forwarders that the producers receive instead. A forwarder reads the
 * coordinator's last services and calls the slot of the same meaning; a
 * null slot anywhere answers 0 (false, null). Slot positions are fixed:
 * producers index them by name but tables are compared slot by slot.
 *
 * Also the two guest readers the world captures read through, and the
 * route result and execution-phase exchange of the coordinator.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/producers/family_types.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

/* Installs an execution phase code as the host profiler's current phase
 * and returns the previous one. */
typedef int (*WorldExecPhaseExchange)(int phase);

/* 0 not a world route, 1 observed, 2 replaced (bypass), 3 fallback. */
typedef int WorldRouteResult;
#define OD_WORLD_ROUTE_NONE 0
#define OD_WORLD_ROUTE_OBSERVED 1
#define OD_WORLD_ROUTE_REPLACED 2
#define OD_WORLD_ROUTE_FALLBACK 3

typedef bool (*WorldBoolQuery)(void);
typedef bool (*WorldSequenceQuery)(uint64_t* out);
typedef uint64_t (*WorldTokenQuery)(void);
typedef int32_t (*WorldMarginQuery)(void);
typedef const od_native_view* (*WorldViewQuery)(void);
typedef bool (*WorldAddressCheck)(uint32_t address);
typedef bool (*WorldStandaloneBegin)(uint64_t value, uint32_t id, uint32_t second_id);
typedef void (*WorldAction)(void);
typedef bool (*WorldMotionSource)(uint32_t pc, void* out);

/* The host services the composition fills, slots 0 to 16; a null slot is a
 * missing service. */
typedef struct WorldCoordinatorServices {
  WorldMotionSource motion_source;                                  /* 0: native work mode only */
  uint32_t (*native_readiness)(void);                               /* 1: 0 ready; 2, 3, 4 not */
  WorldBoolQuery native_cutover_allowed;                            /* 2 */
  WorldSequenceQuery next_observation_sequence;                     /* 3: the sequence plus one */
  WorldTokenQuery observation_token;                                /* 4: never 0 */
  WorldMarginQuery horizontal_margin;                               /* 5: guest pixels */
  WorldViewQuery native_view;                                       /* 6 */
  OdRenderRangeCheck guest_range_is_valid;                          /* 7 */
  WorldAddressCheck stack_address_is_valid;                         /* 8 */
  WorldAddressCheck word_address_is_valid;                          /* 9 */
  WorldStandaloneBegin standalone_begin;                            /* 10 */
  OdRenderStageIdentified stage_standalone_primitive_identified;    /* 11 */
  OdRenderStageIdentified stage_standalone_primitive_deferred_anchors; /* 12 */
  OdRenderStageTemporal stage_temporal_primitive_identified;        /* 13 */
  WorldAction standalone_abort;                                     /* 14 */
  WorldBoolQuery standalone_finalize;                               /* 15 */
  WorldBoolQuery complete_source_frame;                             /* 16 */
} WorldCoordinatorServices;

/* Terrain and water, entity shadows, decorations, minimap, horizon and
 * effects. */
typedef struct WorldProducerServices {
  uint32_t (*ready)(void);                             /* 0: 0 ready; 1 fallback set; else readiness */
  WorldBoolQuery native_cutover_allowed;               /* 1 */
  WorldSequenceQuery next_observation_sequence;        /* 2 */
  WorldTokenQuery observation_token;                   /* 3 */
  WorldMarginQuery horizontal_margin;                  /* 4 */
  WorldViewQuery native_view;                          /* 5 */
  OdRenderRangeCheck guest_range_is_valid;             /* 6 */
  OdRenderStageIdentified stage_standalone_primitive_identified; /* 7 */
  OdRenderStageTemporal stage_temporal_primitive_identified;     /* 8 */
  WorldAction standalone_abort;                        /* 9 */
  const void* unused[2];                               /* 10, 11 */
} WorldProducerServices;

/* Whether a producer table has every slot the producers call. */
static inline bool od_world_producer_services_complete(const WorldProducerServices* s) {
  return s && s->ready && s->native_cutover_allowed && s->next_observation_sequence && s->observation_token &&
         s->horizontal_margin && s->native_view && s->guest_range_is_valid &&
         s->stage_standalone_primitive_identified && s->stage_temporal_primitive_identified && s->standalone_abort;
}

/* Actor sprites and clouds. */
typedef struct WorldActorServices {
  WorldBoolQuery ready;                                /* 0: bool form */
  WorldSequenceQuery next_observation_sequence;        /* 1 */
  OdRenderRangeCheck guest_range_is_valid;             /* 2 */
  WorldMarginQuery horizontal_margin;                  /* 3 */
  WorldStandaloneBegin standalone_begin;               /* 4 */
  OdRenderStageIdentified stage_standalone_primitive_identified; /* 5 */
  OdRenderStageTemporal stage_temporal_primitive_identified;     /* 6 */
  WorldAction standalone_abort;                        /* 7 */
  WorldBoolQuery in_producer;                          /* 8 */
  WorldBoolQuery try_acquire_producer;                 /* 9: false while held */
  WorldAction release_producer;                        /* 10 */
  WorldAction set_fallback;                            /* 11 */
  WorldBoolQuery fallback;                             /* 12 */
  const void* unused[3];                               /* 13 to 15 */
} WorldActorServices;

/* The sky. */
typedef struct WorldSkyServices {
  WorldBoolQuery native_cutover_allowed;               /* 0 */
  WorldAddressCheck word_address_is_valid;             /* 1 */
  OdRenderStageIdentified stage_standalone_primitive_identified; /* 2 */
  OdRenderStageTemporal stage_temporal_primitive_identified;     /* 3 */
  WorldAction standalone_abort;                        /* 4 */
  const void* unused[3];                               /* 5 to 7 */
} WorldSkyServices;

/* The world-model repository (subsystem 12 names its slots by what it
 * uses them for). The range check takes its flags as a word and passes
 * them on as a byte. */
typedef struct WorldModelRepositoryServices {
  bool (*token)(uint64_t* out_token);                  /* 0: next observation sequence */
  bool (*readable)(uint32_t address, uint32_t length, uint32_t alignment, uint32_t flags); /* 1 */
  bool (*stack_check)(uint32_t sp);                    /* 2 */
  bool (*abort_query)(void);                           /* 3: in-producer get */
  void (*abort_notice)(void);                          /* 4: fail */
  const void* unused[3];                               /* 5 to 7 */
} WorldModelRepositoryServices;

/* World models. */
typedef struct WorldModelServices {
  WorldMotionSource motion_source;                     /* 0 */
  const WorldModelRepositoryServices* repository;      /* 1 */
  WorldBoolQuery ready;                                /* 2: bool form */
  WorldSequenceQuery next_observation_sequence;        /* 3 */
  OdRenderRangeCheck guest_range_is_valid;             /* 4 */
  WorldAddressCheck stack_address_is_valid;            /* 5 */
  WorldTokenQuery observation_token;                   /* 6 */
  WorldMarginQuery horizontal_margin;                  /* 7 */
  WorldStandaloneBegin standalone_begin;               /* 8 */
  OdRenderStageIdentified stage_standalone_primitive_deferred_anchors; /* 9 */
  OdRenderStageTemporal stage_temporal_primitive_identified;           /* 10 */
  WorldAction standalone_abort;                        /* 11 */
  WorldAction set_fallback;                            /* 12: a refused commit latches fallback */
} WorldModelServices;

/* The reader of the terrain and water, horizon, effects, trees, minimap
 * and clouds captures. user is the hook's read record. */
typedef struct WorldSourceReader {
  void* user;
  bool (*read16)(void* user, uint32_t address, uint16_t* out);
  bool (*read32)(void* user, uint32_t address, uint32_t* out);
  uint64_t sequence;
  uint8_t valid;
} WorldSourceReader;

/* The reader of the entity-shadow and actor-sprite captures; range checks
 * (kind, address, length). */
typedef struct WorldGuestReader {
  void* user;
  bool (*read8)(void* user, uint32_t address, uint8_t* out);
  bool (*read16)(void* user, uint32_t address, uint16_t* out);
  bool (*read32)(void* user, uint32_t address, uint32_t* out);
  bool (*range)(void* user, uint32_t kind, uint32_t address, uint32_t length);
  uint64_t sequence;
  uint8_t valid;
} WorldGuestReader;

/* The five forwarder tables; their slots read the services of the
 * coordinator's last call. */
PSX_API const WorldProducerServices* od_render_world_producer_services(void);
PSX_API const WorldActorServices* od_render_world_actor_services(void);
PSX_API const WorldSkyServices* od_render_world_sky_services(void);
PSX_API const WorldModelServices* od_render_world_model_services(void);
PSX_API const WorldModelRepositoryServices* od_render_world_model_repository_services(void);
