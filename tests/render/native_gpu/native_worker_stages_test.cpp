// The worker's stages on work items handed over by the compile side's
// hand-over, on the "native-gpu" thread and inline on the owner thread.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "native_services_fixture.h"
#include "native_worker_item.h"
#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/compile/native_compile_entry.h"
#include "render/native_gpu/diagnostics/native_runtime_diag.h"
#include "render/native_gpu/native_work.h"
#include "render/native_gpu/worker/native_endpoint.h"
#include "render/native_gpu/worker/native_vram_mirror.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/worker/native_gpu_worker.h"
#include "render/native_gpu/worker/native_targets.h"

namespace {

class NativeWorkerStagesTest : public NativeServicesTest {
 protected:
  void SetUp() override {
    NativeServicesTest::SetUp();
    ASSERT_EQ(start(), 1);
    gl_renderer_native_set_worker_notify(&NativeWorkerStagesTest::notified, this);
  }
  void TearDown() override {
    native_gpu_worker_fail_operations(0);
    native_gpu_worker_set_operation_delay(0);
    native_gpu_worker_set_hand_back_delay(0);
    NativeServicesTest::TearDown();
  }
  static void notified(void* self) {
    auto* t = static_cast<NativeWorkerStagesTest*>(self);
    std::lock_guard<std::mutex> l(t->m_);
    ++t->notifies_;
    t->state_at_notify_ = gl_renderer_native_worker_state();
    t->cv_.notify_all();
  }
  // Polls (bounded) until the item reaches `stage`.
  bool wait_stage(NativeWorkItem* item, uint32_t stage) {
    for (int i = 0; i < 5000; ++i) {
      SDL_LockMutex(g_nsv.mutex);
      const bool there = item->stage == stage;
      SDL_UnlockMutex(g_nsv.mutex);
      if (there) return true;
      SDL_Delay(1);
    }
    return false;
  }
  NativeWorkItem* item(uint32_t ops) {
    auto* w = static_cast<NativeWorkItem*>(calloc(1, sizeof(NativeWorkItem)));
    w->op_count = ops;
    return w;
  }
  // The compile side takes the results; the worker drops the item.
  void take(NativeWorkItem* w, bool wait = true) {
    SDL_LockMutex(g_nsv.mutex);
    w->stage = NATIVE_STAGE_PUBLISHED;
    SDL_BroadcastCondition(g_nsv.condition);
    SDL_UnlockMutex(g_nsv.mutex);
    for (int i = 0; wait && i < 5000 && pending(); ++i) SDL_Delay(1);
  }
  int notifies() {
    std::lock_guard<std::mutex> l(m_);
    return notifies_;
  }
  bool wait_notifies(int n) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(5), [&] { return notifies_ >= n; });
  }
  // The worker state the last notify saw.
  int state_at_notify() {
    std::lock_guard<std::mutex> l(m_);
    return state_at_notify_;
  }
  static GlNativeWorkerCounters counters() {
    GlNativeCompilerDiagnostics d{};
    gl_renderer_native_compiler_diagnostics(&d);
    return d.worker;
  }
  // Polls until the item reaches `stage` (a hand-back to the compile side);
  // the worker's step time counted so far and the item's own, read then.
  bool wait_hand_back(NativeWorkItem* item, uint32_t stage, uint64_t* step_ns, uint64_t* item_wall_ns) {
    for (int i = 0; i < 5000; ++i) {
      SDL_LockMutex(g_nsv.mutex);
      const bool there = item->stage == stage;
      *step_ns = g_nsv.worker_counters.step_ns;
      *item_wall_ns = item->step_wall_ns;
      SDL_UnlockMutex(g_nsv.mutex);
      if (there) return true;
      SDL_Delay(1);
    }
    return false;
  }
  // Polls until the worker's step that was under way has been accounted.
  bool wait_step_accounted(uint64_t step_ns) {
    for (int i = 0; i < 5000; ++i) {
      SDL_LockMutex(g_nsv.mutex);
      const bool done = g_nsv.worker_counters.step_ns > step_ns;
      SDL_UnlockMutex(g_nsv.mutex);
      if (done) return true;
      SDL_Delay(1);
    }
    return false;
  }
  void cancel(NativeWorkItem* w) {
    SDL_LockMutex(g_nsv.mutex);
    w->stage = NATIVE_STAGE_CANCEL;
    SDL_BroadcastCondition(g_nsv.condition);
    SDL_UnlockMutex(g_nsv.mutex);
  }
  bool pending() {
    SDL_LockMutex(g_nsv.mutex);
    const bool p = g_nsv.pending != nullptr;
    SDL_UnlockMutex(g_nsv.mutex);
    return p;
  }
  std::mutex m_;
  std::condition_variable cv_;
  int notifies_ = 0;
  int state_at_notify_ = 99;
};

TEST_F(NativeWorkerStagesTest, PortionsCatchUpThenCompleteWithoutRepeating) {
  NativeWorkItem* w = item(3);
  const uint64_t walked = native_gpu_worker_operations_walked();
  native_work_item_publish_progress(w, 0);
  EXPECT_EQ(w->published, 0u);  // fewer than 512 new operations wait
  w->op_count = 600;
  native_work_item_publish_progress(w, 0);
  ASSERT_TRUE(wait_stage(w, NATIVE_STAGE_CAUGHT_UP));
  EXPECT_EQ(w->progress, 600u);
  w->op_count = 610;
  native_work_item_publish_progress(w, 1);
  ASSERT_TRUE(wait_stage(w, NATIVE_STAGE_COMPLETE));
  EXPECT_EQ(w->progress, 610u);
  EXPECT_EQ(native_gpu_worker_operations_walked() - walked, 610u);
  EXPECT_EQ(w->work_failed, 0u);
  EXPECT_NE(w->fence, nullptr);
  EXPECT_EQ(gl_renderer_native_service(), 0);  // a worker thread runs
  EXPECT_EQ(gl_renderer_native_service_pending(), 0);
  take(w);
  EXPECT_FALSE(pending());
}

TEST_F(NativeWorkerStagesTest, FinalEmptyItemIsFencedAndCompletes) {
  NativeWorkItem* w = item(0);
  native_work_item_publish_progress(w, 1);
  ASSERT_TRUE(wait_stage(w, NATIVE_STAGE_COMPLETE));
  {
    std::lock_guard<std::mutex> l(m_);
    EXPECT_EQ(notifies_, 2);  // submission, then collection
  }
  EXPECT_NE(w->submitted_ns, 0u);
  EXPECT_GE(w->completed_ns, w->submitted_ns);
  const GlNativeWorkerCounters c = counters();
  EXPECT_EQ(c.submitted, 1u);
  EXPECT_EQ(c.collections, 1u);
  EXPECT_GE(c.fence_polls, 1u);
  EXPECT_EQ(c.fence_polls - c.fence_not_ready, 1u) << "one poll found the fence signalled";
  EXPECT_EQ(c.gpu_timed, 1u) << "llvmpipe has timestamp queries";
  EXPECT_GE(c.step_ns, c.step_executing_ns + c.step_fence_ns);
  EXPECT_GE(c.step_max_ns, 1u);
  take(w);
}

TEST_F(NativeWorkerStagesTest, AbandonReturnsToIdleWithoutFence) {
  native_gpu_worker_set_operation_delay(200000);
  NativeWorkItem* w = item(600);
  native_work_item_publish_progress(w, 0);
  ASSERT_TRUE(wait_stage(w, NATIVE_STAGE_CAUGHT_UP));
  SDL_LockMutex(g_nsv.mutex);
  w->abandon = 1;
  w->stage = NATIVE_STAGE_EXECUTING;
  SDL_BroadcastCondition(g_nsv.condition);
  SDL_UnlockMutex(g_nsv.mutex);
  ASSERT_TRUE(wait_stage(w, NATIVE_STAGE_IDLE));
  EXPECT_EQ(w->fence, nullptr);
  EXPECT_EQ(counters().cancels, 1u);
  EXPECT_EQ(counters().submitted, 0u);
  SDL_LockMutex(g_nsv.mutex);
  g_nsv.pending = nullptr;
  SDL_UnlockMutex(g_nsv.mutex);
  native_work_item_release(w);
}

// The compile thread frees a cancelled item as soon as it finds it idle,
// here while the worker's step still runs (AddressSanitizer reports any
// later write into it).
TEST_F(NativeWorkerStagesTest, CancelledItemFreedAtIdleWhileTheStepEnds) {
  NativeWorkItem* w = item(600);
  native_work_item_publish_progress(w, 0);
  ASSERT_TRUE(wait_stage(w, NATIVE_STAGE_CAUGHT_UP));
  native_gpu_worker_set_hand_back_delay(30000000);
  cancel(w);
  uint64_t step_ns = 0, item_wall_ns = 0;
  ASSERT_TRUE(wait_hand_back(w, NATIVE_STAGE_IDLE, &step_ns, &item_wall_ns));
  SDL_LockMutex(g_nsv.mutex);
  g_nsv.pending = nullptr;
  SDL_UnlockMutex(g_nsv.mutex);
  native_work_item_release(w);
  EXPECT_TRUE(wait_step_accounted(step_ns));
  EXPECT_EQ(counters().cancels, 1u);
}

// What the compile side reads of an item it got back (its step times for
// the timing record) is complete then and does not change under it.
TEST_F(NativeWorkerStagesTest, ItemHandedBackHasItsStepTimesAlready) {
  const struct {
    const char* name;
    uint32_t stage;
  } cases[] = {{"cancelled", NATIVE_STAGE_IDLE}, {"collected", NATIVE_STAGE_COMPLETE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    native_gpu_worker_set_hand_back_delay(0);
    NativeWorkItem* w = item(c.stage == NATIVE_STAGE_IDLE ? 600 : 0);
    native_work_item_publish_progress(w, c.stage == NATIVE_STAGE_COMPLETE);
    if (c.stage == NATIVE_STAGE_IDLE) {
      ASSERT_TRUE(wait_stage(w, NATIVE_STAGE_CAUGHT_UP));
      native_gpu_worker_set_hand_back_delay(30000000);
      cancel(w);
    } else {
      native_gpu_worker_set_hand_back_delay(30000000);
    }
    uint64_t step_ns = 0, at_hand_back = 0;
    ASSERT_TRUE(wait_hand_back(w, c.stage, &step_ns, &at_hand_back));
    EXPECT_GT(at_hand_back, 0u);
    ASSERT_TRUE(wait_step_accounted(step_ns));
    SDL_LockMutex(g_nsv.mutex);
    EXPECT_EQ(w->step_wall_ns, at_hand_back);
    SDL_UnlockMutex(g_nsv.mutex);
    if (c.stage == NATIVE_STAGE_COMPLETE) {
      take(w);
    } else {
      SDL_LockMutex(g_nsv.mutex);
      g_nsv.pending = nullptr;
      SDL_UnlockMutex(g_nsv.mutex);
      native_work_item_release(w);
    }
  }
}

TEST_F(NativeWorkerStagesTest, FailedExecutionFailsTheItemAndTheWorker) {
  native_gpu_worker_fail_operations(1);
  NativeWorkItem* w = item(2);
  native_work_item_publish_progress(w, 1);
  ASSERT_TRUE(wait_stage(w, NATIVE_STAGE_COMPLETE));
  EXPECT_EQ(w->work_failed, 1u);
  for (int i = 0; i < 5000 && gl_renderer_native_worker_state() >= 0; ++i) SDL_Delay(1);
  EXPECT_EQ(gl_renderer_native_worker_state(), -1);
  EXPECT_EQ(gl_renderer_native_service(), -1);
  EXPECT_EQ(gl_renderer_native_service_pending(), 0);
}

TEST_F(NativeWorkerStagesTest, InlineStepsOnTheOwnerThreadInSlices) {
  gl_renderer_native_stop_gpu_worker();
  native_gpu_worker_set_operation_delay(2000000);
  NativeWorkItem* w = item(4);
  native_work_item_publish_progress(w, 1);
  EXPECT_EQ(gl_renderer_native_service_pending(), 1);
  // 2 ms an operation: each slice ends after one.
  EXPECT_EQ(gl_renderer_native_service(), 1);
  EXPECT_EQ(w->progress, 1u);
  EXPECT_EQ(gl_renderer_native_service(), 1);
  EXPECT_EQ(w->progress, 2u);
  EXPECT_EQ(w->stage, NATIVE_STAGE_EXECUTING);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), g_glctx.context);
  for (int steps = 0; gl_renderer_native_service_pending() && steps < 5000; ++steps) {
    const int r = gl_renderer_native_service();
    EXPECT_GE(r, 0);
    if (r == 0) SDL_Delay(1);  // the fence has not signalled yet
  }
  EXPECT_EQ(w->stage, NATIVE_STAGE_COMPLETE);
  EXPECT_EQ(w->progress, 4u);
  EXPECT_EQ(w->work_failed, 0u);
  take(w, false);
  EXPECT_EQ(gl_renderer_native_service(), 1);  // the inline step drops it
  EXPECT_FALSE(pending());
}

// Fence polls and mappings as the worker issues them.
struct FenceLog {
  int polls = 0, waits = 0, maps = 0, maps_before_signal = 0;
  bool signalled = false;
};
FenceLog s_fence;
decltype(g_gl.ClientWaitSync) s_real_wait;
decltype(g_gl.MapBufferRange) s_real_map;
GLenum APIENTRY logging_wait(GLsync sync, GLbitfield flags, GLuint64 timeout) {
  const GLenum r = s_real_wait(sync, flags, timeout);
  ++(timeout ? s_fence.waits : s_fence.polls);
  if (r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED) s_fence.signalled = true;
  return r;
}
void* APIENTRY logging_map(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
  ++s_fence.maps;
  if (!s_fence.signalled) ++s_fence.maps_before_signal;
  return s_real_map(target, offset, length, access);
}

// A whole item stepped inline: its base image is uploaded and restores
// return to it, the display image is composed at submission and read back
// only after a zero-timeout poll found the fence signalled.
TEST_F(NativeWorkerStagesTest, ItemsStartFromTheirBaseImageAndReadBackAfterTheFence) {
  gl_renderer_native_stop_gpu_worker();
  const size_t base_bytes = size_t(NATIVE_VRAM_WORDS) * 2;
  NativeWorkItem* w = item(3);
  w->scale = 1;
  w->byte_count = base_bytes + 128;
  w->bytes = static_cast<uint8_t*>(malloc(w->byte_count));
  auto* base = reinterpret_cast<uint16_t*>(w->bytes);
  for (uint32_t i = 0; i < NATIVE_VRAM_WORDS; ++i) base[i] = uint16_t(i * 2654435761u >> 16);
  memset(w->bytes + base_bytes, 0xAB, 128);
  w->base_image_present = 1;
  w->ops = static_cast<NativeWorkOp*>(calloc(3, sizeof(NativeWorkOp)));
  w->ops[0].kind = NATIVE_OP_UPLOAD_VRAM;
  w->ops[0].x = 128, w->ops[0].y = 40, w->ops[0].w = 64;
  w->ops[0].byte_offset = uint32_t(base_bytes);
  w->ops[1].kind = NATIVE_OP_RESTORE_VRAM;
  NativeWorkOp& fill = w->ops[2];
  fill.kind = NATIVE_OP_COPY_QUAD, fill.target = 1, fill.source = NATIVE_WORK_SOURCE_NONE;
  fill.w = fill.h = 8, fill.colour = 0xFF0000FFu;
  w->native_width[1] = w->native_rows[1] = 8;
  w->discontinuity = 1;
  w->endpoint.width = w->endpoint.height = 8;
  w->endpoint.read_back = 1;
  for (uint32_t r = 0; r < 8; ++r) w->endpoint.rows[r] = 1;

  s_fence = {};
  s_real_wait = g_gl.ClientWaitSync, s_real_map = g_gl.MapBufferRange;
  g_gl.ClientWaitSync = logging_wait, g_gl.MapBufferRange = logging_map;
  native_work_item_publish_progress(w, 1);
  for (int steps = 0; w->stage != NATIVE_STAGE_COMPLETE && steps < 5000; ++steps)
    if (gl_renderer_native_service() == 0) SDL_Delay(1);
  g_gl.ClientWaitSync = s_real_wait, g_gl.MapBufferRange = s_real_map;

  ASSERT_EQ(w->stage, NATIVE_STAGE_COMPLETE);
  EXPECT_EQ(w->work_failed, 0u);
  EXPECT_EQ(memcmp(native_vram_mirror(), base, base_bytes), 0) << "the restore read the item's base image";
  std::vector<uint8_t> red(8 * 8 * 4);
  for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  EXPECT_EQ(w->results.hash[0], native_content_hash(red.data(), red.size()));
  EXPECT_EQ(w->results.non_black, 64u);
  EXPECT_EQ(w->results.mapped_bytes, red.size());
  EXPECT_GE(s_fence.polls, 1);
  EXPECT_EQ(s_fence.waits, 0) << "the fence is polled, never waited on";
  EXPECT_EQ(s_fence.maps, 1);
  EXPECT_EQ(s_fence.maps_before_signal, 0);
  const GlNativeWorkerCounters c = counters();
  EXPECT_EQ(c.submitted, 1u);
  EXPECT_EQ(c.collections, 1u);
  EXPECT_EQ(c.readback_bytes, red.size());
  EXPECT_EQ(c.ops, 3u);
  EXPECT_EQ(c.bytes, w->byte_count);
  EXPECT_EQ(c.op_draws, w->op_draws);
  EXPECT_EQ(c.vram_uploads, w->vram_uploads);
  EXPECT_GE(c.vram_uploads, 1u) << "the upload and the restore reach the word texture";
  take(w, false);
  EXPECT_EQ(gl_renderer_native_service(), 1);
  EXPECT_FALSE(pending());
}

// An item whose phases the worker draws: after its own operations each
// phase entry runs into its phase target, and the endpoint's phase image
// comes from that target.
TEST_F(NativeWorkerStagesTest, PhaseEntriesAreDrawnIntoTheirPhaseImages) {
  gl_renderer_native_stop_gpu_worker();
  auto fill = [](uint32_t target, uint32_t colour) {
    NativeWorkOp op{};
    op.kind = NATIVE_OP_COPY_QUAD, op.target = target, op.source = NATIVE_WORK_SOURCE_NONE;
    op.w = op.h = 8, op.colour = colour;
    return op;
  };
  NativeWorkItem* w = item(1);
  w->scale = 1;
  w->ops = static_cast<NativeWorkOp*>(calloc(1, sizeof(NativeWorkOp)));
  w->ops[0] = fill(1, 0xFF0000FFu);
  w->native_width[1] = w->native_rows[1] = 8;
  w->discontinuity = 1;
  const uint32_t colours[2] = {0xFF00FF00u, 0xFFFF0000u};
  for (uint32_t k = 0; k < 2; ++k) {
    NativePhaseEntry& e = w->phase[k];
    e.ops = static_cast<NativeWorkOp*>(calloc(1, sizeof(NativeWorkOp)));
    e.ops[0] = fill(NATIVE_WORK_STAGING_TARGETS + k, colours[k]);
    e.op_count = 1;
    w->native_width[NATIVE_WORK_STAGING_TARGETS + k] = w->native_rows[NATIVE_WORK_STAGING_TARGETS + k] = 8;
  }
  w->phase_entries = 2;
  w->gpu_phases = 1;
  w->endpoint.width = w->endpoint.height = 8;
  w->endpoint.read_back = 1;
  w->endpoint.phase_count = 2;
  for (uint32_t r = 0; r < 8; ++r) w->endpoint.rows[r] = 1;
  native_work_item_publish_progress(w, 1);
  for (int steps = 0; w->stage != NATIVE_STAGE_COMPLETE && steps < 5000; ++steps)
    if (gl_renderer_native_service() == 0) SDL_Delay(1);
  ASSERT_EQ(w->stage, NATIVE_STAGE_COMPLETE);
  EXPECT_EQ(w->work_failed, 0u);
  EXPECT_EQ(w->phases_drawn, 2u);
  ASSERT_NE(w->gpu_targets, nullptr);
  EXPECT_EQ(pixel(w->gpu_targets->image[0], 3, 3), 0xFF0000FFu);
  for (uint32_t k = 0; k < 2; ++k) EXPECT_EQ(pixel(w->gpu_targets->image[k + 1], 3, 3), colours[k]) << k;
  take(w, false);
  EXPECT_EQ(gl_renderer_native_service(), 1);
  EXPECT_FALSE(pending());
}

}  // namespace

// What the worker does with each answer of a fence poll: a fence that has
// not signalled keeps the item in fence_wait with no progress reported;
// a failed wait fails the item and the worker.
namespace fence_answers {
std::atomic<bool> hold{false};  // answer "not yet" until released
std::atomic<GLenum> forced{0};  // an answer given instead of the driver's
decltype(g_gl.ClientWaitSync) real_wait;
GLenum APIENTRY wait(GLsync sync, GLbitfield flags, GLuint64 timeout) {
  if (forced.load()) return forced.load();
  if (hold.load()) return GL_TIMEOUT_EXPIRED;
  return real_wait(sync, flags, timeout);
}
}  // namespace fence_answers

TEST_F(NativeWorkerStagesTest, FencePollsThatFindNoSignalOrFail) {
  struct Case {
    const char* name;
    bool hold;
    GLenum forced;
    bool failed;
  };
  const Case cases[] = {
      {"polls before the signal", true, 0, false},
      {"the wait fails", false, GL_WAIT_FAILED, true},
  };
  // The fake answers through the whole test: the pointer is swapped only
  // while no worker runs, and the atomics steer it.
  gl_renderer_native_shutdown();
  fence_answers::real_wait = g_gl.ClientWaitSync;
  g_gl.ClientWaitSync = fence_answers::wait;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh start for each case: a failed wait ends the worker.
    gl_renderer_native_shutdown();
    fence_answers::hold = k.hold;
    fence_answers::forced = k.forced;
    ASSERT_EQ(start(), 1);
    gl_renderer_native_set_worker_notify(&NativeWorkerStagesTest::notified, this);
    {
      std::lock_guard<std::mutex> l(m_);
      notifies_ = 0;
      state_at_notify_ = 99;
    }
    NativeWorkItem* w = item(0);
    native_work_item_publish_progress(w, 1);
    if (k.hold) {
      ASSERT_TRUE(wait_stage(w, NATIVE_STAGE_FENCE_WAIT));
      for (int i = 0; i < 5000 && counters().fence_not_ready < 3; ++i) SDL_Delay(1);
      EXPECT_GE(counters().fence_not_ready, 3u);
      EXPECT_TRUE(wait_stage(w, NATIVE_STAGE_FENCE_WAIT));
      EXPECT_EQ(notifies(), 1) << "only the submission reported progress";
      fence_answers::hold = false;
    }
    ASSERT_TRUE(wait_stage(w, NATIVE_STAGE_COMPLETE));
    ASSERT_TRUE(wait_notifies(2));
    fence_answers::forced = 0;
    const GlNativeWorkerCounters c = counters();
    EXPECT_EQ(w->work_failed, k.failed ? 1u : 0u);
    EXPECT_EQ(c.collections, k.failed ? 0u : 1u);
    EXPECT_EQ(c.fence_polls - c.fence_not_ready, 1u);
    EXPECT_EQ(notifies(), 2) << "submission, then completion or failure";
    if (k.failed) {
      EXPECT_EQ(state_at_notify(), -1) << "marked failed before the host is woken";
      EXPECT_EQ(gl_renderer_native_worker_state(), -1);
      EXPECT_EQ(gl_renderer_native_service(), -1);
    } else {
      EXPECT_EQ(gl_renderer_native_worker_state(), 1);
    }
    take(w, !k.failed);  // a failed worker no longer steps: shutdown frees it
  }
  gl_renderer_native_shutdown();
  g_gl.ClientWaitSync = fence_answers::real_wait;
}

// Stopping the worker retires the queued look-ahead jobs and counts them.
TEST_F(NativeWorkerStagesTest, StoppingTheWorkerRetiresQueuedLookaheadJobs) {
  for (NativeLookaheadEntry& e : g_nce.queue) {
    e.out.compiled_slot = -1;
    e.out.copy = static_cast<NativeSourceCopy*>(calloc(1, 64));
  }
  g_nce.queued = 2;
  gl_renderer_native_stop_gpu_worker();
  EXPECT_EQ(g_nce.queued, 0u);
  for (const NativeLookaheadEntry& e : g_nce.queue) EXPECT_EQ(e.out.copy, nullptr);
  EXPECT_EQ(counters().retired_compile_jobs, 2u);
  gl_renderer_native_stop_gpu_worker();
  EXPECT_EQ(counters().retired_compile_jobs, 2u) << "an empty queue retires nothing";
}

// The worker's release of its GL objects waits for the services mutex that
// publication swaps the previous-frame targets under, and moves their
// generation on with the release.
TEST_F(NativeWorkerStagesTest, ReleasingTheWorkersTargetsWaitsForThePublicationLock) {
  gl_renderer_native_stop_gpu_worker();  // what the worker held went with it
  const uint32_t before = native_targets_previous_generation();
  SDL_LockMutex(g_nsv.mutex);
  std::atomic<bool> done{false};
  std::thread releaser([&] {
    native_gpu_worker_release_gl();
    done = true;
  });
  for (int i = 0; i < 50 && !done.load(); ++i) SDL_Delay(1);
  EXPECT_FALSE(done.load()) << "released while a publication held the lock";
  EXPECT_EQ(native_targets_previous_generation(), before);
  SDL_UnlockMutex(g_nsv.mutex);
  releaser.join();
  EXPECT_EQ(native_targets_previous_generation(), before + 1);
}
