// OpenGL entry points of the launcher (see launcher_gl.h). They are looked
// up again whenever another context is current, since a driver may hand
// each context its own.
#include "launcher/core/window/launcher_gl.h"

#include <SDL3/SDL_video.h>

namespace {

struct GlState {
  SDL_GLContext context = nullptr;
  LauncherGl gl{};
  bool complete = false;
};

GlState s_gl;

template <class Fn>
bool resolve(Fn& slot, const char* name) {
  slot = reinterpret_cast<Fn>(SDL_GL_GetProcAddress(name));
  return slot != nullptr;
}

}  // namespace

const LauncherGl* launcher_gl(void) {
  SDL_GLContext current = SDL_GL_GetCurrentContext();
  if (!current) return nullptr;
  if (current != s_gl.context) {
    LauncherGl& g = s_gl.gl;
    bool ok = resolve(g.GenTextures, "glGenTextures");
    ok &= resolve(g.DeleteTextures, "glDeleteTextures");
    ok &= resolve(g.BindTexture, "glBindTexture");
    ok &= resolve(g.TexParameteri, "glTexParameteri");
    ok &= resolve(g.TexImage2D, "glTexImage2D");
    ok &= resolve(g.PixelStorei, "glPixelStorei");
    ok &= resolve(g.ReadPixels, "glReadPixels");
    ok &= resolve(g.Viewport, "glViewport");
    ok &= resolve(g.ClearColor, "glClearColor");
    ok &= resolve(g.Clear, "glClear");
    s_gl.context = current;
    s_gl.complete = ok;
  }
  return s_gl.complete ? &s_gl.gl : nullptr;
}
