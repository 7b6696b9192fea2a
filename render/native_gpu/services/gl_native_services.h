// The two service tables through which the game's presentation host drives
// the native GPU services, and the compile record they exchange. The
// services fill both tables when they start; the presentation worker calls
// the compile table on its own thread, the presenter calls the present
// table on the owner thread. Every slot is called through exactly the type
// declared here.
//
// Handles (GlNativeHandle, fences) carry a slot in the low 32 bits and a
// generation in the high 32; 0 is never a valid handle.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef uint64_t GlNativeHandle;

// What one compile produced: the endpoint to present and the identity of
// the commit it was compiled from, which the presentation checks against
// the commit's header.
typedef struct GlNativeCompileResult {
  GlNativeHandle endpoint;
  uint64_t epoch;
  uint64_t source_sequence;
  uint64_t guest_vblank;
  uint64_t guest_cycle;
  uint32_t scene_generation;
  uint64_t semantic_digest;
  uint32_t width, height, format;
  uint64_t backend_generation;  // the services' generation; never 0
  uint32_t phase_count;         // interpolation phases between the predecessor and this frame
  uint64_t phase_interval_ns;
  uint64_t temporal_id;
  uint64_t predecessor_temporal_id;
} GlNativeCompileResult;

// Compile results.
#define GL_NATIVE_COMPILE_DONE 1u       // the endpoint is filled and a fence handed out
#define GL_NATIVE_COMPILE_CANCELLED 2u  // the commit is consumed without an endpoint
#define GL_NATIVE_COMPILE_DEFERRED 3u   // not done; call again later
// Fence status.
#define GL_NATIVE_FENCE_PENDING 0u
#define GL_NATIVE_FENCE_COMPLETE 1u  // 2 and more: failed

typedef struct GlNativeCompileServices {
  uint32_t (*compile)(uint64_t commit, GlNativeCompileResult* out, uint64_t* out_fence, void* user);
  uint32_t (*status)(uint64_t fence, void* user);
  void (*release_compiled)(uint64_t fence, void* user);
  void (*release_endpoint)(const GlNativeCompileResult* endpoint, void* user);
  void* user;
} GlNativeCompileServices;

typedef struct GlNativePresentServices {
  uint32_t (*status)(uint64_t fence, void* user);
  // Composes the endpoint at the interpolation alpha numerator / denominator
  // (numerator <= denominator); true with a completion fence when composed.
  uint8_t (*present)(const GlNativeCompileResult* endpoint, uint64_t alpha_numerator, uint64_t alpha_denominator,
                     uint64_t* out_fence, void* user);
  void (*swap)(void* user);  // authorises the window swap of the composed frame
  void (*release)(uint64_t fence, void* user);
  void* user;
  uint64_t generation;             // +1 per start of the services
  uint64_t (*tick)(void* user);    // monotonic nanoseconds; may be null
  uint64_t reserved[2];
} GlNativePresentServices;

PSX_STATIC_ASSERT(sizeof(GlNativeCompileServices) == 5 * 8, "the compile table is five words");
PSX_STATIC_ASSERT(sizeof(GlNativePresentServices) == 9 * 8, "the present table is nine words");
