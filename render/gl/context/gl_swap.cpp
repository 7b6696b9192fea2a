// The window swap under the presentation rule (see gl_context.h). The
// presentation mutex decides who presents; the presenter thread's swap
// runs outside it, since its context is its own.
#include <SDL3/SDL.h>

#include "render/gl/context/gl_context.h"
#include "render/gl/gl_state.h"

int gl_swap_window_owned(int mode) {
  GlContextRecord& c = g_glctx;
  if (!c.window || !c.owner_thread || !c.present_mutex) return 0;
  const uint64_t me = SDL_GetCurrentThreadID();
  SDL_LockMutex(c.present_mutex);
  if (mode == 1) {
    // The native services' swap: the presenting thread with their
    // presenting context current, while the services run.
    const bool thread = c.presenter_thread ? me == c.presenter_thread : me == c.owner_thread;
    SDL_GLContextState* native = c.native_context;
    const bool active = g_glr.native_services_active != 0;
    SDL_UnlockMutex(c.present_mutex);
    if (!active || !thread || !native || SDL_GL_GetCurrentContext() != native) return 0;
    return SDL_GL_SwapWindow(c.window) ? 1 : 0;
  }
  if (c.presenter_owns) {
    const bool thread = c.presenter_thread ? me == c.presenter_thread : me == c.owner_thread;
    SDL_GLContextState* presenter = c.presenter_context;
    SDL_UnlockMutex(c.present_mutex);
    if (mode != 2 || !thread || !presenter || SDL_GL_GetCurrentContext() != presenter) return 0;
    return SDL_GL_SwapWindow(c.window) ? 1 : 0;
  }
  int swapped = 0;
  if (mode == 0 && me == c.owner_thread && c.context && SDL_GL_GetCurrentContext() == c.context)
    swapped = SDL_GL_SwapWindow(c.window) ? 1 : 0;
  SDL_UnlockMutex(c.present_mutex);
  return swapped;
}
