/* The model repository: what the model and sprite producers proved about
 * guest GPU packets, kept under the packets' guest addresses so that a GPU
 * miss of such a packet resolves to the producer's native draw without
 * running the producer again.
 *
 * - Sources stand for one guest packet each: FT4 (textured quads) and FT3
 *   (textured triangles) with their built primitive and the proof ticket of
 *   the routine that built them.
 * - Templates keep the material of a packet (command word, UVs, texture
 *   page, CLUT), found by packet address or by the address of its material
 *   descriptor. All templates die at once when the shared epoch moves on.
 * - Producer anchors remember the head of the last resolved draw of each
 *   producer, so that the producer's other sources can be recorded as
 *   interpolation anchors of the same scene.
 *
 * Addresses are kept physical (low 29 bits); a source address is its guest
 * packet's address + 4, the GP0 command word. Module state on the guest
 * thread only; nothing is read from guest memory except by the packet-copy
 * replication, through the CPU context.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/producers/family_types.h"
#include "runtime/gpu/native/gpu_semantic.h"

#define OD_MODEL_SOURCE_CAPACITY 524288u
#define OD_MODEL_TEMPLATE_SLOTS 4096u
#define OD_MODEL_IDENTITY_BUCKETS 256u

typedef struct ModelFt4Source {
  RenderPrimitive primitive;
  GpuSemanticDraw cached_draw;  /* filled on the first resolve */
  od_render_producer_proof proof;
  uint32_t source_address;      /* packet address + 4 */
  uint32_t producer_identity;   /* model or sprite identity */
  uint32_t identity_index;
  uint8_t command;              /* GP0 command byte 0x2C..0x2F */
  uint8_t has_identity;
  uint8_t cached_draw_valid;
  uint8_t valid;
} ModelFt4Source;

typedef struct ModelFt3Source {
  RenderPrimitive primitive;
  od_render_producer_proof proof;
  uint32_t source_address;      /* packet address + 4 */
  uint32_t descriptor_address;  /* FT3 links and template sources; else 0 */
  uint32_t command_word;        /* command byte and colour */
  uint32_t producer_identity;
  uint32_t identity_index;
  uint16_t uv[3];
  uint16_t texture_page;
  uint16_t clut;
  uint8_t has_identity;
  uint8_t native;               /* the built primitive is usable */
  uint8_t link_pending;
  uint8_t valid;
} ModelFt3Source;

typedef struct ModelPacketTemplate {
  od_render_producer_proof proof;
  uint32_t packet_address;      /* & 0x1FFFFC */
  uint32_t descriptor_address;  /* & 0x1FFFFC */
  uint32_t command_word;
  uint16_t uv[4];
  uint16_t texture_page;
  uint16_t clut;
  uint8_t valid;
  uint16_t next_in_chain;       /* slot + 1; 0 ends the chain */
  uint32_t epoch;
} ModelPacketTemplate;

/* The anchor key: four leading drawing-state fields of a GpuSemanticDraw
 * (texture page, depth word, semi-transparency mode and primitive kind),
 * taken the same way from the resolved draw and from each candidate's. */
typedef struct ModelAnchorHead {
  uint16_t texpage;
  uint32_t depth;
  uint32_t semi_mode;
  uint32_t kind;
} ModelAnchorHead;

typedef struct ModelProducerAnchor {
  ModelAnchorHead head;
  uint64_t scene;
  uint32_t producer_identity;
} ModelProducerAnchor;

/* What a producer asks to be told about a stored source: watches on the
 * packet span (and an FT3 descriptor span) and a resolver hint. */
typedef struct ModelSourceSpan {
  uint32_t address;
  uint32_t length;
  uint32_t second_address;
  uint32_t second_length;
  uint8_t resolver_hint;
} ModelSourceSpan;

/* The model services the composition hands the repository and the model
 * sprite pipeline, in slot order. Of the proof services the repository
 * uses validate (a ticket still holds), validate_binding (a ticket against
 * the GP0 source of a miss) and packet_binding_check (the source's
 * linkage). boundary_generation is the active scene. */
typedef struct ModelRepositoryServices {
  const od_render_producer_proof_services* proof;
  void (*hint_ft3)(uint32_t address); /* resolver hint kind 2 */
  void (*hint_ft4)(uint32_t address); /* resolver hint kind 1 */
  OdRenderGenerationQuery boundary_generation;
  bool (*record_interpolation_anchors)(const GpuSemanticDraw* draw);
  OdRenderWatchAdd watch_add;
  void (*ft3_descriptor_add)(uint32_t address, uint32_t length);
  void (*ft3_descriptor_reset)(void);
  bool (*descriptor_overlaps)(uint32_t address, uint32_t length);
} ModelRepositoryServices;

/* Resolve result codes. */
#define OD_MODEL_RESOLVE_NOT_MINE 0u
#define OD_MODEL_RESOLVE_NO_SOURCE 1u
#define OD_MODEL_RESOLVE_STALE 3u
#define OD_MODEL_RESOLVE_LINKAGE 4u
#define OD_MODEL_RESOLVE_PROOF 5u
#define OD_MODEL_RESOLVE_TRANSLATION 6u
#define OD_MODEL_RESOLVE_RESOLVED 7u

/* ---- Sources ---------------------------------------------------------- */

/* 1 stored, 0 refused (invalid source, no slot). span may be null. */
PSX_API int od_render_model_repository_store_ft4_source(const ModelFt4Source* source, const ModelSourceSpan* span,
                                                        const ModelRepositoryServices* services);
/* All or nothing: 1 every source stored; 0 (nothing stored) when any is
 * invalid, has an address that is no lookup key, or slots run out. */
PSX_API int od_render_model_repository_store_ft4_sources(const ModelFt4Source* sources, const ModelSourceSpan* spans,
                                                         uint32_t count, const ModelRepositoryServices* services);
PSX_API int od_render_model_repository_store_ft3_source(const ModelFt3Source* source, const ModelSourceSpan* span,
                                                        const ModelRepositoryServices* services);
PSX_API const ModelFt3Source* od_render_model_repository_find_ft3_source(uint32_t source_address);
PSX_API const ModelFt4Source* od_render_model_repository_find_ft4_source(uint32_t source_address);
PSX_API void od_render_model_repository_finish_ft3_link(uint32_t source_address, bool finished,
                                                        const ModelSourceSpan* span,
                                                        const ModelRepositoryServices* services);
PSX_API uint32_t od_render_model_repository_ft3_source_count(void);
PSX_API uint32_t od_render_model_repository_ft4_source_count(void);
PSX_API void od_render_model_repository_clear_ft3_sources(const ModelRepositoryServices* services);
PSX_API void od_render_model_repository_clear_ft4_sources(void);
/* Keeps the valid sources of resident routines (proof kind 0) and
 * republishes their hints when services are given. */
PSX_API void od_render_model_repository_retain_resident_sources(const ModelRepositoryServices* services);

/* ---- Templates -------------------------------------------------------- */

PSX_API int od_render_model_repository_store_template(const ModelPacketTemplate* packet_template);
/* Mode 2 also asks the services whether the template's ticket holds. */
PSX_API const ModelPacketTemplate* od_render_model_repository_find_packet_template(
    uint32_t packet_address, uint32_t mode, const ModelRepositoryServices* services);
PSX_API const ModelPacketTemplate* od_render_model_repository_find_descriptor_template(
    uint32_t descriptor_address, uint32_t mode, const ModelRepositoryServices* services);
PSX_API int od_render_model_repository_packet_template_present(uint32_t packet_address);
PSX_API int od_render_model_repository_descriptor_template_present(uint32_t descriptor_address);
PSX_API void od_render_model_repository_reset_templates(void);
PSX_API uint32_t od_render_model_repository_template_epoch(void);

/* ---- Invalidation and packet copies ------------------------------------ */

PSX_API void od_render_model_repository_invalidate_overlapping(uint32_t address, uint32_t length,
                                                               const ModelRepositoryServices* services);
/* The fan-out's model_services slot is the services holder. */
PSX_API void od_render_model_repository_handle_invalidation(const od_render_invalidation_event* event,
                                                            const od_render_invalidation_fanout* fanout);
/* The guest's memory copy routine: kind 2 arms a copy of (a1 -> a0, a2
 * bytes); the finish replicates the sources inside it when the routine
 * returned as expected and the copied packets equal the sources. */
PSX_API void od_render_model_repository_begin_packet_copy(PsxCpuContext* ctx, uint32_t kind);
PSX_API void od_render_model_repository_finish_packet_copy(PsxCpuContext* ctx, uint32_t unused,
                                                           const ModelRepositoryServices* services);

/* ---- Resolution ------------------------------------------------------- */

PSX_API uint32_t od_render_model_repository_resolve_ft4(const GuestRenderNativeStreamMissRequest* request,
                                                        uint32_t mode, GpuSemanticDraw* out,
                                                        const ModelRepositoryServices* services);
PSX_API uint32_t od_render_model_repository_resolve_ft3(const GuestRenderNativeStreamMissRequest* request,
                                                        uint32_t mode, GpuSemanticDraw* out,
                                                        const ModelRepositoryServices* services);
PSX_API int od_render_model_repository_ft4_writer_is_authorized(const GuestRenderNativeStreamMissRequest* request);
PSX_API int od_render_model_repository_ft3_writer_is_authorized(const GuestRenderNativeStreamMissRequest* request);

/* ---- Producer anchors ------------------------------------------------- */

/* 1 done (or nothing to do), 0 the recorder refused. */
PSX_API int od_render_model_repository_record_resolved_producer_anchors(uint32_t packet_address,
                                                                        const GpuSemanticDraw* draw,
                                                                        const ModelRepositoryServices* services);
PSX_API int od_render_model_repository_record_active_producer_anchors(const ModelRepositoryServices* services);
PSX_API uint32_t od_render_model_repository_anchor_count(void);
