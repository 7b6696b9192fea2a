// The GP0 executor's semantic-record builders for the native-work draw hook.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_semantic.h"

// Builds the native-work hook's record of one GP0 packet decoded under env;
// false without a native-work draw hook or when the packet does not decode.
PSX_API int gpu_native_work_semantic_for_packet(const uint32_t* words, int count, const GpuNativeEnvironment* env,
                                                const GpuGp0Source* source, GpuSemanticDraw* out);
// The same for one polyline segment (BGR555 colours, coordinates with the
// drawing offset applied; remove_offset subtracts it again).
PSX_API int gpu_native_work_semantic_for_segment(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                                                 uint16_t c1, int shaded, uint32_t semi_transparent,
                                                 int remove_offset, const GpuGp0Source* source,
                                                 GpuSemanticDraw* out);
