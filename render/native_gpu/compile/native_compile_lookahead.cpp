// The look-ahead: while the worker runs the current item, the compile call
// that finds it still running compiles up to two following native-work
// commits on top of it, so that their CPU work overlaps the GPU's. Each
// entry holds its own read reference on its commit until it is taken or
// dropped.
#include <SDL3/SDL.h>
#include <stdlib.h>

#include <iterator>

#include "game/native_render/presentation/presentation_worker.h"
#include "render/native_gpu/compile/native_compile.h"
#include "render/native_gpu/compile/native_compile_entry.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/diagnostics/native_compile_account.h"
#include "render/native_gpu/diagnostics/native_visual_truth.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/worker/native_gpu_worker.h"

namespace {

void entry_free(NativeLookaheadEntry* e) {
  if (e->handle) od_render_source_commit_release_read(e->handle);
  native_compile_outputs_free(&e->out);
  free(e->out.copy);
  native_work_item_free(e->item);
  *e = NativeLookaheadEntry{};
}

// Builds one entry on top of `base` (the staged completion or the newest
// entry) compiled into `base_item`; false when nothing was queued.
bool build_entry(uint64_t current, uint64_t base_handle, const NativeCompileOutputs& base,
                 const NativeWorkItem& base_item) {
  NativeLookaheadEntry e{};
  e.out.compiled_slot = -1;
  SourceCommitHeader header{};
  if (!od_render_worker_acquire_next_source(current, base_handle, &e.handle, &header, &e.queue_value)) return false;
  if (!header.native_work) {
    od_render_source_commit_release_read(e.handle);
    return false;
  }
  e.out.begin_ns = SDL_GetTicksNS();
  const uint64_t cpu = native_thread_cpu_ns();
  e.out.copy = static_cast<NativeSourceCopy*>(calloc(1, sizeof(NativeSourceCopy)));
  bool ok = e.out.copy && native_source_copy_in(e.handle, e.out.copy) && !e.out.copy->blocker.code;
  if (ok) e.item = native_work_item_create(e.handle, *e.out.copy, *base.history, base_item.scale, &base_item, true);
  if (ok) e.out.history = static_cast<NativeHistory*>(calloc(1, sizeof(NativeHistory)));
  ok = ok && e.item && e.out.history;
  if (ok)
    ok = native_compile_native_work(e.handle, e.out.copy, &e.out.vram32, &e.out.vram16, &e.out.endpoint, e.out.history,
                                    e.item, base.history, base.vram32, base.vram16, &base.copy->header.identity) &&
         !e.item->failed;
  if (!ok) {
    entry_free(&e);
    return false;
  }
  e.out.copy->content_key = e.out.copy->endpoint_digest;
  e.out.copy->non_black = e.out.copy->endpoint_coverage;
  e.out.presents = e.out.copy->header.source_boundary != 0;
  e.out.native_cpu_ns = e.out.cpu_ns = native_thread_cpu_ns() - cpu;
  e.base = base.copy->header.identity;
  e.wireframe = e.item->wireframe;
  e.depth_view = e.item->wireframe ? 0 : e.item->depth_view;
  native_compile_count_lookahead(false);
  g_nce.queue[g_nce.queued++] = e;
  return true;
}

}  // namespace

uint32_t native_compile_lookahead_drop(void) {
  // Newest first: each entry was compiled on top of the one below it.
  uint32_t dropped = 0;
  for (int k = int(std::size(g_nce.queue)) - 1; k >= 0; --k) {
    NativeLookaheadEntry& e = g_nce.queue[k];
    if (!e.out.copy && !e.handle) continue;
    entry_free(&e);
    ++dropped;
  }
  g_nce.queued = 0;
  return dropped;
}

void native_compile_lookahead_run(void) {
  NativeServicesState& s = g_nsv;
  while (g_nce.queued < std::size(g_nce.queue) && g_nce.staged) {
    SDL_LockMutex(s.mutex);
    NativeWorkItem* current = s.pending;
    const bool stop = !current || current->stage == NATIVE_STAGE_COMPLETE || current->failed ||
                      current->work_failed || current->execution_failed || current->abandon;
    SDL_UnlockMutex(s.mutex);
    if (stop) return;
    const bool newest = g_nce.queued > 0;
    const NativeCompileOutputs& base = newest ? g_nce.queue[g_nce.queued - 1].out : g_nce.staged_out;
    const NativeWorkItem& base_item = newest ? *g_nce.queue[g_nce.queued - 1].item : *current;
    const uint64_t base_handle = newest ? g_nce.queue[g_nce.queued - 1].handle : current->handle;
    if (!base.copy || !base.history || !base.vram32 || !base.vram16) return;
    if (s.switches.geometry_frame || current->depth_view || current->wireframe || native_compile_recipe_audit() ||
        native_visual_truth_enabled())
      return;
    if (!build_entry(current->handle, base_handle, base, base_item)) return;
  }
}
