// Presentation hand-over to the native presenter thread (see
// native_presenter.h). The flag, thread and context change under the
// presentation mutex, which the swap takes too.
#include "render/native_gpu/native_presenter.h"

#include <SDL3/SDL.h>

#include "render/gl/gl_context.h"

// Refuses any thread but the context's owner. The hidden window is kept in the record, so a
// repeated call reuses it.
int gl_renderer_native_main_detach_window(void) {
  GlContextRecord& c = g_glctx;
  if (!c.context || !c.window || SDL_GetCurrentThreadID() != c.owner_thread) return 0;
  if (!c.detached_window)
    c.detached_window = SDL_CreateWindow("Native main", 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!c.detached_window) return 0;
  if (SDL_GL_MakeCurrent(c.detached_window, c.context)) return 1;
  // The failed switch is undone by making the context current on the game window again.
  SDL_GL_MakeCurrent(c.window, c.context);
  return 0;
}

int gl_renderer_native_main_attach_window(void) {
  GlContextRecord& c = g_glctx;
  if (!c.context || !c.window || !SDL_GL_MakeCurrent(c.window, c.context)) return 0;
  // Destroyed only after the context has moved to the game window; on failure above it stays,
  // because the context may still be current on it.
  if (c.detached_window) SDL_DestroyWindow(c.detached_window);
  c.detached_window = nullptr;
  return 1;
}

int gl_renderer_native_presenter_thread_begin(void) {
  GlContextRecord& c = g_glctx;
  SDL_GLContextState* mine = SDL_GL_GetCurrentContext();
  if (!mine || !c.present_mutex) return 0;
  // Thread, context and flag change in one locked step, so a swap holding the mutex never sees a
  // half-finished hand-over.
  SDL_LockMutex(c.present_mutex);
  c.presenter_thread = SDL_GetCurrentThreadID();
  c.presenter_context = mine;
  c.presenter_owns = 1;
  SDL_UnlockMutex(c.present_mutex);
  return 1;
}

void gl_renderer_native_presenter_thread_end(void) {
  GlContextRecord& c = g_glctx;
  if (!c.present_mutex) return;
  SDL_LockMutex(c.present_mutex);
  c.presenter_owns = 0;
  c.presenter_thread = 0;
  c.presenter_context = nullptr;
  SDL_UnlockMutex(c.present_mutex);
}
