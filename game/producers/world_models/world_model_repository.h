/* The world model repository: the templates of the world map's model
 * packets. The game builds each model's GPU packets once with a packet
 * initializer and later copies whole packet areas into the frame's buffers;
 * the repository watches both routines through the world-map coordinator's
 * hooks, proves every packet the initializer wrote against the game's
 * primitive table and the colour words the GTE stored, and keeps, per guest
 * packet, the words the game wrote, its model, area, type and source data.
 * Any doubt forgets everything at once (the generation moves on) and resets
 * the model repository's templates too.
 *
 * This header is what world-map code calls; the template record itself is
 * in world_model_template.h. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/world_map/world_services.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

struct WorldModelRepositoryTemplate;

/* The repository's services are the coordinator's WorldModelRepositoryServices
 * (world_services.h). */

/* Copy stages of the snapshot. */
#define OD_WORLD_MODEL_COPY_DONE 0u
#define OD_WORLD_MODEL_COPY_BEGIN 1u
#define OD_WORLD_MODEL_COPY_ARGUMENTS 2u
#define OD_WORLD_MODEL_COPY_FINISH 3u
#define OD_WORLD_MODEL_COPY_REMAINING 4u
#define OD_WORLD_MODEL_COPY_REGISTERS 5u
#define OD_WORLD_MODEL_COPY_MISSING 6u
#define OD_WORLD_MODEL_COPY_MISMATCH 7u
#define OD_WORLD_MODEL_COPY_WORD 8u
#define OD_WORLD_MODEL_COPY_COPYING 9u

typedef struct WorldModelRepositorySnapshot {
  uint64_t copy_begins;
  uint64_t copy_finishes;
  uint64_t templates_copied;
  uint32_t copy_stage;
  uint32_t copy_destination, copy_source, copy_length; /* of the last begin */
  uint32_t completed_copies;
  /* The first template read that found nothing. */
  uint32_t first_miss_header;
  uint32_t first_miss_area;
  uint32_t first_miss_packet;
  uint32_t first_miss_where; /* 1 in a completed copy's source, 2 its destination, 0 neither */
  uint32_t first_miss_copy;
} WorldModelRepositorySnapshot;

/* Template read failure codes. */
#define OD_WORLD_MODEL_READ_OK 0u
#define OD_WORLD_MODEL_READ_ARGUMENTS 1u
#define OD_WORLD_MODEL_READ_NO_TEMPLATE 2u
#define OD_WORLD_MODEL_READ_STALE 3u
#define OD_WORLD_MODEL_READ_NO_SERIAL 4u
#define OD_WORLD_MODEL_READ_CONTEXT 5u
#define OD_WORLD_MODEL_READ_HEADER 6u
#define OD_WORLD_MODEL_READ_AREA 7u
#define OD_WORLD_MODEL_READ_TYPE 8u
#define OD_WORLD_MODEL_READ_WORD_COUNT 9u
#define OD_WORLD_MODEL_READ_SOURCE 10u

#define OD_WORLD_MODEL_MAX_WORDS 13u

/* The coordinator's hooks. */
PSX_API void od_render_world_model_repository_initializer_begin(PsxCpuContext* ctx, bool enabled,
                                                                const WorldModelRepositoryServices* services);
PSX_API void od_render_world_model_repository_observe_color_writes(PsxCpuContext* ctx, uint32_t route_pc,
                                                                   const WorldModelRepositoryServices* services);
PSX_API void od_render_world_model_repository_observe_initializer_success(PsxCpuContext* ctx);
PSX_API void od_render_world_model_repository_initializer_finish(PsxCpuContext* ctx,
                                                                 const WorldModelRepositoryServices* services);
PSX_API void od_render_world_model_repository_begin_packet_copy(PsxCpuContext* ctx, bool enabled,
                                                                const WorldModelRepositoryServices* services);
PSX_API void od_render_world_model_repository_finish_packet_copy(PsxCpuContext* ctx, bool enabled,
                                                                 const WorldModelRepositoryServices* services);

/* The template's state (1) with its words and serial, or 0 with the read
 * failure code set. */
PSX_API uint32_t od_render_world_model_repository_read_packet_template(
    const PsxCpuContext* ctx, uint32_t header, uint32_t area_base, uint32_t packet, uint32_t source, uint8_t type,
    uint32_t* out_words, uint32_t word_count, uint64_t* out_serial);
PSX_API uint32_t od_render_world_model_repository_template_read_failure(void);
PSX_API void od_render_world_model_repository_clear_template_read_failure(void);
/* The template of the current generation holding the address, whatever its
 * state, or null. */
PSX_API const struct WorldModelRepositoryTemplate* od_render_world_model_repository_find_template(uint32_t packet);
/* Starts loading the slot a look for the packet's template reads first into
 * the cache (for loops over scattered templates); changes nothing. */
PSX_API void od_render_world_model_repository_prefetch_template(uint32_t packet);
/* Overwrites the words whose mask bit is set; the template's state, or 0
 * when nothing was changed. */
PSX_API uint32_t od_render_world_model_repository_update_template_words(uint32_t packet, const PsxCpuContext* ctx,
                                                                        uint64_t serial, const uint32_t* words,
                                                                        uint32_t word_count, uint32_t mask);

PSX_API void od_render_world_model_repository_snapshot(WorldModelRepositorySnapshot* out);
PSX_API void od_render_world_model_repository_reset(void);
PSX_API void od_render_world_model_repository_invalidate(void);
PSX_API void od_render_world_model_repository_invalidate_initializer(void);
PSX_API void od_render_world_model_repository_handle_invalidation(const od_render_invalidation_event* event,
                                                                  const od_render_invalidation_fanout* fanout);
