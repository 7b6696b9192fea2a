// The hand-over of the game window between the main thread and the native
// presenter thread, as far as the OpenGL renderer's presentation rule reads
// it: while the presenter presents, the main context waits on a hidden
// window, and the presenter's thread and context own the window's swaps.
#pragma once

#include "runtime/core/export.h"

// On the owner thread: the main context made current on a hidden 1 x 1
// window ("Native main"); 1 when it is.
PSX_API int gl_renderer_native_main_detach_window(void);
// The main context back on the game window and the hidden window gone.
PSX_API int gl_renderer_native_main_attach_window(void);
// On the presenter thread, with its own context current on the game window:
// presentation passes to it (1), or 0 without a current context.
PSX_API int gl_renderer_native_presenter_thread_begin(void);
// Presentation back to the main thread.
PSX_API void gl_renderer_native_presenter_thread_end(void);
