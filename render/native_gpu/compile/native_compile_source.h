// The compile service of the service tables: one queued SourceCommit
// compiled into an endpoint on the presentation host's worker thread.
#pragma once

#include <stdint.h>

#include "render/native_gpu/services/gl_native_services.h"
#include "runtime/core/export.h"

// 0 failed, 1 published with an endpoint, 2 published without one, 3 call
// again with the same source. `result` and `compiled` are zeroed first.
PSX_API int gl_renderer_native_compile_source(uint64_t source, GlNativeCompileResult* result,
                                              GlNativeHandle* compiled, uint64_t user);
