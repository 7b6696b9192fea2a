// The battle producers: a model kernel capture of 1,000 vertices and 1,500
// primitives (goal: at most 1 ms), the battling terrain capture of a whole
// arena (every row's whole span, or a 32 x 32 span and the far terrain
// around it) with the mesh unchanged (goal: at most 5 ms) and rebuilt
// (goal: at most 10 ms), and the host-precision binding of one draw
// through the projection tap (goal: at most 1 us), and a 64-part Gear's
// skeleton capture and validation (goal: at most 100 us). On the producers' guest
// image with the real submission in native work mode and real motion
// records (the facade's motion grant played as in the tests).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "battle/battle_fixture.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/battle/battling.h"
#include "game/producers/battle/battling_terrain.h"
#include "game/producers/battle/gear_motion.h"
#include "game/producers/battle/model_kernel.h"
#include "game/producers/battle/rigid_pose.h"
#include "runtime/core/memory/mod_memory.h"
#include "runtime/devices/gte/gte.h"

namespace {

struct Scene : battle_test::BattleTest {
  Scene() { SetUp(); }
  ~Scene() override { TearDown(); }
  void TestBody() override {}
};

constexpr uint32_t kModel = 0x80100000u, kVertices = 0x80101000u, kGroups = 0x80110000u, kPackets = 0x80120000u;

void BM_ModelKernelCapture(benchmark::State& state) {
  Scene s;
  // 1,000 vertices on a 40 x 25 grid, 1,500 FT4/FT3 primitives among them.
  for (uint32_t i = 0; i < 1000; ++i) {
    const int16_t x = int16_t((i % 40) * 10 - 200), y = int16_t((i / 40) * 10 - 125), z = int16_t((i * 7) % 50);
    s.image.put32(kVertices + 8 * i, uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
    s.image.put32(kVertices + 8 * i + 4, uint16_t(z));
  }
  for (uint32_t t = 0; t < OD_RENDER_MODEL_KERNEL_TYPES; ++t) {
    s.image.put32(OD_RENDER_MODEL_KERNEL_DESCRIPTORS + 40 * t, 8);
    s.image.put32(OD_RENDER_MODEL_KERNEL_DESCRIPTORS + 40 * t + 8, od_render_model_kernel_packet_bytes(t));
  }
  uint32_t a = kGroups, packet = kPackets, budget = 0;
  for (uint32_t type : {9u, 1u}) {
    const uint32_t count = 750;
    s.image.put32(a, type | count << 16);
    a += 4;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t v = (i % 39) + 40 * ((i / 39) % 24);
      s.image.put32(a, v | (v + 1) << 16);
      s.image.put32(a + 4, (v + 40) | (v + 41) << 16);
      a += 8;
      const uint32_t bytes = od_render_model_kernel_packet_bytes(type);
      s.image.put32(packet + 4, (type == 9 ? 0x2C : 0x24) << 24 | 0x808080u);
      s.image.put32(packet + 12, 0x7FC00000u);
      s.image.put32(packet + 20, 0x00080000u);
      packet += bytes;
      budget += bytes;
    }
  }
  s.image.put32(kModel, 1000u << 16);
  s.image.put32(kModel + 4, 2u << 16);
  s.image.put32(kModel + 8, kVertices);
  s.image.put32(kModel + 16, kGroups);
  s.image.put32(kModel + 52, budget);
  s.image.set("a0", kModel);
  s.image.set("a1", kPackets);
  s.image.set("a3", 1);
  const ModelKernelRequest request = {OD_RENDER_RIGID_TAG_BATTLE_GEOMETRY, 0x425443414D455241ull, 0x8009F6BCu, kModel,
                                      2};
  ModelKernelStats stats{};
  for (auto _ : state) {
    battle_test::grant().frame++;
    const int r = od_render_model_kernel_capture(&s.image.context(), od_render_producer_proof_services_table(),
                                                 &request, &stats);
    benchmark::DoNotOptimize(r);
  }
  if (stats.completed != stats.attempts || stats.primitives_staged != 1500 * stats.attempts)
    state.SkipWithError("the model was not captured whole");
  state.counters["vertices"] = double(stats.vertices_projected) / double(stats.attempts);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModelKernelCapture)->Unit(benchmark::kMicrosecond);

// A whole arena front-facing takes 1 MiB of packets (nothing is written).
constexpr uint32_t kH0 = 0x80180000u, kTerrainPackets = 0x80010000u;

// whole: the guest's span in every row (0 to 127), else rows and columns
// 48 to 80 only, the rest left to the far terrain.
void terrain_scene(Scene& s, bool whole) {
  PsxCpuContext& cpu = s.image.context();
  auto pair = [](int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; };
  gte_write_ctrl(&cpu, 0, pair(4096, 0));
  gte_write_ctrl(&cpu, 1, pair(0, 0));
  gte_write_ctrl(&cpu, 2, pair(3138, -2633));
  gte_write_ctrl(&cpu, 3, pair(0, 2633));
  gte_write_ctrl(&cpu, 4, 3138);
  gte_write_ctrl(&cpu, 6, 300);
  gte_write_ctrl(&cpu, 7, 20000);
  for (uint32_t r = 0; r < 128; ++r)
    for (uint32_t c = 0; c < 128; ++c)
      s.image.put32(kH0 + 4 * (128 * r + c), uint16_t(int16_t((c * 37 + r * 11) % 64) - 32) | ((c + r) & 15) << 16);
  s.image.put32(0x8006FAF0u, 7);
  s.image.put32(0x80072D18u, 0xAFB0FFFCu);
  s.image.put32(0x80072E68u, 0x4A280030u);
  s.image.put32(0x80072F38u, 0x4A280030u);
  s.image.put32(0x800928DCu, kH0);
  s.image.put32(0x80092854u, kTerrainPackets);
  for (uint32_t r = 0; r < 128; ++r) {
    const bool inside = whole || (r >= 48 && r < 80);
    s.image.put8(0x1F800000u + r, whole ? 127 : 80);
    s.image.put8(0x1F800080u + r, !inside ? 0xFF : whole ? 0 : 48);
  }
  s.image.set("a1", 64 * 256);
  s.image.set("a2", 64 * 256);
  // The far terrain may cover every column; markers go into the block and
  // an ordering table of 4,096 entries.
  for (uint32_t r = 0; r < 128; ++r) s.image.put8(0x80091834u + r, 0), s.image.put8(0x800918B4u + r, 127);
  s.image.set("a0", 0x80100000u);
  static const uint32_t block = psx_mod_gpu_dma_memory_alloc(OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES, 32);
  od_render_battling_set_draw_distance(block, OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES);
}

void BM_TerrainCapture(benchmark::State& state) {
  Scene s;
  terrain_scene(s, state.range(1) == 0);
  if (od_render_battling_draw_distance() == 0) {
    state.SkipWithError("no draw-distance block: only the near terrain would run");
    return;
  }
  const bool rebuild = state.range(0) != 0;
  uint32_t lift = 0;
  for (auto _ : state) {
    battle_test::grant().frame++;
    if (rebuild) s.image.put32(kH0, ++lift & 0xFF);
    const int r = od_render_battling_terrain_capture(&s.image.context(), od_render_producer_proof_services_table(), 2,
                                                     nullptr);
    benchmark::DoNotOptimize(r);
  }
  BattlingTerrainDiagnostics d{};
  battling_terrain_diagnostics(&d);
  if (d.completed != d.attempts)
    state.SkipWithError(("captures failed: " + std::to_string(d.failures) + " of " + std::to_string(d.attempts)).c_str());
  state.counters["rebuilds"] = double(d.rebuilds);
  state.counters["far"] = double(d.indexed[0] + d.indexed[1] + d.indexed[2] + d.indexed[3] + d.clipped[0] +
                                 d.clipped[1] + d.clipped[2] + d.clipped[3]);
  state.counters["staged"] = double(od_render_submission_command_draw_count());
  battling_terrain_reset();
  od_render_battling_reset();
  od_render_battling_set_draw_distance(0, 0);
}
BENCHMARK(BM_TerrainCapture)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

void BM_BindProjected(benchmark::State& state) {
  Scene s;
  gte_native_provenance_set_enabled(1);
  battling_tap_enter();
  PsxCpuContext& cpu = s.image.context();
  GpuSemanticDraw draw{};
  draw.kind = GPU_SEMANTIC_POLYGON;
  draw.triangle_count = 1;
  draw.guest_source = 0x120004;
  const int16_t v[3][3] = {{-50, 20, 100}, {60, -30, 40}, {10, 70, -80}};
  for (int i = 0; i < 3; ++i) {
    gte_write_data(&cpu, 0, uint32_t(uint16_t(v[i][0])) | uint32_t(uint16_t(v[i][1])) << 16);
    gte_write_data(&cpu, 1, uint32_t(uint16_t(v[i][2])));
    gte_execute_at(&cpu, 0x00080001u, 0x8007BBB0u);
    const uint32_t sxy = cpu.gte_data[14];
    draw.triangles[0].v[i].x = int32_t(uint32_t(int16_t(sxy)) << 16);
    draw.triangles[0].v[i].y = int32_t(sxy & 0xFFFF0000u);
  }
  int bound = 0;
  for (auto _ : state) {
    GpuSemanticDraw d = draw;
    bound += od_render_battling_bind_projected(&d);
    benchmark::DoNotOptimize(d);
  }
  if (bound != int(state.iterations())) state.SkipWithError("the draw was not bound");
  od_render_battling_reset();
  gte_native_provenance_set_enabled(0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BindProjected);

// The router's motion source service over the played grant.
bool gear_source(uint32_t pc, void* out) {
  return psx_od_render_motion_source(pc, static_cast<OdRenderMotionSource*>(out));
}
bool gear_range(uint32_t address, uint32_t length, uint32_t, bool) {
  return (address & 0x1FFFFFFFu) + uint64_t(length) <= 0x200000u;
}
void gear_watch(uint32_t, uint32_t) {}

// A 64-part Gear (a binary tree under two unlinked parts, angles 0, unit
// scales, so the guest's matrices are the translations summed down each
// chain) captured at the skeleton routine and proved at its return.
void BM_GearSkeleton(benchmark::State& state) {
  Scene s;
  constexpr uint32_t kGear = 0x80160000u, kParts = 64;
  battle_test::put_sine_table(s.image);
  int32_t world[kParts][3] = {};
  for (uint32_t j = 0; j < kParts; ++j) {
    const uint32_t at = kGear + 124 * j;
    const int32_t parent = j < 2 ? -1 : int32_t(j / 2);
    const int32_t t[3] = {int32_t(10 * j), -int32_t(j), 7};
    s.image.put32(at, parent >= 0 ? kGear + 124 * uint32_t(parent) : 0);
    s.image.put16(at + 8, j == 0 ? 0xFFFF : uint16_t(j - 1));
    s.image.put16(at + 10, uint16_t(j == 0 ? kParts : j));
    for (int i = 0; i < 3; ++i) {
      s.image.put16(at + 76 + 2 * i, 4096);
      s.image.put32(at + 92 + 4 * i, uint32_t(t[i]));
      world[j][i] = t[i] + (parent >= 0 ? world[parent][i] : 0);
    }
    for (uint32_t m : {12u, 44u}) {
      for (int i = 0; i < 3; ++i) s.image.put16(at + m + 8 * i, 4096);
      for (int i = 0; i < 3; ++i) s.image.put32(at + m + 20 + 4 * i, uint32_t(m == 12 ? t[i] : world[j][i]));
    }
  }
  const GearMotionServices services = {gear_source, gear_range, gear_watch};
  s.image.set("a0", kGear);
  s.image.set("a1", 4096);
  s.image.set("v0", kParts);
  for (auto _ : state) {
    od_render_gear_motion_observe(&s.image.context(), 0x801DC5C0u, &services);
    od_render_gear_motion_observe(&s.image.context(), 0x801DC840u, &services);
  }
  GearMotionStats stats{};
  od_render_gear_motion_diagnostics(&stats);
  if (stats.validations < uint64_t(state.iterations())) state.SkipWithError("the skeleton was not validated");
  od_render_gear_motion_reset();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GearSkeleton)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
