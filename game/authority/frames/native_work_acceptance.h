// The render authority's answers to native work: the description of the
// current frame (the static profile's source key, the display and the
// scene) and the acceptance of each GP0 primitive the GPU hands over while
// native work is on (the GPU's native-work draw hook). Guest thread only.
#pragma once

#include <stdbool.h>

#include "game/native_render/native_work/native_work.h"
#include "runtime/core/export.h"
#include "runtime/gpu/native/gpu_semantic.h"

// Fills the record (zeroed first); false without a record, before the
// authority is configured, outside epochs 1..2^32-1 or for a display
// outside 1..1024 by 1..512.
PSX_API bool psx_od_render_auth_describe_native_work(NativeWorkDescription* out);
// True when the draw was taken (by native work or by a battle rule); false
// when native work refused it or the draw is null.
PSX_API bool psx_od_render_auth_accept_native_draw(const GpuSemanticDraw* draw);
