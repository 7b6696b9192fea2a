// Merging pushes of rectangle and texel ops (see native_work_push.h).
#include "render/native_gpu/compile/native_work_push.h"

#include "render/native_gpu/compile/native_work_item.h"

namespace {

// Appends rectangle and texel operations to a work item, growing the last operation instead of
// adding one where the new piece continues it exactly. When that growth makes the last operation
// as wide as the one before and directly below it, the two are folded together and the count drops
// by one. Only operations from index `published` onwards are altered.
bool same_kind(const NativeWorkOp& a, uint32_t target, uint32_t source, uint32_t colour, uint32_t flags) {
  return a.kind == NATIVE_OP_COPY_QUAD && a.target == target && a.source == source && a.colour == colour &&
         a.copy_flags == flags;
}

// Fills have no source rectangle to line up, so their screen geometry alone decides a merge.
bool is_fill(uint32_t source) { return source == NATIVE_WORK_SOURCE_NONE; }

// b continues a downward (same columns, the next rows), for copies also in
// the source at 1:1.
bool continues_down(const NativeWorkOp& a, int32_t x, int32_t y, int32_t w, float u, float v, float sw) {
  if (x != a.x || w != a.w || y != a.y + a.h) return false;
  if (is_fill(a.source)) return true;
  return u == a.sx && sw == a.sw && v == a.sy + a.sh && a.sw == float(a.w) && a.sh == float(a.h);
}

// The sideways counterpart: same rows, next columns, and for copies the next source columns at
// 1:1.
bool continues_right(const NativeWorkOp& a, int32_t x, int32_t y, int32_t h, float u, float v, float sh) {
  if (y != a.y || h != a.h || x != a.x + a.w) return false;
  if (is_fill(a.source)) return true;
  return v == a.sy && sh == a.sh && u == a.sx + a.sw && a.sw == float(a.w) && a.sh == float(a.h);
}

}  // namespace

bool native_work_push_rect(NativeWorkItem* item, uint32_t target, int32_t x, int32_t y, int32_t w, int32_t h, float u,
                           float v, float sw, float sh, uint32_t source, uint32_t colour, uint32_t flags) {
  if (!item) return true;
  if (item->op_count > item->published) {
    NativeWorkOp& last = item->ops[item->op_count - 1];
    if (same_kind(last, target, source, colour, flags)) {
      // The new piece must be 1:1 as well, or the joined source would scale its parts differently.
      if (continues_down(last, x, y, w, u, v, sw) && (is_fill(source) || sh == float(h))) {
        last.h += h;
        last.sh += sh;
        return true;
      }
      if (continues_right(last, x, y, h, u, v, sh) && (is_fill(source) || sw == float(w))) {
        last.w += w;
        last.sw += sw;
        // Requires two unpublished operations. With 32 x 8 at (0, 0) before and 16 x 8 at (0, 8)
        // last, a push of 16 x 8 at (16, 8) widens the last to 32 x 8, which then folds into a 32
        // x 16 operation.
        if (item->op_count >= item->published + 2) {
          NativeWorkOp& before = item->ops[item->op_count - 2];
          if (same_kind(before, target, source, colour, flags) &&
              continues_down(before, last.x, last.y, last.w, last.sx, last.sy, last.sw) &&
              (is_fill(source) || last.sh == float(last.h))) {
            before.h += last.h;
            before.sh += last.sh;
            --item->op_count;
          }
        }
        return true;
      }
    }
  }
  NativeWorkOp* op = native_work_push_op(item, NATIVE_OP_COPY_QUAD);
  if (!op) return false;
  op->target = target;
  op->source = source;
  op->colour = colour;
  op->copy_flags = flags;
  op->x = x, op->y = y, op->w = w, op->h = h;
  op->sx = u, op->sy = v, op->sw = sw, op->sh = sh;
  return true;
}

bool native_work_push_texel_write(NativeWorkItem* item, uint32_t target, int32_t x, int32_t y, uint32_t value,
                                  uint32_t mask_flags) {
  if (!item) return true;
  uint32_t offset = 0;
  // The value is appended before any merge is tried, since its offset shows whether it directly
  // follows the run's bytes. Anything else appended in between breaks the run.
  if (!native_byte_buffer_append(item, &value, 4, &offset)) return false;
  if (item->op_count > item->published) {
    NativeWorkOp& last = item->ops[item->op_count - 1];
    // Only single-row runs grow sideways. A run of 3 texels at byte offset 100 accepts the next
    // value only at offset 112.
    if (last.kind == NATIVE_OP_WRITE_IMAGE && last.target == target && last.copy_flags == mask_flags && last.h == 1 &&
        last.y == y && x == last.x + last.w && uint64_t(last.byte_offset) + uint64_t(last.w) * 4u == offset) {
      ++last.w;
      // A finished row directly below an equal run of the op before it
      // joins that op into a rectangle.
      if (item->op_count >= item->published + 2) {
        NativeWorkOp& before = item->ops[item->op_count - 2];
        if (before.kind == NATIVE_OP_WRITE_IMAGE && before.target == target && before.copy_flags == mask_flags &&
            before.x == last.x && before.w == last.w && last.y == before.y + before.h &&
            uint64_t(before.byte_offset) + uint64_t(before.w) * before.h * 4u == last.byte_offset) {
          // The lower row's bytes already follow the rectangle's, so raising the height takes them
          // in without copying. The next texel row then starts as a new operation and joins once
          // it reaches the same width.
          ++before.h;
          --item->op_count;
        }
      }
      return true;
    }
  }
  NativeWorkOp* op = native_work_push_op(item, NATIVE_OP_WRITE_IMAGE);
  if (!op) return false;
  op->target = target;
  op->copy_flags = mask_flags;
  op->x = x, op->y = y, op->w = 1, op->h = 1;
  op->byte_offset = offset;
  return true;
}
