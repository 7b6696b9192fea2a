// Compiled-commit and endpoint slots, the handle check, status and release,
// endpoint reclaim, and the thread and context guards of the services.
//
// Nothing waits on a fence or makes a context current with the services
// mutex held: the slot is copied, the mutex dropped, the GL work done, and
// the slot re-validated before it changes.
#include <SDL3/SDL.h>
#include <stdlib.h>
#include <string.h>

#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/gl_state.h"
#include "render/native_gpu/services/native_endpoints.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/worker/native_gl.h"

namespace {

// Two fixed tables hold the results of native GPU work: compiled slots name commits and present
// completions, and endpoints hold the images these refer to. Callers hold 64-bit handles that pair
// a slot with a generation, so a handle left over from an earlier use of a slot can be told from
// the current one. An endpoint is given back only after its owner has released it, its last
// reference has gone and it is not busy, whichever happens last. Calls that touch a completion's
// fence first borrow the presenting context, and the guards at the end decide which thread may do
// so.
struct Lock {
  explicit Lock(SDL_Mutex* m) : m_(m) { SDL_LockMutex(m_); }
  ~Lock() { SDL_UnlockMutex(m_); }
  SDL_Mutex* m_;
};

// Wraps from 0xFFFFFFFF to 1 and skips 0, because the handle check treats a zero generation as no
// handle.
uint32_t next_generation(uint32_t g) { return g == 0xFFFFFFFFu ? 1u : g + 1u; }
// The low half is the slot plus one, so a valid handle is never 0. Slot 2 with generation 5 gives
// 0x0000000500000003, and native_handle_slot turns the low 3 back into index 2.
GlNativeHandle make_handle(int slot, uint32_t generation) {
  return uint64_t(uint32_t(slot) + 1u) | uint64_t(generation) << 32;
}

bool signalled(uint32_t r) { return r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED; }

// The compiled-commit slot a handle names, in use with its generation (the
// services mutex held), else -1.
int live_slot(GlNativeHandle handle) {
  const int i = native_handle_slot(handle, kNativeCompiledSlots);
  if (i < 0) return -1;
  const NativeCompiledSlot& s = g_nsv.slots[i];
  // The state is tested as well because a freed slot keeps its generation until the next publish.
  // A slot claimed again but not yet published therefore still matches its former handle; its kind
  // of 0 is what makes status and release turn that handle away.
  return s.state != 0 && s.generation == uint32_t(handle >> 32) ? i : -1;
}

int live_endpoint(GlNativeHandle handle) {
  const int i = native_handle_slot(handle, kNativeEndpointSlots);
  if (i < 0) return -1;
  const NativeEndpointSlot& e = g_nsv.endpoints[i];
  return e.in_use && e.generation == uint32_t(handle >> 32) ? i : -1;
}

// The presenting-context lock when the current context is neither the main
// nor the presenting one; false when it cannot be had.
bool enter_unless_current(bool* entered) {
  SDL_GLContextState* cur = SDL_GL_GetCurrentContext();
  *entered = false;
  // Either context will do for the fence calls, so no switch is made and the caller owes no leave.
  // Only when entered is true must native_present_context_leave follow, on every path out.
  if (cur && (cur == g_glctx.context || cur == g_nsv.presenting_context)) return true;
  if (!native_present_context_enter()) return false;
  *entered = true;
  return true;
}

// Services mutex held. The fence is only forgotten here, so a completion's sync object must be
// deleted first. Dropping the slot's reference may be the last thing its endpoint waited for,
// hence the attempt to free that endpoint too.
void free_slot(int i) {
  NativeCompiledSlot& s = g_nsv.slots[i];
  s.kind = s.state = 0;
  s.fence = nullptr;
  const uint32_t e = s.endpoint_slot;
  if (e < uint32_t(kNativeEndpointSlots)) {
    NativeEndpointSlot& ep = g_nsv.endpoints[e];
    if (ep.in_use && ep.generation == s.endpoint_generation) {
      if (ep.references) --ep.references;
      native_endpoint_slot_free(int(e), s.endpoint_generation);
    }
  }
}

void free_image_pixels(NativeEndpointImage& image) {
  free(image.staging);
  image.staging = nullptr;
}

// The lowest free endpoint claimed for a new result, its old pixels freed
// (its textures stay for the new image). The index, or -1 when every
// endpoint is in use. Services mutex held.
int claim_endpoint(const NativeEndpointRetained& retained, uint64_t epoch) {
  for (int i = 0; i < kNativeEndpointSlots; ++i) {
    NativeEndpointSlot& e = g_nsv.endpoints[i];
    if (e.in_use) continue;
    e.generation = next_generation(e.generation);
    // The single reference stands for the compiled commit of this result. The generation was
    // raised just above, so handles to the slot's previous endpoint stop matching at once.
    e.in_use = 1, e.released = 0, e.busy = 0, e.references = 1;
    e.retained = retained;
    e.epoch = epoch;
    free_image_pixels(e.base);
    return i;
  }
  return -1;
}

}  // namespace

// The null mutex test turns every handle away while the services are down. Callers run this check
// before they take the lock, so they never lock a null mutex.
int native_handle_slot(GlNativeHandle handle, int size) {
  const uint32_t low = uint32_t(handle), high = uint32_t(handle >> 32);
  if (!g_nsv.mutex || high == 0 || low == 0 || low > uint32_t(size)) return -1;
  return int(low - 1);
}

int native_compiled_slot_claim(void) {
  for (int i = 0; i < kNativeCompiledSlots; ++i) {
    NativeCompiledSlot& s = g_nsv.slots[i];
    if (s.state != 0) continue;
    s.kind = 0, s.state = 1, s.fence = nullptr;
    return i;
  }
  return -1;
}

// The generation is raised here and not at the claim, so the returned handle is the first to match
// the new contents.
GlNativeHandle native_compiled_slot_publish(int slot, uint32_t kind, uint32_t state, void* fence, uint32_t endpoint,
                                            uint32_t endpoint_generation) {
  NativeCompiledSlot& s = g_nsv.slots[slot];
  s.endpoint_slot = endpoint, s.endpoint_generation = endpoint_generation;
  s.fence = fence, s.kind = kind, s.state = state;
  s.generation = next_generation(s.generation);
  return make_handle(slot, s.generation);
}

// Returns 1 for finished, 0 for a completion whose fence is still pending, and 2 for a stale
// handle, a failure or a completion asked about off the presenting thread. A compiled commit is
// answered from its state alone, without any GL call.
int gl_renderer_native_status(GlNativeHandle handle) {
  if (native_handle_slot(handle, kNativeCompiledSlots) < 0) return 2;
  NativeCompiledSlot copy;
  int i;
  {
    Lock l(g_nsv.mutex);
    i = live_slot(handle);
    if (i < 0) return 2;
    copy = g_nsv.slots[i];
  }
  if (copy.kind == 1) return copy.state == 2 ? 1 : 2;
  if (copy.kind != 2 || !copy.fence || !native_presenting_thread_is_current()) return 2;
  if (copy.state == 2) return 1;
  bool entered;
  if (!enter_unless_current(&entered)) return 2;
  {
    Lock l(g_nsv.mutex);
    const NativeCompiledSlot& s = g_nsv.slots[i];
    // The mutex was dropped while the context was entered, so the slot may have been freed or
    // published anew. Waiting on the copied fence without this check could use a sync object that
    // is already deleted.
    if (s.state == 0 || s.generation != copy.generation || s.fence != copy.fence || s.kind != 2) {
      if (entered) native_present_context_leave();
      return 2;
    }
  }
  const uint32_t r = native_gl_wait_fence(copy.fence, 0);
  if (entered) native_present_context_leave();
  if (signalled(r)) {
    Lock l(g_nsv.mutex);
    NativeCompiledSlot& s = g_nsv.slots[i];
    // The result is stored so that later calls return before entering a context. It is written
    // only if the slot still holds the same completion.
    if (s.state == 1 && s.generation == copy.generation && s.fence == copy.fence) s.state = 2;
    return 1;
  }
  return r == GL_TIMEOUT_EXPIRED ? 0 : 2;
}

void gl_renderer_native_release_compiled(GlNativeHandle handle) {
  if (native_handle_slot(handle, kNativeCompiledSlots) < 0) return;
  NativeCompiledSlot copy;
  int i;
  {
    Lock l(g_nsv.mutex);
    i = live_slot(handle);
    if (i < 0) return;
    copy = g_nsv.slots[i];
  }
  if (copy.kind == 1) {
    Lock l(g_nsv.mutex);
    const NativeCompiledSlot& s = g_nsv.slots[i];
    if (s.state != 0 && s.generation == copy.generation && s.kind == 1) free_slot(i);
    return;
  }
  if (copy.kind != 2 || !copy.fence || !native_presenting_thread_is_current()) return;
  bool entered;
  if (!enter_unless_current(&entered)) return;
  {
    Lock l(g_nsv.mutex);
    const NativeCompiledSlot& s = g_nsv.slots[i];
    if (s.generation != copy.generation || s.fence != copy.fence || s.kind != 2) {
      if (entered) native_present_context_leave();
      return;
    }
  }
  const uint32_t r = native_gl_wait_fence(copy.fence, 1);
  // An unfinished or failed wait leaves the slot and its endpoint reference in place, so the
  // handle stays valid and can be released again.
  if (!signalled(r)) {
    if (entered) native_present_context_leave();
    return;
  }
  // The sync object is deleted while a suitable context is still current and before the slot is
  // freed, because free_slot drops the only pointer to it.
  g_gl.DeleteSync(static_cast<GLsync>(copy.fence));
  if (entered) native_present_context_leave();
  Lock l(g_nsv.mutex);
  const NativeCompiledSlot& s = g_nsv.slots[i];
  if (s.generation == copy.generation && s.fence == copy.fence) free_slot(i);
}

void gl_renderer_native_release_endpoint(const GlNativeHandle* endpoint) {
  if (!endpoint || native_handle_slot(*endpoint, kNativeEndpointSlots) < 0) return;
  Lock l(g_nsv.mutex);
  const int i = live_endpoint(*endpoint);
  if (i < 0) return;
  NativePresentBook& b = g_nsv.book;
  // A present of this endpoint that has not been swapped yet is cancelled and counted as
  // discarded, so the swap no longer has it pending.
  if (b.pending_swap && b.pending_endpoint == *endpoint) {
    native_present_note_released_before_swap(b.pending_record);
    ++b.discarded;
    b.pending_swap = 0;
  }
  // This only marks the endpoint when references remain. With 2 references, the two later
  // free_slot calls bring the count to 0 and the second one frees it.
  g_nsv.endpoints[i].released = 1;
  native_endpoint_slot_free(i, g_nsv.endpoints[i].generation);
}

int gl_renderer_native_endpoint_metadata(GlNativeHandle endpoint, NativeEndpointDisplay* out) {
  if (!out || native_handle_slot(endpoint, kNativeEndpointSlots) < 0) return 0;
  Lock l(g_nsv.mutex);
  const int i = live_endpoint(endpoint);
  if (i < 0) return 0;
  *out = g_nsv.endpoints[i].retained.display;
  return 1;
}

// Services mutex held. Does nothing until every condition is met, so each place that clears one of
// them can simply call it. Pixel buffers are freed but texture names stay in the slot, since a GL
// delete would need a current context.
void native_endpoint_slot_free(int index, uint32_t generation) {
  if (index < 0 || index >= kNativeEndpointSlots) return;
  NativeEndpointSlot& e = g_nsv.endpoints[index];
  if (!e.in_use || e.generation != generation || !e.released || e.references || e.busy) return;
  free_image_pixels(e.base);
  for (NativeEndpointImage& p : e.phases) {
    free_image_pixels(p);
    p.hash = 0, p.state = 0;
  }
  e.retained = NativeEndpointRetained{};
  e.in_use = e.released = e.busy = 0;
  e.base.state = 0;
}

// Services mutex held. On success the slot owns the passed textures and the caller gets back the
// names to delete: if the slot held colour 7 and 12 comes in, *color returns as 7. An unchanged
// name comes back as 0 so that it is not deleted while in use. When no endpoint is free the result
// is 0 and the caller still owns its textures.
GlNativeHandle native_endpoint_fill_resident(const NativeEndpointRetained& retained, uint64_t epoch, uint32_t* color,
                                             uint32_t* mask, uint64_t hash) {
  const int i = claim_endpoint(retained, epoch);
  if (i < 0) return 0;
  NativeEndpointSlot& e = g_nsv.endpoints[i];
  // The slot's old textures go back through the same names: no GL call
  // here, the caller's context deletes them.
  const uint32_t old_color = e.base.color, old_mask = e.base.mask;
  e.base.color = *color, e.base.mask = *mask;
  *color = old_color != e.base.color ? old_color : 0;
  *mask = old_mask != e.base.mask ? old_mask : 0;
  e.base.state = kNativeImageResident;
  e.base.post_filter = 1;
  e.base.hash = hash;
  // The framebuffer belongs to the presenting context and is attached
  // anew by the present that shows the image.
  return make_handle(i, e.generation);
}

// Services mutex held. On success the slot owns the staging buffer and later passes it to free(),
// so it must come from malloc. On a 0 result the buffer stays with the caller.
GlNativeHandle native_endpoint_fill(const NativeEndpointRetained& retained, uint64_t epoch, uint32_t* staging) {
  if (!staging) return 0;
  const int i = claim_endpoint(retained, epoch);
  if (i < 0) return 0;
  NativeEndpointSlot& e = g_nsv.endpoints[i];
  e.base.staging = staging;
  e.base.state = kNativeImageStaged;
  e.base.post_filter = 0;
  return make_handle(i, e.generation);
}

// Pointers and GL names are overwritten without being freed, so anything the slots own must be
// gone beforehand.
void native_slots_reset(void) {
  for (NativeCompiledSlot& s : g_nsv.slots) s = NativeCompiledSlot{};
  for (NativeEndpointSlot& e : g_nsv.endpoints) e = NativeEndpointSlot{};
}

void native_slots_free_buffers(void) {
  for (NativeEndpointSlot& e : g_nsv.endpoints) {
    free_image_pixels(e.base);
    for (NativeEndpointImage& p : e.phases) free_image_pixels(p);
  }
}

// Needs a current context. Framebuffers are not shared between GL contexts, so the flag is for the
// context that created them; without it their names are cleared but not deleted.
void native_slots_delete_gl(bool framebuffers) {
  for (NativeCompiledSlot& s : g_nsv.slots)
    if (s.fence) g_gl.DeleteSync(static_cast<GLsync>(s.fence)), s.fence = nullptr;
  auto drop = [framebuffers](NativeEndpointImage& im) {
    if (im.color) g_gl.DeleteTextures(1, &im.color);
    if (im.mask) g_gl.DeleteTextures(1, &im.mask);
    if (im.framebuffer && framebuffers) g_gl.DeleteFramebuffers(1, &im.framebuffer);
    im.color = im.mask = im.framebuffer = 0;
  };
  for (NativeEndpointSlot& e : g_nsv.endpoints) {
    drop(e.base);
    for (NativeEndpointImage& p : e.phases) drop(p);
  }
}

// ---- Thread and context guards ---------------------------------------------

int native_presenting_thread_is_current(void) {
  const uint64_t me = SDL_GetCurrentThreadID();
  const GlContextRecord& c = g_glctx;
  if (c.presenter_thread) return me == c.presenter_thread;
  // An owner id of 0 means none is recorded, and then no thread counts as presenting.
  return c.owner_thread && me == c.owner_thread;
}

// On success the present mutex is held and the presenting context is current until
// native_present_context_leave. On failure the mutex is not held.
int native_present_context_enter(void) {
  NativeServicesState& s = g_nsv;
  GlContextRecord& c = g_glctx;
  if (!native_presenting_thread_is_current()) return 0;
  if (!s.present_mutex || !s.presenting_context || !c.window) return 0;
  // A registered presenter keeps the context current between calls, since leave does not switch it
  // away, so the switch is usually skipped.
  if (c.presenter_thread) {
    SDL_LockMutex(s.present_mutex);
    if (SDL_GL_GetCurrentContext() == s.presenting_context || SDL_GL_MakeCurrent(c.window, s.presenting_context))
      return 1;
    SDL_UnlockMutex(s.present_mutex);
    return 0;
  }
  // Locking again here would need a second unlock, because SDL mutexes are recursive and leave
  // unlocks only once.
  if (s.deferred_release) {
    // The mutex is still held from the last present on this thread.
    s.deferred_release = 0;
    if (SDL_GL_GetCurrentContext() == s.presenting_context || SDL_GL_MakeCurrent(c.window, s.presenting_context))
      return 1;
    SDL_GL_MakeCurrent(c.window, c.context);
    SDL_UnlockMutex(s.present_mutex);
    return 0;
  }
  SDL_LockMutex(s.present_mutex);
  if (SDL_GL_MakeCurrent(c.window, s.presenting_context)) return 1;
  SDL_UnlockMutex(s.present_mutex);
  return 0;
}

void native_present_context_leave(void) {
  GlContextRecord& c = g_glctx;
  // The owner gets its main context back before the mutex is unlocked, so the presenting context
  // is no longer current here when another thread can take the lock.
  if (!c.presenter_thread) SDL_GL_MakeCurrent(c.window, c.context);
  SDL_UnlockMutex(g_nsv.present_mutex);
}

int native_context_is_current(void) {
  const GlContextRecord& c = g_glctx;
  if (!c.window || !c.context || !g_glr.raster_ready) return 0;
  if (SDL_GL_GetCurrentContext() != c.context) return 0;
  SDL_Window* w = SDL_GL_GetCurrentWindow();
  // The main context may be bound to the detached window instead of the main one, and both count.
  return w == c.window || (c.detached_window && w == c.detached_window);
}
