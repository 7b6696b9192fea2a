// The presentation timeline and source queue, and the presentation state
// that the worker (presentation_worker.h), the presenter (presenter.h) and
// the host (presentation_host.h) share: the epoch (1 after a reset, +1 per
// invalidation, all ones terminal), the last accepted source boundary
// (guest VBlank and cycle), the identities handed to producers, the
// lifecycle owner that opens publication, the queue of 16 sealed commits
// with their presentation deadlines, 8 batch slots, the retirement queue,
// the trace ring and the diagnostics record.
//
// Threads: any; every operation takes the presentation lock (a yielding
// byte spin lock), which comes after the fragment runtime's, the
// compositor's and the source frame's and before the commit lock. No
// service callback, handle release or commit retirement runs while the
// lock is held.
//
// Results of the timeline and queue: 0 done; 1 invalid; 2 duplicate or
// backward boundary; 3 stale commit; 4 out of sequence; 5 the commit could
// not be marked queued; 6 not open; 7 another scene generation than the
// epoch's; 8 terminal; 9 queue full; 10 publication blocked; 11 sequence
// exhausted.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "runtime/core/export.h"

#define OD_RENDER_SOURCE_QUEUE_CAPACITY 16u
#define OD_RENDER_PRESENTATION_SLOTS 8u
#define OD_RENDER_RETIREMENT_CAPACITY 34u
#define OD_RENDER_TRACE_CAPACITY 1024u
#define OD_RENDER_PRESENTATION_LOG_CAPACITY 8192u
#define OD_RENDER_ENDPOINT_MISMATCH_BITS 13u

// One commit or endpoint at one stage of presentation.
typedef struct PresentationStageRecord {
  uint64_t epoch;
  uint64_t source_sequence;
  uint64_t guest_vblank;
  uint64_t guest_cycle;
  uint32_t scene_generation;
  uint64_t semantic_digest;
  uint64_t endpoint_handle;     // 0 for a source
  uint64_t backend_generation;
  uint32_t width, height;
  uint32_t format;              // 0 for a source
  uint32_t phase_count;
  uint64_t phase_interval_ns;
  uint64_t temporal_id;
  uint64_t predecessor_temporal_id;
  uint8_t valid;
} PresentationStageRecord;

// Trace flag bits.
#define OD_TRACE_PUBLISHED (1ull << 0)
#define OD_TRACE_SOURCE_COALESCED (1ull << 1)
#define OD_TRACE_COMPILE_STARTED (1ull << 2)
#define OD_TRACE_COMPILE_CALLBACK_OK (1ull << 3)
#define OD_TRACE_ENDPOINT_VALIDATED (1ull << 4)
#define OD_TRACE_COMPILE_FAILED (1ull << 5)
#define OD_TRACE_COMPILE_SUPERSEDED (1ull << 6)
#define OD_TRACE_BATCH_COALESCED (1ull << 7)
#define OD_TRACE_COMPILE_FENCE_PENDING (1ull << 8)
#define OD_TRACE_COMPILE_FENCE_FAILED (1ull << 9)
#define OD_TRACE_COMPOSE_STARTED (1ull << 10)
#define OD_TRACE_COMPOSE_SUCCEEDED (1ull << 11)
#define OD_TRACE_COMPOSE_FAILED (1ull << 12)
#define OD_TRACE_RETIRED_BEFORE_SWAP (1ull << 13)
#define OD_TRACE_SWAP_AUTHORIZED (1ull << 14)
#define OD_TRACE_SWAP_CALLBACK_RETURNED (1ull << 15)
#define OD_TRACE_COMPLETION_FENCE_PENDING (1ull << 16)
#define OD_TRACE_COMPLETION_FENCE_FAILED (1ull << 17)
#define OD_TRACE_STALE (1ull << 18)
#define OD_TRACE_INVALIDATED (1ull << 19)
#define OD_TRACE_BATCH_COMPILED (1ull << 20)
#define OD_TRACE_COMPILE_CANCELLED (1ull << 21)
#define OD_TRACE_COMPILE_DEFERRED (1ull << 22)

// One published commit's road through presentation.
typedef struct PresentationTraceEvent {
  uint64_t sequence;  // the running count when it was written
  uint64_t flags;     // OD_TRACE_*
  PresentationStageRecord source;
  PresentationStageRecord endpoint;
  uint64_t compile_fence;
  uint64_t completion_fence;
  uint32_t endpoint_mismatch_mask;
  uint32_t worker_result;
  uint32_t presenter_result;
} PresentationTraceEvent;

PSX_STATIC_ASSERT(sizeof(PresentationStageRecord) == 112, "a stage record is 112 bytes");
PSX_STATIC_ASSERT(sizeof(PresentationTraceEvent) == 272, "a trace event is 272 bytes");

// The presentation state's counters and records; the queue figures and the
// flags other than publication_blocked are filled only in the copy.
typedef struct PresentationDiagnostics {
  uint64_t epoch;
  uint64_t source_sequence;
  uint64_t guest_vblank;
  uint64_t guest_cycle;
  uint64_t boundaries;
  uint64_t missed_boundaries;
  uint64_t duplicate_boundaries;
  uint64_t invalidations;  // since the last full reset (1 after it)
  uint64_t invalidations_by_reason[6];
  uint64_t published;
  uint64_t holds;
  uint64_t repeat_requests;  // hold requests and phase continuations
  uint64_t presented_holds;
  uint64_t compiled;
  uint64_t invalidated_sources;  // queued commits dropped by an invalidation
  uint64_t cancelled_compiles;
  uint64_t queue_full_rejections;
  uint64_t deferred_compiles;
  uint64_t worker_reentries;
  uint64_t rejected;
  uint64_t superseded_batches;
  uint64_t stale_commits;
  uint64_t stale_batches;
  uint64_t compile_failures;
  uint64_t fence_failures;
  uint64_t core_presented_callbacks;
  uint64_t compile_attempts;
  uint64_t validated_endpoints;
  uint64_t endpoint_validation_failures;
  uint64_t endpoint_mismatches[OD_RENDER_ENDPOINT_MISMATCH_BITS];
  uint64_t compose_attempts;
  uint64_t composed;
  uint64_t compose_failures;
  uint64_t swap_authorizations;
  uint64_t visual_only_updates;
  uint64_t source_coalesces;  // always 0
  uint64_t batch_coalesces;
  uint64_t worker_backpressure;
  uint64_t source_drops;  // always 0
  uint64_t batch_drops;
  uint64_t dropped_phases;
  uint64_t retirement_overflows;
  uint64_t lifecycle_claims;
  uint64_t lifecycle_closes;
  uint64_t lifecycle_rejections;
  uint64_t owner;
  uint32_t last_invalidation_reason;
  uint32_t scene_generation;
  uint32_t source_queue_count;
  uint32_t source_queue_capacity;
  uint32_t slots_in_use;
  uint32_t slots_not_current;
  uint32_t slot_capacity;
  uint32_t retirement_count;
  uint32_t retirement_capacity;
  uint32_t last_endpoint_mismatch_mask;
  PresentationStageRecord published_record;
  PresentationStageRecord compile_source;
  PresentationStageRecord compile_endpoint;
  PresentationStageRecord composed_record;
  PresentationStageRecord swap_authorized;
  PresentationStageRecord compiled_record;
  PresentationStageRecord blocked;
  uint32_t last_worker_result;
  uint64_t last_alpha_numerator;
  uint64_t last_alpha_denominator;
  uint8_t source_pending;
  uint8_t publication_blocked;
  uint8_t worker_active;
  uint8_t presentation_active;
  uint8_t publication_open;
  uint8_t epoch_terminal;
  uint8_t batch_pending;
  uint64_t guard_empties;
  uint64_t due_wholes;
  uint64_t phases;
  uint64_t last_phase_index;
  int64_t last_remaining_ms;
  uint64_t duplicates;
  uint64_t visual_lag_ns;
} PresentationDiagnostics;

PSX_API uint8_t od_render_timeline_source_boundary(uint64_t vblank, uint64_t cycle);
PSX_API uint8_t od_render_timeline_next_identity(uint32_t scene_generation, SourceCommitIdentity* out);
PSX_API uint8_t od_render_timeline_next_work_identity(uint32_t scene_generation, uint64_t cycle,
                                                      SourceCommitIdentity* out);
PSX_API void od_render_timeline_note_hold(void);
PSX_API void od_render_timeline_note_rejection(void);
// Starts a new epoch; the new epoch (all ones once terminal).
PSX_API uint64_t od_render_timeline_invalidate(uint32_t reason);
PSX_API uint8_t od_render_source_queue_has_capacity(void);
PSX_API uint8_t od_render_source_queue_publish(uint64_t commit_handle);
// The queued commit at position index (0 the oldest); 0 when none.
PSX_API uint64_t od_render_source_queue_peek(uint32_t index);
// 0 claimed; 1 owner 0; 2 already claimed by this owner; 4 by another;
// 5 something still in flight; 6 terminal.
PSX_API uint8_t od_render_presentation_lifecycle_claim_open(uint64_t owner);
// 0 closed (a new epoch starts); 1 owner 0 or a reason above 5; 3 not open;
// 4 another owner; 6 closed and the epoch became terminal.
PSX_API uint8_t od_render_presentation_lifecycle_close(uint64_t owner, uint32_t reason, uint64_t* out_epoch);
// Closes and fully resets.
PSX_API void od_render_semantic_presentation_reset(void);
// A copy of the state with the queue figures and flags filled (presenter.cpp);
// null is ignored.
PSX_API void od_render_semantic_presentation_diagnostics(PresentationDiagnostics* out);
