// The guest render bridge and the native stream's material observer, as the
// render baseline uses them.
#pragma once

#include <stdint.h>

#include "game/native_render/bridge/guest_render_bridge.h"
#include "runtime/core/export.h"

typedef struct GpuSemanticDraw GpuSemanticDraw;

typedef void (*GuestRenderMaterialObserver)(uint64_t key, const GpuSemanticDraw* draw);
// Installs (or with null removes) the observer of consumed materials.
PSX_API void guest_render_native_stream_set_material_observer(GuestRenderMaterialObserver observer);
PSX_API GuestRenderMaterialObserver guest_render_native_stream_material_observer(void);
