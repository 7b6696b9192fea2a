// What the native GPU services capture for the host: the guest's reference
// frame at each source boundary and the source of a native frame. Without a
// native GPU worker nothing is compiled from them.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// One capture request of the presentation host (the source frame's serial).
typedef struct GlNativeCaptureRequest {
  uint64_t serial;
} GlNativeCaptureRequest;

// Non-zero when the source was captured; never without a worker.
PSX_API int gl_renderer_native_capture_source(const GlNativeCaptureRequest* request);
PSX_API void gl_renderer_native_capture_guest_reference(uint64_t vblank_count, uint64_t cycle_count);
// References captured so far, and the VBlank count of the last.
PSX_API uint64_t gl_renderer_native_guest_references(uint64_t* last_vblank);
