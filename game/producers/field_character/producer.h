/* The field character producer: the game's per-actor textured quad (a GP0
 * 0x2C/0x2E packet of 40 bytes, double-buffered in the actor's drawing
 * record), watched at the source sites of the active runtime variant.
 * The pre phase of the projection call arms a capture of the actor's
 * inputs; then either
 * - shadow (native render mode 1): the guest draws, the resident routine's
 *   two GTE stores are checked against the native projection, and the
 *   shift site's commit compares the native packet with the guest's; or
 * - native (mode 2): the router's bypass writes the routine's results and
 *   skips the call, or the actor cutover performs the whole sequence
 *   (packet words, ordering-table link, registers), and the shift site's
 *   commit stages a native primitive for the guest command.
 * Failures are kept at three levels until a reset: the source log's
 * blocked byte and first reason, the capture ring's failed byte, and the
 * family's rejected byte and first reason. All state is static; no
 * allocation, no lock. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/producers/family_types.h"
#include "game/producers/field_character/shadow_session.h"
#include "game/producers/field_character/source_adapter.h"
#include "game/producers/field_character/source_capture.h"

/* The services the composition hands the family with every call. A missing
 * routine makes the step that needs it refuse. */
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

/* Site kinds of the variant's source sites. */
#define OD_FIELD_CHARACTER_SITE_LOAD 0u
#define OD_FIELD_CHARACTER_SITE_STORE 1u
#define OD_FIELD_CHARACTER_SITE_GTE_STORE 2u
#define OD_FIELD_CHARACTER_SITE_CALL 3u
#define OD_FIELD_CHARACTER_SITE_SHIFT 4u

/* The armed pre-phase observation; all zero when disarmed. */
typedef struct FieldCharacterPendingSource {
  uint32_t kind;
  uint32_t effect;
  uint32_t width; /* low byte used */
  uint32_t pc;    /* canonical */
  uint32_t word;
  uint32_t value;
  uint32_t source;
  uint8_t armed;
} FieldCharacterPendingSource;

typedef struct FieldCharacterSourceEvent {
  uint64_t sequence;
  uint32_t site_pc; /* canonical */
  uint32_t value;
  uint32_t site_kind;
  uint32_t phase; /* 0 pre, 1 commit */
  uint8_t width;
} FieldCharacterSourceEvent;

#define OD_FIELD_CHARACTER_SOURCE_EVENTS 28

/* Source failure reasons (the first one is kept). */
enum {
  FIELD_CHARACTER_SOURCE_BAD_PHASE = 1,
  FIELD_CHARACTER_SOURCE_UNAUTHORIZED = 2,
  FIELD_CHARACTER_SOURCE_UNKNOWN_SITE = 3,
  FIELD_CHARACTER_SOURCE_BAD_EFFECT = 4,
  FIELD_CHARACTER_SOURCE_ALREADY_ARMED = 5,
  FIELD_CHARACTER_SOURCE_COMMIT_MISMATCH = 6,
  FIELD_CHARACTER_SOURCE_SESSION_FAILED = 7,
  FIELD_CHARACTER_SOURCE_DISARMED = 8,
};

typedef struct FieldCharacterSourceLog {
  FieldCharacterSourceEvent events[OD_FIELD_CHARACTER_SOURCE_EVENTS];
  uint64_t next_sequence; /* 1 after a reset */
  uint32_t event_count;
  uint32_t first_failure; /* 0 none; the first one is kept */
  uint32_t last_authorization_flags;
  uint8_t blocked;
  uint8_t event_overflow;
} FieldCharacterSourceLog;

/* One armed capture, from the call's pre phase (or the actor cutover) to
 * its push into the ring. */
typedef struct FieldCharacterPendingCapture {
  uint64_t packet_owner;
  uint32_t expected_return; /* call PC + 8; 0 from the actor cutover */
  uint32_t xy[4];           /* screen-coordinate outputs: xy0, + 8, + 16, + 24 */
  Host3dQuadInput input;    /* the four vertices and the captured projection state */
  Host3dQuadResult projection;
  FieldCharacterSource source;
  FieldCharacterCandidate candidate;
  uint32_t capture_status;
  uint32_t hook_source;
  uint32_t resident_step; /* 0..3 */
  uint8_t capture_ok;
  uint8_t candidate_ready;
  uint8_t shadow_vertices;
  uint8_t armed;
} FieldCharacterPendingCapture;

/* One captured draw. The screen positions, vertices, projection state,
 * depth, p and flag are filled only when shadow vertices were captured. */
typedef struct FieldCharacterGeometryRecord {
  uint64_t sequence;
  uint32_t packet_address; /* canonical: xy0 - 8 */
  uint32_t valid;          /* 1 */
  int16_t screen_x[4];
  int16_t screen_y[4];
  Host3dQuadInput input;
  uint16_t ordering_depth;
  int16_t p;
  uint32_t flag;
  uint32_t hook_source;
  FieldCharacterSource source;
  uint32_t capture_status;
  uint8_t capture_ok;
  uint8_t shadow_vertices;
} FieldCharacterGeometryRecord;

#define OD_FIELD_CHARACTER_RING_RECORDS 256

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

/* Family reject reasons (the first one is kept). */
enum {
  FIELD_CHARACTER_REJECT_COMMIT_EMPTY = 1,
  FIELD_CHARACTER_REJECT_SHADOW_CANDIDATE = 2,
  FIELD_CHARACTER_REJECT_SHADOW_MISMATCH = 3,
  FIELD_CHARACTER_REJECT_DISARMED = 4,
  FIELD_CHARACTER_REJECT_BRIDGE = 9,
  FIELD_CHARACTER_REJECT_NATIVE_NO_CAPTURE = 10,
  FIELD_CHARACTER_REJECT_NATIVE_CANDIDATE = 11,
  FIELD_CHARACTER_REJECT_NATIVE_PRIMITIVE = 12,
  FIELD_CHARACTER_REJECT_STAGE_REFUSED = 13,
  FIELD_CHARACTER_REJECT_STAGE_ERROR = 14,
  FIELD_CHARACTER_REJECT_BYPASS = 15,
  FIELD_CHARACTER_REJECT_BYPASS_OUTPUTS = 16,
  FIELD_CHARACTER_REJECT_CUTOVER = 17,
  FIELD_CHARACTER_REJECT_CUTOVER_RECORD = 18,
  FIELD_CHARACTER_REJECT_CUTOVER_CAPTURE = 19,
  FIELD_CHARACTER_REJECT_CUTOVER_ORDERING = 20,
  FIELD_CHARACTER_REJECT_PRE_SCENE = 30, /* + the blocker code */
};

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

/* The word a staged primitive carries into GpuSemanticDraw::native_tag:
 * depth class 2 in byte 0, depth bias 5 in byte 1. */
#define OD_FIELD_CHARACTER_NATIVE_TAG 0x0502u

/* phase: 0 pre, 1 commit. ctx may be null. */
PSX_API bool od_render_field_character_observe_source(PsxCpuContext* ctx, uint32_t hook_source, uint32_t phase,
                                                      uint32_t pc, uint32_t word, uint32_t value,
                                                      const FieldCharacterFamilyServices* services);
/* True when the call hook is the armed call's and is consumed. */
PSX_API bool od_render_field_character_inner_call_matches(uint32_t hook_source, uint32_t hook_kind, uint32_t pc,
                                                          uint32_t word, const FieldCharacterFamilyServices* services);
/* The resident four-vertex routine's two GTE stores (SXY0..SXY2 through
 * t0..t2, then the fourth vertex's SXY2 through t0): their addresses and
 * instruction words, the sites generated code reports before and after. */
#define OD_FIELD_CHARACTER_RESIDENT_FIRST_PC 0x8004A7E8u
#define OD_FIELD_CHARACTER_RESIDENT_FIRST_WORD 0xE90C0000u
#define OD_FIELD_CHARACTER_RESIDENT_LAST_PC 0x8004A814u
#define OD_FIELD_CHARACTER_RESIDENT_LAST_WORD 0xE90E0000u
/* The resident four-vertex routine's two GTE store steps, before and after. */
PSX_API bool od_render_field_character_resident_ft4_observe(PsxCpuContext* ctx, uint32_t phase, uint32_t pc,
                                                            uint32_t word, const FieldCharacterFamilyServices* services);
PSX_API bool od_render_field_character_native_actor_cutover(PsxCpuContext* ctx, uint32_t resume_pc,
                                                            uint32_t hook_source,
                                                            const FieldCharacterFamilyServices* services);
PSX_API bool od_render_field_character_native_bypass(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                                     const FieldCharacterFamilyServices* services);
/* Marks the family rejected, keeping the first reason; always true. */
PSX_API bool od_render_field_character_reject(uint32_t reason, const FieldCharacterFamilyServices* services);

PSX_API void od_render_field_character_disarm(void);
PSX_API void od_render_field_character_scene_boundary(void);
/* Full reset, family and capture disabled. */
PSX_API void od_render_field_character_reset(void);
/* Full reset keeping both enable flags. */
PSX_API void od_render_field_character_source_reset(void);
PSX_API void od_render_field_character_producer_family_enable(bool enabled);
PSX_API bool od_render_field_character_producer_family_enabled(void);
PSX_API void od_render_field_character_ft4_geometry_enable(bool enabled);
/* Copies and removes the oldest record; false for a null buffer, a failed
 * capture or an empty ring. */
PSX_API bool od_render_field_character_ft4_geometry_pop(FieldCharacterGeometryRecord* out);
/* Sets the family reason to 30 + code when none is stored; the rejected
 * byte is not touched. */
PSX_API void od_render_field_character_note_pre_scene_blocker(uint32_t blocker);
PSX_API bool od_render_field_character_source_blocked(void);

PSX_API void od_render_field_character_source_snapshot(FieldCharacterSourceLog* out);
PSX_API void od_render_field_character_source_collector_snapshot(FieldCharacterShadowSnapshot* out);
PSX_API void od_render_field_character_ft4_geometry_snapshot(FieldCharacterGeometrySnapshot* out);
PSX_API void od_render_field_character_producer_family_snapshot(FieldCharacterFamilyCounters* out);

/* Kinds 1 (scene boundary), 5 (authority reject: disarm) and 6 (reset). */
PSX_API void od_render_field_character_handle_invalidation(const od_render_invalidation_event* event,
                                                           const od_render_invalidation_fanout* fanout);
