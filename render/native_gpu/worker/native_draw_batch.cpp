/*
 * Collects consecutive primitives into one multi-draw, with their state in a buffer texture
 * instead of uniforms. Appending stages a record per primitive number, reuses the last shared
 * record when it is equal, and flushes first when the new primitive does not fit. The flush packs
 * both kinds of record into one block, uploads it, draws and zeroes the counts. All of it works on
 * one global batch without a lock, so it relies on a single thread using it at a time.
 */
#include "render/native_gpu/worker/native_draw_batch.h"

#include <stddef.h>
#include <string.h>

#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/worker/native_programs.h"
#include "render/native_gpu/worker/native_uniform_cache.h"

NativeDrawBatch g_native_batch;
static_assert(offsetof(NativeDrawBatch, room) == sizeof(NativeDrawBatch::primitives),
              "shared records follow the primitive records in one block");

namespace {

NativeBatchUpload s_upload = nullptr;

// The records and base stay as they are; the next append sets base again because draw_count is 0.
void reset_counts(NativeDrawBatch& b) { b.primitive_count = b.shared_count = b.draw_count = 0; }

float float_of(uint32_t bits) {
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

void native_draw_batch_append(uint32_t index, uint32_t n, const NativePrimitiveRecord& record,
                              const NativeSharedRecord& shared, int32_t first_vertex, int32_t vertex_count) {
  NativeDrawBatch& b = g_native_batch;
  // 1. The batch covers primitive numbers base .. base + 1,023 in order.
  if (b.draw_count &&
      (index < b.base || index - b.base + n > NATIVE_BATCH_LIMIT || b.draw_count == NATIVE_BATCH_LIMIT))
    native_draw_batch_flush();
  // Also reached right after the flush above. With base 100, number 1123 still fits (1023 + 1 =
  // 1024), but a line there takes two numbers and starts a new batch.
  if (!b.draw_count) b.base = index;
  // 2. Equal shared state reuses the last shared record.
  uint32_t shared_index;
  // Just the last record is compared, so states A, B, A take three records. Comparing bytes works
  // because the record is plain 32-bit words without padding.
  if (b.shared_count && memcmp(&b.shared[b.shared_count - 1], &shared, sizeof shared) == 0) {
    shared_index = b.shared_count - 1;
  } else {
    if (b.shared_count == NATIVE_BATCH_LIMIT) {
      native_draw_batch_flush();
      b.base = index;
    }
    b.shared[b.shared_count] = shared;
    shared_index = b.shared_count++;
  }
  // 3. Each triangle finds its record by its own number.
  const uint32_t at = index - b.base;
  // Numbers skipped by the caller leave stale records in between; they are uploaded but no draw
  // refers to them.
  for (uint32_t k = 0; k < n; ++k) {
    b.primitives[at + k] = record;
    b.primitives[at + k].t[8][3] = shared_index;
  }
  // 4.
  b.primitive_count = at + n;
  b.firsts[b.draw_count] = first_vertex;
  b.counts[b.draw_count] = vertex_count;
  ++b.draw_count;
}

void native_draw_batch_flush(void) {
  if (g_native_batch.draw_count) native_upload_draw_buffer();
}

void native_upload_draw_buffer(void) {
  NativeDrawBatch& b = g_native_batch;
  if (s_upload) {
    // The replacement sees the shared records still in their own array, before they are packed.
    s_upload(b);
    reset_counts(b);
    return;
  }
  const NativeDrawProgram& n = g_native_program;
  // 1. Shared records directly after the primitive records.
  const uint32_t primitive_texels = b.primitive_count * NATIVE_PRIMITIVE_TEXELS;
  auto* words = reinterpret_cast<uint8_t*>(&b);
  const size_t primitive_bytes = size_t(b.primitive_count) * sizeof(NativePrimitiveRecord);
  const size_t shared_bytes = size_t(b.shared_count) * sizeof(NativeSharedRecord);
  // Three primitives take 3 * 14 texels of 16 bytes, so the shared records start at byte 672,
  // texel 42. A full batch puts them exactly at room, which keeps the copy clear of its source.
  memcpy(words + primitive_bytes, b.shared, shared_bytes);
  // 2.
  g_gl.BindBuffer(GL_TEXTURE_BUFFER, n.parameter_buffer);
  g_gl.BufferData(GL_TEXTURE_BUFFER, GLsizeiptr(primitive_bytes + shared_bytes), words, GL_STREAM_DRAW);
  g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_PARAMETERS);
  g_gl.BindTexture(GL_TEXTURE_BUFFER, n.parameter_texture);
  g_gl.TexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32UI, n.parameter_buffer);
  g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_WORDS);
  // 3-4. The vertex stage reads the size; a batch never spans two targets.
  native_uniform_1i(n.u.hd_on, 0);
  native_uniform_1i(n.u.mip_on, 0);
  const uint32_t* size = b.shared[0].t[3];
  native_uniform_4f(n.u.size, float_of(size[0]), float_of(size[1]), float_of(size[2]), float_of(size[3]));
  // 5.
  g_gl.Uniform1i(n.u.parameters_on, 1);
  g_gl.Uniform1i(n.u.parameter_base, GLint(b.base));
  g_gl.Uniform1i(n.u.parameter_shared, GLint(primitive_texels));
  g_gl.MultiDrawArrays(GL_TRIANGLES, b.firsts, b.counts, GLsizei(b.draw_count));
  // Draws that use uniforms do not set this switch themselves, so it must be off again here.
  g_gl.Uniform1i(n.u.parameters_on, 0);
  // 6.
  reset_counts(b);
}

void native_draw_batch_clear(void) { reset_counts(g_native_batch); }

void native_draw_batch_set_upload(NativeBatchUpload upload) { s_upload = upload; }
