// The window's OpenGL context handed between the main thread and the
// presenter thread "native-presenter" without one context ever current on
// two threads; the UI context the main thread keeps drawing its menus with
// meanwhile; and the double-buffered UI layer the native swap composes over
// the presented frame.
//
// Hand-over order: settle, detach, the presenter thread begins; at the end
// the presenter thread ends and the main thread attaches again.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Ends a present's deferred hold of the presenting context on the owner
// thread: the main context current on the game window again.
PSX_API void gl_renderer_native_context_settle(void);
// Owner thread: the main context current on the hidden 1 x 1 window
// "Native main" (made once, kept until the process ends); 1 when it is.
PSX_API int gl_renderer_native_main_detach_window(void);
// Owner thread: the main context back on the game window; 1 when it is.
PSX_API int gl_renderer_native_main_attach_window(void);
// On the presenter thread: the presenting context current on the game
// window and the thread registered as presenter; 0 when the services are
// not up or the context cannot be made current.
PSX_API int gl_renderer_native_presenter_thread_begin(void);
// On the presenting thread: no context current and the presenter
// registration cleared.
PSX_API void gl_renderer_native_presenter_thread_end(void);

// Owner thread, while a presenter thread owns the window: the UI context
// (made once on "Native main", sharing with the main context) current; 0
// with the main context on "Native main" otherwise.
PSX_API int gl_renderer_ui_context_enter(void);
// Owner thread: the main context current on "Native main" again.
PSX_API void gl_renderer_ui_context_leave(void);

// Owner thread: the framebuffer of the UI layer buffer to draw this frame
// (cleared to transparent, viewport set), or 0 when the size is empty or
// the presenter still shows that buffer.
PSX_API uint32_t gl_renderer_ui_layer_begin(int width, int height);
// Between begin and end: the drawing touched only this rectangle (layer
// pixels from the lower-left corner, as glScissor takes them; an empty one:
// nothing), so the swap composes and the buffer's next begin clears only
// it. Without a call the whole layer counts as drawn.
PSX_API void gl_renderer_ui_layer_bounds(int x, int y, int width, int height);
// Publishes the buffer drawn since begin.
PSX_API void gl_renderer_ui_layer_end(void);
// Shows no layer (any thread).
PSX_API void gl_renderer_ui_layer_hide(void);

// The published layer drawn 1:1 over the window's lower-left corner with
// premultiplied alpha (the native swap, presenting context current).
void native_ui_layer_compose(void);
// The layers' textures and fences deleted (shutdown).
void native_ui_layers_release(void);
// The composition program deleted (shutdown, presenting context current).
void native_present_release_gl(void);
