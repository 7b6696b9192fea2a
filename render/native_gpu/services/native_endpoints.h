// The compiled-commit and endpoint slots behind the service tables, and the
// guards every GL-touching service uses: which thread may present, the
// presenting-context lock, and whether the OpenGL renderer may draw.
#pragma once

#include <stdint.h>

#include "render/native_gpu/services/native_services_state.h"
#include "runtime/core/export.h"

// 0 pending, 1 ready, 2 invalid, stale or failed. A present completion
// answers only on the presenting thread.
PSX_API int gl_renderer_native_status(GlNativeHandle handle);
// Frees a compiled commit (any thread) or, on the presenting thread, a
// present completion once its fence has signalled.
PSX_API void gl_renderer_native_release_compiled(GlNativeHandle handle);
// The host no longer needs the endpoint; it is reclaimed once nothing shows
// it. The handle is read, not changed.
PSX_API void gl_renderer_native_release_endpoint(const GlNativeHandle* endpoint);
// 1 and a copy of the endpoint's display block when the handle names an
// endpoint in use; 0 with `out` untouched otherwise.
PSX_API int gl_renderer_native_endpoint_metadata(GlNativeHandle endpoint, NativeEndpointDisplay* out);

// Frees an endpoint's pixel buffers when it is released with no references
// and not busy. Services mutex held.
void native_endpoint_slot_free(int index, uint32_t generation);
// Fills the lowest free endpoint with a compile's CPU-staged pixels (owned
// from here on; state staged). The handle, or 0 when `staging` is null or
// every endpoint is in use. Services mutex held.
GlNativeHandle native_endpoint_fill(const NativeEndpointRetained& retained, uint64_t epoch, uint32_t* staging);
// The resident form on a thread without a GL context: the worker's colour
// and mask textures move into the lowest free endpoint, whose old textures
// come back through `color` and `mask` (0: none) for the worker to delete.
// The handle, or 0 with nothing moved when every endpoint is in use.
// Services mutex held.
GlNativeHandle native_endpoint_fill_resident(const NativeEndpointRetained& retained, uint64_t epoch, uint32_t* color,
                                             uint32_t* mask, uint64_t hash);
// Present fences and endpoint textures deleted; framebuffers too when the
// presenting context is current (they belong to it).
void native_slots_delete_gl(bool framebuffers);

// Takes the presenting-context lock with the presenting context current on
// the game window: 1 on success. Presenting thread only.
int native_present_context_enter(void);
// The main context back on the game window (no presenter thread) and the
// lock given up.
void native_present_context_leave(void);
// 1 when the renderer may draw: its main context current on the game window
// or on the hidden "Native main" window, and the renderer active.
int native_context_is_current(void);

// The presentation record of a pending present marked as released before
// its swap (present.cpp).
void native_present_note_released_before_swap(uint64_t record);
