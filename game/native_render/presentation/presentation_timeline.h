// The presentation timeline and source queue, in the least form that source
// frames need: the epoch (1 after a reset, +1 per invalidation, all ones
// terminal), the last accepted source boundary (guest VBlank and cycle),
// the source sequence of the last queued commit, the lifecycle owner that
// opens publication, and a queue of 16 sealed commits. The presentation
// worker, presenter and host that take commits from the queue come later;
// until then nothing leaves the queue but an invalidation.
//
// Threads: any; every operation takes the presentation lock (a yielding
// byte spin lock), which comes after the fragment runtime's, the
// compositor's and the source frame's and before the commit lock.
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

typedef struct PresentationDiagnostics {
  uint64_t epoch;
  uint64_t source_sequence;
  uint64_t guest_vblank;
  uint64_t guest_cycle;
  uint64_t boundaries;
  uint64_t missed_boundaries;
  uint64_t duplicate_boundaries;
  uint64_t invalidations;
  uint64_t published;
  uint64_t invalidated_sources;  // queued commits dropped by an invalidation
  uint64_t queue_full_rejections;
  uint64_t stale_commits;
  uint64_t owner;
  uint32_t last_invalidation_reason;
  uint32_t scene_generation;
  uint32_t source_queue_count;
  uint8_t source_pending;
  uint8_t publication_blocked;
  uint8_t publication_open;
  uint8_t epoch_terminal;
} PresentationDiagnostics;

PSX_API uint8_t od_render_timeline_source_boundary(uint64_t vblank, uint64_t cycle);
PSX_API uint8_t od_render_timeline_next_identity(uint32_t scene_generation, SourceCommitIdentity* out);
// Starts a new epoch; the new epoch (all ones once terminal).
PSX_API uint64_t od_render_timeline_invalidate(uint32_t reason);
PSX_API uint8_t od_render_source_queue_has_capacity(void);
PSX_API uint8_t od_render_source_queue_publish(uint64_t commit_handle);
// The queued commit at position index (0 the oldest); 0 when none.
PSX_API uint64_t od_render_source_queue_peek(uint32_t index);
// 0 claimed, 1 owner 0, 2 claimed by another owner.
PSX_API uint8_t od_render_presentation_lifecycle_claim_open(uint64_t owner);
// 0 closed (publication ends, a new epoch starts), 1 not the owner.
PSX_API uint8_t od_render_presentation_lifecycle_close(uint64_t owner, uint32_t reason, uint64_t* out_epoch);
PSX_API void od_render_semantic_presentation_diagnostics(PresentationDiagnostics* out);
// Closes and fully resets (queued commits retired).
PSX_API void od_render_semantic_presentation_reset(void);
