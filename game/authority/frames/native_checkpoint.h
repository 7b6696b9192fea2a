// The native render layer's part of a savestate: the "ODCP" chunk, which
// carries the VRAM journal, the VRAM resources, the movie publisher, the
// surface graph and the UI resources back to back behind a 64-byte header.
//
// Saving writes the chunk in one pass. Loading is two-phase: prepare
// validates the chunk and stages every section without touching the live
// state, then commit applies them all or cancel drops the staging. A
// successful prepare returns with the authority lock held; the caller must
// follow it, on the same thread, with exactly one commit or cancel, and
// nothing that enters the authority may run in between.
//
// Every entry point takes the authority lock; any thread may call them.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/export.h"

#define OD_RENDER_CHECKPOINT_VERSION 6u
#define OD_RENDER_CHECKPOINT_HEADER 64u

// A prepared restore; the caller owns it until its commit or cancel.
typedef struct OdRenderCheckpointStaging OdRenderCheckpointStaging;

// Why the last prepare failed (0: it did not).
enum {
  OD_RENDER_CHECKPOINT_OK = 0,
  OD_RENDER_CHECKPOINT_HEADER_BAD = 1,      // null, short, wrong magic or version
  OD_RENDER_CHECKPOINT_SIZES_BAD = 2,       // total, flag or section sizes
  OD_RENDER_CHECKPOINT_NO_MEMORY = 3,
  OD_RENDER_CHECKPOINT_EPOCH_FULL = 4,
  OD_RENDER_CHECKPOINT_JOURNAL_FULL = 5,
  OD_RENDER_CHECKPOINT_JOURNAL = 6,
  OD_RENDER_CHECKPOINT_GENERATION = 7,      // resources written at another journal generation
  OD_RENDER_CHECKPOINT_CAPABILITIES = 8,
  OD_RENDER_CHECKPOINT_RESOURCES = 9,
  OD_RENDER_CHECKPOINT_MOVIE = 10,
  OD_RENDER_CHECKPOINT_MOVIE_RESOURCE = 11,
  OD_RENDER_CHECKPOINT_SURFACES = 12,
  OD_RENDER_CHECKPOINT_UI = 13,
};

// Fault injection for tests: 1 to 4 fail the resources, movie, surface
// graph or UI step of the next prepare after it succeeded; 5 and 6 are the
// repository's restore faults 1 and 2. Commit and cancel clear it.
enum {
  OD_RENDER_CHECKPOINT_FAULT_NONE = 0,
  OD_RENDER_CHECKPOINT_FAULT_RESOURCES = 1,
  OD_RENDER_CHECKPOINT_FAULT_MOVIE = 2,
  OD_RENDER_CHECKPOINT_FAULT_SURFACES = 3,
  OD_RENDER_CHECKPOINT_FAULT_UI = 4,
  OD_RENDER_CHECKPOINT_FAULT_REPOSITORY_1 = 5,
  OD_RENDER_CHECKPOINT_FAULT_REPOSITORY_2 = 6,
};

// The chunk's size; 0 when a section is not ready or the sum overflows.
PSX_API uint64_t psx_od_render_auth_checkpoint_size(void);
// Writes the chunk into exactly size bytes; false when a section fails
// (the bytes written before it stay).
PSX_API bool psx_od_render_auth_checkpoint_write(void* chunk, uint64_t size);
// True with the staging in *out and the authority lock held; false with
// *out null, nothing held and the failure stage recorded.
PSX_API bool psx_od_render_auth_checkpoint_prepare(const void* chunk, uint64_t size, OdRenderCheckpointStaging** out);
PSX_API void psx_od_render_auth_checkpoint_commit(OdRenderCheckpointStaging* staging);
// The commit of a restored boot state or savestate, whose whole VRAM is
// replaced afterwards: the timeline is invalidated first, and the next
// whole-VRAM event keeps what the chunk restored.
PSX_API void psx_od_render_auth_checkpoint_commit_boot_restore(OdRenderCheckpointStaging* staging);
// Drops a prepared restore; null does nothing.
PSX_API void psx_od_render_auth_checkpoint_cancel(OdRenderCheckpointStaging* staging);
// Prepare followed by a plain commit.
PSX_API bool psx_od_render_auth_checkpoint_restore(const void* chunk, uint64_t size);
PSX_API uint32_t psx_od_render_auth_checkpoint_failure_stage(void);
PSX_API void psx_od_render_auth_runtime_test_fail_checkpoint_restore(uint32_t kind);
