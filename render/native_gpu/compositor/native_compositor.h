// The compositor path: a compositor commit's passes composed on the CPU into
// 32-bit targets, and the display pass's picture taken as the endpoint.
//
// Compile thread, except the retained cache update (services mutex held).
#pragma once

#include <stdint.h>

#include "render/native_gpu/compile/native_compositor_views.h"
#include "render/native_gpu/compile/native_source_copy.h"

// The endpoint picture (display width x height RGBA), or null with a blocker
// in the copy. `views` receives the compile's resource views either way.
uint32_t* native_compositor_compose(NativeSourceCopy* copy, NativeCompositorViews* views);
// Publication: the stored views move into the retained surface cache, which
// takes this commit's identity.
void native_retained_cache_update(const NativeSourceCopy* copy, NativeCompositorViews* views);
