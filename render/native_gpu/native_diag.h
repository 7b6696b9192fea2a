// What the native GPU services read of the OpenGL renderer for their
// diagnostics and HD textures: the batch counters, and the HD replacement
// texture cache (hd_texture_cache.cpp).
#pragma once

#include <stdint.h>

#include "mods/runtime/hd_texture.h"
#include "render/gl/gl_batch.h"
#include "runtime/core/export.h"

// The batch counters in their order: flushes, six flush reasons, capacity
// flushes.
PSX_API void gl_renderer_batch_diag(GlBatchDiag* out);
// Binds the replacement texture of a resolved draw on texture unit `unit`,
// uploading it on a miss; the texture id, or 0 when none.
PSX_API uint32_t gl_hd_texture_cache_bind(const HdTextureResolve* resolve, int unit);
