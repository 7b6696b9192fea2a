// The native work compile on one core: one compile of a synthetic frame
// (3,000 textured draws into two full-width 424 x 240 targets, 64 KiB of
// VRAM writes and 50 copies) with its work item; and one recipe append of a
// textured draw with a warm texture footprint cache.
//
// Run under the program's allocator settings. The frame's 64 KiB of VRAM
// writes are fills: uploads need pinned resources of the repository, which
// only the tests' fixtures import.
#include <benchmark/benchmark.h>
#include <string.h>

#include <memory>
#include <vector>

#include "host/startup/process_setup.h"
#include "render/native_gpu/compile/native_compile.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/compile/native_work_item.h"

namespace {

GpuSemanticDraw textured_quad(int32_t x, int32_t y, int32_t size) {
  GpuSemanticDraw d{};
  d.draw_right = 1023, d.draw_bottom = 511;
  d.kind = GPU_SEMANTIC_POLYGON;
  d.triangle_count = 2;
  d.textured = 1;
  d.page_x = 10, d.depth = 2;
  d.texpage = uint16_t(10 | 2 << 7);
  auto v = [](int32_t px, int32_t py, int32_t u, int32_t tv) {
    GpuSemanticVertex out{};
    out.x = px << 16, out.y = py << 16, out.u = u << 16, out.v = tv << 16;
    out.r = out.g = out.b = 0x80;
    return out;
  };
  const GpuSemanticVertex a = v(x, y, 0, 0), b = v(x + size, y, size, 0), c = v(x, y + size, 0, size),
                          e = v(x + size, y + size, size, size);
  d.triangles[0] = {0, 2, {a, b, c}};
  d.triangles[1] = {1, 2, {c, b, e}};
  return d;
}

SourceCommitNativeOperation vram(uint32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  SourceCommitNativeOperation op{};
  op.kind = kind, op.x = x, op.y = y, op.width = w, op.height = h;
  return op;
}

uint64_t sealed_frame() {
  const SourceCommitIdentity id{0xB0, 1, 51, 100000, 0x5C};
  const SourceCommitSourceKey key{7, {0x11, 0x22}, {0x33, 0x44}, 3};
  SemanticDisplayDescriptor d{};
  d.width = 424, d.height = 240, d.aspect_x = 16, d.aspect_y = 9, d.resolution_scale = 2;
  d.wide_width = 424, d.wide_height = 240;
  uint64_t h = 0;
  if (od_render_source_commit_begin(&id, &key, &d, 1, 0, 1, &h) || od_render_source_commit_set_native_work(h, 1))
    return 0;
  auto add = [&](const SourceCommitNativeOperation& op) { od_render_source_commit_append_native_operation(h, &op); };
  for (uint16_t i = 0; i < 8; ++i) {  // 8 x 64 x 64 texels: 64 KiB
    SourceCommitNativeOperation f = vram(OD_RENDER_NATIVE_VRAM_FILL, uint16_t(640 + (i % 2) * 64), uint16_t(i / 2 * 64), 64, 64);
    f.fill = uint16_t(0x1234 + i * 0x111);
    add(f);
  }
  add(vram(OD_RENDER_NATIVE_VRAM_REGION, 0, 0, 424, 240));
  for (int i = 0; i < 1500; ++i) {
    SourceCommitNativeOperation op{};
    op.kind = OD_RENDER_NATIVE_SEMANTIC_DRAW;
    op.semantic = textured_quad(i * 7 % 400, i * 13 % 220, 16);
    add(op);
  }
  add(vram(OD_RENDER_NATIVE_VRAM_REGION, 0, 256, 424, 240));
  for (int i = 0; i < 1500; ++i) {
    SourceCommitNativeOperation op{};
    op.kind = OD_RENDER_NATIVE_SEMANTIC_DRAW;
    op.semantic = textured_quad(i * 7 % 400, 256 + i * 13 % 220, 16);
    add(op);
  }
  for (uint16_t i = 0; i < 50; ++i) {
    SourceCommitNativeOperation cp = vram(OD_RENDER_NATIVE_VRAM_COPY, uint16_t(512 + i % 8 * 32), 300, 32, 32);
    cp.source_x = uint16_t(640 + i % 4 * 16), cp.source_y = uint16_t(i % 8 * 16);
    add(cp);
  }
  add(vram(OD_RENDER_NATIVE_HOST_VRAM, 0, 0, 424, 240));
  uint64_t sealed = 0;
  return od_render_source_commit_seal(h, &sealed) ? 0 : sealed;
}

void BM_CompileNativeWorkFrame(benchmark::State& state) {
  const uint64_t sealed = sealed_frame();
  auto copy = std::make_unique<NativeSourceCopy>();
  auto previous = std::make_unique<NativeHistory>();
  auto history = std::make_unique<NativeHistory>();
  memset(previous.get(), 0, sizeof(NativeHistory));
  previous->current_target = -1;
  if (!sealed || !native_source_copy_in(sealed, copy.get())) {
    state.SkipWithError("the frame could not be built");
    return;
  }
  // The compile entry sizes each item from the compiles before it.
  native_work_item_set_capacity_hints(16384, 8u << 20);
  for (auto _ : state) {
    copy->blocker = NativeBlocker{};
    NativeWorkItem* item = native_work_item_create(sealed, *copy, *previous, 0, nullptr, false);
    uint32_t* v32 = nullptr;
    uint16_t* v16 = nullptr;
    uint32_t* endpoint = nullptr;
    const int ok = native_compile_native_work(sealed, copy.get(), &v32, &v16, &endpoint, history.get(), item,
                                              previous.get(), nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(ok);
    state.PauseTiming();
    if (!ok) state.SkipWithError("the compile failed");
    native_history_release(history.get());
    native_work_item_free(item);
    free(v32), free(v16), free(endpoint);
    state.ResumeTiming();
    if (!ok) break;
  }
  native_work_item_set_capacity_hints(0, 0);
  od_render_source_commit_retire(sealed);
}
BENCHMARK(BM_CompileNativeWorkFrame)->Unit(benchmark::kMillisecond);

void BM_RecipeAppendWarm(benchmark::State& state) {
  auto h = std::make_unique<NativeHistory>();
  auto src = std::make_unique<NativeSourceCopy>();
  memset(h.get(), 0, sizeof(NativeHistory));
  memset(src.get(), 0, sizeof(NativeSourceCopy));
  std::vector<uint16_t> v16(1024 * 512);
  h->current_target = -1;
  const uint32_t t = uint32_t(native_target_find_or_add(h.get(), 0, 256, 320, 240));
  h->targets[t].capacity_hint = 16384;
  SourceCommitNativeOperation op{};
  op.kind = OD_RENDER_NATIVE_SEMANTIC_DRAW;
  op.semantic = textured_quad(10, 300, 32);
  native_recipe_begin_clear(h.get(), t, 0);
  for (auto _ : state) {
    native_recipe_append(h.get(), t, op, src.get(), v16.data(), false, nullptr);
    if (!h->targets[t].recipe || h->targets[t].recipe->draw_count == 16384) {
      state.PauseTiming();
      native_recipe_begin_clear(h.get(), t, 0);
      state.ResumeTiming();
    }
  }
  native_history_release(h.get());
}
BENCHMARK(BM_RecipeAppendWarm);

}  // namespace

// The program's start-up tunes the allocator so that the large blocks a
// frame frees stay in the heap for the next frame; the compile is measured
// under the same settings.
int main(int argc, char** argv) {
  host_tune_allocator();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
