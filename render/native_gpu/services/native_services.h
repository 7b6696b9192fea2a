// The native GPU services' lifetime: start-up on the owner thread after the
// OpenGL renderer's main context exists, the worker and presenting contexts,
// the services mutex and condition, the "native-gpu" thread, the service
// tables, the inline service used without a worker thread, and shutdown
// with the timing files written on the way out.
//
// Threads: the owner (the renderer's main thread) starts, stops and
// configures; the presenting thread (the registered presenter, else the
// owner) presents and swaps; "native-gpu" executes work items. The
// presenting-context mutex is always taken before the services mutex.
#pragma once

#include <stdint.h>

#include "render/native_gpu/services/gl_native_services.h"
#include "runtime/core/export.h"

// 1 when the services run (the worker answered its self-test), else 0 with
// everything undone. Owner thread, with the main context current.
PSX_API int gl_renderer_native_init_services(GlNativeCompileServices* compile, GlNativePresentServices* present);
// Everything stopped and freed; off the owner thread only the reference
// pool stops. A second call does nothing.
PSX_API void gl_renderer_native_shutdown(void);
// The compile look-ahead retired and the "native-gpu" thread joined; the
// services stay initialised and work then runs inline.
PSX_API void gl_renderer_native_stop_gpu_worker(void);
// Called on the worker thread, with the services mutex held, after every
// step that made progress (null switches it off). It must not call back.
PSX_API void gl_renderer_native_set_worker_notify(void (*notify)(void*), void* user);
// With a worker thread: -1 when it failed or finished, else 0. Without one:
// one work step here (1 progress, 0 nothing to do, -1 fatal).
PSX_API int gl_renderer_native_service(void);
// 1 when no worker thread exists and a work item waits to run.
PSX_API int gl_renderer_native_service_pending(void);
// 1 while the services are up (between a successful start and shutdown).
PSX_API int gl_renderer_native_services_active(void);
// The worker state: 0 starting, 1 running, -1 failed or finished.
PSX_API int gl_renderer_native_worker_state(void);
// The generation of the last start (never 0 once started).
PSX_API uint64_t gl_renderer_native_services_generation(void);
// The services mutex, null while the services are not up; the renderer's
// frame interpolation takes it for the flags render transactions read.
typedef struct SDL_Mutex SDL_Mutex;
PSX_API SDL_Mutex* gl_renderer_native_services_mutex(void);
