// GL helpers every native GPU worker step uses: the guarded error drain, the
// fence wait, and the release of a native render target.
#pragma once

#include <stdint.h>

struct SDL_GLContextState;
struct NativeRenderTarget;

// The context the native GPU worker draws with (null: none). Threads other
// than the renderer's owner and presenter may touch GL only while it is
// current.
void native_gl_set_worker_context(SDL_GLContextState* context);
// 1 when the calling thread may call GL: the renderer's owner or presenter
// thread, or the worker context is current.
int native_gl_thread_allowed(void);

// 1 when a GL error was pending (all of them are read) or when the calling
// thread may not touch GL here; else 0.
int native_gl_error_drain(void);
// The GL wait result of one fence. wait 0 polls (no flush, timeout 0);
// wait 1 flushes and waits in 100 ms steps until the fence is done. A null
// fence or a thread that may not touch GL gives GL_WAIT_FAILED.
uint32_t native_gl_wait_fence(void* fence, int wait);
// Deletes the target's framebuffer (only while the worker or presenting
// context is current: framebuffers are not shared), its colour and depth
// textures, and zeroes the record.
void gl_render_target_release(NativeRenderTarget* target);
