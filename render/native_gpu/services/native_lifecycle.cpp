// Start-up and shutdown of the native GPU services (see native_services.h).
#include <SDL3/SDL.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/midpoint/gl_native_midpoint.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/raster/gl_shaders.h"
#include "render/gl/gl_state.h"
#include "render/gl/targets/gl_wide_slots.h"
#include "render/native_gpu/compile/native_compile_entry.h"
#include "render/native_gpu/compile/native_compile_source.h"
#include "render/native_gpu/motion/native_pools.h"
#include "render/native_gpu/raster/native_reference_pool.h"
#include "render/native_gpu/services/native_endpoints.h"
#include "render/native_gpu/services/native_handover.h"
#include "render/native_gpu/services/native_lifecycle_seam.h"
#include "render/native_gpu/services/native_module_resets.h"
#include "render/native_gpu/services/native_present.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_timing.h"
#include "render/native_gpu/worker/native_gl.h"
#include "render/native_gpu/worker/native_gpu_worker.h"

// Brings the native GPU services up and down on the owner thread. Start-up runs in numbered steps:
// the renderer is emptied, then come the mutexes, two contexts sharing the main context's objects,
// the present program, the caller's function tables and last the worker thread. A failure past
// step 2 ends in roll_back, which takes apart whatever exists by then. Shutdown stops the worker
// first, deletes GL objects while a context can still be had, and destroys contexts and mutexes
// after that. The state is shared through g_nsv, whose non-null mutex marks the services as
// present.
NativeServicesState g_nsv;

namespace {

// Stays in force for later starts too, until it is set back to kNativeFailNone.
NativeLifecycleFailure s_forced_failure = kNativeFailNone;
// Outlives a shutdown, so repeated starts register the exit handler once per process.
bool s_exit_handler = false;

bool forced(NativeLifecycleFailure f) { return s_forced_failure == f; }

// The renderer's services lock guards the services-active flag.
void set_active(int on) {
  // This is the renderer's own mutex, not the services' one of the same name, so the flag can
  // still change after the services' mutexes are destroyed.
  SDL_LockMutex(g_glctx.present_mutex);
  g_glr.native_services_active = on;
  SDL_UnlockMutex(g_glctx.present_mutex);
}

// Nanoseconds to add to an SDL tick to get CLOCK_MONOTONIC time: with the monotonic clock at 5 s
// and SDL at 2 s the offset is 3000000000.
int64_t clock_offset() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000ll + t.tv_nsec - int64_t(SDL_GetTicksNS());
}

uint64_t ticks_now(void*) { return SDL_GetTicksNS(); }

// Adapters of the tables' declared types: the tables pass a trailing user
// word the services do not read.
uint32_t table_compile(uint64_t source, GlNativeCompileResult* result, uint64_t* compiled, void* user) {
  // The one adapter that forwards the user word, as an integer; start-up puts null in the table.
  return uint32_t(gl_renderer_native_compile_source(source, result, compiled, uint64_t(uintptr_t(user))));
}
uint32_t table_status(uint64_t handle, void*) { return uint32_t(gl_renderer_native_status(handle)); }
void table_release(uint64_t handle, void*) { gl_renderer_native_release_compiled(handle); }
void table_release_endpoint(const GlNativeCompileResult* endpoint, void*) {
  // A null result is passed on as a null handle pointer, without forming a member address from it.
  gl_renderer_native_release_endpoint(endpoint ? &endpoint->endpoint : nullptr);
}
uint8_t table_present(const GlNativeCompileResult* result, uint64_t numerator, uint64_t denominator,
                      uint64_t* completion, void*) {
  return gl_renderer_native_present(result, numerator, denominator, completion) ? 1 : 0;
}
void table_swap(void*) { gl_renderer_native_swap(); }

// Step 3: the renderer emptied of what it drew itself, at scale 1.
bool prepare_renderer() {
  GlRendererState& r = g_glr;
  gl_interp_reset_capture();
  gl_flush_batches();
  // The renderer's own conditions apply: it draws no native-wide item while
  // the services-active flag is set, and uploads only what is queued.
  gl_replay_pending_items();
  if (r.upload_count > 0) gl_vram_upload_pending();
  gl_native_midpoint_reset(0);
  gl_native_view_release();
  if (r.scale != 1) {
    const int requested = r.requested_scale;
    // The requested scale is 1 only across the rebuild. With 4 requested the renderer ends at
    // scale 1 while requested_scale reads 4 again, so the setting survives the services.
    r.requested_scale = 1;
    r.rebuild_pending = 1;
    gl_raster_rebuild();
    r.rebuild_pending = 0;
    r.requested_scale = requested;
  }
  // A rebuild that did not reach scale 1 makes the start roll back.
  return r.raster_ready && r.scale == 1;
}

void read_switches() {
  NativeServicesSwitches& w = g_nsv.switches;
  const char* frame = getenv("PSX_NATIVE_GEOMETRY_FRAME");
  // Text that is not a number also gives 0.
  w.geometry_frame = frame ? strtoull(frame, nullptr, 10) : 0;
  g_nsv.clock_offset_ns = clock_offset();
  const char* timing = getenv("PSX_NATIVE_TIMING_OUT");
  w.timing_path = timing ? timing : "";
  if (timing && !s_exit_handler) {
    s_exit_handler = true;
    atexit(gl_renderer_native_timing_write);
  }
  // Nothing but the exact text "1" switches on; "true" or "01" count as off.
  auto exactly_one = [](const char* name) {
    const char* v = getenv(name);
    return v && strcmp(v, "1") == 0 ? 1 : 0;
  };
  w.recipe_audit = exactly_one("PSX_NATIVE_RECIPE_AUDIT");
  // The recipe audit brings the record audit and the depth statistics with it, whatever their own
  // variables say.
  w.record_audit = w.recipe_audit ? 1 : exactly_one("PSX_NATIVE_RECORD_AUDIT");
  w.depth_stats = w.recipe_audit ? 1 : exactly_one("PSX_NATIVE_DEPTH_STATS");
  const char* phase = getenv("PSX_NATIVE_PHASE_OUT");
  w.phase_path = phase ? phase : "";
  w.phase_recording = phase && *phase ? 1 : 0;
}

// Step 6 with the presenting context current.
bool build_present_program() {
  NativePresentProgram& p = g_nsv.present;
  // present_form falls back on this full program when a specialised form does not link, so
  // start-up insists on it.
  if (!forced(kNativeFailProgram)) p.full = native_present_form(kGlPostFragmentSource);
  // Vertex arrays are not shared between contexts, so this one has to be made while the presenting
  // context is current.
  g_gl.GenVertexArrays(1, &p.vao);
  // Above 60 interpolated frames a second the swap does not wait for the display. A negative
  // interval asks for adaptive sync; where the driver refuses -1, plain sync with 1 takes its
  // place.
  const int interval = gl_renderer_native_interpolation_fps() > 60 ? 0 : g_glctx.swap_interval;
  if (!SDL_GL_SetSwapInterval(interval) && interval < 0) SDL_GL_SetSwapInterval(1);
  const NativePresentForm& f = p.full;
  // A location of -1 means the linked program lacks that uniform. Only the four that a plain
  // picture needs are required; the anti-aliasing ones may be absent.
  return p.vao && f.program && f.tex >= 0 && f.uv_rect >= 0 && f.screenlut >= 0 && f.screenlut_on >= 0;
}

// The present program's objects; the vertex array only with the presenting
// context current (it belongs to it).
void delete_present_objects(bool vao) {
  NativePresentProgram& p = g_nsv.present;
  if (p.full.program) g_gl.DeleteProgram(p.full.program);
  for (auto& mode : p.forms)
    for (NativePresentForm& f : mode)
      if (f.program) g_gl.DeleteProgram(f.program);
  if (p.screenlut_texture) g_gl.DeleteTextures(1, &p.screenlut_texture);
  if (p.aa_history_texture) g_gl.DeleteTextures(1, &p.aa_history_texture);
  if (p.vao && vao) g_gl.DeleteVertexArrays(1, &p.vao);
  // Clearing the names makes a second call delete nothing. A screenlut_version left at zero would
  // match a snapshot of version 0, and screen_table would then skip the upload.
  p = NativePresentProgram{};
  p.screenlut_version = -1;
}

void reset_state() {
  NativeServicesState& s = g_nsv;
  s.phase_epoch = 0;
  native_slots_reset();
  s.ui = NativeUiLayer{};
  // Zero is a valid buffer index, so "no buffer" has to be written as -1 after the clearing.
  s.ui.published = s.ui.drawing = s.ui.composing = -1;
  native_modules_reset_at_start();
  native_timing_reset();
  s.worker_counters = GlNativeWorkerCounters{};  // part of the compiler diagnostics
  // read_switches sets this again from the environment, which is why it has to run after this
  // function.
  s.switches.geometry_frame = 0;
}

// Step 11 after any failure past step 2.
int roll_back() {
  NativeServicesState& s = g_nsv;
  GlContextRecord& c = g_glctx;
  // The error text is logged before the teardown, whose own SDL calls could replace it.
  SDL_LogError(SDL_LOG_CATEGORY_RENDER, "Native GL service initialization failed: %s", SDL_GetError());
  // The thread is joined before the condition, context and mutexes it works with are destroyed.
  gl_renderer_native_stop_gpu_worker();
  if (s.condition) SDL_DestroyCondition(s.condition);
  s.condition = nullptr;
  if (s.worker_context) SDL_GL_DestroyContext(s.worker_context);
  s.worker_context = nullptr;
  native_gl_set_worker_context(nullptr);
  if (s.hidden_window) SDL_DestroyWindow(s.hidden_window);
  s.hidden_window = nullptr;
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  // Programs and textures can be deleted from either context. The vertex array can only be deleted
  // on the presenting one, and otherwise goes with that context.
  if (s.present_mutex && s.presenting_context && native_present_context_enter()) {
    delete_present_objects(true);
    native_present_context_leave();
  } else {
    SDL_GL_MakeCurrent(c.window, c.context);
    delete_present_objects(false);
  }
  SDL_GL_MakeCurrent(c.window, c.context);
  // Cleared before the context is destroyed, so the record does not keep a dangling pointer.
  c.native_context = nullptr;
  if (s.presenting_context) SDL_GL_DestroyContext(s.presenting_context);
  s.presenting_context = nullptr;
  if (s.present_mutex) SDL_DestroyMutex(s.present_mutex);
  if (s.mutex) SDL_DestroyMutex(s.mutex);
  s.present_mutex = s.mutex = nullptr;
  s.worker_state = 0;
  set_active(0);
  return 0;
}

}  // namespace

void native_lifecycle_force_failure(NativeLifecycleFailure failure) { s_forced_failure = failure; }
void native_lifecycle_set_generation(uint64_t generation) { g_nsv.generation = generation; }

// Returns 1 with the worker running, else 0. The tables count only after a 1, because step 9 fills
// them before the worker has passed its self-test.
int gl_renderer_native_init_services(GlNativeCompileServices* compile, GlNativePresentServices* present) {
  NativeServicesState& s = g_nsv;
  GlContextRecord& c = g_glctx;
  // 1. Owner thread, main context current, renderer active, not running.
  if (!compile || !present || !c.context || !c.present_mutex || SDL_GetCurrentThreadID() != c.owner_thread) return 0;
  // A second start while the services run ends here with a plain 0; going through roll_back would
  // tear down the running ones.
  if (!g_glr.raster_ready || SDL_GL_GetCurrentContext() != c.context || g_glr.native_services_active) return 0;
  // 2.
  set_active(1);
  // 3.
  if (!prepare_renderer()) return roll_back();
  // 4.
  if (!forced(kNativeFailMutex)) s.mutex = SDL_CreateMutex();
  if (s.mutex) s.present_mutex = SDL_CreateMutex();
  if (!s.mutex || !s.present_mutex) return roll_back();
  // 5. Both contexts share the main context's objects.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  if (!forced(kNativeFailWindow))
    s.hidden_window = SDL_CreateWindow("Native GPU", 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  // SDL shares a new context with the one current at that moment and then makes the new one
  // current. The main context is therefore put back before the presenting context is created, and
  // again after it.
  if (s.hidden_window && !forced(kNativeFailWorkerContext)) s.worker_context = SDL_GL_CreateContext(s.hidden_window);
  SDL_GL_MakeCurrent(c.window, c.context);
  if (s.worker_context && !forced(kNativeFailPresentingContext)) s.presenting_context = SDL_GL_CreateContext(c.window);
  // Switched off again so that contexts created later do not share unless they ask to.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  SDL_GL_MakeCurrent(c.window, c.context);
  if (!s.worker_context || !s.presenting_context) return roll_back();
  c.native_context = s.presenting_context;
  // 6.
  if (!native_present_context_enter()) return roll_back();
  const bool program = build_present_program();
  // Left before the result is tested, since roll_back enters the context itself.
  native_present_context_leave();
  if (!program) return roll_back();
  // 7.
  SDL_GL_MakeCurrent(c.window, c.context);
  reset_state();
  // 8.
  read_switches();
  // 9.
  s.book = NativePresentBook{};
  // No real interval equals this value, so the first swap on a presenter thread sets its interval.
  s.book.swap_interval = int32_t(0x80000000u);
  // The count wraps from UINT64_MAX to 1, so a start never hands out generation 0.
  s.generation = s.generation == UINT64_MAX ? 1 : s.generation + 1;
  compile->compile = table_compile;
  compile->status = table_status;
  compile->release_compiled = table_release;
  compile->release_endpoint = table_release_endpoint;
  compile->user = nullptr;
  // Members that are not assigned below read as zero.
  memset(present, 0, sizeof(*present));
  present->status = table_status;
  present->present = table_present;
  present->swap = table_swap;
  present->release = table_release;
  present->generation = s.generation;
  present->tick = ticks_now;
  // 10. The worker answers its self-test before start-up returns.
  s.condition = SDL_CreateCondition();
  if (!s.condition) return roll_back();
  native_gl_set_worker_context(s.worker_context);
  // Run flag and state are set before the thread exists: it may read the flag at once, and the
  // wait below ends when the state leaves 0.
  s.worker_run = 1;
  s.worker_state = 0;
  if (!forced(kNativeFailThread)) s.worker = SDL_CreateThread(native_gpu_worker_main, "native-gpu", nullptr);
  if (!s.worker) return roll_back();
  while (s.worker_state.load() == 0) SDL_Delay(1);
  // Any state but 1 counts as a failed self-test, and roll_back then joins the thread.
  if (s.worker_state.load() != 1) return roll_back();
  return 1;
}

void gl_renderer_native_stop_gpu_worker(void) {
  NativeServicesState& s = g_nsv;
  // The compile look-ahead goes with the worker it overlapped, the phase
  // pool with the worker it fed.
  const uint32_t retired = native_compile_lookahead_drop();
  // roll_back can come here before the mutex was made, so it is tested before the count is added.
  if (retired && s.mutex) {
    SDL_LockMutex(s.mutex);
    s.worker_counters.retired_compile_jobs += retired;
    SDL_UnlockMutex(s.mutex);
  }
  native_phase_pool_shutdown();
  if (!s.worker) return;
  // The flag changes and the broadcast goes out under the mutex, so a thread that tests the flag
  // under it before waiting cannot miss the wake-up. The callback is dropped too and has to be set
  // again after the next start.
  SDL_LockMutex(s.mutex);
  s.notify = nullptr, s.notify_user = nullptr;
  s.worker_run = 0;
  SDL_BroadcastCondition(s.condition);
  SDL_UnlockMutex(s.mutex);
  // Joined with the mutex free, since the worker may need it to finish.
  SDL_WaitThread(s.worker, nullptr);
  s.worker = nullptr;
}

void gl_renderer_native_shutdown(void) {
  NativeServicesState& s = g_nsv;
  GlContextRecord& c = g_glctx;
  // 1. The reference pool.
  native_reference_pool_stop();
  // 2.
  s.switches.geometry_frame = 0;
  // A second shutdown, or one without a start, ends here because the mutex is null.
  if (!s.mutex || SDL_GetCurrentThreadID() != c.owner_thread) return;
  // 3.
  gl_renderer_native_stop_gpu_worker();
  gl_renderer_native_timing_write();
  native_compile_staged_drop();
  SDL_LockMutex(s.mutex);
  // These slots go straight back to state 0, so the release loop below passes over them.
  for (NativeCompiledSlot& slot : s.slots)
    if (slot.kind == 0 && slot.state == 1) slot.state = 0;
  SDL_UnlockMutex(s.mutex);
  // 4.
  for (int i = 0; i < kNativeCompiledSlots; ++i) {
    SDL_LockMutex(s.mutex);
    const NativeCompiledSlot slot = s.slots[i];
    SDL_UnlockMutex(s.mutex);
    // A handle holds the index plus one in its low half and the generation in its high half: index
    // 2 of generation 5 is 0x0000000500000003. The plus one keeps 0 free to mean no handle.
    if (slot.state) gl_renderer_native_release_compiled(uint64_t(i + 1) | uint64_t(slot.generation) << 32);
  }
  // 5. The GL objects, on the presenting context when it can be had.
  if (native_present_context_enter()) {
    native_gpu_worker_release_pending(true);
    native_gpu_worker_release_gl();
    native_modules_release_gl();
    native_slots_delete_gl(true);
    native_ui_layers_release();
    native_present_release_gl();
    delete_present_objects(true);
    native_present_context_leave();
  } else if (SDL_GL_MakeCurrent(c.window, c.context)) {
    // From the main context only shared objects can be deleted; the present program's vertex array
    // is left to go with its context.
    native_gpu_worker_release_pending(false);
    native_modules_release_gl();
    native_slots_delete_gl(false);
    native_ui_layers_release();
    delete_present_objects(false);
  }
  // 6.
  native_gpu_worker_release_pending(false);
  SDL_LockMutex(s.mutex);
  // The buffers are freed before the reset, while the slots still name them.
  native_slots_free_buffers();
  native_slots_reset();
  SDL_UnlockMutex(s.mutex);
  native_modules_free_memory();
  // 7.
  SDL_GL_MakeCurrent(c.window, c.context);
  c.native_context = nullptr;
  if (s.presenting_context) SDL_GL_DestroyContext(s.presenting_context);
  if (s.worker_context) SDL_GL_DestroyContext(s.worker_context);
  native_gl_set_worker_context(nullptr);
  if (s.hidden_window) SDL_DestroyWindow(s.hidden_window);
  if (s.condition) SDL_DestroyCondition(s.condition);
  // The mutexes go after the last step that locks them. Their null pointers then turn later calls
  // such as the swap and the notify setter into no-ops.
  SDL_DestroyMutex(s.present_mutex);
  SDL_DestroyMutex(s.mutex);
  s.presenting_context = s.worker_context = nullptr;
  s.hidden_window = nullptr;
  s.condition = nullptr;
  s.present_mutex = s.mutex = nullptr;
  s.deferred_release = 0;
  s.book = NativePresentBook{};
  s.worker_state = 0;
  // Last, so the renderer does not take up its own drawing while services are still being
  // dismantled.
  set_active(0);
}

void gl_renderer_native_set_worker_notify(void (*notify)(void*), void* user) {
  NativeServicesState& s = g_nsv;
  if (!s.mutex) return;
  SDL_LockMutex(s.mutex);
  s.notify = notify;
  // Callback and user word change under one lock, so a reader holding the mutex sees a matching
  // pair.
  s.notify_user = notify ? user : nullptr;
  SDL_UnlockMutex(s.mutex);
}

int gl_renderer_native_service(void) {
  NativeServicesState& s = g_nsv;
  // With a worker thread this only reports, -1 for a failed worker; without one the calling thread
  // does a step of the work itself.
  if (s.worker) return s.worker_state.load() < 0 ? -1 : 0;
  return native_gpu_worker_step();
}

int gl_renderer_native_service_pending(void) {
  NativeServicesState& s = g_nsv;
  // Work is reported only when no worker thread exists to take it.
  if (s.worker || !s.mutex || !g_glr.native_services_active) return 0;
  SDL_LockMutex(s.mutex);
  const int pending = native_work_item_runnable(s.pending) ? 1 : 0;
  SDL_UnlockMutex(s.mutex);
  return pending;
}

// The flag goes up in step 2 and the mutex comes in step 4, so both are needed before the services
// count as active.
int gl_renderer_native_services_active(void) { return g_glr.native_services_active && g_nsv.mutex ? 1 : 0; }

SDL_Mutex* gl_renderer_native_services_mutex(void) { return g_nsv.mutex; }
int gl_renderer_native_worker_state(void) { return g_nsv.worker_state.load(); }
uint64_t gl_renderer_native_services_generation(void) { return g_nsv.generation; }
