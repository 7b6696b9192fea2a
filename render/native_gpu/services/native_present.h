// Presentation of finished endpoints into the window and the swap, on the
// presenting thread.
#pragma once

#include <stdint.h>

#include "render/native_gpu/services/gl_native_services.h"
#include "runtime/core/export.h"

// Present blockers (the last one is kept in the present bookkeeping).
enum : uint32_t {
  kNativePresentInvalidArgument = 1,
  kNativePresentMismatch = 2,
  kNativePresentPixelsMissing = 3,
  kNativePresentNoContext = 4,
  kNativePresentUploadFailed = 5,
  kNativePresentBadDrawable = 6,
  kNativePresentDrawFailed = 7,
  kNativePresentNoFence = 8,
  kNativeSwapNoContext = 9,
  kNativeSwapFailed = 10,
};

// 1 when the endpoint's image was drawn into the window and a completion
// published (its handle written), else 0 with the handle 0.
PSX_API int gl_renderer_native_present(const GlNativeCompileResult* result, uint64_t numerator,
                                       uint64_t denominator, GlNativeHandle* completion);
// Swaps the frame of the last successful present.
PSX_API void gl_renderer_native_swap(void);

struct NativePresentForm;
// Links the present vertex stage with the fragment source and looks up the
// form's uniforms (a program of 0 and locations of -1 when linking fails).
// Presenting context current.
NativePresentForm native_present_form(const char* fragment_source);

// Tests: 0 draws every image with the full program, 1 (the default) with
// the form of its mode.
void native_present_set_forms(int on);
// Tests: the drawable size present reads instead of the window's (a
// negative width restores the window's).
void native_present_override_drawable(int width, int height);
