// Software rasteriser throughput at scale 1 on one core: pixels per second
// for textured, blended triangles (8-bit CLUT texture, modulated, every
// texel semi-transparent), the same as sprites, Gouraud triangles, flat
// rectangles and VRAM fills. Each iteration draws a 256 x 256 square (two
// triangles or one rectangle) into a 1024 x 512 VRAM image.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "runtime/gpu/render/sw_backend.h"

namespace {

uint16_t s_vram[1024 * 512];
constexpr int kSide = 256;
constexpr int64_t kPixels = int64_t(kSide) * kSide;

void setup() {
  sw_renderer_init(s_vram);
  sw_renderer_set_scale(1);
  // An 8-bit texture at (640, 0) with noise indices and a CLUT at (0, 500)
  // whose entries all carry bit 15.
  uint32_t seed = 1;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 128; ++x) {
      seed = seed * 1103515245u + 12345u;
      s_vram[y * 1024 + 640 + x] = uint16_t(seed >> 8) | 0x0101;
    }
  for (int i = 0; i < 256; ++i) s_vram[500 * 1024 + i] = uint16_t(0x8000 | (i * 0x0421 & 0x7FFF) | 1);
}

constexpr uint16_t kPage8 = 10 | 1 << 7;  // (640, 0), 8-bit

void count(benchmark::State& state) {
  state.counters["pixels/s"] = benchmark::Counter(double(state.iterations() * kPixels), benchmark::Counter::kIsRate);
}

void BM_TexturedBlendedTriangles(benchmark::State& state) {
  setup();
  sw_set_semi_transparency(1, int(state.range(0)));
  sw_set_color_modulation(200, 160, 120, 0);
  for (auto _ : state) {
    sw_draw_textured_triangle(0, 0, 0, 0, kSide, 0, 255, 0, 0, kSide, 0, 255, 0, 500, kPage8);
    sw_draw_textured_triangle(0, kSide, 0, 255, kSide, 0, 255, 0, kSide, kSide, 255, 255, 0, 500, kPage8);
    benchmark::ClobberMemory();
  }
  count(state);
}
BENCHMARK(BM_TexturedBlendedTriangles)->Arg(0)->Arg(1)->ArgName("mode");

void BM_ShadedTexturedBlendedTriangles(benchmark::State& state) {
  setup();
  sw_set_semi_transparency(1, 0);
  for (auto _ : state) {
    sw_draw_shaded_textured_triangle(0, 0, 0, 0, 0xFF8040, kSide, 0, 255, 0, 0x40FF80, 0, kSide, 0, 255, 0x8040FF, 0,
                                     500, kPage8, 0);
    sw_draw_shaded_textured_triangle(0, kSide, 0, 255, 0x8040FF, kSide, 0, 255, 0, 0x40FF80, kSide, kSide, 255, 255,
                                     0x808080, 0, 500, kPage8, 0);
    benchmark::ClobberMemory();
  }
  count(state);
}
BENCHMARK(BM_ShadedTexturedBlendedTriangles);

void BM_TexturedBlendedSprite(benchmark::State& state) {
  setup();
  sw_set_semi_transparency(1, 0);
  sw_set_color_modulation(200, 160, 120, 0);
  for (auto _ : state) {
    sw_draw_textured_rect(0, 0, kSide, kSide, 0, 0, 0, 500, kPage8);
    benchmark::ClobberMemory();
  }
  count(state);
}
BENCHMARK(BM_TexturedBlendedSprite);

void BM_GouraudTriangles(benchmark::State& state) {
  setup();
  sw_set_semi_transparency(0, 0);
  for (auto _ : state) {
    sw_draw_gouraud_triangle(0, 0, 0x001F, kSide, 0, 0x03E0, 0, kSide, 0x7C00);
    sw_draw_gouraud_triangle(0, kSide, 0x7C00, kSide, 0, 0x03E0, kSide, kSide, 0x7FFF);
    benchmark::ClobberMemory();
  }
  count(state);
}
BENCHMARK(BM_GouraudTriangles);

void BM_FlatRect(benchmark::State& state) {
  setup();
  sw_set_semi_transparency(int(state.range(0)), 0);
  for (auto _ : state) {
    sw_draw_flat_rect(0, 0, kSide, kSide, 0x1234);
    benchmark::ClobberMemory();
  }
  count(state);
}
BENCHMARK(BM_FlatRect)->Arg(0)->Arg(1)->ArgName("blended");

void BM_Fill(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    sw_fill_rect(0, 0, kSide, kSide, 0x1234);
    benchmark::ClobberMemory();
  }
  count(state);
}
BENCHMARK(BM_Fill);

}  // namespace

BENCHMARK_MAIN();
