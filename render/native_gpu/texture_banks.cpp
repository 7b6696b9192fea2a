// Mod texture banks on the OpenGL renderer: each bank's texels, asked for
// once, become a 16-bit unsigned word texture of the bank's size that the
// textured programs sample in place of the VRAM word texture. The textures
// belong to the context they were made in; a new context starts afresh.
#include "render/native_gpu/texture_banks.h"

#include <stdint.h>

#include <unordered_map>

#include "mods/runtime/texture_banks.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/gl_state.h"

namespace {

struct BankTextures {
  const void* context = nullptr;
  std::unordered_map<uint32_t, uint32_t> names;  // bank -> texture
};

BankTextures& bank_textures() {
  static BankTextures t;
  if (t.context != g_glctx.context) {
    t.context = g_glctx.context;
    t.names.clear();  // the old context took its textures with it
  }
  return t;
}

uint32_t upload(uint32_t bank) {
  uint32_t w = 0, h = 0;
  const void* texels = mod_texture_bank_pixels(bank, &w, &h);
  if (!texels) return 0;
  const uint32_t name = gl_texture_create(GL_R16UI, int(w), int(h), GL_RED_INTEGER, GL_UNSIGNED_SHORT);
  if (!name) return 0;
  g_gl.BindTexture(GL_TEXTURE_2D, name);
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 2);
  g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, int(w), int(h), GL_RED_INTEGER, GL_UNSIGNED_SHORT, texels);
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
  return name;
}

}  // namespace

void gl_renderer_texture_banks_release(int delete_textures) {
  BankTextures& t = bank_textures();
  if (delete_textures)
    for (auto& [bank, name] : t.names)
      if (name) g_gl.DeleteTextures(1, &name);
  t.names.clear();
  g_glr.texture_bank = 0;
}

int gl_renderer_texture_banks_supported(void) { return g_glr.raster_ready ? 1 : 0; }

int gl_renderer_select_texture_bank(int bank) {
  GlRendererState& s = g_glr;
  const uint32_t id = uint32_t(bank) & 0xFFFF;
  if (!id) {
    s.texture_bank = 0;
    return 1;
  }
  if (!s.raster_ready || !gl_context_current()) return 0;
  uint32_t& name = bank_textures().names[id];
  if (!name) name = upload(id);
  if (!name) return 0;
  s.texture_bank = name;
  return 1;
}
