// The compile entry: one call either finishes the compile of a sealed
// commit and publishes it, fails it, or answers that its work still runs
// on the "native-gpu" worker (then the same call compiles following commits
// ahead). The calls for one commit go: fresh compile -> the work item handed
// over (3) -> 3 while the worker runs it -> the call that finds it complete
// publishes (1 or 2).
#include "render/native_gpu/compile/native_compile_source.h"

#include <SDL3/SDL.h>
#include <stdlib.h>
#include <string.h>

#include "game/native_render/presentation/presentation_worker.h"
#include "render/native_gpu/compile/native_compile.h"
#include "render/native_gpu/compile/native_compile_entry.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/diagnostics/native_compile_account.h"
#include "render/native_gpu/diagnostics/native_visual_truth.h"
#include "render/native_gpu/native_settings.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/services/native_timing.h"
#include "render/native_gpu/worker/native_gpu_worker.h"

namespace {

enum : int { kFailed = 0, kEndpoint = 1, kNoEndpoint = 2, kPending = 3 };

bool item_failed(const NativeWorkItem* item) { return item->work_failed || item->execution_failed || item->failed; }

// Work beyond staging the base image, which only repeats the CPU image that
// the content key already covers.
bool item_has_work(const NativeWorkItem* item) { return item->op_count > item->staging_ops; }

void record_blocker(NativeSourceCopy* copy, uint32_t code) { native_blocker_set(&copy->blocker, code, 0); }

// 2a: the current item and everything compiled around it dropped (mutex
// held on entry, released here).
void discard_current(NativeWorkItem* item) {
  g_nsv.pending = nullptr;
  SDL_UnlockMutex(g_nsv.mutex);
  native_compile_lookahead_drop();
  native_compile_staged_drop();
  native_work_item_release(item);
}

// The next op and byte capacities: the smallest power of two from 16 that
// holds the larger of the last two items' counts.
uint64_t capacity_for(uint64_t a, uint64_t b) {
  const uint64_t need = a > b ? a : b;
  uint64_t c = 16;
  while (c < need) {
    if (c > (UINT64_MAX >> 1)) return UINT64_MAX;
    c <<= 1;
  }
  return c;
}

void note_capacity(const NativeWorkItem* item) {
  const uint64_t ops = capacity_for(g_nce.previous_ops, item->op_count);
  const uint64_t bytes = capacity_for(g_nce.previous_bytes, item->byte_count);
  native_work_item_set_capacity_hints(ops > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(ops), bytes);
  g_nce.previous_ops = item->op_count;
  g_nce.previous_bytes = item->byte_count;
}

// What the timing record and the accounting read of a work item, taken
// before the item is handed back: once published, the worker frees it.
struct ItemFigures {
  bool present = false;
  uint32_t scale = 1, op_count = 0, fresh = 0;
  uint64_t byte_count = 0, queued_ns = 0, ready_ns = 0, service_ns = 0, service_cpu_ns = 0;
};

ItemFigures figures_of(const NativeWorkItem* item) {
  ItemFigures f{};
  if (!item) return f;
  f.present = true;
  f.scale = item->scale, f.op_count = item->op_count, f.fresh = item->discontinuity;
  f.byte_count = item->byte_count;
  f.queued_ns = item->submitted_ns, f.ready_ns = item->completed_ns;
  f.service_ns = item->step_wall_ns, f.service_cpu_ns = item->step_cpu_ns;
  return f;
}

void write_timing(const NativeCompileOutputs& o, const ItemFigures& item, uint64_t end_ns) {
  const NativeSourceCopy& c = *o.copy;
  NativeTimingRecord r{};
  r.epoch = c.header.identity.epoch, r.sequence = c.header.identity.source_sequence;
  r.vblank = c.header.identity.guest_vblank;
  r.begin_ns = o.begin_ns, r.compile_cpu_ns = o.cpu_ns, r.end_ns = end_ns;
  r.deadline_ns = o.deadline;
  r.previous_vblank = g_nce.cached_vblank, r.previous_cycle = g_nce.cached_cycle;
  r.native_cpu_ns = o.native_cpu_ns, r.phase_begin_ns = o.motion_begin_ns, r.phase_cpu_ns = c.motion_cpu_ns;
  r.digest = c.content_key;
  r.width = c.endpoint_width ? c.endpoint_width : c.target_width, r.height = c.target_height;
  r.temporal_status = c.temporal_status;
  r.operations = c.header.native_operation_count;
  r.phases = c.phase_count;
  r.scale = item.scale;
  if (item.present) {
    r.commands = item.op_count, r.fresh = item.fresh;
    r.queued_ns = item.queued_ns, r.ready_ns = item.ready_ns;
    r.service_ns = item.service_ns, r.service_cpu_ns = item.service_cpu_ns;
  }
  SDL_LockMutex(g_nsv.mutex);
  native_timing_append(r);
  SDL_UnlockMutex(g_nsv.mutex);
}

// Step 10: the timing record, the accounting, and what the call owns freed.
int finish(NativeCompileOutputs* o, const ItemFigures& item, int result) {
  write_timing(*o, item, SDL_GetTicksNS());
  native_compile_account(o->copy, result, item.op_count, item.byte_count);
  native_compile_outputs_free(o);
  free(o->copy);
  *o = NativeCompileOutputs{};
  return result;
}

// Step 11: the first blocker stands; the look-ahead goes; a current item is
// abandoned, any other freed.
int fail(NativeCompileOutputs* o, NativeWorkItem* item, uint32_t blocker, int result) {
  if (blocker) record_blocker(o->copy, blocker);
  native_compile_lookahead_drop();
  if (item) {
    SDL_LockMutex(g_nsv.mutex);
    const bool current = g_nsv.pending == item;
    if (current) {
      item->abandon = 1;
      if (item->stage == NATIVE_STAGE_CAUGHT_UP) item->stage = NATIVE_STAGE_CANCEL;
      SDL_BroadcastCondition(g_nsv.condition);
    }
    SDL_UnlockMutex(g_nsv.mutex);
    if (!current) native_work_item_release(item);
  }
  native_motion_result_free(&o->motion);
  native_compile_account(o->copy, result, 0, 0);
  native_compile_outputs_free(o);
  free(o->copy);
  *o = NativeCompileOutputs{};
  return result;
}

// Step 9 onwards for a commit whose work, if any, is finished.
int publish(NativeCompileOutputs* o, NativeWorkItem* item, bool duplicate, GlNativeCompileResult* result,
            GlNativeHandle* compiled) {
  const ItemFigures figures = figures_of(item);
  const int r = native_compile_publish(o, item, duplicate, result, compiled);
  return finish(o, figures, r);
}

// Step 8's visual truth: the endpoint picture against the guest's frame.
void visual_truth(NativeCompileOutputs* o) {
  if (!o->endpoint) return;
  const uint64_t w = o->copy->endpoint_width ? o->copy->endpoint_width : o->copy->target_width;
  native_visual_truth_compare(o->copy, o->endpoint, native_image_digest(o->endpoint, w * o->copy->target_height * 4));
  o->copy->no_temporal_result = 1;
}

void run_motion(NativeCompileOutputs* o) {
  o->motion_begin_ns = SDL_GetTicksNS();
  const uint64_t cpu = native_thread_cpu_ns();
  native_motion_continuity(o->copy, o->history, o->vram32, o->endpoint, &o->motion, o->deadline_flag, o->deadline);
  // The predecessor is the previous result's temporal id: for a picture the
  // worker drew, its read-back digest rather than the CPU key.
  o->motion.previous_key =
      !g_nce.cached_valid ? 0 : g_nce.cached_read_back ? g_nce.cached_read_back : g_nce.cached_key;
  o->copy->motion_cpu_ns += native_thread_cpu_ns() - cpu;
  o->copy->phase_count = o->motion.phases;
  o->copy->motion_interval_ns = o->motion.interval_ns;
}

// Steps 6 to 9 of a native commit whose CPU compile succeeded.
int after_native_compile(NativeCompileOutputs* o, NativeWorkItem* item, GlNativeCompileResult* result,
                         GlNativeHandle* compiled) {
  NativeSourceCopy* copy = o->copy;
  bool duplicate = false;
  // 6.
  if (o->presents) {
    duplicate = !o->history->discontinuity && !copy->header.discontinuity && native_commit_matches_cached(*copy) &&
                g_nce.cached_valid && copy->content_key == g_nce.cached_key && !item->discontinuity &&
                !item_has_work(item);
    if (duplicate) copy->temporal_status = NATIVE_TEMPORAL_DUPLICATE, o->presents = false;
  }
  // 7.
  if (o->presents) {
    SDL_LockMutex(g_nsv.mutex);
    bool endpoint_free = false;
    for (const NativeEndpointSlot& e : g_nsv.endpoints) endpoint_free = endpoint_free || !e.in_use;
    const int slot = native_compiled_slot_claim();
    SDL_UnlockMutex(g_nsv.mutex);
    if (slot < 0 || !endpoint_free) {
      if (slot >= 0) {
        SDL_LockMutex(g_nsv.mutex);
        g_nsv.slots[slot] = NativeCompiledSlot{};
        SDL_UnlockMutex(g_nsv.mutex);
      }
      return fail(o, item, slot < 0 && endpoint_free ? NATIVE_BLOCKER_NO_COMPILED_SLOT : NATIVE_BLOCKER_NO_ENDPOINT,
                  kPending);
    }
    o->compiled_slot = slot;
    // 8. An item that reads its own picture back is compared at publication
    // and draws its phases on the GPU too; otherwise the CPU picture is
    // compared before motion.
    item->gpu_phases = item->endpoint.read_back ? 1 : 0;
    if (!item->endpoint.read_back) visual_truth(o);
    run_motion(o);
  } else if (duplicate && !item->endpoint.read_back) {
    visual_truth(o);
  }
  if (item_failed(item)) return fail(o, item, NATIVE_BLOCKER_ALLOCATION, kFailed);
  if (!o->presents && !item->discontinuity && !item_has_work(item)) {
    native_work_item_free(item);
    return publish(o, nullptr, duplicate, result, compiled);
  }
  // Hand-over: the item runs on the worker; the call that finds it complete
  // publishes.
  note_capacity(item);
  for (uint32_t i = 0; i < copy->resources && i < NATIVE_COPY_RESOURCES; ++i) {
    copy->resource[i].view.data = nullptr;
    copy->resource[i].view_valid = 0;
  }
  g_nce.staged_out = *o;
  g_nce.staged = 1;
  *o = NativeCompileOutputs{};
  native_work_item_publish_progress(item, 1);
  return kPending;
}

}  // namespace

int gl_renderer_native_compile_source(uint64_t source, GlNativeCompileResult* result, GlNativeHandle* compiled,
                                      uint64_t) {
  // 1.
  const uint64_t begin_ns = SDL_GetTicksNS(), begin_cpu = native_thread_cpu_ns();
  if (!result || !compiled) return kFailed;
  *result = GlNativeCompileResult{};
  *compiled = 0;
  NativeServicesState& s = g_nsv;
  if (!s.mutex || !gl_renderer_native_services_active()) return kFailed;
  SDL_LockMutex(s.mutex);
  // 2.
  if (NativeWorkItem* item = s.pending) {
    const uint32_t stage = item->stage;
    if (item->handle != source) {
      if (stage != NATIVE_STAGE_IDLE) {
        if (stage == NATIVE_STAGE_SUBMITTED || stage == NATIVE_STAGE_COMPLETE) {
          item->stage = NATIVE_STAGE_CANCEL;
          SDL_BroadcastCondition(s.condition);
        }
        SDL_UnlockMutex(s.mutex);
        return kPending;
      }
      discard_current(item);
    } else if (stage == NATIVE_STAGE_IDLE) {
      discard_current(item);
    } else if (stage == NATIVE_STAGE_COMPLETE && g_nce.staged) {
      NativeCompileOutputs o = g_nce.staged_out;
      g_nce.staged_out = NativeCompileOutputs{};
      g_nce.staged = 0;
      SDL_UnlockMutex(s.mutex);
      o.cpu_ns += native_thread_cpu_ns() - begin_cpu;
      if (item_failed(item)) return fail(&o, item, NATIVE_BLOCKER_ALLOCATION, kFailed);
      return publish(&o, item, false, result, compiled);
    } else if (stage == NATIVE_STAGE_COMPLETE || stage == NATIVE_STAGE_PUBLISHED || stage == NATIVE_STAGE_CANCEL) {
      SDL_UnlockMutex(s.mutex);
      return kPending;
    } else {
      SDL_UnlockMutex(s.mutex);
      // 3.
      if (g_nce.staged) native_compile_lookahead_run();
      return kPending;
    }
  } else {
    SDL_UnlockMutex(s.mutex);
  }

  // 4. A look-ahead entry built on what is now the previous commit.
  const uint32_t wireframe = uint32_t(gl_renderer_native_wireframe());
  const uint32_t depth_view = wireframe ? 0u : uint32_t(gl_renderer_native_depth_view());
  if (g_nce.queued) {
    NativeLookaheadEntry& e = g_nce.queue[0];
    const SourceCommitIdentity& p = g_nce.previous_identity;
    const bool same_base = memcmp(&e.base, &p, sizeof(p)) == 0;
    if (e.handle == source && same_base && e.wireframe == wireframe && e.depth_view == depth_view) {
      NativeLookaheadEntry taken = e;
      od_render_source_commit_release_read(taken.handle);
      memmove(&g_nce.queue[0], &g_nce.queue[1], sizeof(NativeLookaheadEntry));
      g_nce.queue[1] = NativeLookaheadEntry{};
      --g_nce.queued;
      native_compile_count_lookahead(true);
      NativeCompileOutputs o = taken.out;
      o.deadline_flag = od_render_worker_source_deadline(source, &o.deadline);
      o.begin_ns = begin_ns;
      taken.item->look_ahead = 0;
      native_work_item_note_settings(taken.item->depth_view, taken.item->wireframe);
      native_work_item_publish_progress(taken.item, 0);
      const int r = after_native_compile(&o, taken.item, result, compiled);
      return r;
    }
  }
  native_compile_lookahead_drop();
  NativeCompileOutputs o{};
  o.compiled_slot = -1;
  o.begin_ns = begin_ns;
  o.copy = static_cast<NativeSourceCopy*>(calloc(1, sizeof(NativeSourceCopy)));
  if (!o.copy) {
    native_compile_account_failure(NATIVE_BLOCKER_ALLOCATION);
    return kFailed;
  }
  NativeSourceCopy* copy = o.copy;
  if (!native_source_copy_in(source, copy)) return fail(&o, nullptr, 0, kFailed);
  o.deadline_flag = od_render_worker_source_deadline(source, &o.deadline);
  const SourceCommitHeader& h = copy->header;
  o.presents = !h.native_work || h.source_boundary;

  // 5.
  if (!h.native_work) {
    o.views = static_cast<NativeCompositorViews*>(calloc(1, sizeof(NativeCompositorViews)));
    if (!o.views) return fail(&o, nullptr, NATIVE_BLOCKER_ALLOCATION, kFailed);
    o.endpoint = native_compositor_compose(copy, o.views);
    if (!o.endpoint) return fail(&o, nullptr, 0, kFailed);
    SDL_LockMutex(s.mutex);
    bool endpoint_free = false;
    for (const NativeEndpointSlot& e : s.endpoints) endpoint_free = endpoint_free || !e.in_use;
    const int slot = native_compiled_slot_claim();
    if (slot >= 0 && !endpoint_free) s.slots[slot] = NativeCompiledSlot{};
    SDL_UnlockMutex(s.mutex);
    if (slot < 0 || !endpoint_free)
      return fail(&o, nullptr, slot < 0 && endpoint_free ? NATIVE_BLOCKER_NO_COMPILED_SLOT : NATIVE_BLOCKER_NO_ENDPOINT,
                  kPending);
    o.compiled_slot = slot;
    visual_truth(&o);
    o.cpu_ns = native_thread_cpu_ns() - begin_cpu;
    return publish(&o, nullptr, false, result, compiled);
  }
  if (copy->blocker.code) return fail(&o, nullptr, 0, kFailed);
  const uint32_t factor = h.display.resolution_scale ? h.display.resolution_scale : 1;
  if (factor > 8) return fail(&o, nullptr, NATIVE_BLOCKER_INVALID_DISPLAY, kFailed);
  if (!native_compile_retained_ready()) return fail(&o, nullptr, NATIVE_BLOCKER_ALLOCATION, kFailed);
  NativeWorkItem* item =
      native_work_item_create(source, *copy, *g_nce.retained, g_nce.previous_factor, nullptr, false);
  if (!item) return fail(&o, nullptr, NATIVE_BLOCKER_ALLOCATION, kFailed);
  native_work_item_note_settings(item->depth_view, item->wireframe);
  o.history = static_cast<NativeHistory*>(calloc(1, sizeof(NativeHistory)));
  if (!o.history) return fail(&o, item, NATIVE_BLOCKER_ALLOCATION, kFailed);
  native_compile_set_retained_history(g_nce.retained);
  const uint64_t native_cpu = native_thread_cpu_ns();
  const int ok = native_compile_native_work(source, copy, &o.vram32, &o.vram16, &o.endpoint, o.history, item,
                                            g_nce.retained, g_nce.vram32, g_nce.vram16, &g_nce.previous_identity);
  o.native_cpu_ns = native_thread_cpu_ns() - native_cpu;
  if (!ok) return fail(&o, item, 0, kFailed);
  copy->content_key = copy->endpoint_digest;
  copy->non_black = copy->endpoint_coverage;
  o.cpu_ns = native_thread_cpu_ns() - begin_cpu;
  return after_native_compile(&o, item, result, compiled);
}
