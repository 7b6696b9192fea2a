// Images and textures of the launcher (see launcher_platform.h): files
// read whole through the launcher's file reader (so a FIFO or a device in a
// picture's place is no picture, at once), decoded to RGBA with stb_image,
// uploaded as linear-filtered, edge-clamped GL textures. Failures give null
// pixels or a zero texture, without a message.
#include <limits.h>
#include <stdlib.h>

#include "launcher/core/launcher_files.h"
#include "launcher/core/window/launcher_gl.h"
#include "launcher/core/window/launcher_platform.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

// Every pixel within tolerance of the first pixel's colour, on each of red,
// green and blue, becomes transparent.
void apply_colour_key(unsigned char* px, int w, int h, int tolerance) {
  const int r = px[0], g = px[1], b = px[2];
  const size_t n = size_t(w) * size_t(h);
  for (size_t i = 0; i < n; ++i) {
    unsigned char* p = px + i * 4;
    const int dr = abs(p[0] - r), dg = abs(p[1] - g), db = abs(p[2] - b);
    const int d = dr > dg ? (dr > db ? dr : db) : (dg > db ? dg : db);
    if (d <= tolerance) p[3] = 0;
  }
}

LauncherTexture upload(unsigned char* px, int w, int h) {
  LauncherTexture t{};
  const LauncherGl* gl = launcher_gl();
  if (gl) {
    GLuint id = 0;
    gl->GenTextures(1, &id);
    gl->BindTexture(GL_TEXTURE_2D, id);
    gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    gl->BindTexture(GL_TEXTURE_2D, 0);
    t = {id, w, h};
  }
  launcher_image_free(px);
  return t;
}

LauncherTexture load(const char* path, int tolerance) {
  int w = 0, h = 0;
  unsigned char* px = launcher_image_load_rgba(path, &w, &h);
  if (!px) return LauncherTexture{};
  if (tolerance >= 0) apply_colour_key(px, w, h, tolerance);
  return upload(px, w, h);
}

}  // namespace

unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height) {
  if (!path || !*path) return nullptr;
  uint8_t* bytes = nullptr;
  size_t size = 0;
  if (!launcher_read_whole_file(path, &bytes, &size)) return nullptr;
  int w = 0, h = 0, channels = 0;
  unsigned char* px = size > 0 && size <= INT_MAX ? stbi_load_from_memory(bytes, int(size), &w, &h, &channels, 4)
                                                  : nullptr;
  free(bytes);
  if (!px) return nullptr;
  if (w <= 0 || h <= 0) {
    stbi_image_free(px);
    return nullptr;
  }
  if (width) *width = w;
  if (height) *height = h;
  return px;
}

// stb_image allocates with malloc.
void launcher_image_free(unsigned char* pixels) { stbi_image_free(pixels); }

LauncherTexture launcher_texture_load(const char* path) { return load(path, -1); }

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
  return load(path, tolerance < 0 ? 0 : tolerance);
}

void launcher_texture_free(LauncherTexture* texture) {
  if (!texture || texture->id == 0) return;
  if (const LauncherGl* gl = launcher_gl()) {
    const GLuint id = texture->id;
    gl->DeleteTextures(1, &id);
  }
  texture->id = 0;
}
