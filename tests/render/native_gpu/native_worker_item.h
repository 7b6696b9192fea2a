// A work item built by hand for the worker's tests on a real context: its
// scale, target sizes, ops and bytes, walked the way a worker step walks
// them; and one pixel read back from a target.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/native_work.h"
#include "render/native_gpu/raster/native_raster.h"
#include "render/native_gpu/worker/native_endpoint.h"
#include "render/native_gpu/worker/native_gl.h"
#include "render/native_gpu/worker/native_programs.h"
#include "render/native_gpu/worker/native_targets.h"
#include "render/native_gpu/worker/native_work_ops.h"

// A work item built by hand: scale, target sizes (guest pixels), ops and bytes.
inline namespace worker_fixture {

struct Item {
  NativeWorkItem item{};
  std::vector<NativeWorkOp> ops;
  std::vector<uint8_t> bytes;
  explicit Item(uint32_t scale) { item.scale = scale; }
  ~Item() {
    native_endpoint_results_release(&item);
    native_work_queries_delete(&item);
    native_work_targets_release(&item, true);
  }
  void size(uint32_t target, uint32_t w, uint32_t h) {
    item.native_width[target] = uint16_t(w);
    item.native_rows[target] = uint16_t(h);
    item.targets[target] = {w * item.scale, h * item.scale};
  }
  NativeWorkOp& op(uint32_t kind, uint32_t target, int x, int y, int w, int h) {
    ops.push_back(NativeWorkOp{});
    NativeWorkOp& o = ops.back();
    o.kind = kind, o.target = target, o.source = NATIVE_WORK_SOURCE_NONE;
    o.x = x, o.y = y, o.w = w, o.h = h;
    return o;
  }
  uint32_t append(const void* data, size_t n) {
    const uint32_t at = uint32_t(bytes.size());
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
    return at;
  }
  // Prepares the targets, uploads the ops' vertices and walks them all.
  bool run(uint32_t* reached = nullptr) {
    item.ops = ops.data();
    item.op_count = item.published = uint32_t(ops.size());
    item.bytes = bytes.data();
    item.byte_count = bytes.size();
    if (!native_work_prepare_targets(&item)) return false;
    NativeRasterPlan plan{};
    uint32_t count = 0;
    if (!native_raster_build_vertices(item, item.ops, item.bytes, 0, item.op_count, &plan, &count)) return false;
    const NativeDrawProgram& n = g_native_program;
    g_gl.UseProgram(n.program);
    g_gl.BindVertexArray(n.vertex_array);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, n.vertex_buffer);
    g_gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(count) * 48, plan.vertices, GL_STREAM_DRAW);
    free(plan.vertices);
    g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_WORDS);
    g_gl.BindTexture(GL_TEXTURE_2D, n.words_texture);
    uint32_t vertex = 0;
    bool failed = false;
    const uint32_t at = native_work_execute_ops(&item, 0, item.op_count, &vertex, nullptr, 0, &failed);
    if (reached) *reached = at;
    vertices = vertex;
    return !failed && !native_gl_error_drain();
  }
  NativeRenderTarget& pass(uint32_t k) { return item.gpu_targets->pass[k]; }
  uint32_t vertices = 0;
};

// RGBA of one scaled pixel of a target.
inline uint32_t pixel(const NativeRenderTarget& t, int x, int y) {
  uint8_t p[4];
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
  g_gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  g_gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace worker_fixture
