/*
 * Gates GL access by thread and current context, and builds the error drain and the fence wait on
 * that gate: a refused thread gets a failure result and no GL call is made. Releasing a target
 * does not ask the gate, so its caller needs a context current that shares the textures.
 */
#include "render/native_gpu/worker/native_gl.h"

#include <SDL3/SDL.h>
#include <string.h>

#include <atomic>

#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/worker/native_render_target.h"

namespace {
std::atomic<SDL_GLContextState*> s_worker_context{nullptr};
}  // namespace

void native_gl_set_worker_context(SDL_GLContextState* context) {
  s_worker_context = context;
}

int native_gl_thread_allowed(void) {
  const uint64_t me = SDL_GetCurrentThreadID();
  if (g_glctx.owner_thread && me == g_glctx.owner_thread) return 1;
  if (g_glctx.presenter_thread && me == g_glctx.presenter_thread) return 1;
  SDL_GLContextState* worker = s_worker_context.load();
  // A null worker context must not match a thread that has no context current.
  return worker && SDL_GL_GetCurrentContext() == worker;
}

int native_gl_error_drain(void) {
  if (!native_gl_thread_allowed()) return 1;
  int any = 0;
  // The cap ends the loop if GetError keeps reporting, as a lost context can.
  for (int guard = 0; guard < 64 && g_gl.GetError() != GL_NO_ERROR; ++guard) any = 1;
  return any;
}

uint32_t native_gl_wait_fence(void* fence, int wait) {
  if (!fence || !native_gl_thread_allowed()) return GL_WAIT_FAILED;
  GLsync sync = static_cast<GLsync>(fence);
  if (!wait) return g_gl.ClientWaitSync(sync, 0, 0);
  GLenum r;
  // Without the flush the fence might never reach the GPU and this loop would not end.
  do r = g_gl.ClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 100000000ull);
  while (r == GL_TIMEOUT_EXPIRED);
  return r;
}

void gl_render_target_release(NativeRenderTarget* target) {
  if (!target) return;
  SDL_GLContextState* current = SDL_GL_GetCurrentContext();
  const bool own_context =
      current && (current == s_worker_context.load() || current == g_glctx.presenter_context);
  if (target->framebuffer && own_context) g_gl.DeleteFramebuffers(1, &target->framebuffer);
  if (target->color) g_gl.DeleteTextures(1, &target->color);
  if (target->depth) g_gl.DeleteTextures(1, &target->depth);
  memset(target, 0, sizeof(*target));
}
