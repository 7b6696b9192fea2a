// What the native GPU services read of the OpenGL renderer for their
// diagnostics and HD textures: the batch counters, and the HD replacement
// texture cache (hd_texture_cache.cpp).
#pragma once

#include <stdint.h>

#include "mods/runtime/hd_texture.h"
#include "render/gl/raster/gl_batch.h"
#include "runtime/core/export.h"

// The batch counters in their order: flushes, six flush reasons, capacity
// flushes.
PSX_API void gl_renderer_batch_diag(GlBatchDiag* out);
// Binds the replacement texture of a resolved draw of the OpenGL renderer
// on texture unit `unit` from the renderer's own cache, uploading it on a
// miss; the texture id, or 0 when none.
PSX_API uint32_t gl_hd_texture_cache_bind_resolved(const HdTextureResolve* resolve, int unit);

// The replacement textures held in OpenGL: resident count, estimated bytes
// and keys that failed, for the native GPU worker's cache ("native") and
// for the OpenGL renderer's ("legacy"), and the draws of both that used a
// replacement.
typedef struct GlHdTextureStats {
  uint64_t native_resident, native_bytes, native_failed;
  uint64_t legacy_resident, legacy_bytes, legacy_failed;
  uint64_t native_draws;
} GlHdTextureStats;
PSX_API void gl_renderer_hd_texture_stats(GlHdTextureStats* out);

// The mipmap debug view: whether it is on, and the native GPU worker's mip
// cache: resident entries, uploads, decodes that found the content
// unchanged, reuses without decoding, stale markings, draws with mips.
typedef struct GlMipmapDiagnostics {
  uint32_t enabled, resident, uploads, revalidations, hits, invalidations, bound_draws;
} GlMipmapDiagnostics;
PSX_API void gl_renderer_debug_mipmap_diagnostics(GlMipmapDiagnostics* out);
