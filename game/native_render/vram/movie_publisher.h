// The movie publisher: every complete movie frame that the game decodes
// into VRAM becomes an immutable repository resource (kind 6, lifetime
// class 4) that the presentation shows at host resolution, and the last
// frame stays on show while no new one arrives. A frame is assembled from up
// to 32 strips (begin, write strips, publish) or staged whole in one
// transaction (prepare, then commit or cancel); every byte must arrive once
// before it is published. The publisher remembers the latest publication,
// marks discontinuities (a frame dropped, the pixel format changed, the
// state restored), re-publishes the last frame on request (hold), and saves
// itself as an in-memory snapshot image (taken back after an undone render
// transaction) and as the "ODMW" savestate section.
//
// One instance of static state; guest thread only, under the caller's lock;
// repository calls take the repository lock.
//
// Results: 0 done, 1 bad argument, 2 a frame is already open, 3 no open
// frame or a stale token, 4 strip or bytes already received, 5 frame
// incomplete, 6 out of memory, 7 repository refused, 8 nothing published,
// 9 malformed snapshot or section, or a size overflow. Nothing is partly
// applied but counters.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/resources/resource_repository.h"
#include "runtime/core/export.h"

#define OD_RENDER_MOVIE_MAX_STRIPS 32u
#define OD_RENDER_MOVIE_SNAPSHOT_MIN 816u
#define OD_RENDER_MOVIE_WIRE_HEAD 780u

// Discontinuity reasons 1..5; 4 marks a change of pixel format, 5 a
// restored state. The others are the caller's.
#define OD_RENDER_MOVIE_REASON_FORMAT 4u
#define OD_RENDER_MOVIE_REASON_RESTORED 5u

// One frame as the caller describes it. The importer capability
// {2, holder, capability_id} must be valid for lifetime class 4 and the
// owner scope, with access 4.
typedef struct MovieFrameRequest {
  uint64_t resource_id;  // the repository identity the frame is imported under
  uint32_t owner_kind;   // 1 or 2
  uint64_t holder;
  uint64_t capability_id;
  uint64_t owner_scope;
  uint64_t source_tag;  // opaque, carried into the publication
  uint32_t width, height;
  uint32_t strip_count;  // 1..32
  uint64_t frame_bytes;  // a multiple of height, at most 2^32 - 1 bytes a row
  uint8_t rgb24;         // 1: 24-bit pixels
  uint8_t extra_flag;    // carried along
} MovieFrameRequest;

typedef struct MovieFramePublication {
  ResourceRef ref;
  uint32_t owner_kind;
  uint64_t holder;
  uint64_t capability_id;
  uint64_t serial;  // from 1; all ones wraps to 1
  uint64_t source_tag;
  uint32_t strip_mask;
  uint32_t width, height;
  uint8_t rgb24, extra_flag;
  uint8_t held;           // a hold re-published the last frame
  uint8_t discontinuity;  // the frame follows a discontinuity
  uint32_t reason;        // 0..5
} MovieFramePublication;

// A whole frame staged by prepare; the caller owns it until commit or
// cancel, which free it.
typedef struct MovieFrameTransaction MovieFrameTransaction;

typedef struct MovieFramePrepareResult {
  int32_t code;
  uint64_t serial;  // the prospective publication's serial when code is 0
} MovieFramePrepareResult;

// A wire section read and staged, waiting for commit or cancel.
typedef struct MoviePublisherStaging MoviePublisherStaging;

typedef struct MoviePublisherDiagnostics {
  uint64_t frames_published;
  uint64_t observed_serial;
  uint64_t incomplete_publishes;
  uint64_t cancelled_frames;
  uint64_t holds;
  uint64_t discontinuities;
  uint32_t observed_strip_mask;
  uint8_t observed_frame_open;
  uint8_t observed_published;
  uint8_t observed_discontinuity;
  uint32_t observed_reason;  // 0 unless a discontinuity is pending
} MoviePublisherDiagnostics;

// Frees the buffers and zeroes the state; the frame token moves on.
PSX_API void od_render_movie_publisher_reset(void);
// Drops the open frame; the publication and a pending discontinuity stay.
PSX_API void od_render_movie_publisher_scene_boundary(void);

PSX_API int od_render_movie_frame_begin(const MovieFrameRequest* request, uint32_t* out_token);
PSX_API int od_render_movie_frame_write_strip(uint32_t token, uint32_t strip_index, uint64_t offset,
                                              const void* bytes, uint64_t length);
PSX_API int od_render_movie_frame_publish(uint32_t token, MovieFramePublication* out);
PSX_API int od_render_movie_frame_cancel(uint32_t token);
// Imports the published frame again; 8 when nothing is published.
PSX_API int od_render_movie_frame_hold(MovieFramePublication* out);
// Drops an open frame and marks a discontinuity (reason 1..5) for the next
// publication.
PSX_API int od_render_movie_publisher_note_discontinuity(uint32_t reason);

// Stages a one-strip frame of length == frame_bytes; *out_transaction is
// null unless the code is 0.
PSX_API MovieFramePrepareResult od_render_movie_frame_transaction_prepare(const MovieFrameRequest* request,
                                                                          const void* bytes, uint64_t length,
                                                                          MovieFrameTransaction** out_transaction,
                                                                          MovieFramePublication* out_publication);
// Makes the staged frame the publication; frees the transaction whatever
// the result.
PSX_API int od_render_movie_frame_transaction_commit(MovieFrameTransaction* transaction);
PSX_API void od_render_movie_frame_transaction_cancel(MovieFrameTransaction* transaction);

// The in-memory snapshot image (version 5).
PSX_API int od_render_movie_publisher_snapshot_size(uint64_t* out_size);
PSX_API int od_render_movie_publisher_snapshot(void* buffer, uint64_t capacity);
// Undoes a committed transaction: the state of the snapshot taken before it
// comes back, and the repository's current generation with it (the previous
// publication made current again, or the transaction's retired when
// retire is set and the snapshot had none).
PSX_API int od_render_movie_publisher_transaction_rollback(const void* snapshot, uint64_t length, uint64_t ref_id,
                                                           uint64_t ref_generation, uint64_t previous_id,
                                                           uint64_t previous_generation, uint32_t retire);
// Restores a snapshot image through a capability restore of its own; out
// token is the open frame's (0 when none).
PSX_API int od_render_movie_publisher_restore(const void* snapshot, uint64_t length, uint32_t* out_token);

// The "ODMW" savestate section.
PSX_API int od_render_movie_publisher_wire_size(uint64_t* out_size);
PSX_API int od_render_movie_publisher_wire_write(void* destination, uint64_t length);
// Checks a section under its own capability restore, always cancelled.
PSX_API int od_render_movie_publisher_wire_validate(const void* section, uint64_t length, uint64_t new_scope);
// Stages a restore into new_scope; the caller has begun the capability
// restore.
PSX_API int od_render_movie_publisher_wire_prepare(const void* section, uint64_t length, uint64_t new_scope,
                                                   MoviePublisherStaging** out_staged);
PSX_API void od_render_movie_publisher_wire_commit(MoviePublisherStaging* staged, uint32_t* out_token);
PSX_API void od_render_movie_publisher_wire_cancel(MoviePublisherStaging* staged);
// Begin, prepare and commit both, or cancel both.
PSX_API int od_render_movie_publisher_wire_restore(const void* section, uint64_t length, uint64_t new_scope,
                                                   uint32_t* out_token);
PSX_API int od_render_movie_publisher_checkpoint_resource(const MoviePublisherStaging* staged, ResourceRef* out_ref);

PSX_API void od_render_movie_publisher_diagnostics(MoviePublisherDiagnostics* out);
