// The guest render bridge's identity reads and the native stream's material
// observer, as the render baseline uses them. The game's native render core
// is not built into this runtime: the bridge reports the original render
// mode with no producers, nothing presented and nothing completed, and the
// native stream, being off, never calls its observer.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef struct GpuSemanticDraw GpuSemanticDraw;

typedef struct GuestRenderBridgeSnapshot {
  uint32_t requested_render_mode;  // 0 original, 1 shadow, 2 native
  uint32_t effective_render_mode;
  uint32_t scene_fallback_reason;
  uint32_t last_fallback_reason;
  uint8_t scene_flags[2];
  uint64_t producer_count;
  uint64_t producer_binding_count;
  uint64_t fallback_count;
  uint64_t scene_fallback_count_baseline;
  uint64_t scene_fallback_count_delta;
  uint8_t fallback_count_overflowed;
} GuestRenderBridgeSnapshot;

typedef struct GuestRenderBridgeIdentity {
  uint64_t visual_scene_epoch;
  uint64_t visual_state_sequence;
  uint64_t producer_count;
  uint64_t producer_binding_count;
} GuestRenderBridgeIdentity;

// 0 done, 1 null record.
PSX_API int guest_render_bridge_snapshot(GuestRenderBridgeSnapshot* out);
// 0 done, 1 null record, 3 nothing presented yet.
PSX_API int guest_render_bridge_present(GuestRenderBridgeIdentity* out);
// 0 done, 1 null record, 3 none completed.
PSX_API int guest_render_bridge_last_completed(GuestRenderBridgeSnapshot* record, GuestRenderBridgeIdentity* identity);

typedef void (*GuestRenderMaterialObserver)(uint64_t key, const GpuSemanticDraw* draw);
// Installs (or with null removes) the observer of consumed materials.
PSX_API void guest_render_native_stream_set_material_observer(GuestRenderMaterialObserver observer);
PSX_API GuestRenderMaterialObserver guest_render_native_stream_material_observer(void);
