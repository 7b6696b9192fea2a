// The HD replacement textures uploaded to OpenGL, keyed by (texture hash <<
// 32) | palette hash, shared by the rasteriser on the main thread and the
// native GPU worker (one mutex). A key whose image is not decoded yet asks
// for it and draws the guest texture meanwhile; a key whose decode failed is
// not asked again until the runtime's generation changes, which also drops
// every texture. Texels with alpha above 63 become opaque, the others
// transparent black; the decoded copy is forgotten once uploaded.
#include <stdint.h>
#include <string.h>

#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mods/runtime/hd_texture.h"
#include "render/gl/gl_loader.h"
#include "render/native_gpu/native_diag.h"

namespace {

// Estimated GPU bytes of the kept textures, mipmaps included (16/3 bytes a
// texel), at most.
constexpr uint64_t kCacheBytes = 1610612736ull;

struct CachedTexture {
  uint32_t name;
  uint64_t bytes;
  uint64_t last_use;
};

struct HdTextureCache {
  std::mutex mutex;
  uint32_t generation = 0;
  std::unordered_map<uint64_t, CachedTexture> textures;
  std::unordered_set<uint64_t> failed;
  uint64_t bytes = 0, use = 0;
  uint64_t bound_draws = 0;
};
HdTextureCache s_cache;

void drop_all(HdTextureCache& c) {
  for (auto& [key, t] : c.textures) g_gl.DeleteTextures(1, &t.name);
  c.textures.clear();
  c.failed.clear();
  c.bytes = 0;
}

void evict_for(HdTextureCache& c, uint64_t bytes) {
  while (!c.textures.empty() && c.bytes + bytes > kCacheBytes) {
    auto oldest = c.textures.begin();
    for (auto it = c.textures.begin(); it != c.textures.end(); ++it)
      if (it->second.last_use < oldest->second.last_use) oldest = it;
    g_gl.DeleteTextures(1, &oldest->second.name);
    c.bytes -= oldest->second.bytes;
    c.textures.erase(oldest);
  }
}

uint32_t upload(const HdTexturePixels& px, int unit) {
  std::vector<uint8_t> rgba(size_t(px.width) * px.height * 4);
  for (uint32_t y = 0; y < px.height; ++y) {
    const uint8_t* src = px.pixels + size_t(y) * px.pitch;
    uint8_t* dst = &rgba[size_t(y) * px.width * 4];
    for (uint32_t x = 0; x < px.width; ++x, src += 4, dst += 4) {
      const bool opaque = src[3] > 63;
      dst[0] = opaque ? src[0] : 0, dst[1] = opaque ? src[1] : 0, dst[2] = opaque ? src[2] : 0;
      dst[3] = opaque ? 255 : 0;
    }
  }
  uint32_t name = 0;
  g_gl.GenTextures(1, &name);
  g_gl.ActiveTexture(GL_TEXTURE0 + unit);
  g_gl.BindTexture(GL_TEXTURE_2D, name);
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, int(px.width), int(px.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                  rgba.data());
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  g_gl.GenerateMipmap(GL_TEXTURE_2D);
  return name;
}

}  // namespace

uint32_t gl_hd_texture_cache_bind(const HdTextureResolve* resolve, int unit) {
  if (!resolve || !resolve->valid) return 0;
  HdTexturePack* pack = hd_texture_runtime_pack();
  if (!pack) return 0;
  HdTextureCache& c = s_cache;
  std::lock_guard<std::mutex> lock(c.mutex);
  const uint32_t generation = hd_texture_runtime_generation();
  if (generation != c.generation) {
    drop_all(c);
    c.generation = generation;
  }
  const uint64_t key = uint64_t(resolve->texture_hash) << 32 | resolve->palette_hash;
  const auto held = c.textures.find(key);
  if (held != c.textures.end()) {
    held->second.last_use = ++c.use;
    ++c.bound_draws;
    g_gl.ActiveTexture(GL_TEXTURE0 + unit);
    g_gl.BindTexture(GL_TEXTURE_2D, held->second.name);
    return held->second.name;
  }
  if (c.failed.count(key)) return 0;
  HdTexturePixels px;
  const int got = hd_texture_pack_acquire_decoded(pack, resolve->texture_hash, resolve->palette_hash, &px);
  if (got == 0) {
    hd_texture_pack_request_decode(pack, resolve->texture_hash, resolve->palette_hash);
    return 0;
  }
  if (got < 0) {
    c.failed.insert(key);
    return 0;
  }
  const uint64_t bytes = uint64_t(px.width) * px.height * 16 / 3;
  evict_for(c, bytes);
  const uint32_t name = upload(px, unit);
  hd_texture_pixels_release(&px);
  hd_texture_pack_forget_decoded(pack, resolve->texture_hash, resolve->palette_hash);
  c.textures[key] = CachedTexture{name, bytes, ++c.use};
  c.bytes += bytes;
  ++c.bound_draws;
  return name;
}

void gl_renderer_hd_texture_stats(GlHdTextureStats* out) {
  if (!out) return;
  HdTextureCache& c = s_cache;
  std::lock_guard<std::mutex> lock(c.mutex);
  *out = GlHdTextureStats{};
  out->native_resident = c.textures.size();
  out->native_bytes = c.bytes;
  out->native_failed = c.failed.size();
  out->native_draws = c.bound_draws;
}
