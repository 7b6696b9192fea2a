// The HD replacement texture caches: a key whose image is not decoded yet
// asks the pack for it and draws the guest texture meanwhile; a key the pack
// cannot serve (or whose image cannot be a texture) is not asked again until
// the runtime's generation changes, which also drops every texture. Texels
// with alpha above 63 become opaque, the others transparent black; the
// decoded copy goes back to the pack once uploaded.
#include "render/native_gpu/hd_texture_cache.h"

#include <stdlib.h>
#include <string.h>

#include "mods/runtime/hd/hd_decode.h"
#include "mods/runtime/hd/hd_runtime.h"
#include "mods/runtime/hd_texture.h"
#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/native_diag.h"
#include "render/native_gpu/worker/native_gl.h"

GlHdTextureCache g_native_hd_textures;
GlHdTextureCache g_renderer_hd_textures;

namespace {

void delete_entry_texture(GlHdTextureCache* c, GlHdTextureEntry& e) {
  if (!e.texture) return;
  g_gl.DeleteTextures(1, &e.texture);
  e.texture = 0;
  c->bytes -= e.bytes;
  --c->live;
}

void empty(GlHdTextureCache* c) {
  for (uint32_t i = 0; i < c->count; ++i) delete_entry_texture(c, c->entries[i]);
  c->count = 0;
  c->bytes = 0;
  c->live = 0;
  c->failures = 0;
}

GlHdTextureEntry* find(GlHdTextureCache* c, uint64_t key) {
  for (uint32_t i = 0; i < c->count; ++i)
    if (c->entries[i].key == key) return &c->entries[i];
  return nullptr;
}

// A new entry at the end (the array doubles from 64); null when it cannot grow.
GlHdTextureEntry* append(GlHdTextureCache* c, uint64_t key) {
  if (c->count == c->capacity) {
    const uint32_t capacity = c->capacity ? c->capacity * 2 : 64;
    auto* grown = static_cast<GlHdTextureEntry*>(realloc(c->entries, sizeof(GlHdTextureEntry) * capacity));
    if (!grown) return nullptr;
    c->entries = grown;
    c->capacity = capacity;
  }
  GlHdTextureEntry& e = c->entries[c->count++];
  e = GlHdTextureEntry{};
  e.key = key;
  e.stamp = ++c->use;
  return &e;
}

void fail(GlHdTextureCache* c, GlHdTextureEntry* e) {
  e->failed = 1;
  ++c->failures;
}

// Live entries with the oldest stamps go until `bytes` more fit the budget.
void evict_for(GlHdTextureCache* c, uint64_t bytes) {
  const uint64_t budget = c->budget ? c->budget : GL_HD_TEXTURE_BUDGET;
  while (c->bytes + bytes > budget && c->live) {
    GlHdTextureEntry* oldest = nullptr;
    for (uint32_t i = 0; i < c->count; ++i) {
      GlHdTextureEntry& e = c->entries[i];
      if (e.texture && (!oldest || e.stamp < oldest->stamp)) oldest = &e;
    }
    if (!oldest) return;
    delete_entry_texture(c, *oldest);
    *oldest = c->entries[--c->count];  // the entry goes; the last takes its place
  }
}

// The pixels as RGBA8 in the conversion buffer; false when they cannot be
// (a stride other than width x 4, or a buffer that cannot grow).
bool convert(GlHdTextureCache* c, const HdTexturePixels& px) {
  const uint64_t row = uint64_t(px.width) * 4u, size = row * px.height;
  if (uint64_t(px.pitch) != row || !px.pixels) return false;
  if (size > c->conversion_capacity) {
    auto* grown = static_cast<uint8_t*>(realloc(c->conversion, size));
    if (!grown) return false;
    c->conversion = grown;
    c->conversion_capacity = size;
  }
  const uint8_t* src = px.pixels;
  uint8_t* dst = c->conversion;
  for (uint64_t i = 0; i < size; i += 4) {
    const bool opaque = src[i + 3] > 63;
    dst[i] = opaque ? src[i] : 0, dst[i + 1] = opaque ? src[i + 1] : 0, dst[i + 2] = opaque ? src[i + 2] : 0;
    dst[i + 3] = opaque ? 255 : 0;
  }
  return true;
}

bool fits_driver(uint32_t width, uint32_t height) {
  GLint largest = 0;
  g_gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  return width && height && largest > 0 && width <= uint32_t(largest) && height <= uint32_t(largest);
}

uint32_t upload(const GlHdTextureCache* c, uint32_t width, uint32_t height, int unit) {
  GLint alignment = 4, row_length = 0;
  g_gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  g_gl.GetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
  native_gl_error_drain();
  uint32_t name = 0;
  g_gl.GenTextures(1, &name);
  g_gl.ActiveTexture(GL_TEXTURE0 + unit);
  g_gl.BindTexture(GL_TEXTURE_2D, name);
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                  c->conversion);
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
  g_gl.GenerateMipmap(GL_TEXTURE_2D);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (native_gl_error_drain()) {
    g_gl.DeleteTextures(1, &name);
    return 0;
  }
  return name;
}

}  // namespace

uint32_t gl_hd_texture_cache_bind(GlHdTextureCache* c, const SourceCommitHdKey* key, int unit) {
  // 1.
  if (!c || !key || !key->present) return 0;
  HdTexturePack* pack = hd_texture_runtime_pack();
  if (!pack) return 0;
  // 2.
  const uint32_t generation = hd_texture_runtime_generation();
  const uint64_t k = uint64_t(key->texture_hash) << 32 | key->palette_hash;
  if (generation != c->generation) {
    empty(c);
    c->generation = generation;
  } else if (GlHdTextureEntry* e = find(c, k)) {
    if (e->failed || !e->texture) return 0;
    e->stamp = ++c->use;
    g_gl.ActiveTexture(GL_TEXTURE0 + unit);
    g_gl.BindTexture(GL_TEXTURE_2D, e->texture);
    return e->texture;
  }
  // 3. A miss: the decoded pixels, once the pack has them.
  HdTexturePixels px{};
  const int got = hd_texture_pack_acquire_decoded(pack, key->texture_hash, key->palette_hash, &px);
  if (got == 0) {
    hd_texture_pack_request_decode(pack, key->texture_hash, key->palette_hash);
    return 0;
  }
  GlHdTextureEntry* e = append(c, k);
  if (!e) {
    if (got == 1) hd_texture_pixels_release(&px);
    return 0;
  }
  if (got != 1) {
    fail(c, e);
    return 0;
  }
  // 4. Sizes in 64 bits: an image the driver or the buffer cannot hold
  // fails the key instead of overflowing a 32-bit product.
  const uint32_t width = px.width, height = px.height;
  const bool usable = fits_driver(width, height) && convert(c, px);
  hd_texture_pixels_release(&px);
  hd_texture_pack_forget_decoded(pack, key->texture_hash, key->palette_hash);
  if (!usable) {
    fail(c, e);
    return 0;
  }
  // 5.
  const uint64_t bytes = uint64_t(width) * height * 16u / 3u;
  const uint64_t stamp = e->stamp;
  evict_for(c, bytes);
  e = find(c, k);  // eviction may have moved it
  if (!e || e->stamp != stamp) return 0;
  // 6.
  const uint32_t name = upload(c, width, height, unit);
  if (!name) {
    fail(c, e);
    return 0;
  }
  e->texture = name;
  e->bytes = bytes;
  c->bytes += bytes;
  ++c->live;
  return name;
}

void gl_hd_texture_cache_release(GlHdTextureCache* c) {
  empty(c);
  free(c->entries);
  free(c->conversion);
  c->entries = nullptr;
  c->conversion = nullptr;
  c->capacity = 0;
  c->conversion_capacity = 0;
}

void gl_renderer_hd_textures_release(void) { gl_hd_texture_cache_release(&g_renderer_hd_textures); }

uint32_t gl_hd_texture_cache_bind_resolved(const HdTextureResolve* resolve, int unit) {
  if (!resolve || !resolve->valid) return 0;
  SourceCommitHdKey key{};
  key.texture_hash = resolve->texture_hash;
  key.palette_hash = resolve->palette_hash;
  key.present = 1;
  const uint32_t name = gl_hd_texture_cache_bind(&g_renderer_hd_textures, &key, unit);
  if (name) ++g_renderer_hd_textures.draws;
  return name;
}

void gl_renderer_hd_texture_stats(GlHdTextureStats* out) {
  if (!out) return;
  *out = GlHdTextureStats{};
  const GlHdTextureCache& n = g_native_hd_textures;
  out->native_resident = n.live;
  out->native_bytes = n.bytes;
  out->native_failed = n.failures;
  const GlHdTextureCache& r = g_renderer_hd_textures;
  out->legacy_resident = r.live;
  out->legacy_bytes = r.bytes;
  out->legacy_failed = r.failures;
  out->native_draws = n.draws + r.draws;
}
