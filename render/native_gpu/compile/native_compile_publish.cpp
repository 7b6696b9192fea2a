// Publication of a finished compile and the retained state the next commit
// compiles against: the history and image pair handed on, the cached
// duplicate key, the phase-set epoch, the endpoint and compiled slot.
#include <SDL3/SDL.h>
#include <stdlib.h>
#include <string.h>

#include "render/native_gpu/compile/native_compile.h"
#include "render/native_gpu/compile/native_compile_entry.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/diagnostics/native_compile_account.h"
#include "render/native_gpu/diagnostics/native_pipeline_diag.h"
#include "render/native_gpu/diagnostics/native_visual_truth.h"
#include "render/native_gpu/motion/native_geometry_capture.h"
#include "render/native_gpu/services/native_endpoints.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/worker/native_targets.h"
#include "render/native_gpu/worker/native_work_ops.h"

NativeCompileEntryState g_nce;

namespace {

void release_slot(int slot) {
  if (slot < 0) return;
  SDL_LockMutex(g_nsv.mutex);
  NativeCompiledSlot& s = g_nsv.slots[slot];
  if (s.kind == 0 && s.state == 1) s = NativeCompiledSlot{};
  SDL_UnlockMutex(g_nsv.mutex);
}

void history_free(NativeHistory* h) {
  if (!h) return;
  native_history_release(h);
  free(h);
}

// The new history takes over the buffers of the retained one that it still
// holds; the rest of the retained history goes, its span table staying as
// the stamps of the image pair that becomes the spare.
void adopt_history(NativeHistory* next) {
  NativeHistory* old = g_nce.retained;
  if (old) {
    for (uint32_t s = 0; s < old->surface_count; ++s) {
      if (!(old->private_surfaces & (1ull << s))) continue;
      for (uint32_t t = 0; t < next->surface_count; ++t)
        if (next->surfaces[t].pixels && next->surfaces[t].pixels == old->surfaces[s].pixels) {
          next->private_surfaces |= 1ull << t;
          old->private_surfaces &= ~(1ull << s);
        }
    }
    if (g_nce.vram32 && g_nce.vram16) native_compile_give_spare(g_nce.vram32, g_nce.vram16, old->span_version);
    else free(g_nce.vram32), free(g_nce.vram16);
    history_free(old);
  }
  next->work_item = nullptr;
  g_nce.retained = next;
  native_compile_set_retained_history(next);
}

// The endpoint's display block and what the host checks a result against.
NativeEndpointRetained retained_of(const NativeCompileOutputs& o, uint32_t factor) {
  const NativeSourceCopy& c = *o.copy;
  const SourceCommitHeader& h = c.header;
  const SemanticDisplayDescriptor& d = h.display;
  NativeEndpointRetained r{};
  r.epoch = h.identity.epoch, r.sequence = h.identity.source_sequence;
  r.vblank = h.identity.guest_vblank, r.cycle = h.identity.guest_cycle;
  r.scene_generation = h.identity.scene_generation;
  NativeEndpointDisplay& e = r.display;
  e.origin_x = d.vram_x, e.origin_y = d.vram_y;
  e.aspect_w = d.aspect_x, e.aspect_h = d.aspect_y;
  // A wide target whose height fits a wider ratio than the display's is
  // shown at the wide target's own ratio.
  if (d.wide_width && d.wide_width == d.width + 2u * d.side_margin && d.wide_height &&
      uint64_t(d.aspect_y) * d.width < uint64_t(d.aspect_x) * d.wide_height)
    e.aspect_w = d.wide_width, e.aspect_h = d.wide_height;
  e.width = d.width, e.height = d.height;
  e.target_w = c.endpoint_width ? c.endpoint_width : c.target_width;
  e.target_h = c.target_height;
  e.format = 1;
  e.depth24 = d.is_24bit, e.interlace = d.interlaced, e.display_off = d.display_disabled;
  e.rate_word = factor << 16 | d.frames_per_second;
  e.phase_count = o.motion.phases;
  e.vblank_distance = c.vblank_distance;
  e.phase_interval_ns = o.motion.interval_ns;
  e.content_key = c.content_key;
  e.history_key = o.motion.previous_key;
  r.source_word[0] = h.semantic_digest;
  r.source_word[1] = c.running_digest;
  r.services_generation = g_nsv.generation;
  return r;
}

// A finished item that composed its own endpoint on the GPU and read it
// back: its picture replaces the CPU one, which lacks what only the GPU
// draws.
bool gpu_picture(const NativeWorkItem* item) {
  return item && item->endpoint.read_back && !item->work_failed && item->results.hash[0] != 0 && item->gpu_targets &&
         item->gpu_targets->image[0].color;
}

// The GPU picture's side of publication, before the mutex: visual truth on
// the read-back, the second duplicate test, the copy's content key, coverage
// and target size; the CPU pictures go. True for a duplicate.
bool take_gpu_picture(NativeCompileOutputs* o, const NativeWorkItem* item) {
  NativeSourceCopy& c = *o->copy;
  const NativeEndpointResults& r = item->results;
  const NativeEndpoint& e = item->endpoint;
  if (r.visual_truth) {
    const uint64_t bytes = uint64_t(e.width) * e.height * 4;
    native_visual_truth_compare(&c, r.visual_truth, native_image_digest(r.visual_truth, bytes));
    c.no_temporal_result = 1;
  }
  const bool duplicate = o->presents && !(o->history && o->history->discontinuity) && !c.header.discontinuity &&
                         native_commit_matches_cached(c) && g_nce.cached_valid &&
                         g_nce.cached_read_back == r.hash[0] && native_motion_matches_cached(&o->motion);
  c.content_key = r.hash[0];
  c.non_black = r.non_black;
  const uint32_t s = item->scale ? item->scale : 1;
  c.endpoint_width = uint32_t(e.width) * s, c.target_height = uint32_t(e.height) * s;
  free(o->endpoint);
  o->endpoint = nullptr;
  for (uint32_t p = 0; p < o->motion.phases && p < NATIVE_MOTION_PHASES; ++p) {
    free(o->motion.phase[p].pixels);
    o->motion.phase[p].pixels = nullptr;
  }
  // The phases the worker drew stay, as images in its targets.
  uint32_t phases = item->gpu_phases ? e.phase_count : 0;
  if (phases > o->motion.phases) phases = o->motion.phases;
  if (phases > NATIVE_ENDPOINT_IMAGES - 1) phases = NATIVE_ENDPOINT_IMAGES - 1;
  for (uint32_t p = 0; p < phases; ++p)
    if (!item->gpu_targets->image[p + 1].color || !item->gpu_targets->image_copy[p + 1].color) phases = p;
  o->motion.phases = phases;
  if (!phases) o->motion.interval_ns = 0;
  if (duplicate) {
    c.temporal_status = NATIVE_TEMPORAL_DUPLICATE;
    o->motion.phases = 0;
    o->motion.interval_ns = 0;
  }
  c.phase_count = o->motion.phases;
  c.motion_interval_ns = o->motion.interval_ns;
  return duplicate;
}

}  // namespace

void native_compile_outputs_free(NativeCompileOutputs* o) {
  release_slot(o->compiled_slot);
  o->compiled_slot = -1;
  native_motion_result_free(&o->motion);
  history_free(o->history);
  free(o->vram32), free(o->vram16), free(o->endpoint);
  if (o->views) native_compositor_views_release(o->views), free(o->views);
  o->history = nullptr, o->vram32 = nullptr, o->vram16 = nullptr, o->endpoint = nullptr, o->views = nullptr;
}

bool native_compile_retained_ready(void) {
  if (g_nce.retained) return true;
  g_nce.retained = static_cast<NativeHistory*>(calloc(1, sizeof(NativeHistory)));
  if (!g_nce.retained) return false;
  g_nce.retained->current_target = -1;
  native_compile_set_retained_history(g_nce.retained);
  return true;
}

int native_compile_publish(NativeCompileOutputs* o, NativeWorkItem* item, bool duplicate, GlNativeCompileResult* result,
                           GlNativeHandle* compiled) {
  NativeServicesState& s = g_nsv;
  NativeSourceCopy& c = *o->copy;
  const SourceCommitHeader& h = c.header;
  const bool native = h.native_work != 0;
  // The CPU content key stays the duplicate key of step 6; the GPU digest
  // is kept beside it for the second test.
  const uint64_t cpu_key = c.content_key;
  const bool gpu = gpu_picture(item);
  if (gpu && take_gpu_picture(o, item)) duplicate = true;
  if (!gpu && item && item->gpu_phases) {
    // The phases were the worker's to draw: without its picture there are
    // none (their CPU pictures were never made).
    o->motion.phases = 0, o->motion.interval_ns = 0;
    c.phase_count = 0, c.motion_interval_ns = 0;
  }
  if (duplicate) release_slot(o->compiled_slot), o->compiled_slot = -1;
  const bool endpoint = o->presents && !duplicate && o->compiled_slot >= 0;
  // The frame being captured keeps the worker's read-back copies, which
  // would otherwise go back to its cache with the item.
  native_geometry_capture_take(item, endpoint);
  const uint32_t factor = item ? item->scale : 1;
  SDL_LockMutex(s.mutex);
  if (native) {
    const uint32_t cached_factor = g_nce.cached_factor ? g_nce.cached_factor : 1;
    if (g_nce.retained && o->history && g_nce.retained->history_key == o->history->history_key) {
      if (factor != cached_factor || (item && item->discontinuity)) ++s.phase_epoch;
    } else {
      ++s.phase_epoch;
    }
    if (item) {
      g_nce.previous_factor = item->scale;
      // The item's staging targets become the previous frame's, which the
      // next item starts from instead of staging its images again.
      if (item->gpu_targets) native_work_targets_take_results(item);
      native_work_item_hold_targets(item->gpu_targets ? item : nullptr);
    }
    if (endpoint || (o->history && o->history->discontinuity)) {
      native_duplicate_key_store(c);
      native_motion_adopt_cached(&o->motion);
      g_nce.cached_valid = 1;
      g_nce.cached_key = cpu_key;
      g_nce.cached_read_back = gpu ? c.content_key : 0;
      g_nce.cached_factor = factor;
      g_nce.cached_vblank = h.identity.guest_vblank, g_nce.cached_cycle = h.identity.guest_cycle;
    }
    if (o->history) {
      adopt_history(o->history);
      o->history = nullptr;
      g_nce.vram32 = o->vram32, g_nce.vram16 = o->vram16;
      o->vram32 = nullptr, o->vram16 = nullptr;
    }
    g_nce.previous_identity = h.identity;
  } else {
    native_duplicate_key_clear();
    g_nce.cached_valid = 0;
    native_retained_cache_update(o->copy, o->views);
  }
  int r = 2;
  if (endpoint) {
    // The rate word carries the item's factor for a GPU picture, 1 for a CPU one.
    NativeEndpointRetained ret = retained_of(*o, gpu ? factor : 1);
    GlNativeHandle e = 0;
    if (gpu) {
      // The read-back image and its alpha-keeping copy change places with
      // the endpoint's old textures, which the worker deletes with the item.
      NativeItemTargets& t = *item->gpu_targets;
      uint32_t color = t.image[0].color, mask = t.image_copy[0].color;
      e = native_endpoint_fill_resident(ret, s.phase_epoch, &color, &mask, c.content_key);
      if (e) t.image[0].color = color, t.image_copy[0].color = mask;
    } else {
      e = native_endpoint_fill(ret, s.phase_epoch, o->endpoint);
    }
    if (e) {
      o->endpoint = nullptr;
      NativeEndpointSlot& slot = s.endpoints[uint32_t(e) - 1];
      for (uint32_t p = 0; p < o->motion.phases && p < NATIVE_MOTION_PHASES; ++p) {
        NativeEndpointImage& im = slot.phases[p];
        free(im.staging);
        im.staging = nullptr;
        if (gpu) {
          // Phase images change places with the worker's, as the base did.
          NativeRenderTarget &image = item->gpu_targets->image[p + 1], &copy = item->gpu_targets->image_copy[p + 1];
          const uint32_t color = im.color, mask = im.mask;
          im.color = image.color, im.mask = copy.color;
          image.color = color != im.color ? color : 0, copy.color = mask != im.mask ? mask : 0;
          im.hash = item->results.hash[p + 1];
          im.state = kNativeImageResident, im.post_filter = 1;
          continue;
        }
        im.staging = o->motion.phase[p].pixels, im.hash = o->motion.phase[p].digest;
        im.state = kNativeImageStaged, im.post_filter = 0;
        o->motion.phase[p].pixels = nullptr;
      }
      *compiled = native_compiled_slot_publish(o->compiled_slot, 1, 2, nullptr, uint32_t(e) - 1, uint32_t(e >> 32));
      o->compiled_slot = -1;
      result->endpoint = e;
      result->epoch = h.identity.epoch, result->source_sequence = h.identity.source_sequence;
      result->guest_vblank = h.identity.guest_vblank, result->guest_cycle = h.identity.guest_cycle;
      result->scene_generation = h.identity.scene_generation;
      result->semantic_digest = h.semantic_digest;
      result->width = h.display.width, result->height = h.display.height;
      result->format = 1;
      result->backend_generation = s.generation;
      result->phase_count = o->motion.phases;
      result->phase_interval_ns = o->motion.interval_ns;
      result->temporal_id = c.content_key;
      result->predecessor_temporal_id = o->motion.previous_key;
      native_pipeline_note_endpoint(*result, ret.display.target_w, ret.display.target_h);
      r = 1;
    }
  }
  if (item) {
    item->stage = NATIVE_STAGE_PUBLISHED;
    SDL_SignalCondition(s.condition);
  }
  SDL_UnlockMutex(s.mutex);
  return r;
}

void native_compile_staged_drop(void) {
  if (!g_nce.staged) return;
  native_compile_outputs_free(&g_nce.staged_out);
  free(g_nce.staged_out.copy);
  g_nce.staged_out = NativeCompileOutputs{};
  g_nce.staged_out.compiled_slot = -1;
  g_nce.staged = 0;
}

void native_compile_entry_reset(void) {
  native_compile_lookahead_drop();
  native_compile_staged_drop();
  history_free(g_nce.retained);
  free(g_nce.vram32), free(g_nce.vram16);
  g_nce = NativeCompileEntryState{};
  native_compile_set_retained_history(nullptr);
  native_duplicate_key_clear();
  native_work_item_set_capacity_hints(0, 0);
  native_work_item_hold_targets(nullptr);
  native_compile_account_reset();
}
