// Entry-point resolution of the OpenGL renderer (see gl_loader.h).
#include "render/gl/context/gl_loader.h"

#include <SDL3/SDL_video.h>
#include <stdlib.h>
#include <string.h>

GlApi g_gl;

namespace {

void* sdl_resolver(const char* name) { return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name)); }

GlProcResolver s_resolver = sdl_resolver;

template <class Fn>
void resolve_into(Fn& slot, const char* name) {
  slot = reinterpret_cast<Fn>(gl_loader_resolve_one(name));
}

}  // namespace

void gl_loader_set_resolver(GlProcResolver resolver) { s_resolver = resolver ? resolver : sdl_resolver; }

// Context creation also comes through here for glDisable and glGetString, called before the table
// is filled.
void* gl_loader_resolve_one(const char* name) { return s_resolver(name); }

int gl_loader_resolve(void) {
  g_gl = GlApi{};
  int complete = 1;
// A null pointer only lowers the flag and the remaining names are still looked up; the final 0
// stops context creation before any program is built.
#define GL_RESOLVE_REQUIRED(name)          \
  resolve_into(g_gl.name, "gl" #name);     \
  if (!g_gl.name) complete = 0;
  GL_BASE_FUNCTIONS(GL_RESOLVE_REQUIRED)
  GL_REQUIRED_FUNCTIONS(GL_RESOLVE_REQUIRED)
#undef GL_RESOLVE_REQUIRED
#define GL_RESOLVE_OPTIONAL(name) resolve_into(g_gl.name, "gl" #name);
  GL_OPTIONAL_FUNCTIONS(GL_RESOLVE_OPTIONAL)
#undef GL_RESOLVE_OPTIONAL
  // The barrier counts only when the driver advertises it; "0" switches it
  // off for drivers whose barrier misbehaves.
  const char* barrier = getenv("PSX_GL_TEXTURE_BARRIER");
  // A resolver can return a pointer for a function the driver lacks, so the extension list
  // decides.
  if (!SDL_GL_ExtensionSupported("GL_ARB_texture_barrier") || (barrier && strcmp(barrier, "0") == 0))
    g_gl.TextureBarrier = nullptr;
  return complete;
}

// With DeleteProgram null again, gl_raster_release skips its transaction, parked-frame, layer and
// native-view steps.
void gl_loader_clear(void) { g_gl = GlApi{}; }
