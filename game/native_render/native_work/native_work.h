// Native work: the game's producers hand every semantic draw, mesh draw,
// native operation and VRAM event over at once, and each becomes one native
// operation of a native-work source commit that is opened on demand. At the
// guest's source boundary the render authority flushes with the boundary
// flag: the open commit takes the frame's display and identity, is sealed
// and published into the source queue. A commit that fills up in the middle
// of a frame is flushed without the flag and a new one opened; a full queue
// or lane table is waited out through the host's wait callback, which lets
// the presentation side run. VRAM uploads are imported into the resource
// repository as native pixel resources so that the commit pins them.
//
// Every failure answers false and is recorded once (the first since the last
// public entry point that clears it) as a stage name and a code: the failing
// callee's result where it has one, the event kind for "event-kind", else 0.
//
// Threads: the guest thread only; no lock of its own. The callbacks run on
// that thread; the presentation, commit and repository operations it calls
// take their own locks.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "game/native_render/commits/temporal_coverage.h"
#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_semantic.h"

// What the host's describe callback fills (zeroed before each call): the
// frame's source key (the last word is the game's scene mode, 0..6), its
// display, scene generation, frame span (1 from the host) and
// discontinuity.
typedef struct NativeWorkDescription {
  SourceCommitSourceKey source_key;
  SemanticDisplayDescriptor display;
  uint32_t scene_generation;
  uint32_t frame_span;
  uint8_t discontinuity;
} NativeWorkDescription;

PSX_STATIC_ASSERT(sizeof(NativeWorkDescription) == 88, "NativeWorkDescription is 88 bytes");

// The host shell's services. describe and notify are required; wait yields
// so that presentation can progress (false ends the wait); service runs after
// every appended operation (false is a failure).
typedef struct NativeWorkHostServices {
  int (*describe)(NativeWorkDescription* out);
  int (*wait)(void* user);
  void (*notify)(void* user);
  void* user;
  int (*service)(void* user);
} NativeWorkHostServices;

typedef struct NativeWorkSnapshot {
  uint32_t operation_count;  // of the open commit
  uint32_t upload_count;
  uint8_t open;
  uint8_t sealed_pending;
  const char* failure_stage;  // the first failure's stage name, or null
  uint32_t failure_code;
  uint64_t cycle_epoch;
  uint64_t maximum_cycle;  // the largest guest cycle seen in the cycle epoch
} NativeWorkSnapshot;

// The HD texture runtime as native work calls it: the replacement of a
// semantic draw, written into the operation's carried bytes, and the VRAM
// events it keeps its tracking in step with (an upload only when it carries
// its w * h words). Results other than resolve's are ignored.
typedef struct HdTextureResolve HdTextureResolve;
typedef struct OdRenderHdTextureHooks {
  int (*resolve_semantic)(const GpuSemanticDraw* draw, HdTextureResolve* out);
  void (*on_upload)(int x, int y, int w, int h, const uint16_t* words);
  void (*on_copy)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
  void (*on_fill)(int x, int y, int w, int h);
} OdRenderHdTextureHooks;

// Clears the failure record. Null turns native work off (1); a table without
// describe or notify is refused (0); else it is copied (1).
PSX_API int od_render_native_work_configure(const NativeWorkHostServices* services);
// 1 when a describe function is configured.
PSX_API int od_render_native_work_enabled(void);
// Copies the table (null removes it).
PSX_API void od_render_native_work_set_hd_texture_hooks(const OdRenderHdTextureHooks* hooks);
PSX_API const OdRenderHdTextureHooks* od_render_native_work_hd_texture_hooks(void);
// Null is ignored.
PSX_API void od_render_native_work_snapshot(NativeWorkSnapshot* out);

// 1 when the work is published or nothing needed flushing.
PSX_API int od_render_native_work_flush(uint8_t source_boundary, uint64_t cycle);
// Flushes without the boundary flag, then waits until the source queue is
// empty and the presentation worker idle.
PSX_API int od_render_native_work_drain(uint64_t cycle);
// Cancels the open commit, retires the sealed one and forgets the counts and
// the collector epoch.
PSX_API void od_render_native_work_cancel_pending(void);

// Appends the operation as it is.
PSX_API int od_render_native_work_operation(const SourceCommitNativeOperation* operation, uint64_t cycle);
// A semantic draw (kind 0). The triangles the console would not draw are
// dropped first (a vertex span above 1023 in x or 511 in y); with none left
// nothing is appended and the answer is whether presentation is usable.
PSX_API int od_render_native_work_draw(const GpuSemanticDraw* draw, uint64_t cycle);
// A mesh draw (kind 6) of an instance and its geometry; motion may be null.
PSX_API int od_render_native_work_mesh(const GpuSemanticDraw* draw, const MotionBinding* motion, uint64_t cycle,
                                       ResourceSnapshotRef instance, ResourceSnapshotRef geometry);
// Creates a temporal coverage for the open commit's place on the timeline
// and publishes it into the commit; *out gets the caller's reference.
PSX_API int od_render_native_work_temporal_coverage(uint32_t coverage_kind,
                                                    const TemporalCoverageComponent* components,
                                                    uint32_t component_count, const TemporalCoverageAnchor* anchors,
                                                    uint32_t anchor_count, uint64_t cycle, ResourceSnapshotRef* out);
// Turns a VRAM event into native operations (uploads, readbacks with a
// target, copies, fills, a whole-VRAM restore).
PSX_API int od_render_native_work_vram_event(const GpuVramEvent* event, uint64_t cycle);
