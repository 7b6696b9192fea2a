/* The field projected primitives family: the panoramic backdrop of some
 * field scenes, a row of up to eight textured strips scrolled by the heading
 * between two guest vectors and scaled by their distance, with three
 * optional untextured bands (flat above, gradient, flat below).
 *
 * The family watches the backdrop's initializer (0x8002709C) and keeps each
 * object it sets up; at the drawing routine's entry (0x800273C4) in cutover
 * mode it recomputes the whole drawing with the guest's own integer
 * arithmetic and lookup tables, writes and links the guest's packets as the
 * routine would, stages the primitives natively and returns to the caller
 * in place of the routine. Guest thread only, no locks, nothing allocated.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/producers/family_types.h"
#include "game/producers/field_sprite/field_sprite.h"

#define OD_FIELD_PROJECTED_INIT_PC 0x8002709Cu
#define OD_FIELD_PROJECTED_COMMIT_PC 0x80027390u
#define OD_FIELD_PROJECTED_DRAW_PC 0x800273C4u
#define OD_FIELD_PROJECTED_ENTRIES 16
#define OD_FIELD_PROJECTED_MAX_RECORDS 11
#define OD_FIELD_PROJECTED_MASK_BITS 12
#define OD_FIELD_PROJECTED_KEY_TAG 0x40000000u
/* "PANO", the high word of the backdrop's temporal coverage key. */
#define OD_FIELD_PROJECTED_COVERAGE_KEY 0x50414E4Fu

/* Reject reasons. */
#define OD_FIELD_PROJECTED_REJECT_INPUT 61u
#define OD_FIELD_PROJECTED_REJECT_ADDRESS 62u
#define OD_FIELD_PROJECTED_REJECT_PROJECTION 63u
#define OD_FIELD_PROJECTED_REJECT_TABLE 64u
#define OD_FIELD_PROJECTED_REJECT_STRIPS 65u
#define OD_FIELD_PROJECTED_REJECT_BAND 66u
#define OD_FIELD_PROJECTED_REJECT_STAGE 67u

/* Record kinds. */
#define OD_FIELD_PROJECTED_STRIP 0u
#define OD_FIELD_PROJECTED_UPPER_BAND 1u
#define OD_FIELD_PROJECTED_GRADIENT_BAND 2u
#define OD_FIELD_PROJECTED_LOWER_BAND 3u

/* The services the composition hands the family, in slot order. */
typedef struct FieldProjectedServices {
  bool (*open_and_unproven)(void);
  OdRenderStageActive stage_active_primitive;
  OdRenderStageIdentified stage_standalone_primitive_identified;
  OdRenderPreSceneAvailable pre_scene_available;
  OdRenderPreSceneStage pre_scene_stage;
  OdRenderStageTemporal stage_temporal_primitive_identified;
  bool (*proof_issue)(uint32_t pc, od_render_producer_proof* out);
  bool (*has_template)(uint32_t packet_address);
  uint32_t (*available_template_capacity)(void);
  bool (*capture_template)(const FieldSpriteTemplateSource* source);
  const od_native_view* (*native_view)(void);
  /* The field character reject while the scene is open and unproven. */
  OdRenderFamilyReject reject;
} FieldProjectedServices;

/* One backdrop object the initializer set up. */
typedef struct ProjectedObjectEntry {
  uint64_t stamp; /* the generation at registration */
  uint32_t object_address;
  uint32_t clut; /* (CLUT x & 0x3F0) | CLUT y << 16 */
  uint8_t colour_a[3];
  uint8_t colour_b[3];
  uint8_t colour_c[3];
  uint8_t valid;
} ProjectedObjectEntry;

/* The initializer between its entry and its return. */
typedef struct ProjectedPendingInitializer {
  uint32_t sp;
  uint32_t ra;
  uint32_t clut;
  uint8_t colours[8]; /* A red, green, blue, B red, green, blue, C red, green */
  uint8_t colour_c_blue;
  uint8_t valid;
} ProjectedPendingInitializer;

typedef struct ProjectedLifecycleCounters {
  uint64_t initializer_begins;
  uint64_t initializer_results_matched;
  uint64_t cutover_attempts;
  uint64_t cutovers_completed;
  uint64_t rejects;
  uint64_t primitives_written;
  uint64_t unknown_object_cutovers;
  uint64_t pending_resets;
  uint64_t disable_resets;
  uint64_t code_writes;
  uint64_t code_writes_by_bit[OD_FIELD_PROJECTED_MASK_BITS];
  uint32_t first_address_by_bit[OD_FIELD_PROJECTED_MASK_BITS];
  uint32_t last_address_by_bit[OD_FIELD_PROJECTED_MASK_BITS];
  uint64_t loader_resets;
  uint64_t first_code_write; /* address low, length high */
  uint32_t first_code_write_mask;
  uint64_t last_code_write;
  uint32_t last_code_write_mask;
  uint32_t last_initializer_result;
  uint32_t last_cutover_object;
  uint32_t last_unknown_object;
  uint32_t last_reject_reason;
} ProjectedLifecycleCounters;

/* One strip or band of a cutover. Vertices: top-left, top-right,
 * bottom-left, bottom-right. */
typedef struct ProjectedPacketRecord {
  RenderPrimitive primitive;
  int16_t x[4], y[4];
  uint8_t u[4], v[4];
  uint16_t texture_page;
  uint32_t packet_address;
  uint32_t tag; /* as read */
  uint32_t record_id; /* strip 0..7; 8 upper, 9 gradient, 10 lower band */
  uint32_t kind;
  uint8_t tag_length;
  uint8_t anchored;
} ProjectedPacketRecord;

PSX_API bool od_field_projected_code_write_overlaps(uint32_t address, uint32_t length);
PSX_API void od_field_projected_register_code_watches(MutationWatchCallback callback);
PSX_API bool od_field_projected_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out);
PSX_API void od_field_projected_handle_invalidation(const od_render_invalidation_event* event,
                                                    const od_render_invalidation_fanout* fanout);

PSX_API void od_field_projected_reset(void);
PSX_API void od_field_projected_reset_pending(void);
PSX_API bool od_field_projected_lookup(uint32_t address, ProjectedObjectEntry* out);

PSX_API void od_field_projected_observe_initializer_begin(PsxCpuContext* ctx, uint32_t mode);
PSX_API void od_field_projected_observe_initializer_commit(PsxCpuContext* ctx);
PSX_API void od_field_projected_note_initializer_result(PsxCpuContext* ctx);

PSX_API void od_field_projected_lifecycle_reset(void);
PSX_API void od_field_projected_lifecycle_snapshot(ProjectedLifecycleCounters* out);
PSX_API void od_field_projected_note_pending_reset(void);
PSX_API void od_field_projected_note_cutover_attempt(void);
PSX_API void od_field_projected_note_disable_reset(void);
PSX_API void od_field_projected_note_loader_reset(void);
/* Records a code write as the code-write event does, the address as given;
 * never clears the cache. The new code-write count. */
PSX_API uint64_t od_field_projected_note_code_write(uint32_t address, uint32_t length, uint32_t mask);

/* Always false. */
PSX_API bool od_field_projected_reject(uint32_t reason, const FieldProjectedServices* services);
/* Non-zero when the drawing routine was replaced. */
PSX_API uint8_t od_field_projected_cutover(PsxCpuContext* ctx, uint32_t pc, const FieldProjectedServices* services);

/* The guest's square root of r over its table at 0x80056980; false for a
 * missing 16-bit load or a table index outside 64..255. */
PSX_API bool od_field_projected_guest_sqrt(const PsxCpuContext* ctx, int32_t r, uint32_t* out);
/* The guest's heading of (dx, dz), 4096 units a turn, 0 along +z and 1024
 * along +x, over its arctangent table at 0x80057030; false for a zero
 * divisor, a quotient above 1024 or a missing 16-bit load. */
PSX_API bool od_field_projected_guest_heading(const PsxCpuContext* ctx, int32_t dx, int32_t dz, int32_t* out);
