/* The records of the render core that producer families take by pointer,
 * declared here so that the family headers stay valid C and light to
 * include. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/geometry/quad_builder.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

typedef struct GpuSemanticDraw GpuSemanticDraw;
typedef struct SubmissionPrimitive SubmissionPrimitive;
typedef struct GlSemanticTemporalCandidate TemporalSubmissionItem;
typedef struct GuestRenderNativeStreamMissRequest GuestRenderNativeStreamMissRequest;
typedef struct od_native_view od_native_view;
typedef struct od_render_producer_proof od_render_producer_proof;
typedef struct od_render_producer_proof_services od_render_producer_proof_services;

/* The service slots several family tables share. */
typedef bool (*OdRenderRangeCheck)(uint32_t address, uint32_t length, uint32_t alignment, bool allow_scratchpad);
typedef void (*OdRenderWatchAdd)(uint32_t address, uint32_t length);
typedef uint64_t (*OdRenderGenerationQuery)(void);
typedef bool (*OdRenderStageIdentified)(const SubmissionPrimitive* primitive, uint32_t packet_address,
                                        uint32_t primitive_index, uint32_t id, uint32_t second_id);
typedef bool (*OdRenderStageWithDetail)(const SubmissionPrimitive* primitive, uint32_t packet_address,
                                        uint32_t primitive_index, uint32_t id, uint32_t second_id, uint32_t* detail);
typedef bool (*OdRenderStageTemporal)(const SubmissionPrimitive* primitive, uint32_t id, uint32_t second_id,
                                      const TemporalSubmissionItem* item);
/* A written primitive staged for its guest packet and ordering-table
 * entry; out_status may be null. */
typedef bool (*OdRenderStageActive)(const SubmissionPrimitive* primitive, uint32_t packet_address, uint32_t packet_key,
                                    uint32_t ot_index, uint32_t tag_length, uint32_t object_address, uint32_t record_id,
                                    uint32_t* out_status);
typedef bool (*OdRenderPreSceneAvailable)(uint32_t count);
typedef bool (*OdRenderPreSceneStage)(const SubmissionPrimitive* item);
typedef bool (*OdRenderFamilyReject)(uint32_t reason);
