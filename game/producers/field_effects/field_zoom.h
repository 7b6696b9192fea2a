/* The field zoom family: the game's full-screen zoom, an image of five
 * 15-bit texture pages (320 x 223 texels) drawn as five textured quads,
 * scaled about the screen centre by a guest matrix and a scale, with a grey
 * level and optional semi-transparency. The initializer (also driven as
 * local producer 3) builds a host source of two sets of five templates; the
 * colour routine sets the grey level; at a point inside the drawing routine
 * the cutover builds the quads natively, stages them, writes and links the
 * guest's packets and resumes the guest after its drawing code. The
 * resolver turns a replayed guest zoom packet into a native draw from the
 * same source. Guest thread only, no locks, nothing allocated.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/producers/family_types.h"

#define OD_FIELD_ZOOM_TEMPLATE_PC 0x800A6884u
#define OD_FIELD_ZOOM_QUADS 5
#define OD_FIELD_ZOOM_TEMPLATES 10
#define OD_FIELD_ZOOM_KEY_TAG 0x30000000u
#define OD_FIELD_ZOOM_UNIT_SCALE 4096

/* Reject reasons. */
#define OD_FIELD_ZOOM_REJECT_ADDRESS 53u
#define OD_FIELD_ZOOM_REJECT_PROJECTION 54u
#define OD_FIELD_ZOOM_REJECT_ADAPTER 55u
#define OD_FIELD_ZOOM_REJECT_STAGE 56u
#define OD_FIELD_ZOOM_REJECT_INPUT 71u
#define OD_FIELD_ZOOM_REJECT_NO_SOURCE 73u
#define OD_FIELD_ZOOM_REJECT_NO_ENTRY 74u
#define OD_FIELD_ZOOM_REJECT_GENERATION 75u
#define OD_FIELD_ZOOM_REJECT_FRAME 76u
#define OD_FIELD_ZOOM_REJECT_STACK 77u
#define OD_FIELD_ZOOM_REJECT_RETURN 78u
#define OD_FIELD_ZOOM_REJECT_SAVED_RETURN 79u
#define OD_FIELD_ZOOM_REJECT_CALLER 80u

/* One quad: model corners, the screen corners last drawn, grey level and
 * texture page. */
typedef struct ZoomTemplate {
  int16_t x[4], y[4], z[4];
  int16_t sx[4], sy[4];
  uint8_t red, green, blue;
  uint16_t texture_page;
} ZoomTemplate;

/* Set 0 is templates 0..4, set 1 templates 5..9. */
typedef struct FieldZoomSource {
  ZoomTemplate templates[OD_FIELD_ZOOM_TEMPLATES];
  uint64_t generation;
  uint64_t proof;
  uint32_t template_pc;
  uint8_t command; /* 0x2C opaque, 0x2E semi-transparent */
  uint8_t semi_transparent;
  uint8_t templates_ready;
  uint8_t valid;
} FieldZoomSource;
typedef FieldZoomSource ZoomSource;

typedef struct ZoomPending {
  struct {
    uint64_t proof;
    uint32_t sp, ra;
    uint8_t a0, a1, valid;
  } initializer;
  struct {
    uint64_t generation;
    uint8_t grey, buffer_selector, armed;
  } colour;
  struct {
    uint64_t generation;
    uint32_t sp, ra;
    uint8_t valid;
  } entry;
  uint8_t write_back;
  uint8_t proof_rebind;
} ZoomPending;

/* One quad of a cutover. */
typedef struct ZoomPacketRecord {
  RenderPrimitive primitive;
  int16_t x[4], y[4];
  uint32_t quad_packet;
  uint32_t mode_packet;
  uint32_t quad_tag;
  uint32_t mode_tag;
} ZoomPacketRecord;

/* The services the composition hands the family, in slot order. */
typedef struct FieldZoomServices {
  bool (*open_and_unproven)(void);
  OdRenderPreSceneAvailable pre_scene_available;
  OdRenderStageActive stage_active_primitive;
  OdRenderPreSceneStage pre_scene_stage;
  /* The resolver's answer for a packet of the source. */
  uint8_t (*binding_check)(const FieldZoomSource* source, const GuestRenderNativeStreamMissRequest* request);
  OdRenderGenerationQuery boundary_generation;
  OdRenderFamilyReject reject;
} FieldZoomServices;

/* What the local producer commit registers the packets through. */
typedef struct FieldZoomWatchRegistration {
  OdRenderWatchAdd watch_add;
} FieldZoomWatchRegistration;

typedef struct ZoomCounters {
  uint64_t initializer_begins;
  uint64_t initializer_commits;
  uint64_t semi_transparent_commits;
  uint64_t colour_commits;
  uint64_t entries;
  uint64_t cutover_attempts;
  uint64_t native_invocations;
  uint64_t native_primitives;
  uint64_t replay_invocations;
  uint64_t replay_primitives;
  uint64_t rejections;
  uint32_t last_rejection;
} ZoomCounters;

typedef struct FieldZoomTemplateContractSnapshot {
  uint64_t source_generation;
  uint32_t template_pc;
  uint32_t quads_per_set;
  uint32_t sets;
  uint8_t command;
  uint8_t contract_complete;
  ZoomCounters counters;
} FieldZoomTemplateContractSnapshot;

/* proof: an authority proof handle or a local producer generation, 0 none. */
PSX_API void od_field_zoom_observe_initializer_begin(PsxCpuContext* ctx, uint32_t mode, uint64_t proof);
PSX_API void od_field_zoom_observe_initializer_commit(PsxCpuContext* ctx, uint64_t proof);
PSX_API void od_field_zoom_observe_rgb_begin(PsxCpuContext* ctx, uint32_t mode, uint64_t proof);
PSX_API void od_field_zoom_observe_rgb_commit(PsxCpuContext* ctx, uint64_t proof);
PSX_API void od_field_zoom_observe_entry(PsxCpuContext* ctx, uint32_t mode, uint64_t proof);
/* Non-zero when the drawing was replaced. */
PSX_API uint8_t od_field_zoom_cutover(PsxCpuContext* ctx, uint32_t resume_pc, const FieldZoomServices* services);
/* Always false. */
PSX_API bool od_field_zoom_reject(uint32_t reason, const FieldZoomServices* services);
PSX_API uint8_t od_field_zoom_resolve(const GuestRenderNativeStreamMissRequest* request, GpuSemanticDraw* out,
                                      uint32_t mode, const FieldZoomServices* services);

PSX_API bool od_field_zoom_code_write_overlaps(uint32_t address, uint32_t length);
/* Outside a write-back, a write over the ten quad packets clears everything. */
PSX_API void od_field_zoom_invalidate_overlapping(uint32_t address, uint32_t length);
PSX_API bool od_field_zoom_caller_is_authorized(uint32_t return_address);
PSX_API void od_field_zoom_note_native_invocation(uint32_t count);
PSX_API void od_field_zoom_note_replay_invocation(uint32_t count);
PSX_API void od_field_zoom_note_rejection(uint32_t reason);

/* Local producer kind 3: state is the call's caller value (2 when the
 * producer may run). */
PSX_API bool od_field_zoom_local_producer_begin(PsxCpuContext* ctx, uint32_t state, uint64_t generation);
PSX_API bool od_field_zoom_local_producer_writer(PsxCpuContext* ctx, uint32_t index);
PSX_API bool od_field_zoom_local_producer_commit(PsxCpuContext* ctx, uint64_t generation,
                                                 const FieldZoomWatchRegistration* registration);

PSX_API bool od_field_zoom_source_valid(void);
PSX_API void od_field_zoom_register_resource_watches(OdRenderWatchAdd callback);
PSX_API void od_field_zoom_reset(void);
PSX_API void od_field_zoom_reset_pending(void);
PSX_API void od_field_zoom_reset_source_and_invocation(void);
PSX_API void od_field_zoom_counters_reset(void);
PSX_API void od_field_zoom_note_cutover_attempt(void);
PSX_API void od_field_zoom_template_contract_snapshot(FieldZoomTemplateContractSnapshot* out);

PSX_API bool od_field_zoom_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out);
PSX_API void od_field_zoom_register_code_watches(MutationWatchCallback callback);
PSX_API void od_field_zoom_handle_invalidation(const od_render_invalidation_event* event,
                                               const od_render_invalidation_fanout* fanout);
