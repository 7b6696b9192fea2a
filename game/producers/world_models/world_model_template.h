/* One slot of the world model repository's template table, and the game's
 * model primitive table the repository proves packets against. Only the
 * repository and the world models include this header (world-map code has a
 * record of its own under the same name).
 *
 * Valid C and C++. */
#pragma once

#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/producers/world_models/world_model_repository.h"

#define OD_WORLD_MODEL_TEMPLATE_SLOTS 16384u
#define OD_WORLD_MODEL_PRIMITIVE_TYPES 17u

typedef struct WorldModelRepositoryTemplate {
  uint32_t words[OD_WORLD_MODEL_MAX_WORDS];
  uint64_t serial;  /* of the initializer call */
  uint32_t generation;
  const PsxCpuContext* context;
  uint32_t header;  /* physical, word aligned, as the four below */
  uint32_t area_base;
  uint32_t primitive_index; /* within the area */
  uint32_t packet;
  uint32_t source;
  uint8_t type;
  uint8_t word_count;
  uint8_t state; /* 1 current, 0 stale */
  uint8_t valid;
} WorldModelRepositoryTemplate;

/* A code write touches the world map's code, which the repository's
 * initializer observation and the world models' pending frame rely on, when
 * its classification carries the world map's flag byte or one of the world
 * map families' bits. */
#define OD_WORLD_MODEL_CODE_WRITE_FLAG 7
#define OD_WORLD_MODEL_CODE_WRITE_MASK                                                     \
  (OD_RENDER_MUTATION_MASK_WORLD_SKY | OD_RENDER_MUTATION_MASK_WORLD_HORIZON |             \
   OD_RENDER_MUTATION_MASK_WORLD_EFFECTS | OD_RENDER_MUTATION_MASK_FIELD_PARTICLES)

static inline bool od_world_model_code_written(const od_render_invalidation_event* event) {
  return event->flags[OD_WORLD_MODEL_CODE_WRITE_FLAG] || (event->classification & OD_WORLD_MODEL_CODE_WRITE_MASK);
}

/* What the game's descriptor of a primitive type must hold, and which packet
 * words the GTE's colour stores write. */
typedef struct WorldModelPrimitiveType {
  uint32_t handler;
  uint32_t stride;       /* source bytes per primitive */
  uint32_t packet_size;  /* bytes */
  uint8_t tag_length;    /* top byte of word 0 */
  uint16_t colour_words; /* bit i: word i */
  uint8_t colour_when_lit; /* the colour words exist only when a2 != 0 */
} WorldModelPrimitiveType;

PSX_DATA const WorldModelPrimitiveType od_world_model_primitive_types[OD_WORLD_MODEL_PRIMITIVE_TYPES];
