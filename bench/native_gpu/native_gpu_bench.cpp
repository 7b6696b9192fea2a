// The CPU half of the native GPU services on one core: reference renderer
// throughput for textured, blended, integer-exact triangles (8-bit CLUT
// texture, modulated, every texel semi-transparent) and flat ones into a
// 1024 x 512 VRAM target, in pixels per second; and the raster plan of a
// work item of textured triangles, per triangle; the texture footprint of a
// 64 x 64 textured quad on a cache miss and on a hit.
#include <benchmark/benchmark.h>
#include <string.h>

#include <memory>
#include <vector>

#include "render/native_gpu/raster/native_footprint.h"
#include "render/native_gpu/raster/native_raster.h"
#include "render/native_gpu/raster/native_reference.h"

namespace {

constexpr int kSide = 256;
constexpr int64_t kPixels = int64_t(kSide) * kSide;

struct Scene {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(1024 * 512);
  std::vector<uint16_t> mirror = std::vector<uint16_t>(1024 * 512);
  std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
  std::unique_ptr<NativeSourceCopy> copy = std::make_unique<NativeSourceCopy>();
  NativeReferenceTarget target{};
  NativeReferenceRenderer r{};
  Scene() {
    uint32_t seed = 1;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 128; ++x) {
        seed = seed * 1103515245u + 12345u;
        vram[size_t(y) * 1024 + 640 + x] = uint16_t(seed >> 8) | 0x0101;
      }
    for (int i = 0; i < 256; ++i) vram[500 * 1024 + i] = uint16_t(0x8000 | (i * 0x0421 & 0x7FFF) | 1);
    native_reference_target_init(&target, pixels.data(), mirror.data(), nullptr, 1024, 512);
    memset(copy.get(), 0, sizeof(NativeSourceCopy));
    native_reference_init(&r, copy.get(), &target, vram.data());
  }
};

RenderVertex corner(int x, int y, int u, int v) {
  RenderVertex c{};
  c.x = x << 16;
  c.y = y << 16;
  c.u = u << 16;
  c.v = v << 16;
  c.r = 200, c.g = 160, c.b = 120;
  return c;
}

SourceCommitDraw square(bool textured, bool semi) {
  SourceCommitDraw d;
  memset(&d, 0, sizeof(d));
  RenderMaterial& m = d.primitive.material;
  m.area_right = 1023;
  m.area_bottom = 511;
  if (textured) {
    m.texture_page = uint16_t(10 | 1u << 7 | (semi ? 1u << 5 : 0));
    m.page_x = 10;
    m.color_depth = 1;
    m.clut_y = 500;
    m.textured = 1;
  }
  if (semi) {
    m.semi_transparent = 1;
    m.semi_transparency_mode = 1;
    if (!textured) m.texture_page = 1u << 5;
  }
  d.primitive.triangle_count = 2;
  d.primitive.triangles[0] = RenderTriangle{0, 2, {corner(0, 0, 0, 0), corner(kSide, 0, 255, 0), corner(0, kSide, 0, 255)}};
  d.primitive.triangles[1] =
      RenderTriangle{1, 2, {corner(kSide, 0, 255, 0), corner(0, kSide, 0, 255), corner(kSide, kSide, 255, 255)}};
  return d;
}

void count(benchmark::State& state) {
  state.counters["pixels/s"] = benchmark::Counter(double(state.iterations() * kPixels), benchmark::Counter::kIsRate);
}

void BM_ReferenceTexturedBlended(benchmark::State& state) {
  Scene s;
  const SourceCommitDraw d = square(true, true);
  for (auto _ : state) {
    native_reference_draw(&s.r, &s.target, d, 0);
    benchmark::ClobberMemory();
  }
  count(state);
}
BENCHMARK(BM_ReferenceTexturedBlended);

void BM_ReferenceFlat(benchmark::State& state) {
  Scene s;
  const SourceCommitDraw d = square(false, false);
  for (auto _ : state) {
    native_reference_draw(&s.r, &s.target, d, 0);
    benchmark::ClobberMemory();
  }
  count(state);
}
BENCHMARK(BM_ReferenceFlat);

void BM_RasterPlan(benchmark::State& state) {
  const int draws = 512;
  std::vector<NativeWorkOp> ops(draws);
  for (int i = 0; i < draws; ++i) {
    memset(&ops[i], 0, sizeof(NativeWorkOp));
    ops[i].kind = NATIVE_OP_DRAW_PRIMITIVES;
    ops[i].target = 1;
    ops[i].draw = square(true, true);
  }
  NativeWorkItem item{};
  item.scale = 4;
  item.ops = ops.data();
  item.op_count = draws;
  item.native_width[1] = 1024;
  item.native_rows[1] = 512;
  for (auto _ : state) {
    NativeRasterPlan* plan = native_raster_plan_build(item);
    benchmark::DoNotOptimize(plan);
    native_raster_plan_free(plan);
  }
  // Seconds per triangle (printed with its unit prefix, n for nanoseconds).
  state.counters["s/triangle"] =
      benchmark::Counter(double(draws * 2), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RasterPlan);

GpuSemanticDraw footprint_quad(int32_t shift) {
  GpuSemanticDraw d;
  memset(&d, 0, sizeof(d));
  d.textured = 1;
  d.depth = 1;
  d.page_x = 10;
  d.clut_y = 500;
  d.draw_right = 1023;
  d.draw_bottom = 511;
  d.triangle_count = 2;
  const int32_t x[4] = {0, 64, 0, 64}, y[4] = {0, 0, 64, 64};
  const int order[2][3] = {{0, 1, 2}, {1, 2, 3}};
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 3; ++i) {
      GpuSemanticVertex& v = d.triangles[t].v[i];
      const int k = order[t][i];
      v.x = (x[k] + shift) << 16, v.y = y[k] << 16, v.u = x[k] << 16, v.v = y[k] << 16;
    }
  return d;
}

void BM_FootprintMiss(benchmark::State& state) {
  auto fp = std::make_unique<NativeTextureFootprint>();
  memset(fp.get(), 0, sizeof(NativeTextureFootprint));
  int32_t shift = 0;
  for (auto _ : state) {
    native_texture_footprint(footprint_quad(shift++ & 0xFFFF), fp.get(), 4, nullptr);  // a new key every time
    benchmark::DoNotOptimize(fp->count);
  }
}
BENCHMARK(BM_FootprintMiss);

// Two cached quads in turn, so that every call copies a footprint out of
// the cache (asking again for the footprint just handed out copies nothing).
void BM_FootprintHit(benchmark::State& state) {
  auto fp = std::make_unique<NativeTextureFootprint>();
  memset(fp.get(), 0, sizeof(NativeTextureFootprint));
  const GpuSemanticDraw d[2] = {footprint_quad(3), footprint_quad(5)};
  native_texture_footprint(d[0], fp.get(), 4, nullptr);
  native_texture_footprint(d[1], fp.get(), 4, nullptr);
  uint32_t k = 0;
  for (auto _ : state) {
    native_texture_footprint(d[k++ & 1], fp.get(), 4, nullptr);
    benchmark::DoNotOptimize(fp->count);
  }
}
BENCHMARK(BM_FootprintHit);

}  // namespace

BENCHMARK_MAIN();
