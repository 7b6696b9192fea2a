// The presentation worker: one step takes the commit at the head of the
// source queue (or continues the batch whose compile fence is pending), has
// the native GPU services compile it, checks the endpoint against the
// commit's header, waits for the compile fence and parks the result in a
// batch slot as a ready batch for the presenter. The host's worker thread
// runs the step in a loop and sleeps on its wake condition between steps.
//
// Worker results: 0 batch ready; 1 idle; 2 failed (publication is blocked
// until the next invalidation); 3 backpressure; 4 stale; 5 cancelled by the
// services; 6 retry soon; 7 publication blocked.
//
// Threads: the step runs on the worker thread only; the two queries are for
// the services' compile callback on that thread. Callbacks run without the
// presentation lock.
#pragma once

#include <stdint.h>

#include <atomic>

#include "game/native_render/presentation/native_threads.h"
#include "game/native_render/presentation/presentation_state.h"
#include "render/native_gpu/services/gl_native_services.h"

// Endpoint mismatch bits.
#define OD_MISMATCH_CALLBACK (1u << 0)
#define OD_MISMATCH_COMPILE_FENCE (1u << 1)
#define OD_MISMATCH_HANDLE (1u << 2)
#define OD_MISMATCH_EPOCH (1u << 3)
#define OD_MISMATCH_SOURCE_SEQUENCE (1u << 4)
#define OD_MISMATCH_GUEST_VBLANK (1u << 5)
#define OD_MISMATCH_GUEST_CYCLE (1u << 6)
#define OD_MISMATCH_SCENE_GENERATION (1u << 7)
#define OD_MISMATCH_SEMANTIC_DIGEST (1u << 8)
#define OD_MISMATCH_WIDTH (1u << 9)
#define OD_MISMATCH_HEIGHT (1u << 10)
#define OD_MISMATCH_FORMAT (1u << 11)
#define OD_MISMATCH_BACKEND_GENERATION (1u << 12)

PSX_API uint32_t od_render_worker_compile_next(const GlNativeCompileServices* services);
// The deadline of the commit being compiled (for the compile callback).
PSX_API uint8_t od_render_worker_source_deadline(uint64_t commit, uint64_t* out);
// Reads ahead the queued commit after `after` while `current` compiles,
// with a read reference the caller releases.
PSX_API uint8_t od_render_worker_acquire_next_source(uint64_t current, uint64_t after, uint64_t* out_commit,
                                                     SourceCommitHeader* out_header, uint64_t* out_deadline);

// What the worker loop runs on (the host's fields).
struct PresentationWorkerContext {
  od_render::threads::Mutex* wake_mutex;
  od_render::threads::Cond* wake_condition;
  std::atomic<uint64_t>* wake_counter;
  std::atomic<uint8_t>* stop;
  std::atomic<uint8_t>* running;
  std::atomic<uint8_t>* exited;
  const GlNativeCompileServices* services;
  std::atomic<uint64_t>* passes;
  std::atomic<uint64_t>* results;  // eight counters, one per worker result
  std::atomic<uint32_t>* last_result;
};

// The worker thread's body: steps when woken (or every 2 ms while a retry
// is due), idles 100 ms at a time otherwise, ends when stop is set.
int od_render_presentation_worker_loop(PresentationWorkerContext* context);
