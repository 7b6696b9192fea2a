// The native GPU worker on a real context (SDL's offscreen driver on
// llvmpipe): the VRAM mirror's start-of-item comparison of an unchanged
// 1 MiB image and of one with a word changed (with its upload), the
// endpoint content hash, primitives per second through the operation walk
// at scales 1 and 4, and the staging write of a whole 1024 x 512 VRAM image
// at scales 1 and 4 (llvmpipe draws on the CPU: no goal).
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <vector>

#include "bench/native_gpu/bench_gl_window.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/native_work.h"
#include "render/native_gpu/raster/native_raster.h"
#include "render/native_gpu/worker/native_endpoint.h"
#include "render/native_gpu/worker/native_programs.h"
#include "render/native_gpu/worker/native_targets.h"
#include "render/native_gpu/worker/native_vram_mirror.h"
#include "render/native_gpu/worker/native_work_ops.h"

namespace {

// Holds the window and the draw programs that the GL benchmarks share, built once on first use
// through context(). The mirror benchmarks upload a VRAM image again and again, and the hash
// benchmark needs no context at all. The walk and staging benchmarks follow one sequence: fill a
// work item, prepare its targets, build its vertices, load them into the shared vertex buffer,
// then run the operations in the loop. Their targets are released only after the loop, because
// every iteration draws into them.
struct Context {
  SDL_Window* window = nullptr;
  bool up = false;
  Context() {
    window = bench_gl_window(64, 64);
    // The programs are built only if there is a window, since compiling them needs its context.
    up = window && native_programs_build();
  }
};

Context& context() {
  static Context c;
  return c;
}

std::vector<uint16_t> base_image() {
  std::vector<uint16_t> v(NATIVE_VRAM_WORDS);
  // Takes bits 16 to 31 of the product, so neighbouring words differ widely: word 1 is 0x9E37 and
  // word 2 is 0x3C6E.
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint16_t(i * 2654435761u >> 16);
  return v;
}

void BM_MirrorUnchangedImage(benchmark::State& state) {
  if (!context().up) return state.SkipWithError("no context");
  const std::vector<uint16_t> base = base_image();
  // The first upload, outside the timing, puts the image into the mirror, so every timed call
  // finds it unchanged.
  native_vram_words_upload(base.data());
  for (auto _ : state) native_vram_words_upload(base.data());
  // Completes outstanding GL work here, so that it is not charged to the next benchmark.
  g_gl.Finish();
}
BENCHMARK(BM_MirrorUnchangedImage)->Unit(benchmark::kMicrosecond);

void BM_MirrorOneWordChanged(benchmark::State& state) {
  if (!context().up) return state.SkipWithError("no context");
  std::vector<uint16_t> base = base_image();
  native_vram_words_upload(base.data());
  uint16_t k = 0;
  for (auto _ : state) {
    // Changes the word at row 300, column 1000. k rises by one each time, so the word differs from
    // the one uploaded in the iteration before, even when k wraps from 65535 to 0.
    base[300 * 1024 + 1000] = ++k;
    native_vram_words_upload(base.data());
  }
  g_gl.Finish();
}
BENCHMARK(BM_MirrorOneWordChanged)->Unit(benchmark::kMicrosecond);

void BM_ContentHash(benchmark::State& state) {
  // The second factor of 4 is for twice the width and twice the height, which makes 4,915,200
  // bytes.
  std::vector<uint8_t> picture(size_t(640) * 480 * 4 * 4);  // 640 x 480 at scale 2
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 131);
  for (auto _ : state) benchmark::DoNotOptimize(native_content_hash(picture.data(), picture.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture.size()));
}
BENCHMARK(BM_ContentHash)->Unit(benchmark::kMicrosecond);

RenderVertex corner(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
  RenderVertex c{};
  c.x = x << 16, c.y = y << 16;
  c.r = r, c.g = g, c.b = b;
  return c;
}

// 2,000 Gouraud triangles of 24 x 24 pixels over a 320 x 240 target.
void BM_WalkPrimitives(benchmark::State& state) {
  if (!context().up) return state.SkipWithError("no context");
  const uint32_t scale = uint32_t(state.range(0)), count = 2000;
  NativeWorkItem item{};
  item.scale = scale;
  item.discontinuity = 1;
  item.native_width[1] = 320, item.native_rows[1] = 240;
  // The native sizes stay in unscaled pixels while the targets are in scaled ones: at scale 4 a
  // 320 x 240 target becomes 1280 x 960.
  item.targets[1] = {320 * scale, 240 * scale};  // what a hand-over publishes
  std::vector<NativeWorkOp> ops(count);
  for (uint32_t i = 0; i < count; ++i) {
    NativeWorkOp& op = ops[i];
    op.kind = NATIVE_OP_DRAW_PRIMITIVES, op.target = 1;
    RenderMaterial& m = op.draw.primitive.material;
    m.area_right = 319, m.area_bottom = 239, m.shading = 1;
    op.draw.primitive.triangle_count = 1;
    // x is at most 295 and y at most 215, so the 24-pixel triangle ends within the area limits of
    // 319 and 239. Triangle 8 lands at 296 % 296 = 0 and 424 % 216 = 208.
    const int32_t x = int32_t(i * 37 % 296), y = int32_t(i * 53 % 216);
    op.draw.primitive.triangles[0] = {0, 1, {corner(x, y, 250, 10, 10), corner(x + 24, y, 10, 250, 10),
                                            corner(x, y + 24, 10, 10, 250)}};
  }
  item.ops = ops.data();
  // All operations exist before the walk starts, so the published count equals the full count from
  // the beginning.
  item.op_count = item.published = count;
  if (!native_work_prepare_targets(&item)) return state.SkipWithError("no target");
  NativeRasterPlan plan{};
  uint32_t vertices = 0;
  if (!native_raster_build_vertices(item, item.ops, nullptr, 0, count, &plan, &vertices))
    return state.SkipWithError("no vertices");
  const NativeDrawProgram& n = g_native_program;
  // The operation walk is called directly, so the program, vertex array and buffer it draws with
  // are bound here, once for all iterations.
  g_gl.UseProgram(n.program);
  g_gl.BindVertexArray(n.vertex_array);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, n.vertex_buffer);
  // Each vertex takes 48 bytes, which must match the layout the vertex array expects. BufferData
  // copies the vertices, so they can be freed straight after.
  g_gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices) * 48, plan.vertices, GL_STREAM_DRAW);
  free(plan.vertices);
  for (auto _ : state) {
    // The walk moves this position forward as it draws, so it starts from zero again for each pass
    // over the same buffer.
    uint32_t vertex = 0;
    bool failed = false;
    native_work_execute_ops(&item, 0, count, &vertex, nullptr, 0, &failed);
    // Kept inside the timing, because otherwise the loop would measure only how fast commands are
    // queued.
    g_gl.Finish();
    if (failed) return state.SkipWithError("walk failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
  native_work_targets_release(&item, false);
}
// llvmpipe rasterises on threads of its own, so wall time is the figure that includes the drawing.
BENCHMARK(BM_WalkPrimitives)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The write that stages a work item's whole VRAM image into target 0.
void BM_StageWholeImage(benchmark::State& state) {
  if (!context().up) return state.SkipWithError("no context");
  const uint32_t scale = uint32_t(state.range(0));
  NativeWorkItem item{};
  item.scale = scale;
  item.discontinuity = 1;
  item.native_width[0] = 1024, item.native_rows[0] = 512;
  item.targets[0] = {1024 * scale, 512 * scale};
  std::vector<uint32_t> image(NATIVE_VRAM_WORDS);
  // Odd pixels get a top byte of 0xFF, while even ones keep whatever the product gives, so the top
  // byte varies across the image.
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint32_t(i * 2654435761u) | (i & 1 ? 0xFF000000u : 0u);
  NativeWorkOp op{};
  // One operation covers the whole 1024 x 512 image. It names no source target, and its pixels
  // come from the item's bytes.
  op.kind = NATIVE_OP_WRITE_IMAGE, op.target = 0, op.source = NATIVE_WORK_SOURCE_NONE, op.w = 1024, op.h = 512;
  item.ops = &op;
  item.op_count = item.published = 1;
  // The item only borrows the image and the operation, so both locals have to outlive the loop.
  item.bytes = reinterpret_cast<uint8_t*>(image.data());
  item.byte_count = image.size() * 4;
  if (!native_work_prepare_targets(&item)) return state.SkipWithError("no target");
  NativeRasterPlan plan{};
  uint32_t vertices = 0;
  // Unlike the triangle walk, this build is also given the item's bytes, and its range is the
  // single operation 0.
  if (!native_raster_build_vertices(item, item.ops, item.bytes, 0, 1, &plan, &vertices))
    return state.SkipWithError("no vertices");
  const NativeDrawProgram& n = g_native_program;
  g_gl.UseProgram(n.program);
  g_gl.BindVertexArray(n.vertex_array);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, n.vertex_buffer);
  g_gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices) * 48, plan.vertices, GL_STREAM_DRAW);
  free(plan.vertices);
  for (auto _ : state) {
    uint32_t vertex = 0;
    bool failed = false;
    native_work_execute_ops(&item, 0, 1, &vertex, nullptr, 0, &failed);
    g_gl.Finish();
    if (failed) return state.SkipWithError("write failed");
  }
  native_work_targets_release(&item, false);
}
BENCHMARK(BM_StageWholeImage)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
