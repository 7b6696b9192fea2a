// What the native GPU services capture for the visual-truth check: each
// sealed source as the compositor's sealing path hands it over (paired
// with the pending guest reference), and the guest references themselves
// (native_guest_reference.h).
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "render/native_gpu/diagnostics/native_guest_reference.h"
#include "runtime/core/export.h"

// 1 when `header` is the sealed source's own header (the 64-bit word after
// the seal digest excepted); a mismatch is counted as a rejection. Any
// thread; 0 while the services are stopped.
PSX_API int gl_renderer_native_capture_source(uint64_t source, const SourceCommitHeader* header);
