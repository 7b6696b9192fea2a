// Native render settings (see native_settings.h), one SDL atomic each.
#include "render/native_gpu/native_settings.h"

#include <SDL3/SDL_atomic.h>

#include "render/native_gpu/native_diag.h"

namespace {
// Static storage starts each atomic at 0, so until a setter runs the depth view, wireframe, scene
// filter strength, anisotropy and mipmap debugging read as 0. The setters store normalised values,
// so a getter returns a number within its setting's range.
SDL_AtomicInt s_depth_view, s_wireframe, s_filter_strength, s_anisotropy, s_debug_mipmaps;
}  // namespace

void gl_renderer_set_native_depth_view(int mode) { SDL_SetAtomicInt(&s_depth_view, mode >= 0 && mode <= 3 ? mode : 0); }
int gl_renderer_native_depth_view(void) { return SDL_GetAtomicInt(&s_depth_view); }
void gl_renderer_set_native_wireframe(int on) { SDL_SetAtomicInt(&s_wireframe, on != 0); }
int gl_renderer_native_wireframe(void) { return SDL_GetAtomicInt(&s_wireframe); }
void gl_renderer_set_scene_filter_strength(int strength) {
  // Out-of-range strengths land on the nearer end: 150 stores 100 and -5 stores 0.
  SDL_SetAtomicInt(&s_filter_strength, strength < 0 ? 0 : (strength > 100 ? 100 : strength));
}
int gl_renderer_scene_filter_strength(void) { return SDL_GetAtomicInt(&s_filter_strength); }
void gl_renderer_set_anisotropy(int level) {
  // A level between two valid ones is not rounded: 6 stores 0.
  SDL_SetAtomicInt(&s_anisotropy, level == 2 || level == 4 || level == 8 || level == 16 ? level : 0);
}
int gl_renderer_anisotropy(void) { return SDL_GetAtomicInt(&s_anisotropy); }
void gl_renderer_set_debug_mipmaps(int on) { SDL_SetAtomicInt(&s_debug_mipmaps, on != 0); }
int gl_renderer_debug_mipmaps(void) { return SDL_GetAtomicInt(&s_debug_mipmaps); }

