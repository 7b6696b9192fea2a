/*
 * Steps a work item through its operation list on the GPU and looks after the targets and sample
 * queries it uses. Targets are prepared first, taken from worker-wide pools and filled from the
 * previous frame. Operations then run in list order, except that consecutive draws are regrouped
 * by target and neighbouring VRAM changes are folded together, while one running vertex offset
 * follows the list. Execution can stop at a deadline and go on from the returned index. Further
 * functions swap the results into the previous-frame set and pool or release the rest.
 */
#include "render/native_gpu/worker/native_work_ops.h"

#include <SDL3/SDL.h>
#include <stdlib.h>

#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/raster/native_raster.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/worker/native_draw_batch.h"
#include "render/native_gpu/worker/native_gl.h"
#include "render/native_gpu/worker/native_image_write.h"
#include "render/native_gpu/worker/native_programs.h"
#include "render/native_gpu/worker/native_targets.h"
#include "render/native_gpu/worker/native_uniform_cache.h"
#include "render/native_gpu/worker/native_vram_mirror.h"

namespace {

bool has_depth_functions() { return g_gl.DrawBuffers && g_gl.ColorMaski && g_gl.ClearBufferuiv; }

// Pass target or history target `k` into `to` at `from`'s size, colour and
// (when `from` has them) depth keys copied over the whole target.
bool copy_target(const NativeRenderTarget* from, NativeRenderTarget* to) {
  // The size comes first: a target recreated here has colour only, so a depth-key attachment made
  // earlier would be lost.
  if (!native_target_ensure(to, from->width, from->height)) return false;
  if (from->depth && !native_target_ensure_depth(to)) return false;
  native_target_copy_whole(from, to);
  return true;
}

// Before a snapshot or history copy: pending draws out, image stores
// visible, the query closed, the copy's texture unit selected.
void before_target_copy(NativeWorkItem* item) {
  native_draw_batch_flush();
  native_image_barrier();
  native_work_end_query(item);
  g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_SOURCE_IMAGE);
}

int snapshot_target(NativeWorkItem* item, const NativeWorkOp& op) {
  before_target_copy(item);
  NativeItemTargets* t = native_item_targets(item);
  // A snapshot of a target that does not exist, or with a number out of range, is passed over as
  // success; the slot keeps its earlier content.
  if (!t || op.target > 64 || op.source >= NATIVE_SNAPSHOT_TARGETS || !t->pass[op.target].color) return 1;
  return copy_target(&t->pass[op.target], &g_native_targets.snapshot[op.source]) ? 1 : 0;
}

int copy_to_history(NativeWorkItem* item, const NativeWorkOp& op) {
  before_target_copy(item);
  ++item->target_copies;
  NativeItemTargets* t = native_item_targets(item);
  if (!t) return 0;
  for (uint32_t k = 0; k < NATIVE_WORK_TARGETS; ++k) {
    // Target 0 stands for all of 0 to 64; another number copies that one target alone.
    const bool selected = op.target == 0 ? k <= 64 : k == op.target;
    if (!selected || !t->pass[k].color) continue;
    // The pooled target is only a starting point: copy_target recreates it when its size is not
    // the pass target's.
    if (!t->history[k].color) native_target_move(&t->history[k], &g_native_targets.history_pool[k]);
    if (!copy_target(&t->pass[k], &t->history[k])) return 0;
  }
  return 1;
}

uint32_t vertices_of(const NativeWorkOp& op) { return uint32_t(native_raster_op_vertices(op)); }

constexpr uint32_t kRunLimit = 2048;

// The run of consecutive draws from `begin` (at most 2,048), executed target
// by target in list order, each with its own place in the vertex buffer:
// framebuffer switches stay few and draws into one target keep their order.
uint32_t draw_run(NativeWorkItem* item, uint32_t begin, uint32_t end, uint32_t first_vertex,
                  NativeRenderTarget** bound, int* ok) {
  uint32_t stop = begin;
  while (stop < end && stop - begin < kRunLimit && item->ops[stop].kind == NATIVE_OP_DRAW_PRIMITIVES) ++stop;
  // Offsets are fixed in list order before the draws are regrouped. With first_vertex 100 and
  // draws of 6, 3 and 6 vertices into targets 3, 5 and 3, they are 100, 106 and 109, while the
  // execution order is first, third, second.
  uint32_t offsets[kRunLimit];
  bool used[NATIVE_WORK_TARGETS] = {};
  uint32_t at = first_vertex;
  for (uint32_t i = begin; i < stop; ++i) {
    offsets[i - begin] = at;
    at += vertices_of(item->ops[i]);
    if (item->ops[i].target < NATIVE_WORK_TARGETS) used[item->ops[i].target] = true;
    else *ok = 0;
  }
  // One bad target number found above keeps the whole run from drawing. Regrouping cannot carry a
  // draw past a snapshot, history copy or VRAM change, since such an operation ends the run.
  for (uint32_t t = 0; *ok && t < NATIVE_WORK_TARGETS; ++t) {
    if (!used[t]) continue;
    for (uint32_t i = begin; *ok && i < stop; ++i)
      if (item->ops[i].target == t)
        *ok = native_work_draw_primitives(item, &item->ops[i], offsets[i - begin], bound, nullptr);
  }
  // Nothing stays batched after the run, so a VRAM upload that follows cannot change words these
  // draws still have to sample.
  native_draw_batch_flush();
  return stop;
}

}  // namespace

int native_work_prepare_targets(NativeWorkItem* item) {
  NativeItemTargets* t = native_item_targets(item);
  if (!t) return 0;
  for (uint32_t j = 0; j < NATIVE_WORK_TARGETS; ++j) {
    NativeRenderTarget* pass = &t->pass[j];
    const NativeTargetSize size = item->targets[j];
    // A target that already has a colour texture is left alone, so a repeated call does not
    // overwrite what was drawn into it.
    if (!size.width || !size.height || pass->color) continue;
    native_target_move(pass, &g_native_targets.pass_pool[j]);
    if (!native_target_ensure(pass, size.width, size.height)) return 0;
    native_target_mark_written(pass);
    if (j > 0 && item->depth_attachments && has_depth_functions() && !native_target_ensure_depth(pass)) return 0;
    const NativeRenderTarget* prev = j < NATIVE_PREVIOUS_TARGETS ? &g_native_targets.previous[j] : nullptr;
    // The pass target starts as a copy of the previous frame's, unless the item is marked as a
    // discontinuity or nothing is held for this index.
    if (!item->discontinuity && prev && prev->color) native_target_copy_whole(prev, pass);
  }
  return 1;
}

int native_work_execute_op(NativeWorkItem* item, const NativeWorkOp* op, NativeRenderTarget* history,
                           const uint8_t* bytes, const uint16_t*, uint32_t first_vertex,
                           NativeRenderTarget** bound_target, uint32_t, const NativeRasterPrimitive* raster_primitives) {
  if (op->kind == NATIVE_OP_DRAW_PRIMITIVES)
    return native_work_draw_primitives(item, op, first_vertex, bound_target, raster_primitives);
  NativeItemTargets* targets = native_item_targets(item);
  if (!targets || op->target >= NATIVE_WORK_TARGETS) return 0;
  NativeRenderTarget* target = &targets->pass[op->target];
  if (!target->color) return 0;
  const uint32_t s = item->scale ? item->scale : 1;
  const bool image = op->kind == NATIVE_OP_WRITE_IMAGE;
  const bool quads = op->kind == NATIVE_OP_COPY_QUAD || op->kind == NATIVE_OP_COPY_QUADS;
  // 1.
  native_draw_batch_flush();
  native_image_barrier();
  // 2. The source: the op's own pixels, a history or snapshot target, or none.
  uint32_t source_texture = 0;
  const NativeRenderTarget* source = nullptr;
  if (image) {
    if (op->w <= 0 || op->h <= 0) return 0;
    const uint64_t size = uint64_t(op->w) * uint64_t(op->h) * 4;
    // The 64-bit sum cannot wrap, and the pixels must lie inside the item's byte buffer; a 16 x 8
    // image takes 512 bytes.
    if (uint64_t(op->byte_offset) + size > item->byte_count) return 0;
    if (native_image_write_is_plain(item, op, target)) {
      native_work_end_query(item);
      return native_image_write_plain(item, op, target, bound_target);
    }
    g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_SOURCE_IMAGE);
    g_gl.BindTexture(GL_TEXTURE_2D, g_native_program.operation_texture);
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, op->w, op->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes + op->byte_offset);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    source_texture = g_native_program.operation_texture;
  } else if (op->source == NATIVE_WORK_SOURCE_NONE) {
  } else if (op->source < NATIVE_WORK_TARGETS) {
    // Source numbers run on: those below NATIVE_WORK_TARGETS pick a history target, the next 64 a
    // snapshot. A missing history target fails the operation.
    source = history ? &history[op->source] : nullptr;
    if (!source || !source->color) return 0;
  } else if (op->source < NATIVE_WORK_TARGETS + NATIVE_SNAPSHOT_TARGETS) {
    source = &g_native_targets.snapshot[op->source - NATIVE_WORK_TARGETS];
    // A missing snapshot is no error: the operation goes on as one without a source and gets mode
    // 1 below.
    if (!source->color) source = nullptr;
  } else {
    return 0;
  }
  if (source) source_texture = source->color;
  // 3. Copies are not counted by the depth statistics.
  native_work_end_query(item);
  // 4. Depth keys: copied from the source, or key 0 where the copy draws.
  const bool copy_keys = (op->copy_flags & 4) && source && quads && source->depth;
  NativeDepthPlane copy_plane{};
  // Mode 3 needs flag 4, a quad operation and a source that has depth keys; everything else falls
  // back to mode 1.
  copy_plane.mode = copy_keys ? 3 : 1;
  // This has to come before the bind, which takes the returned flags.
  const uint32_t depth_flags = native_depth_state_apply(item, target, &copy_plane, op->target != 0);
  if (copy_keys) {
    g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_SOURCE_DEPTH);
    g_gl.BindTexture(GL_TEXTURE_2D, source->depth);
  }
  // 5.
  if (!native_target_bind_for_draw(item, target, s, op->x, op->y, op->w, op->h, (op->copy_flags >> 1) & 1,
                                   bound_target, depth_flags, nullptr))
    return 0;
  // Bound after the target, so that whatever binding the target did to this texture unit cannot
  // reach the draw.
  if (source_texture) {
    g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_SOURCE_IMAGE);
    g_gl.BindTexture(GL_TEXTURE_2D, source_texture);
  }
  // 6.
  const NativeDrawUniforms& u = g_native_program.u;
  int mode = source_texture ? 2 : 1;
  // Red is the lowest byte and alpha the highest: 0x80FF4000 gives r = 0, g = 64/255, b = 1 and a
  // = 128/255.
  float r = float(op->colour & 0xFF) / 255.0f, g = float((op->colour >> 8) & 0xFF) / 255.0f;
  float b = float((op->colour >> 16) & 0xFF) / 255.0f;
  const float a = float(op->colour >> 24) / 255.0f;
  // On targets other than 0, wireframe turns image writes, fills and copies from source 0 into
  // black with the operation's alpha. Textured copies from another source keep their texture.
  if (item->wireframe && op->target != 0 && !(source_texture && !image && op->source != 0)) {
    mode = 1;
    r = g = b = 0;
  }
  // The size goes out in unscaled pixels: a target 2,048 wide at s = 2 gives 1,024.
  native_uniform_4f(u.size, float(target->width / s), float(target->height / s), 0, float(s));
  native_uniform_4i(u.flags, int(op->copy_flags & 1), int((op->copy_flags >> 1) & 1), image ? 1 : 0, mode);
  native_uniform_4f(u.constant_color, r, g, b, a);
  // 7.
  uint32_t count = 0;
  if (image || op->kind == NATIVE_OP_COPY_QUAD) count = 6;
  else if (op->kind == NATIVE_OP_COPY_QUADS) count = 6 * op->count;
  if (count) g_gl.DrawArrays(GL_TRIANGLES, GLint(first_vertex), GLsizei(count));
  ++item->op_draws;
  return 1;
}

uint32_t native_work_execute_ops(NativeWorkItem* item, uint32_t begin, uint32_t end, uint32_t* vertex_offset,
                                 const uint16_t* base_image, uint64_t deadline_ns, bool* failed) {
  NativeItemTargets* targets = native_item_targets(item);
  if (!targets) {
    *failed = true;
    return begin;
  }
  // Not kept between calls, so the first draw after a resumed step binds its target afresh.
  NativeRenderTarget* bound = nullptr;
  uint32_t i = begin;
  while (i < end) {
    const NativeWorkOp& op = item->ops[i];
    uint32_t next = i + 1;
    int ok = 1;
    switch (op.kind) {
      case NATIVE_OP_DRAW_PRIMITIVES:
        next = draw_run(item, i, end, *vertex_offset, &bound, &ok);
        break;
      case NATIVE_OP_UPLOAD_VRAM:
      case NATIVE_OP_RESTORE_VRAM:
        next = native_vram_operation_group(item, i, end, base_image);
        if (next <= i) next = i + 1;
        break;
      case NATIVE_OP_SNAPSHOT_TARGET:
        ok = snapshot_target(item, op);
        // The copy may leave another framebuffer bound; clearing the cache makes the next draw
        // bind its own again.
        bound = nullptr;
        break;
      case NATIVE_OP_COPY_TO_HISTORY:
        ok = copy_to_history(item, op);
        bound = nullptr;
        break;
      default:
        ok = native_work_execute_op(item, &op, targets->history, item->bytes, native_vram_mirror(), *vertex_offset,
                                    &bound, g_native_program.vertex_array, nullptr);
        break;
    }
    // On failure the index and the vertex offset both still stand at the failing step, although
    // part of a draw run may already have been drawn.
    if (!ok) {
      *failed = true;
      return i;
    }
    // Every consumed operation moves the offset, also those inside a group; otherwise later draws
    // would read the wrong vertices.
    for (uint32_t k = i; k < next; ++k) *vertex_offset += vertices_of(item->ops[k]);
    i = next;
    // Checked after a step, so a call with work left gets at least one step done even when the
    // deadline has already passed. A deadline of 0 means none.
    if (deadline_ns && i < end && SDL_GetTicksNS() > deadline_ns) return i;
  }
  return end;
}

// Only the history targets go back here; the pass targets stay with the item, as they hold its
// results.
void native_work_targets_submit(NativeWorkItem* item) {
  NativeItemTargets* t = item->gpu_targets;
  if (!t) return;
  for (uint32_t k = 0; k < NATIVE_WORK_TARGETS; ++k)
    if (t->history[k].color) native_target_move(&g_native_targets.history_pool[k], &t->history[k]);
}

void native_work_targets_release(NativeWorkItem* item, bool to_pools) {
  NativeItemTargets* t = item->gpu_targets;
  if (!t) return;
  for (uint32_t l = 0; l < NATIVE_ENDPOINT_IMAGES; ++l) {
    gl_render_target_release(&t->image[l]);
    gl_render_target_release(&t->image_copy[l]);
    if (t->pack_buffer[l]) g_gl.DeleteBuffers(1, &t->pack_buffer[l]);
  }
  for (uint32_t k = 0; k < NATIVE_WORK_TARGETS; ++k) {
    // Pooling hands the GL textures on for reuse by a later item, and the move releases what the
    // pool slot held. Endpoint images have no pool and are released either way.
    if (to_pools) {
      if (t->pass[k].color) native_target_move(&g_native_targets.pass_pool[k], &t->pass[k]);
      if (t->history[k].color) native_target_move(&g_native_targets.history_pool[k], &t->history[k]);
    } else {
      gl_render_target_release(&t->pass[k]);
      gl_render_target_release(&t->history[k]);
    }
  }
  free(t);
  item->gpu_targets = nullptr;
}

void native_work_targets_take_results(NativeWorkItem* item) {
  NativeItemTargets* t = item->gpu_targets;
  if (!t) return;
  for (uint32_t k = 0; k < NATIVE_PREVIOUS_TARGETS; ++k) {
    // Whole records are swapped without a GL copy or release, so each GL name keeps exactly one
    // owner. The item is left with the older targets, which native_work_targets_release later
    // pools or releases. An index the item never created leaves an empty previous slot, and the
    // next item copies nothing from it.
    const NativeRenderTarget older = g_native_targets.previous[k];
    g_native_targets.previous[k] = t->pass[k];
    t->pass[k] = older;
  }
}

// Does not flush the draw batch: a caller that needs pending draws counted must flush first.
void native_work_end_query(NativeWorkItem* item) {
  if (!item->query_active) return;
  g_gl.EndQuery(GL_SAMPLES_PASSED);
  item->query_active = 0;
}

void native_work_switch_query(NativeWorkItem* item, bool depth_tested) {
  if (!g_nsv.switches.depth_stats || !g_gl.BeginQuery || !g_gl.EndQuery || !g_gl.GenQueries) return;
  if (depth_tested == (item->query_active != 0)) return;
  // Pending draws belong to the old state, so they go out before the query begins or ends.
  native_draw_batch_flush();
  if (item->query_active) {
    native_work_end_query(item);
    return;
  }
  if (item->query_count == item->query_capacity) {
    const uint32_t capacity = item->query_capacity ? item->query_capacity * 2 : 64;
    // The result goes into a separate pointer because a failed realloc leaves the old array, and
    // the query names in it, with the item. Capacity grows 64, 128, 256.
    auto* grown = static_cast<uint32_t*>(realloc(item->queries, sizeof(uint32_t) * capacity));
    if (!grown) return;  // this run goes unmeasured
    item->queries = grown;
    item->query_capacity = capacity;
  }
  uint32_t q = 0;
  g_gl.GenQueries(1, &q);
  if (!q) return;
  item->queries[item->query_count++] = q;
  g_gl.BeginQuery(GL_SAMPLES_PASSED, q);
  item->query_active = 1;
}

void native_work_queries_collect(NativeWorkItem* item) {
  native_work_end_query(item);
  for (uint32_t i = 0; i < item->query_count && g_gl.GetQueryObjectui64v; ++i) {
    GLuint64 samples = 0;
    // GL_QUERY_RESULT waits until the GPU has finished the query, so this can stall the thread.
    g_gl.GetQueryObjectui64v(item->queries[i], GL_QUERY_RESULT, &samples);
    item->occlusion_samples += samples;
  }
  native_work_queries_delete(item);
}

void native_work_queries_delete(NativeWorkItem* item) {
  // An open query is ended before its name is deleted. With the array and counts reset, a second
  // call finds nothing to do.
  if (item->query_active && g_gl.EndQuery) g_gl.EndQuery(GL_SAMPLES_PASSED);
  item->query_active = 0;
  if (item->query_count && g_gl.DeleteQueries) g_gl.DeleteQueries(GLsizei(item->query_count), item->queries);
  free(item->queries);
  item->queries = nullptr;
  item->query_count = item->query_capacity = 0;
}
