/* The authority scene: the proof of one run of the static producer inside
 * one bridge scene of the guest render bridge, and the native work the
 * producer emits during that run. The caller begins a scene with the static
 * authority profile, feeds it the run's three hook events (producer entry,
 * the VSync call, the return from it) as execution records, binds the guest
 * packets the producer builds and appends native insertions to the
 * process's render IR; the snapshot then tells whether the run was proven.
 * A run is proven when exactly entry, call and return were accepted in this
 * order, each with the profile's identities, cache identity and call
 * contract, and the bridge producer and the IR finalized consistently. Every
 * failure aborts the scene with a reason (the first one stays); per-event
 * records go to a 64-entry trace ring that survives scenes.
 *
 * One scene per process, designated by the handle od_render_auth_process_owner
 * gives; results: 0 done, 1 bad handle or argument, 2 not allowed in the
 * current state, 3 the scene is (now) aborted. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/proofs/static_auth.h"
#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/geometry/render_ir.h"
#include "runtime/core/export.h"

#define OD_RENDER_AUTH_TRACE_CAPACITY 64u

typedef enum od_render_auth_reason {
  OD_RENDER_AUTH_REASON_NONE = 0,
  OD_RENDER_AUTH_REASON_IDENTITY_MISMATCH = 1,
  OD_RENDER_AUTH_REASON_VALIDATION_MISMATCH = 2,
  OD_RENDER_AUTH_REASON_CACHE_IDENTITY_MISMATCH = 3,
  OD_RENDER_AUTH_REASON_HOOK_SEQUENCE = 4,
  OD_RENDER_AUTH_REASON_CODE_PAGE_MUTATION = 5,
  OD_RENDER_AUTH_REASON_FOREIGN_INTERIOR = 6,
  OD_RENDER_AUTH_REASON_TRANSACTION_FAILURE = 7,
} od_render_auth_reason;

/* Scene states. */
#define OD_RENDER_AUTH_IDLE 0u
#define OD_RENDER_AUTH_BEGUN 1u
#define OD_RENDER_AUTH_ENTERED 2u
#define OD_RENDER_AUTH_CALLED 3u
#define OD_RENDER_AUTH_COMPLETE 4u
#define OD_RENDER_AUTH_ABORTED 5u

/* Trace record types. */
#define OD_RENDER_AUTH_TRACE_ACCEPTED 0u
#define OD_RENDER_AUTH_TRACE_ABORT 1u
#define OD_RENDER_AUTH_TRACE_CODE_PAGE 2u

typedef struct AuthScene AuthScene;

/* The values of a run, taken from the profile at scene begin. */
typedef struct AuthRunValues {
  uint32_t producer_record_id;
  uint32_t call_site_record_id;
  uint32_t version[2];
  uint32_t producer_entry_pc;
  uint32_t call_pc;
  uint32_t return_pc;
  uint32_t call_target;
  StaticAuthIdentityBlock producer;
} AuthRunValues;

typedef struct AuthTraceRecord {
  uint64_t sequence;
  uint64_t bridge_scene_id;
  uint64_t bridge_state_id;
  uint32_t producer_record_id;
  uint32_t call_site_record_id;
  uint32_t producer_entry_pc;
  uint32_t call_pc;
  uint32_t return_pc;
  uint32_t call_target;
  uint32_t hook_source;
  uint32_t hook_kind;
  uint32_t reason;
  uint32_t record_type;
  uint32_t disposition;
} AuthTraceRecord;

typedef struct AuthSceneSnapshot {
  uint32_t disposition; /* 0 original rendering, 1 shadow, 2 native */
  uint32_t reason;
  StaticAuthIdentityBlock producer;
  AuthRunValues run;
  StaticAuthIdentityBlock observed_game[2];
  uint8_t manifest_sha256[32];
  uint64_t bridge_scene_id;
  uint64_t bridge_state_id;
  GuestRenderBridgeProducerHandle producer_handle;
  uint64_t producers_begun;
  uint64_t bound_packet_count;
  uint64_t accepted_event_count;
  uint32_t accepted_kinds[3];
  uint64_t trace_record_count;
  uint64_t trace_sequence;
  uint8_t aborted;
  uint8_t completed;
  uint8_t native_result_bound;
} AuthSceneSnapshot;

typedef struct AuthTraceSnapshot {
  uint64_t trace_sequence;
  uint64_t record_count;
  AuthTraceRecord records[OD_RENDER_AUTH_TRACE_CAPACITY]; /* oldest first; unused ones zero */
} AuthTraceSnapshot;

typedef struct AuthHookResult {
  uint32_t disposition;
  uint32_t reason;
  uint8_t native_result_bound;
} AuthHookResult;

/* 0 with the handle; 1 for a null out; 2 when the render IR cannot be acquired. */
PSX_API int od_render_auth_process_owner(AuthScene** out);
PSX_API int od_render_auth_scene_begin(AuthScene* scene, uint64_t bridge_scene_id, uint64_t bridge_state_id,
                                       const StaticAuthProfile* profile);
PSX_API int od_render_auth_scene_reset(AuthScene* scene);
PSX_API int od_render_auth_observe_hook(AuthScene* scene, const StaticAuthExecution* execution, AuthHookResult* out);
PSX_API int od_render_auth_bind_packet(AuthScene* scene, uint32_t packet_address, uint32_t primitive_index);
PSX_API int od_render_auth_bind_provisional_packet(AuthScene* scene, uint32_t packet_address,
                                                   uint32_t primitive_index);
PSX_API int od_render_auth_append_native_insertion(AuthScene* scene, uint32_t packet_address,
                                                   uint32_t primitive_index, uint32_t order_value,
                                                   uint8_t insertion, const RenderPrimitive* payload,
                                                   bool provisional);
PSX_API int od_render_auth_note_code_page_mutation(AuthScene* scene, uint64_t old_page, uint64_t new_page);
PSX_API int od_render_auth_abort(AuthScene* scene, uint32_t reason);
PSX_API int od_render_auth_snapshot(const AuthScene* scene, AuthSceneSnapshot* out);
/* The item's header and payload (its kind word is 1, native insertion). */
PSX_API int od_render_auth_native_item_get(const AuthScene* scene, uint64_t index, RenderIrNativeRecord* out);
PSX_API int od_render_auth_trace_snapshot(const AuthScene* scene, AuthTraceSnapshot* out);
PSX_API uint32_t od_render_auth_trace_capacity(void);
PSX_API const char* od_render_auth_reason_name(uint32_t reason);
