// Work items (see native_work_item.h). Growth doubles its arrays and keeps
// the old ones on the retired list; a failed growth sets the failure flag,
// after which the item refuses to grow at all, so a compile that lost an
// operation can never publish a picture with a hole in it.
#include "render/native_gpu/compile/native_work_item.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>

#include "render/native_gpu/native_settings.h"
#include "render/native_gpu/raster/native_raster.h"
#include "render/native_gpu/worker/native_targets.h"
#include "runtime/core/util/prefetch.h"

namespace {

struct Module {
  uint32_t last_depth_view, last_wireframe;
  uint32_t op_hint;
  uint64_t byte_hint;
  uint32_t fail_next;
  // Guest sizes of the staging targets the worker holds (0: none), while
  // its previous-frame targets are of the generation they were left in.
  uint16_t held_width[NATIVE_WORK_STAGING_TARGETS], held_rows[NATIVE_WORK_STAGING_TARGETS];
  uint32_t held_generation;
};
Module s_module;

// The operation array and byte buffer of the last item freed, kept for the
// next item: a frame's arrays run to tens of MiB, and freeing them lets the
// allocator hand them back to the system, so that every frame would fault
// them in afresh. Items are freed on the worker's thread too: a lock.
struct Spare {
  void* data;
  uint64_t bytes;
};
std::mutex s_spare_lock;
Spare s_spare_ops, s_spare_bytes;

// The spare when it holds at least `bytes` (its size in `*got`), else null.
void* spare_take(Spare& s, uint64_t bytes, uint64_t* got) {
  std::lock_guard<std::mutex> hold(s_spare_lock);
  if (!s.data || s.bytes < bytes) return nullptr;
  void* data = s.data;
  *got = s.bytes;
  s = Spare{};
  return data;
}

// Keeps the larger of the spare and `data`; frees the other.
void spare_give(Spare& s, void* data, uint64_t bytes) {
  if (!data) return;
  void* drop = data;
  {
    std::lock_guard<std::mutex> hold(s_spare_lock);
    if (!s.data || s.bytes < bytes) {
      drop = s.data;
      s = Spare{data, bytes};
    }
  }
  free(drop);
}

void* grow_alloc(uint64_t bytes) {
  if (s_module.fail_next) {
    --s_module.fail_next;
    return nullptr;
  }
  return malloc(bytes);
}

bool retire(NativeWorkItem* item, void* data) {
  if (!data) return true;
  auto* r = static_cast<NativeRetiredArray*>(malloc(sizeof(NativeRetiredArray)));
  if (!r) return false;
  *r = NativeRetiredArray{data, item->retired};
  item->retired = r;
  return true;
}

}  // namespace

NativeWorkItem* native_work_item_create(uint64_t handle, const NativeSourceCopy& copy, const NativeHistory& history,
                                        uint32_t previous_factor, const NativeWorkItem* base, bool look_ahead) {
  const SemanticDisplayDescriptor& d = copy.header.display;
  const uint32_t factor = d.resolution_scale ? d.resolution_scale : 1;
  if (factor > 8) return nullptr;
  auto* item = static_cast<NativeWorkItem*>(calloc(1, sizeof(NativeWorkItem)));
  if (!item) return nullptr;
  if (s_module.op_hint) {
    const uint64_t want = uint64_t(s_module.op_hint) * sizeof(NativeWorkOp);
    uint64_t got = want;
    item->ops = static_cast<NativeWorkOp*>(spare_take(s_spare_ops, want, &got));
    if (!item->ops) item->ops = static_cast<NativeWorkOp*>(malloc(want));
    if (item->ops) item->op_capacity = uint32_t(std::min<uint64_t>(got / sizeof(NativeWorkOp), 0xFFFFFFFFu));
  }
  if (s_module.byte_hint) {
    uint64_t got = s_module.byte_hint;
    item->bytes = static_cast<uint8_t*>(spare_take(s_spare_bytes, s_module.byte_hint, &got));
    if (!item->bytes) item->bytes = static_cast<uint8_t*>(malloc(s_module.byte_hint));
    if (item->bytes) item->byte_capacity = got;
  }
  item->scratch = static_cast<uint8_t*>(malloc(NATIVE_WORK_SCRATCH_BYTES));
  if (!item->scratch) {
    native_work_item_free(item);
    return nullptr;
  }
  item->scale = factor;
  item->handle = handle;
  item->identity = copy.header.identity;
  item->look_ahead = look_ahead;
  item->depth_plane = d.depth_plane;
  // The worker's history targets carry depth keys exactly when the CPU
  // history surfaces carry depth planes.
  item->depth_attachments = d.depth_plane != 0;
  bool cut = factor != previous_factor || d.wide_width != history.wide_width || d.wide_height != history.wide_height ||
             d.side_margin != history.margin || (d.depth_plane != 0) != (history.depth_plane != 0);
  const uint32_t wireframe = uint32_t(gl_renderer_native_wireframe());
  uint32_t depth_view = uint32_t(gl_renderer_native_depth_view());
  if (wireframe) {
    depth_view = 0;
    cut = cut || s_module.last_depth_view != 0;
  } else {
    cut = cut || depth_view != s_module.last_depth_view;
  }
  cut = cut || wireframe != s_module.last_wireframe;
  item->depth_view = uint8_t(depth_view);
  item->wireframe = uint8_t(wireframe);
  item->discontinuity = cut;
  // Targets start from the previous frame's pixels unless the item starts a
  // discontinuity: those of the item built before this one, else those the
  // last published item left with the worker; either only while the
  // worker's targets are of the generation they were counted in (a worker
  // that released its targets since holds none of them).
  item->no_carry = cut;
  const uint32_t generation = native_targets_previous_generation();
  item->target_generation = generation;
  const bool held = base ? base->target_generation == generation : s_module.held_generation == generation;
  for (uint32_t k = 0; k < NATIVE_WORK_STAGING_TARGETS; ++k) {
    const uint16_t w = !held ? 0 : base ? base->native_width[k] : s_module.held_width[k];
    const uint16_t h = !held ? 0 : base ? base->native_rows[k] : s_module.held_rows[k];
    item->carried[k] = w != 0;
    item->carried_width[k] = w, item->carried_rows[k] = h;
  }
  return item;
}

void native_work_item_free(NativeWorkItem* item) {
  if (!item) return;
  for (NativeRetiredArray* r = item->retired; r;) {
    NativeRetiredArray* next = r->next;
    free(r->data);
    free(r);
    r = next;
  }
  native_raster_plan_free(item->plan);
  for (uint32_t k = 0; k < item->phase_entries && k < NATIVE_PHASE_ENTRIES; ++k) {
    native_raster_plan_free(item->phase[k].plan);
    free(item->phase[k].ops);
    free(item->phase[k].bytes);
  }
  spare_give(s_spare_ops, item->ops, uint64_t(item->op_capacity) * sizeof(NativeWorkOp));
  spare_give(s_spare_bytes, item->bytes, item->byte_capacity);
  free(item->scratch);
  free(item->vram_copy);
  free(item->row_source);
  free(item);
}

void native_work_item_note_settings(uint32_t depth_view, uint32_t wireframe) {
  s_module.last_depth_view = depth_view;
  s_module.last_wireframe = wireframe;
}

void native_work_item_hold_targets(const NativeWorkItem* published) {
  s_module.held_generation = native_targets_previous_generation();
  for (uint32_t k = 0; k < NATIVE_WORK_STAGING_TARGETS; ++k) {
    s_module.held_width[k] = published ? published->native_width[k] : 0;
    s_module.held_rows[k] = published ? published->native_rows[k] : 0;
  }
}

void native_work_item_release_spares(void) {
  std::lock_guard<std::mutex> hold(s_spare_lock);
  free(s_spare_ops.data), free(s_spare_bytes.data);
  s_spare_ops = Spare{}, s_spare_bytes = Spare{};
}

void native_work_item_set_capacity_hints(uint32_t ops, uint64_t bytes) {
  s_module.op_hint = ops;
  s_module.byte_hint = bytes;
}

namespace {

// The next operation's slot, the array grown when full; null when it cannot
// grow.
NativeWorkOp* next_op(NativeWorkItem* item) {
  if (item->failed) return nullptr;
  if (item->op_count == item->op_capacity) {
    if (item->op_count == 0xFFFFFFFFu) return item->failed = 1, nullptr;
    uint64_t cap = item->op_capacity ? item->op_capacity : 16;
    while (cap <= item->op_count) cap *= 2;
    if (cap > 0xFFFFFFFFull) return item->failed = 1, nullptr;
    auto* ops = static_cast<NativeWorkOp*>(grow_alloc(cap * sizeof(NativeWorkOp)));
    if (!ops) return item->failed = 1, nullptr;
    if (item->op_count) memcpy(ops, item->ops, uint64_t(item->op_count) * sizeof(NativeWorkOp));
    if (!retire(item, item->ops)) {
      free(ops);
      return item->failed = 1, nullptr;
    }
    item->ops = ops;
    item->op_capacity = uint32_t(cap);
  }
  // Two operations ahead: the one after next is the next to go cold.
  if (item->op_count + 2 < item->op_capacity) prefetch_lines_for_write(&item->ops[item->op_count + 2], sizeof(NativeWorkOp));
  return &item->ops[item->op_count++];
}

}  // namespace

NativeWorkOp* native_work_push_op(NativeWorkItem* item, uint32_t kind) {
  NativeWorkOp* op = next_op(item);
  if (!op) return nullptr;
  memset(op, 0, sizeof(*op));
  op->kind = kind;
  return op;
}

NativeWorkOp* native_work_push_draw_op(NativeWorkItem* item, const SourceCommitDraw& draw) {
  static_assert(offsetof(NativeWorkOp, draw) + sizeof(SourceCommitDraw) == sizeof(NativeWorkOp),
                "the draw ends the operation");
  NativeWorkOp* op = next_op(item);
  if (!op) return nullptr;
  // The draw is written once, over the slot; only the fields before it are
  // zeroed.
  memset(op, 0, offsetof(NativeWorkOp, draw));
  op->kind = NATIVE_OP_DRAW_PRIMITIVES;
  op->draw = draw;
  return op;
}

bool native_byte_buffer_append(NativeWorkItem* item, const void* data, uint64_t length, uint32_t* out_offset) {
  if (item->failed) return false;
  const uint64_t end = item->byte_count + length;
  if (end > 0xFFFFFFFFull || item->byte_capacity < item->byte_count) return item->failed = 1, false;
  if (end > item->byte_capacity) {
    uint64_t cap = item->byte_capacity ? item->byte_capacity : 16;
    while (cap < end) cap *= 2;
    auto* bytes = static_cast<uint8_t*>(grow_alloc(cap));
    if (!bytes) return item->failed = 1, false;
    if (item->byte_count) memcpy(bytes, item->bytes, item->byte_count);
    if (!retire(item, item->bytes)) {
      free(bytes);
      return item->failed = 1, false;
    }
    item->bytes = bytes;
    item->byte_capacity = cap;
  }
  if (data) memcpy(item->bytes + item->byte_count, data, length);
  else memset(item->bytes + item->byte_count, 0, length);
  if (out_offset) *out_offset = uint32_t(item->byte_count);
  item->byte_count = end;
  return true;
}

void native_work_fail_allocations(uint32_t n) { s_module.fail_next = n; }
