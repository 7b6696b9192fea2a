/* The guest render bridge: the per-frame ledger tying the native rebuild of
 * one guest frame to the guest's own GPU packets. The render authority
 * opens a scene per guest frame, a state inside it and a producer per
 * native producer run; each producer binds every guest packet it replaces
 * by its RAM address and its own primitive index. Finalizing the state
 * publishes the key presentation and the render transactions compare with.
 * Any inconsistency is recorded as the scene's fallback reason; in the
 * original and shadow modes the scene then drops to original.
 *
 * Static storage only. The first thread that opens a scene owns the bridge;
 * calls from any other thread answer 8 and are reported to the owner as
 * "wrong_thread". Every status: 0 success, 1 invalid argument, 2 wrong
 * state, 3 nothing finalized or key mismatch, 4 producer slots exhausted,
 * 5 stale handle, 6 invalid provenance, 7 counter exhausted, 8 wrong thread,
 * 9 duplicate packet address, 10 duplicate primitive index, 11 binding
 * capacity, 12 index out of range or packet not bound. Out records are
 * written only on success. Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/export.h"

#define GUEST_RENDER_BRIDGE_SLOTS 64
#define GUEST_RENDER_BRIDGE_BINDINGS 4096

typedef enum GuestRenderFallbackReason {
  GUEST_RENDER_FALLBACK_NONE = 0,
  GUEST_RENDER_FALLBACK_FORCED_ORIGINAL = 1,
  GUEST_RENDER_FALLBACK_INVALID_ARGUMENT = 2,
  GUEST_RENDER_FALLBACK_SCENE_RESET = 3,
  GUEST_RENDER_FALLBACK_NESTED_PRODUCER = 4,
  GUEST_RENDER_FALLBACK_ACTIVE_PRODUCER = 5,
  GUEST_RENDER_FALLBACK_WRONG_STATE = 6,
  GUEST_RENDER_FALLBACK_STALE_HANDLE = 7,
  GUEST_RENDER_FALLBACK_INVALID_PROVENANCE = 8,
  GUEST_RENDER_FALLBACK_SLOT_CAPACITY = 9,
  GUEST_RENDER_FALLBACK_COUNTER_EXHAUSTED = 10,
  GUEST_RENDER_FALLBACK_WRONG_THREAD = 11,
  GUEST_RENDER_FALLBACK_INVALID_PACKET_ADDRESS = 12,
  GUEST_RENDER_FALLBACK_DUPLICATE_PACKET_ADDRESS = 13,
  GUEST_RENDER_FALLBACK_DUPLICATE_PRIMITIVE_INDEX = 14,
  GUEST_RENDER_FALLBACK_BINDING_CAPACITY = 15,
  GUEST_RENDER_FALLBACK_PRESENTATION_GATE = 16,
  GUEST_RENDER_FALLBACK_BACKEND_FAILURE = 17,
} GuestRenderFallbackReason;

/* Process counters and limits. A scene (state) whose id equals its limit is
 * the last one that can begin; a scene limit of 0 forbids scenes. */
typedef struct GuestRenderBridgeProcessOwner {
  uint64_t scene_counter;
  uint64_t state_counter;
  uint64_t scene_limit;
  uint64_t state_limit;
  uint64_t fallback_limit;
} GuestRenderBridgeProcessOwner;

typedef struct GuestRenderBridgeIdPair {
  uint64_t scene_id;
  uint64_t state_id;
} GuestRenderBridgeIdPair;

typedef struct GuestRenderBridgeProducerHandle {
  uint64_t scene_id;
  uint64_t state_id;
  uint64_t slot;
} GuestRenderBridgeProducerHandle;

/* Kind 0 or 1; every flag byte 0. */
typedef struct GuestRenderBridgeProvenance {
  uint32_t source_kind;
  uint8_t flags[16];
} GuestRenderBridgeProvenance;

typedef struct GuestRenderBridgeProducerRecord {
  uint64_t scene_id;
  uint64_t state_id;
  uint64_t slot;
  GuestRenderBridgeProvenance provenance;
  uint64_t first_binding;
  uint64_t binding_count;
} GuestRenderBridgeProducerRecord;

typedef struct GuestRenderBridgeBinding {
  uint64_t scene_id;
  uint64_t state_id;
  uint64_t producer_slot;
  uint32_t packet_address; /* physical */
  uint32_t primitive_index;
} GuestRenderBridgeBinding;

typedef struct GuestRenderBridgeStateKey {
  uint64_t scene_id;
  uint64_t state_id;
  uint64_t producer_count;
  uint64_t binding_count;
} GuestRenderBridgeStateKey;

typedef struct GuestRenderBridgeSnapshot {
  uint32_t requested_render_mode; /* 0 original, 1 shadow, 2 native */
  uint32_t effective_render_mode;
  uint32_t scene_fallback_reason;
  uint32_t last_fallback_reason;
  uint8_t scene_flags[2]; /* state open, producer open */
  uint64_t producer_count;
  uint64_t producer_binding_count;
  uint64_t fallback_count;
  uint64_t scene_fallback_count_baseline;
  uint64_t scene_fallback_count_delta;
  uint8_t fallback_count_overflowed;
} GuestRenderBridgeSnapshot;

/* The three values after the mode are the callers' own and unused here. */
PSX_API uint32_t guest_render_bridge_begin_scene(const uint32_t* render_mode, uint64_t caller0, uint64_t caller1,
                                                 uint64_t caller2);
PSX_API uint32_t guest_render_bridge_begin_state(GuestRenderBridgeIdPair* out);
PSX_API uint32_t guest_render_bridge_producer_begin(uint64_t scene_id, uint64_t state_id,
                                                    const GuestRenderBridgeProvenance* provenance,
                                                    GuestRenderBridgeProducerHandle* out);
PSX_API uint32_t guest_render_bridge_producer_end(GuestRenderBridgeProducerRecord* out,
                                                  GuestRenderBridgeProducerHandle handle);
PSX_API uint32_t guest_render_bridge_bind_packet(uint32_t packet_address, uint32_t primitive_index,
                                                 GuestRenderBridgeProducerHandle handle);
PSX_API uint32_t guest_render_bridge_get_slot(GuestRenderBridgeProducerRecord* out,
                                              GuestRenderBridgeProducerHandle handle);
PSX_API uint32_t guest_render_bridge_finalize_state(uint64_t scene_id, uint64_t state_id,
                                                    GuestRenderBridgeStateKey* out);
/* The finalized key; 3 when none. */
PSX_API uint32_t guest_render_bridge_present(GuestRenderBridgeStateKey* out);
/* The last finalized scene and its key (kept across aborts); 3 when none ever. */
PSX_API uint32_t guest_render_bridge_last_completed(GuestRenderBridgeSnapshot* record,
                                                    GuestRenderBridgeStateKey* key);
PSX_API uint32_t guest_render_bridge_get_completed_binding(uint64_t index, GuestRenderBridgeBinding* out,
                                                           GuestRenderBridgeStateKey key);
PSX_API uint32_t guest_render_bridge_find_completed_binding(uint32_t packet_address, GuestRenderBridgeBinding* out,
                                                            GuestRenderBridgeStateKey key);
PSX_API uint32_t guest_render_bridge_snapshot(GuestRenderBridgeSnapshot* out);
PSX_API void guest_render_bridge_abort_scene(uint32_t reason);
PSX_API void guest_render_bridge_reset_scene(void);
/* Records the reason (0 counts as 1, 18 and above as 2); the scene stays open. */
PSX_API void guest_render_bridge_force_original(uint32_t reason);
PSX_API bool guest_render_bridge_id_equal(uint64_t scene_a, uint64_t state_a, uint64_t scene_b, uint64_t state_b);
PSX_API const GuestRenderBridgeProcessOwner* guest_render_bridge_process_owner(void);
PSX_API uint64_t guest_render_bridge_slot_capacity(void);
PSX_API uint64_t guest_render_bridge_binding_capacity(void);
PSX_API const char* guest_render_bridge_fallback_reason_name(uint32_t reason);
