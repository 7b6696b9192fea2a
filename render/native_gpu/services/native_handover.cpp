// The window's context handed between the main thread and the presenter
// thread, the UI context the main thread draws its menus with meanwhile,
// and the double-buffered UI layer the native swap composes over the frame
// (see native_handover.h).
#include "render/native_gpu/services/native_handover.h"

#include <SDL3/SDL.h>

#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/native_gpu/services/native_endpoints.h"
#include "render/native_gpu/services/native_services_state.h"

namespace {

// Created by the first successful gl_renderer_ui_context_enter and reused afterwards. It has no
// lock because it is touched only after that function's owner-thread check.
SDL_GLContextState* s_ui_context = nullptr;

bool owner_thread() { return g_glctx.owner_thread && SDL_GetCurrentThreadID() == g_glctx.owner_thread; }

bool main_on_detached() {
  GlContextRecord& c = g_glctx;
  return c.detached_window && SDL_GL_MakeCurrent(c.detached_window, c.context);
}

// The drawn rectangle, under the services mutex (the swap reads it).
void set_drawn(NativeUiLayerBuffer& b, int x0, int y0, int x1, int y1) {
  SDL_LockMutex(g_nsv.mutex);
  b.drawn[0] = x0, b.drawn[1] = y0, b.drawn[2] = x1, b.drawn[3] = y1;
  SDL_UnlockMutex(g_nsv.mutex);
}

void delete_layer_gl(NativeUiLayerBuffer& b) {
  if (b.framebuffer) g_gl.DeleteFramebuffers(1, &b.framebuffer);
  if (b.texture) g_gl.DeleteTextures(1, &b.texture);
  // The zeroed names and size make the next gl_renderer_ui_layer_begin build the buffer anew.
  b.framebuffer = b.texture = 0;
  b.width = b.height = 0;
}

}  // namespace

void gl_renderer_native_context_settle(void) {
  NativeServicesState& s = g_nsv;
  if (!s.deferred_release) return;
  s.deferred_release = 0;
  if (owner_thread() && !g_glctx.presenter_thread) {
    // The main context returns to the window while the lock is still held, so the next holder
    // never meets the window halfway through the switch.
    SDL_GL_MakeCurrent(g_glctx.window, g_glctx.context);
    SDL_UnlockMutex(s.present_mutex);
  }
}

int gl_renderer_native_main_detach_window(void) {
  GlContextRecord& c = g_glctx;
  if (!c.context || !c.window || !owner_thread()) return 0;
  // The hidden window is created once and kept. It gives the main context somewhere to be current
  // while the presenter uses the game window.
  if (!c.detached_window)
    c.detached_window = SDL_CreateWindow("Native main", 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!c.detached_window) return 0;
  if (SDL_GL_MakeCurrent(c.detached_window, c.context)) return 1;
  // A failed switch goes back to the game window, so a return of 0 does not mean the main context
  // was moved.
  SDL_GL_MakeCurrent(c.window, c.context);
  return 0;
}

int gl_renderer_native_main_attach_window(void) {
  GlContextRecord& c = g_glctx;
  if (!c.context || !c.window || !owner_thread()) return 0;
  return SDL_GL_MakeCurrent(c.window, c.context) ? 1 : 0;
}

int gl_renderer_native_presenter_thread_begin(void) {
  NativeServicesState& s = g_nsv;
  GlContextRecord& c = g_glctx;
  if (!c.window || !s.presenting_context || !s.present_mutex) return 0;
  s.book.swap_interval = int32_t(0x80000000u);
  // Must run on the presenter thread itself, as the context becomes current on the calling thread.
  // The services' lock is taken before the context record's, here and in
  // gl_renderer_native_presenter_thread_end; reversing the order in one of them could deadlock.
  SDL_LockMutex(s.present_mutex);
  if (!SDL_GL_MakeCurrent(c.window, s.presenting_context)) {
    SDL_UnlockMutex(s.present_mutex);
    return 0;
  }
  SDL_LockMutex(c.present_mutex);
  c.presenter_thread = SDL_GetCurrentThreadID();
  c.presenter_context = s.presenting_context;
  c.presenter_owns = 1;
  SDL_UnlockMutex(c.present_mutex);
  SDL_UnlockMutex(s.present_mutex);
  return 1;
}

void gl_renderer_native_presenter_thread_end(void) {
  NativeServicesState& s = g_nsv;
  GlContextRecord& c = g_glctx;
  if (!s.present_mutex || !native_presenting_thread_is_current()) return;
  SDL_LockMutex(s.present_mutex);
  // A context can be current on only one thread, so it is let go before the record says that no
  // presenter exists.
  SDL_GL_MakeCurrent(c.window, nullptr);
  SDL_LockMutex(c.present_mutex);
  c.presenter_thread = 0;
  c.presenter_context = nullptr;
  c.presenter_owns = 0;
  SDL_UnlockMutex(c.present_mutex);
  SDL_UnlockMutex(s.present_mutex);
}

int gl_renderer_ui_context_enter(void) {
  GlContextRecord& c = g_glctx;
  if (!owner_thread() || !c.presenter_thread || !c.detached_window) return 0;
  if (!s_ui_context) {
    // The new context shares objects with whichever context is current at its creation, so the
    // main one has to be current first. Without that, the layer textures would not be visible
    // across contexts.
    if (!main_on_detached()) return 0;
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    s_ui_context = SDL_GL_CreateContext(c.detached_window);
    // The attribute is global to later context creations, so it is switched off again.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  }
  if (s_ui_context && SDL_GL_MakeCurrent(c.detached_window, s_ui_context)) return 1;
  // Creation or a failed switch may have left another context current; the caller gets the main
  // one back along with the 0.
  main_on_detached();
  return 0;
}

void gl_renderer_ui_context_leave(void) {
  if (owner_thread()) main_on_detached();
}

uint32_t gl_renderer_ui_layer_begin(int width, int height) {
  NativeServicesState& s = g_nsv;
  if (width < 1 || height < 1 || !owner_thread() || !s.mutex) return 0;
  SDL_LockMutex(s.mutex);
  // Draws into the buffer that is not published: 1 when 0 is shown, else 0, also when nothing is
  // published (-1).
  const int index = s.ui.published == 0 ? 1 : 0;
  NativeUiLayerBuffer& b = s.ui.buffers[index];
  void* consumed = b.consumed_fence;
  const bool composing = s.ui.composing == index;
  SDL_UnlockMutex(s.mutex);
  if (composing) return 0;  // the presenter still shows it
  if (consumed) {
    // A timeout of 0 only polls. While the fence is unsignalled the function returns 0 with the
    // buffer untouched, and the caller can try again on a later frame.
    const GLenum r = g_gl.ClientWaitSync(static_cast<GLsync>(consumed), 0, 0);
    if (r == GL_TIMEOUT_EXPIRED) return 0;  // the presenter still shows it
    g_gl.DeleteSync(static_cast<GLsync>(consumed));
    SDL_LockMutex(s.mutex);
    b.consumed_fence = nullptr;
    SDL_UnlockMutex(s.mutex);
  }
  if (b.ready_fence) {
    g_gl.DeleteSync(static_cast<GLsync>(b.ready_fence));
    b.ready_fence = nullptr;
  }
  if (b.width != width || b.height != height || !b.texture) {
    delete_layer_gl(b);
    b.texture = gl_texture_name();
    g_gl.BindTexture(GL_TEXTURE_2D, b.texture);
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    if (!gl_fbo_create(&b.framebuffer, b.texture, 0)) {
      delete_layer_gl(b);
      return 0;
    }
    b.width = width, b.height = height;
    set_drawn(b, 0, 0, width, height);  // a new texture holds no defined pixels
  }
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, b.framebuffer);
  g_gl.Viewport(0, 0, width, height);
  // Transparent again: only the last drawing's rectangle holds pixels.
  const int32_t* d = b.drawn;
  // Clearing only the last drawn rectangle spares the rest of the layer: drawn 10, 20, 110, 70
  // clears 100 by 50 pixels at 10, 20. An empty rectangle clears nothing.
  if (d[0] < d[2] && d[1] < d[3]) {
    g_gl.Enable(GL_SCISSOR_TEST);
    g_gl.Scissor(d[0], d[1], d[2] - d[0], d[3] - d[1]);
    g_gl.ClearColor(0, 0, 0, 0);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
  }
  g_gl.Disable(GL_SCISSOR_TEST);
  // If gl_renderer_ui_layer_bounds is never called, the next use of this buffer clears all of it.
  set_drawn(b, 0, 0, width, height);  // until the drawer says less
  s.ui.drawing = index;
  return b.framebuffer;
}

// The rectangle must cover everything drawn, in glScissor's coordinates, because pixels outside it
// survive the buffer's next clear.
void gl_renderer_ui_layer_bounds(int x, int y, int width, int height) {
  NativeServicesState& s = g_nsv;
  if (!owner_thread() || !s.mutex || s.ui.drawing < 0) return;
  NativeUiLayerBuffer& b = s.ui.buffers[s.ui.drawing];
  auto clamp = [](int64_t v, int hi) { return int(v < 0 ? 0 : v > hi ? hi : v); };
  // The sum is made in 64 bits so a large x + width cannot overflow. For x -10 and width 50 the
  // result is 0 to 40.
  const int x0 = clamp(x, b.width), x1 = clamp(int64_t(x) + width, b.width);
  const int y0 = clamp(y, b.height), y1 = clamp(int64_t(y) + height, b.height);
  if (width < 1 || height < 1 || x0 >= x1 || y0 >= y1) set_drawn(b, 0, 0, 0, 0);
  else set_drawn(b, x0, y0, x1, y1);
}

void gl_renderer_ui_layer_end(void) {
  NativeServicesState& s = g_nsv;
  if (!owner_thread() || !s.mutex || s.ui.drawing < 0) return;
  GLsync fence = g_gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Without the flush the fence might never reach the GPU, and another context waiting on it could
  // wait forever.
  g_gl.Flush();
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  SDL_LockMutex(s.mutex);
  // Fence and index change under one lock, so a reader holding it never sees the new buffer
  // published with its old fence.
  s.ui.buffers[s.ui.drawing].ready_fence = fence;
  s.ui.published = s.ui.drawing;
  SDL_UnlockMutex(s.mutex);
  s.ui.drawing = -1;
}

void gl_renderer_ui_layer_hide(void) {
  NativeServicesState& s = g_nsv;
  if (!s.mutex) return;
  SDL_LockMutex(s.mutex);
  // Only the index changes: the buffers keep their textures, and the next gl_renderer_ui_layer_end
  // publishes again.
  s.ui.published = -1;
  SDL_UnlockMutex(s.mutex);
}

void native_ui_layers_release(void) {
  NativeServicesState& s = g_nsv;
  // Textures and sync objects are shared between the contexts and can be deleted here;
  // framebuffers belong to the context that made them, so their names are only forgotten. No lock
  // is taken, so no layer may be drawn or composed meanwhile.
  for (NativeUiLayerBuffer& b : s.ui.buffers) {
    if (b.ready_fence) g_gl.DeleteSync(static_cast<GLsync>(b.ready_fence));
    if (b.consumed_fence) g_gl.DeleteSync(static_cast<GLsync>(b.consumed_fence));
    if (b.texture) g_gl.DeleteTextures(1, &b.texture);
    b = NativeUiLayerBuffer{};
  }
  s.ui.published = s.ui.drawing = s.ui.composing = -1;
}
