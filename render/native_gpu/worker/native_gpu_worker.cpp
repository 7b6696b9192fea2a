// The "native-gpu" worker thread and the work item stage machine (see
// native_gpu_worker.h). The services mutex is held only for the snapshot,
// the stage changes and the counters; every GL call runs without it.
#include "render/native_gpu/worker/native_gpu_worker.h"

#include <SDL3/SDL.h>
#include <stdlib.h>

#include <atomic>

#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/gl_state.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/diagnostics/native_compile_account.h"
#include "render/native_gpu/hd_texture_cache.h"
#include "render/native_gpu/native_settings.h"
#include "render/native_gpu/native_work.h"
#include "render/native_gpu/raster/native_raster.h"
#include "render/native_gpu/services/native_endpoints.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/worker/native_endpoint.h"
#include "render/native_gpu/worker/native_gl.h"
#include "render/native_gpu/worker/native_mip_cache.h"
#include "render/native_gpu/worker/native_programs.h"
#include "render/native_gpu/worker/native_self_test.h"
#include "render/native_gpu/worker/native_targets.h"
#include "render/native_gpu/worker/native_vram_mirror.h"
#include "render/native_gpu/worker/native_work_ops.h"

namespace {

constexpr uint32_t kPortion = 512;
constexpr uint64_t kInlineSliceNs = 999999;
bool s_fail_operations = false;
uint64_t s_operation_delay_ns = 0;
uint64_t s_hand_back_delay_ns = 0;
std::atomic<uint64_t> s_walked{0};

bool on_worker_context() {
  return g_nsv.worker_context && SDL_GL_GetCurrentContext() == g_nsv.worker_context;
}

// `to_pools`: the item's targets are kept for the next items.
// The item's own base VRAM image in its byte buffer, or null.
const uint16_t* base_image(const NativeWorkItem* item) {
  if (!item->base_image_present || !item->bytes) return nullptr;
  if (item->base_image_offset + uint64_t(NATIVE_VRAM_WORDS) * 2u > item->byte_count) return nullptr;
  return reinterpret_cast<const uint16_t*>(item->bytes + item->base_image_offset);
}

bool timestamps_supported() {
  return g_gl.QueryCounter && g_gl.GenQueries && g_gl.GetQueryObjectui64v && g_gl.DeleteQueries;
}

void timestamp(const NativeWorkItem* item, int k) {
  if (item->timestamps[0]) g_gl.QueryCounter(item->timestamps[k], GL_TIMESTAMP);
}

void delete_timestamps(NativeWorkItem* item) {
  if (item->timestamps[0] && g_gl.DeleteQueries) g_gl.DeleteQueries(3, item->timestamps);
  item->timestamps[0] = item->timestamps[1] = item->timestamps[2] = 0;
}

// The submitted item's own counters join the worker's. Services mutex held.
void add_item_counters(GlNativeWorkerCounters& c, const NativeWorkItem& w) {
  c.primitive_draws += w.primitive_draws, c.op_draws += w.op_draws, c.vram_uploads += w.vram_uploads;
  c.target_copies += w.target_copies, c.barriers += w.barriers, c.feedback_copies += w.feedback_copies;
  c.skipped_barriers += w.skipped_barriers, c.depth_tested_draws += w.depth_tested_draws;
  for (int k = 0; k < 4; ++k) c.filter_draws[k] += w.filter_draws[k];
  c.ops += w.op_count, c.bytes += w.byte_count;
}

// One step's clock. Its time goes onto the item before any stage change
// that hands the item back: from then on the compile thread reads it (a
// complete item) or frees it (an idle one).
struct StepClock {
  uint64_t start_ns = 0, cpu_ns = 0;
  bool charged = false;
};

// Services mutex held.
void charge_item(NativeWorkItem* item, StepClock* clock) {
  if (clock->charged) return;
  const uint64_t cpu = native_thread_cpu_ns();
  item->step_wall_ns += SDL_GetTicksNS() - clock->start_ns;
  item->step_cpu_ns += cpu > clock->cpu_ns ? cpu - clock->cpu_ns : 0;
  clock->charged = true;
}

void delete_item_gl(NativeWorkItem* item, bool to_pools = false) {
  if (item->fence) g_gl.DeleteSync(static_cast<GLsync>(item->fence));
  item->fence = nullptr;
  delete_timestamps(item);
  native_work_queries_delete(item);
  native_work_targets_release(item, to_pools);
}

uint32_t draw_range(NativeWorkItem* item, uint32_t begin, uint32_t end, uint64_t deadline_ns,
                    const uint16_t* base, bool* failed);

// The item's phase entries after its own operations, each into its phase
// target: the walk sees an entry's operations and bytes in the item's place
// (the compile side no longer touches a finally handed-over item) and
// restores read the item's own base image.
bool draw_phase_entries(NativeWorkItem* item) {
  const uint16_t* base = base_image(item);
  bool failed = false;
  while (!failed && item->phases_drawn < item->phase_entries && item->phases_drawn < NATIVE_PHASE_ENTRIES) {
    NativePhaseEntry& e = item->phase[item->phases_drawn];
    NativeWorkOp* const ops = item->ops;
    uint8_t* const bytes = item->bytes;
    const uint32_t op_count = item->op_count;
    const uint64_t byte_count = item->byte_count;
    item->ops = e.ops, item->bytes = e.bytes, item->op_count = e.op_count, item->byte_count = e.byte_count;
    draw_range(item, 0, item->op_count, 0, base, &failed);
    s_walked += item->op_count;
    item->ops = ops, item->bytes = bytes, item->op_count = op_count, item->byte_count = byte_count;
    native_work_end_query(item);
    ++item->phases_drawn;
  }
  return !failed;
}

// Execution of the snapshot's range; the step's result.
int execute(NativeWorkItem* item, uint32_t begin, uint32_t end, bool final_portion, bool first, bool inline_step,
            StepClock* clock) {
  NativeServicesState& s = g_nsv;
  bool failed = item->execution_failed != 0;
  // 1. A context that has not drawn yet builds the program now.
  if (!failed && item->ops && !g_native_program.program && !native_programs_build()) failed = true;
  // 2. The switch went off: the mip textures go.
  if (!gl_renderer_debug_mipmaps() && native_mip_cache_entries()) native_mip_cache_clear();
  if (first) {
    // The GPU times of the item: its first portion's start, draws done
    // after the final portion, read-back started.
    if (timestamps_supported()) g_gl.GenQueries(3, item->timestamps);
    timestamp(item, 0);
    g_gl.Disable(GL_BLEND);
    g_gl.Disable(GL_DEPTH_TEST);
    g_gl.Disable(GL_STENCIL_TEST);
    g_gl.Disable(GL_CULL_FACE);
    g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    native_vram_dirty_clear();
    // The item starts from its base image: only what differs is uploaded.
    if (!failed && g_native_program.program)
      if (const uint16_t* base = base_image(item)) native_vram_words_upload(base);
  }
  uint32_t reached = begin;
  if (!failed && begin < end)
    reached = native_work_walk(item, begin, end, inline_step ? clock->start_ns + kInlineSliceNs : 0, &failed);
  SDL_LockMutex(s.mutex);
  if (!failed) item->progress = reached;
  SDL_UnlockMutex(s.mutex);
  // 9. The step's draws are out and its query closed.
  native_work_end_query(item);
  if (!failed && reached < end) {
    // The inline slice ran out: the next step resumes here.
    g_gl.Flush();
    return 1;
  }
  if (!final_portion) {
    g_gl.Flush();
    SDL_LockMutex(s.mutex);
    if (failed) item->execution_failed = 1;
    if (item->abandon) item->stage = NATIVE_STAGE_CANCEL;
    else if (item->final_portion || item->published > item->progress) item->stage = NATIVE_STAGE_EXECUTING;
    else item->stage = NATIVE_STAGE_CAUGHT_UP;
    SDL_UnlockMutex(s.mutex);
    return 1;
  }
  // Submission: the endpoint images are composed and read back here once
  // the composition exists; the fence closes the frame.
  if (!failed && g_native_program.program && !draw_phase_entries(item)) failed = true;
  timestamp(item, 1);
  if (!failed && item->endpoint.read_back && !native_endpoint_compose(item)) failed = true;
  native_work_targets_submit(item);
  timestamp(item, 2);
  GLsync fence = failed ? nullptr : g_gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  g_gl.Flush();
  if (!failed && (!fence || native_gl_error_drain())) failed = true;
  SDL_LockMutex(s.mutex);
  item->fence = fence;
  item->submitted_ns = SDL_GetTicksNS();
  add_item_counters(s.worker_counters, *item);
  ++s.worker_counters.submitted;
  item->stage = NATIVE_STAGE_FENCE_WAIT;
  if (failed) {
    charge_item(item, clock);
    item->stage = NATIVE_STAGE_COMPLETE;
    item->work_failed = 1;
  }
  SDL_UnlockMutex(s.mutex);
  if (failed) {
    native_vram_words_invalidate();
    return -1;
  }
  return 1;
}

// The GPU times of a signalled item's three stamps into the counters.
// Services mutex held.
void add_gpu_times(GlNativeWorkerCounters& c, const GLuint64 t[3]) {
  ++c.gpu_timed;
  c.gpu_span_ns += t[1] - t[0];
  c.gpu_readback_ns += t[2] - t[1];
  if (t[2] - t[0] > c.gpu_max_ns) c.gpu_max_ns = t[2] - t[0];
}

int collect(NativeWorkItem* item, StepClock* clock) {
  NativeServicesState& s = g_nsv;
  GlNativeWorkerCounters& c = s.worker_counters;
  bool failed = false;
  if (!item->fence) {
    SDL_LockMutex(s.mutex);
    ++c.fence_polls;
    SDL_UnlockMutex(s.mutex);
    failed = true;
  } else {
    const uint32_t r = native_gl_wait_fence(item->fence, 0);
    SDL_LockMutex(s.mutex);
    ++c.fence_polls;
    if (r == GL_TIMEOUT_EXPIRED) ++c.fence_not_ready;
    SDL_UnlockMutex(s.mutex);
    if (r == GL_TIMEOUT_EXPIRED) return 0;
    failed = r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED;
  }
  if (!failed) {
    GLuint64 t[3] = {0, 0, 0};
    const bool timed = item->timestamps[0] != 0;
    for (int k = 0; timed && k < 3; ++k) g_gl.GetQueryObjectui64v(item->timestamps[k], GL_QUERY_RESULT, &t[k]);
    native_work_queries_collect(item);
    const uint64_t latency = SDL_GetTicksNS() - item->submitted_ns;
    SDL_LockMutex(s.mutex);
    c.occlusion_samples += item->occlusion_samples;
    c.latency_ns += latency;
    if (latency > c.latency_max_ns) c.latency_max_ns = latency;
    if (timed) add_gpu_times(c, t);
    SDL_UnlockMutex(s.mutex);
  }
  const bool collected = !failed && native_endpoint_collect(item);
  SDL_LockMutex(s.mutex);
  if (!failed && !collected) failed = true;
  if (!failed && !item->work_failed) {
    ++c.collections;
    if (item->endpoint.read_back) c.readback_bytes += item->results.mapped_bytes;
  }
  if (failed) item->work_failed = 1;
  item->completed_ns = SDL_GetTicksNS();
  charge_item(item, clock);
  item->stage = NATIVE_STAGE_COMPLETE;
  SDL_UnlockMutex(s.mutex);
  return item->work_failed ? -1 : 1;
}

}  // namespace

void native_gpu_worker_fail_operations(int on) { s_fail_operations = on != 0; }
void native_gpu_worker_set_operation_delay(uint64_t ns) { s_operation_delay_ns = ns; }
void native_gpu_worker_set_hand_back_delay(uint64_t ns) { s_hand_back_delay_ns = ns; }
uint64_t native_gpu_worker_operations_walked(void) { return s_walked.load(); }

uint32_t native_work_walk(NativeWorkItem* item, uint32_t begin, uint32_t end, uint64_t deadline_ns, bool* failed) {
  if (s_fail_operations) {
    *failed = true;
    return begin;
  }
  if (s_operation_delay_ns || !item->ops) {
    // The walk's pacing without drawing: the delay seam, or an item that
    // holds counts but no operation records.
    for (uint32_t i = begin; i < end; ++i) {
      if (s_operation_delay_ns) SDL_DelayPrecise(s_operation_delay_ns);
      ++s_walked;
      if (deadline_ns && SDL_GetTicksNS() > deadline_ns && i + 1 < end) return i + 1;
    }
    return end;
  }
  const uint32_t reached = native_work_draw_range(item, begin, end, deadline_ns, failed);
  s_walked += reached - begin;
  return reached;
}

namespace {

// The range's targets, program and vertices, then its operations; restores
// read `base`.
uint32_t draw_range(NativeWorkItem* item, uint32_t begin, uint32_t end, uint64_t deadline_ns,
                    const uint16_t* base, bool* failed) {
  if (!native_work_prepare_targets(item) || !g_native_program.program) {
    *failed = true;
    return begin;
  }
  NativeRasterPlan built{};
  uint32_t vertex_count = 0;
  if (!native_raster_build_vertices(*item, item->ops, item->bytes, begin, end, &built, &vertex_count)) {
    *failed = true;
    return begin;
  }
  const NativeDrawProgram& n = g_native_program;
  g_gl.UseProgram(n.program);
  g_gl.BindVertexArray(n.vertex_array);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, n.vertex_buffer);
  if (vertex_count)
    g_gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertex_count) * GLsizeiptr(sizeof(NativeRasterVertex)), built.vertices,
                    GL_STREAM_DRAW);
  free(built.vertices);
  g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_WORDS);
  g_gl.BindTexture(GL_TEXTURE_2D, n.words_texture);
  uint32_t vertex = 0;
  return native_work_execute_ops(item, begin, end, &vertex, base, deadline_ns, failed);
}

}  // namespace

uint32_t native_work_draw_range(NativeWorkItem* item, uint32_t begin, uint32_t end, uint64_t deadline_ns,
                                bool* failed) {
  return draw_range(item, begin, end, deadline_ns, base_image(item), failed);
}

int native_work_item_runnable(const NativeWorkItem* item) {
  if (!item) return 0;
  const uint32_t st = item->stage;
  return st == NATIVE_STAGE_SUBMITTED || st == NATIVE_STAGE_FENCE_WAIT || st == NATIVE_STAGE_PUBLISHED ||
         st == NATIVE_STAGE_CANCEL || st == NATIVE_STAGE_EXECUTING;
}

void native_work_item_publish_progress(NativeWorkItem* item, int final_portion) {
  NativeServicesState& s = g_nsv;
  if (!item || item->look_ahead || !s.mutex) return;
  SDL_LockMutex(s.mutex);
  if (!final_portion && item->op_count - item->published < kPortion) {
    SDL_UnlockMutex(s.mutex);
    return;
  }
  item->published = item->op_count;
  item->final_portion = final_portion ? 1 : 0;
  // The worker sizes its pass targets from these copies only: the staging
  // widths go on changing on the compile thread while it executes.
  const uint32_t scale = item->scale ? item->scale : 1;
  for (uint32_t k = 0; k < NATIVE_WORK_TARGETS; ++k)
    if (item->native_width[k] && !item->targets[k].width)
      item->targets[k] = {uint32_t(item->native_width[k]) * scale, uint32_t(item->native_rows[k]) * scale};
  if (item->stage == NATIVE_STAGE_IDLE) {
    item->stage = NATIVE_STAGE_SUBMITTED;
    s.pending = item;
  } else if (item->stage == NATIVE_STAGE_CAUGHT_UP) {
    item->stage = NATIVE_STAGE_EXECUTING;
  }
  SDL_BroadcastCondition(s.condition);
  SDL_UnlockMutex(s.mutex);
}

void native_work_item_release(NativeWorkItem* item) {
  if (!item) return;
  native_endpoint_results_release(item);
  if (native_gl_thread_allowed()) delete_item_gl(item, true);
  free(item->gpu_targets);  // only when no context could release them
  free(item->queries);
  native_work_item_free(item);
}

void native_gpu_worker_release_pending(bool gl_current) {
  NativeServicesState& s = g_nsv;
  if (!s.mutex) return;
  SDL_LockMutex(s.mutex);
  NativeWorkItem* item = s.pending;
  if (item && gl_current) delete_item_gl(item);
  if (!gl_current) s.pending = nullptr;
  SDL_UnlockMutex(s.mutex);
  if (!gl_current && item) {
    item->fence = nullptr;  // gone with its context when none was current
    native_endpoint_results_release(item);
    free(item->gpu_targets);
    free(item->queries);
    native_work_item_free(item);
  }
}

int native_gpu_worker_step(void) {
  NativeServicesState& s = g_nsv;
  const bool worker = on_worker_context();
  // 1.
  if (!worker && SDL_GetCurrentThreadID() != g_glctx.owner_thread) return -1;
  if (!g_glr.native_services_active || !s.mutex) return 0;
  // 2-3. The snapshot.
  SDL_LockMutex(s.mutex);
  NativeWorkItem* item = s.pending;
  if (!item || item->stage == NATIVE_STAGE_IDLE || item->stage == NATIVE_STAGE_COMPLETE) {
    SDL_UnlockMutex(s.mutex);
    return 0;
  }
  if (item->abandon) item->stage = NATIVE_STAGE_CANCEL;
  const uint32_t stage = item->stage;
  const uint32_t begin = item->progress, end = item->published;
  const bool final_portion = item->final_portion != 0;
  const bool first = stage == NATIVE_STAGE_SUBMITTED;
  if (first) item->stage = NATIVE_STAGE_EXECUTING;
  SDL_UnlockMutex(s.mutex);
  // 4.
  if (!worker && !native_present_context_enter()) return -1;
  // 5-6.
  StepClock clock;
  clock.start_ns = SDL_GetTicksNS(), clock.cpu_ns = native_thread_cpu_ns();
  int result = 0;
  switch (stage) {
    case NATIVE_STAGE_PUBLISHED:
      SDL_LockMutex(s.mutex);
      s.pending = nullptr;
      SDL_UnlockMutex(s.mutex);
      native_work_item_release(item);
      item = nullptr;
      result = 1;
      break;
    case NATIVE_STAGE_CANCEL:
      delete_item_gl(item);
      SDL_LockMutex(s.mutex);
      charge_item(item, &clock);
      item->stage = NATIVE_STAGE_IDLE;
      ++s.worker_counters.cancels;
      SDL_UnlockMutex(s.mutex);
      item = nullptr;  // the compile thread may free it now
      result = 1;
      break;
    case NATIVE_STAGE_FENCE_WAIT:
      result = collect(item, &clock);
      break;
    case NATIVE_STAGE_SUBMITTED:
    case NATIVE_STAGE_EXECUTING:
      result = execute(item, begin, end, final_portion, first, !worker, &clock);
      break;
    default:
      break;
  }
  if (s_hand_back_delay_ns) SDL_DelayPrecise(s_hand_back_delay_ns);
  // 7. An item handed back has its time already.
  const uint64_t wall = SDL_GetTicksNS() - clock.start_ns;
  SDL_LockMutex(s.mutex);
  if (item) charge_item(item, &clock);
  GlNativeWorkerCounters& c = s.worker_counters;
  c.step_ns += wall;
  if (stage == NATIVE_STAGE_SUBMITTED || stage == NATIVE_STAGE_EXECUTING) c.step_executing_ns += wall;
  if (stage == NATIVE_STAGE_FENCE_WAIT) c.step_fence_ns += wall;
  if (wall > c.step_max_ns) c.step_max_ns = wall;
  SDL_UnlockMutex(s.mutex);
  if (!worker) native_present_context_leave();
  return result;
}

void native_gpu_worker_release_gl(void) {
  // Publication swaps the previous-frame targets under the services mutex;
  // releasing them (and moving their generation on) under it too keeps a
  // publication from handing a released target to the next frame.
  SDL_LockMutex(g_nsv.mutex);
  native_targets_release_all();
  SDL_UnlockMutex(g_nsv.mutex);
  native_endpoint_captures_release();
  gl_hd_texture_cache_release(&g_native_hd_textures);
  native_mip_cache_clear();
  native_programs_release();
  native_vram_words_invalidate();
}

int native_gpu_worker_main(void*) {
  NativeServicesState& s = g_nsv;
  if (!SDL_GL_MakeCurrent(s.hidden_window, s.worker_context)) {
    SDL_LogError(SDL_LOG_CATEGORY_RENDER, "Native GPU context bind failed: %s", SDL_GetError());
    s.worker_state = -1;
    return 0;
  }
  s.worker_state = native_worker_self_test() ? 1 : -1;
  while (s.worker_run.load()) {
    if (s.worker_state.load() < 0) {
      SDL_Delay(1);
      continue;
    }
    SDL_LockMutex(s.mutex);
    if (!native_work_item_runnable(s.pending) && s.worker_run.load())
      SDL_WaitConditionTimeout(s.condition, s.mutex, 2);
    const bool runnable = native_work_item_runnable(s.pending);
    SDL_UnlockMutex(s.mutex);
    if (!runnable) continue;
    const int r = native_gpu_worker_step();
    if (r != 0) {
      // A failed step is news too: the host sees the failed item and stops
      // waiting for it. The worker is marked failed first, so a host woken
      // here never submits to a worker that will not step again.
      SDL_LockMutex(s.mutex);
      if (r < 0) s.worker_state = -1;
      if (s.notify) s.notify(s.notify_user);
      SDL_UnlockMutex(s.mutex);
      continue;
    }
    SDL_LockMutex(s.mutex);
    const bool fence = s.pending && s.pending->stage == NATIVE_STAGE_FENCE_WAIT;
    SDL_UnlockMutex(s.mutex);
    if (fence) SDL_DelayNS(100000);
    else SDL_Delay(1);
  }
  // The worker's own GL objects go with it.
  native_gpu_worker_release_gl();
  SDL_GL_MakeCurrent(s.hidden_window, nullptr);
  return 0;
}
