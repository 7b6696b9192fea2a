// The compile entry as far as the services need it to start: it zeroes the
// out-records and refuses every commit until the semantic compiler's entry
// is in place.
#include "render/native_gpu/compile/native_compile_source.h"

int gl_renderer_native_compile_source(uint64_t, GlNativeCompileResult* result, GlNativeHandle* compiled,
                                      uint64_t) {
  if (result) *result = GlNativeCompileResult{};
  if (compiled) *compiled = 0;
  return 0;  // failed
}
