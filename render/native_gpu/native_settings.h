// The native render settings: process-wide atomics that menus and the debug
// server set and that the compile, the worker and the reference renderer
// read without locks; a change applies from the next compile or draw. The
// depth-test switch stays with the OpenGL renderer's native view settings
// (render/gl/native_view/gl_native_settings.h).
#pragma once

#include "runtime/core/export.h"

// 0..3; any other value stores 0.
PSX_API void gl_renderer_set_native_depth_view(int mode);
PSX_API int gl_renderer_native_depth_view(void);
PSX_API void gl_renderer_set_native_wireframe(int on);
PSX_API int gl_renderer_native_wireframe(void);
// Clamped to 0..100.
PSX_API void gl_renderer_set_scene_filter_strength(int strength);
PSX_API int gl_renderer_scene_filter_strength(void);
// 2, 4, 8 or 16; anything else stores 0 (off).
PSX_API void gl_renderer_set_anisotropy(int level);
PSX_API int gl_renderer_anisotropy(void);
PSX_API void gl_renderer_set_debug_mipmaps(int on);
PSX_API int gl_renderer_debug_mipmaps(void);
