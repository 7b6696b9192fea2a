/* The field character producer: the game's per-actor textured quad, watched
 * at the source sites of the active runtime variant, captured, and either
 * compared with the guest's packet (shadow) or performed natively
 * (cutover: the native bypass of the projection call and the actor
 * cutover). The family builds nothing yet: observations, cutovers and
 * rejects answer false, the geometry ring stays empty and the snapshots
 * are zero. Only the producer-family switch is kept. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation_event.h"
#include "game/authority/runtime_variant.h"
#include "game/producers/family_types.h"
#include "game/producers/field_character/source_capture.h"

typedef struct FieldCharacterGeometryRecord FieldCharacterGeometryRecord;
typedef struct FieldCharacterShadowSnapshot FieldCharacterShadowSnapshot;

/* The services the composition hands the family (a constant table). */
typedef struct FieldCharacterFamilyServices {
  /* hook source (1 interpreter, 2 generated code; 0 native work); out flags may be null. */
  bool (*authorize)(uint32_t hook_source, uint32_t* out_flags);
  bool (*source_site_lookup)(uint32_t pc, uint32_t word, RuntimeVariantSiteMatch* out);
  /* Fills the authority binding fields of the request. */
  bool (*bind_capture)(FieldCharacterCaptureRequest* request);
  uint64_t (*packet_owner)(void);
  uint64_t (*temporal_owner)(void);
  /* 0 staged, 1 refused, other values errors. */
  uint32_t (*stage)(const RenderPrimitive* primitive, const GpuSemanticDraw* draw, uint32_t guest_command,
                    uint32_t slot, uint32_t ordering_index, uint64_t binding_generation, uint64_t binding_sequence);
  void (*notify_reject)(void);
} FieldCharacterFamilyServices;

typedef struct FieldCharacterSourceEvent {
  uint64_t sequence;
  uint32_t site_pc; /* canonical */
  uint32_t value;
  uint32_t site_kind;
  uint32_t phase; /* 0 pre, 1 commit */
  uint8_t width;
} FieldCharacterSourceEvent;

#define OD_FIELD_CHARACTER_SOURCE_EVENTS 28

typedef struct FieldCharacterSourceLog {
  FieldCharacterSourceEvent events[OD_FIELD_CHARACTER_SOURCE_EVENTS];
  uint64_t next_sequence;
  uint32_t event_count;
  uint32_t first_failure; /* 0 none; the first one is kept */
  uint32_t last_authorization_flags;
  uint8_t blocked;
  uint8_t event_overflow;
} FieldCharacterSourceLog;

typedef struct FieldCharacterGeometrySnapshot {
  uint64_t pushes;
  uint64_t captures;
  uint64_t resident_matches;
  uint64_t resident_mismatches;
  uint32_t ring_count;
  uint8_t capture_enabled;
  uint8_t pending_armed;
  uint8_t failed;
  uint8_t overflow;
} FieldCharacterGeometrySnapshot;

typedef struct FieldCharacterFamilyCounters {
  uint64_t candidates_built;
  uint64_t captures_missing;
  uint64_t records_consumed;
  uint64_t compares; /* compares run, or primitives staged natively */
  uint64_t compare_matches;
  uint64_t compare_mismatches;
  int32_t last_ordering_index;
  int32_t last_result;
  int32_t last_detailed_result;
  int32_t last_mismatch_word; /* -1 none */
  int32_t last_mismatch_code; /* -1 none */
  uint32_t reject_reason;     /* the first one is kept */
  uint8_t family_enabled;
  uint8_t rejected;
} FieldCharacterFamilyCounters;

/* phase: 0 pre, 1 commit. ctx may be null. */
PSX_API bool od_render_field_character_observe_source(PsxCpuContext* ctx, uint32_t hook_source, uint32_t phase,
                                                      uint32_t pc, uint32_t word, uint32_t value,
                                                      const FieldCharacterFamilyServices* services);
PSX_API bool od_render_field_character_inner_call_matches(uint32_t hook_source, uint32_t hook_kind, uint32_t pc,
                                                          uint32_t word, const FieldCharacterFamilyServices* services);
PSX_API bool od_render_field_character_resident_ft4_observe(PsxCpuContext* ctx, uint32_t phase, uint32_t pc,
                                                            uint32_t word, const FieldCharacterFamilyServices* services);
PSX_API bool od_render_field_character_native_actor_cutover(PsxCpuContext* ctx, uint32_t resume_pc,
                                                            uint32_t hook_source,
                                                            const FieldCharacterFamilyServices* services);
PSX_API bool od_render_field_character_native_bypass(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                                     const FieldCharacterFamilyServices* services);
PSX_API bool od_render_field_character_reject(uint32_t reason, const FieldCharacterFamilyServices* services);

PSX_API void od_render_field_character_disarm(void);
PSX_API void od_render_field_character_scene_boundary(void);
PSX_API void od_render_field_character_reset(void);
PSX_API void od_render_field_character_source_reset(void);
PSX_API void od_render_field_character_producer_family_enable(bool enabled);
PSX_API bool od_render_field_character_producer_family_enabled(void);
PSX_API void od_render_field_character_ft4_geometry_enable(bool enabled);
PSX_API bool od_render_field_character_ft4_geometry_pop(FieldCharacterGeometryRecord* out);
PSX_API void od_render_field_character_note_pre_scene_blocker(uint32_t blocker);
PSX_API bool od_render_field_character_source_blocked(void);

PSX_API void od_render_field_character_source_snapshot(FieldCharacterSourceLog* out);
/* The shadow session's snapshot; nothing is written while no session is kept. */
PSX_API void od_render_field_character_source_collector_snapshot(FieldCharacterShadowSnapshot* out);
PSX_API void od_render_field_character_ft4_geometry_snapshot(FieldCharacterGeometrySnapshot* out);
PSX_API void od_render_field_character_producer_family_snapshot(FieldCharacterFamilyCounters* out);

PSX_API void od_render_field_character_handle_invalidation(const od_render_invalidation_event* event,
                                                           const od_render_invalidation_fanout* fanout);
