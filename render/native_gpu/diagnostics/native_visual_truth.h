// The visual-truth comparison: a compile's native picture against the
// guest reference paired with its commit, pixel by pixel. Compile thread;
// the store is touched only under the services mutex.
#pragma once

#include <stdint.h>

#include "render/native_gpu/compile/native_source_copy.h"

// PSX_NATIVE_VISUAL_TRUTH starts with '1'; read once per process.
bool native_visual_truth_enabled(void);
// The outcome goes into the matching guest reference record and the
// counters; nothing happens without a record for the copy's identity.
void native_visual_truth_compare(const NativeSourceCopy* copy, const uint32_t* picture, uint64_t digest);
