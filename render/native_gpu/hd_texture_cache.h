// HD replacement textures held in OpenGL for one user (the native GPU
// worker has one, the OpenGL renderer another), keyed by texture hash << 32
// | palette hash, with a budget of estimated GPU bytes. Entries belong to
// one generation of the HD runtime; a new generation empties the cache.
//
// Only the thread that owns the cache's GL objects touches it; the
// counters are atomics for the diagnostics.
#pragma once

#include <stdint.h>

#include <atomic>

#include "game/native_render/commits/source_commit.h"
#include "runtime/core/export.h"

#define GL_HD_TEXTURE_BUDGET 0x60000000ull  // 1.5 GiB

struct GlHdTextureEntry {
  uint64_t key;
  uint32_t texture;  // 0: none
  uint64_t bytes;    // estimate, mipmaps included
  uint64_t stamp;
  uint8_t failed;  // the pack cannot serve the key in this generation
};

struct GlHdTextureCache {
  GlHdTextureEntry* entries;
  uint32_t count, capacity;
  uint64_t use;
  uint32_t generation;
  uint64_t budget;  // 0: GL_HD_TEXTURE_BUDGET
  uint8_t* conversion;
  uint64_t conversion_capacity;
  std::atomic<uint64_t> bytes, live, failures;
  std::atomic<uint64_t> draws;  // primitives drawn with one of its textures
};

extern GlHdTextureCache g_native_hd_textures;    // the native GPU worker's
extern GlHdTextureCache g_renderer_hd_textures;  // the OpenGL renderer's

// The key's texture bound on `unit`, uploaded on a miss once the pack has
// decoded it; 0 when there is none to use now (the draw uses guest texels).
uint32_t gl_hd_texture_cache_bind(GlHdTextureCache* cache, const SourceCommitHdKey* key, int unit);
// Every texture deleted and the cache emptied (its context is current).
void gl_hd_texture_cache_release(GlHdTextureCache* cache);
// The OpenGL renderer's cache released (the main context is current).
PSX_API void gl_renderer_hd_textures_release(void);
