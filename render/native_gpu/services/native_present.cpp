// Present and swap (see native_present.h).
#include "render/native_gpu/services/native_present.h"

#include <SDL3/SDL.h>

#include "render/native_gpu/services/native_endpoints.h"
#include "render/native_gpu/services/native_services_state.h"

int gl_renderer_native_present(const GlNativeCompileResult* result, uint64_t numerator, uint64_t denominator,
                               GlNativeHandle* completion) {
  NativeServicesState& s = g_nsv;
  if (completion) *completion = 0;
  if (!s.mutex) return 0;
  SDL_LockMutex(s.mutex);
  ++s.book.attempts, ++s.book.failures;
  s.book.last_blocker = kNativePresentInvalidArgument;
  SDL_UnlockMutex(s.mutex);
  (void)result, (void)numerator, (void)denominator;
  return 0;
}

void gl_renderer_native_swap(void) {
  NativeServicesState& s = g_nsv;
  if (!s.mutex) return;
  SDL_LockMutex(s.mutex);
  if (!s.book.pending_swap) {
    ++s.book.swap_attempts, ++s.book.swap_failures;
    s.book.last_blocker = kNativePresentInvalidArgument;
  }
  SDL_UnlockMutex(s.mutex);
}

void native_present_note_released_before_swap(uint64_t) {}
