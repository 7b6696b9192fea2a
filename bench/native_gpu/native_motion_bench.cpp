// Motion continuity on a synthetic pair of frames: 2,000 flat 8 x 8 sprites
// (8,000 corners) that all moved, three phases at 424 x 240. Figures: the
// correspondence with entity matching, evaluation and projection; one phase
// picture in four row bands (also of a 320-wide target drawn across a
// 424-wide 16:9 picture); the radix sort of 100,000 corner records.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/motion/native_correspond.h"
#include "render/native_gpu/motion/native_motion_entities.h"
#include "render/native_gpu/motion/native_pools.h"
#include "render/native_gpu/raster/native_reference_pool.h"

namespace {

// Builds two frames with the same sprites at shifted positions and times the stages that turn such
// a pair into in-between pictures. Frame lays out the recipe; the correspondence step then fills
// tables from the two recipes, and evaluation, projection or rendering work from those tables,
// which have to be freed afterwards. The sorting benchmark stands apart and uses only its own
// random records.
constexpr uint32_t kW = 424, kH = 240, kSprites = 2000, kPhases = 3;

void sprite(NativeRecipeDraw& d, uint32_t quad, int32_t x, int32_t y, uint32_t w) {
  memset(&d, 0, sizeof d);
  // After the memset both fields would read as index 0, so they are explicitly set to no index.
  d.motion_index = NATIVE_NO_INDEX, d.temporal_index = NATIVE_NO_INDEX;
  GpuSemanticDraw& g = d.semantic;
  g.draw_right = uint16_t(w - 1), g.draw_bottom = kH - 1;
  // The scene value is unique to each sprite and the same in both frames, which gives the matching
  // a stable identity while the position changes.
  g.interpolation_scene = 0x5100 + quad, g.interpolation_id = 7, g.interpolation_identity_set = 1;
  g.triangle_count = 2;
  const int32_t cx[4] = {x, x + 8, x, x + 8}, cy[4] = {y, y, y + 8, y + 8};
  // Corners are numbered top left, top right, bottom left, bottom right, and the two triangles
  // share the diagonal from 1 to 2.
  const int order[2][3] = {{0, 1, 2}, {2, 1, 3}};
  for (int t = 0; t < 2; ++t) {
    g.triangles[t].index = uint8_t(t), g.triangles[t].count = 2;
    for (int k = 0; k < 3; ++k) {
      GpuSemanticVertex& v = g.triangles[t].v[k];
      const int c = order[t][k];
      v.x = cx[c] * 65536, v.y = cy[c] * 65536;
      v.r = uint8_t(quad), v.g = 0x40, v.b = 0x80;
      // The sprite number and the corner share one value: sprite 5, corner 3 gives 5 * 4 + 3 = 23.
      // A corner used by both triangles gets the same number in each, so a sprite has four and not
      // six.
      v.corner_id = 7, v.corner_number = quad << 2 | uint32_t(c), v.corner_identity_set = 1;
    }
  }
}

// r.draws points into the draws vector of the same object, so a copied Frame would still refer to
// the draws of the original.
struct Frame {
  NativeRecipe r{};
  std::vector<NativeRecipeDraw> draws = std::vector<NativeRecipeDraw>(kSprites);
  // wide: a 320-wide target shown across kW columns, 52 each side.
  explicit Frame(int32_t shift, bool wide = false) {
    const uint32_t w = wide ? 320 : kW;
    r.references = 1;
    r.width = uint16_t(w), r.height = kH, r.kind = 0xFF000000u;
    if (wide) r.full_width = kW, r.margin = (kW - 320) / 2;
    r.draws = draws.data();
    // The fixed seed gives two frames of equal width the same base positions, so they differ only
    // by the shift.
    std::mt19937 rng(7);
    for (uint32_t i = 0; i < kSprites; ++i) {
      // The 16 pixels held back leave room for the sprite and its movement: at width 424, x is at
      // most 407, and 407 + 6 + 8 = 421. A shift of 6 moves the sprite 6 right and 3 down.
      const int32_t x = int32_t(rng() % (w - 16)), y = int32_t(rng() % (kH - 16));
      sprite(draws[i], i, x + shift, y + shift / 2, w);
      draws[i].display_copy = wide ? 1 : 0;
    }
    r.draw_count = kSprites;
  }
};

void BM_MatchEvaluateProject(benchmark::State& state) {
  Frame before(0), now(6);
  std::vector<NativeProjectedDraw> out(kSprites);
  for (auto _ : state) {
    NativeCorrespondence tables{};
    NativeMotionDiagnostics counters{};
    native_motion_correspond(&before.r, &now.r, kPhases, &tables, &counters);
    NativeMotionEntity none[1];
    native_motion_entities_build(&before.r, &now.r, &tables, 1, 1, none);
    for (uint32_t k = 0; k < kPhases; ++k) {
      // The phases split the step between the frames evenly, at 0.25, 0.5 and 0.75 for three
      // phases.
      native_motion_evaluate_poses(&now.r, none, k > 0, nullptr, double(k + 1) / (kPhases + 1));
      native_motion_project_entities(&now.r, none, out.data(), nullptr);
    }
    benchmark::DoNotOptimize(counters.moving_pairs);
    native_correspondence_free(&tables);
  }
}
BENCHMARK(BM_MatchEvaluateProject)->Unit(benchmark::kMillisecond);

void BM_PhaseRenderFourBands(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  Frame before(0, wide), now(6, wide);
  NativeCorrespondence tables{};
  NativeMotionDiagnostics counters{};
  // Matched once outside the loop, so only the rendering is timed; the tables must stay alive
  // until the last picture is done.
  native_motion_correspond(&before.r, &now.r, kPhases, &tables, &counters);
  // A fixed core count keeps the split into bands from depending on the machine. It is set back to
  // 0 after the loop.
  native_reference_pool_set_cores(12);
  for (auto _ : state) {
    uint32_t* picture = nullptr;
    native_rows_render(&now.r, nullptr, &tables, 1, wide, nullptr, 0, kH, &picture);
    benchmark::DoNotOptimize(picture);
    free(picture);
  }
  native_reference_pool_set_cores(0);
  native_correspondence_free(&tables);
}
BENCHMARK(BM_PhaseRenderFourBands)->ArgName("wide")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CornerRadixSort(benchmark::State& state) {
  std::vector<NativeCornerRecord> recs(100000);
  std::mt19937_64 rng(58);
  for (NativeCornerRecord& c : recs) {
    memset(&c, 0, sizeof c);
    // 100,000 records draw from 25,000 keys, about four to a key, so the sort meets many equal
    // keys and has to look at the corner id as well.
    c.key = 0x5100 + rng() % 25000, c.group = 7, c.corner_id = uint32_t(rng() % 100000);
  }
  std::vector<NativeCornerRecord*> ptrs(recs.size()), scratch(recs.size());
  for (auto _ : state) {
    state.PauseTiming();
    // The sort reorders the pointers and not the records. Without this reset every iteration after
    // the first would get input that is already sorted.
    for (size_t i = 0; i < recs.size(); ++i) ptrs[i] = &recs[i];
    state.ResumeTiming();
    native_corner_radix_sort(ptrs.data(), scratch.data(), uint32_t(ptrs.size()));
    benchmark::DoNotOptimize(ptrs.data());
  }
}
BENCHMARK(BM_CornerRadixSort)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
