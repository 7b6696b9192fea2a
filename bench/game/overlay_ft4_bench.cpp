// The overlay FT4 producer: an add-primitive cutover with 1,024 overlay
// entries held, the last one found by the family's linear scan (goal: at
// most 3 us), the same routine linking a packet the family does not hold
// (the page map answers), and the battle ripple's capture of 560 triangles
// (at most 500 us). On the producers' guest image with the tests' recording
// services; the ripple's capability is registered in the real resource
// repository.
#include <benchmark/benchmark.h>

#include "battle_ripple_fixture.h"
#include "overlay_ft4_fixture.h"

namespace {

using namespace overlay_ft4_test;

struct Scene : OverlayFt4 {
  Scene() { SetUp(); }
  ~Scene() override { TearDown(); }
  void TestBody() override {}
};

constexpr uint32_t kHeld = 1024;
void hold_entries() {
  for (uint32_t i = 0; i < kHeld; ++i) {
    const OverlayFt4PublishRecord r = publish_record(kPacket + 40 * i, 4, 1);
    od_render_overlay_ft4_publish_field_sprite(&r, &kServices, nullptr);
  }
}

void BM_OverlayFt4AddPrimCutover(benchmark::State& state) {
  Scene scene;
  hold_entries();
  const uint32_t last = kPacket + 40 * (kHeld - 1);
  g_fake.staged.reserve(1);
  for (auto _ : state) {
    g_fake.staged.clear();
    benchmark::DoNotOptimize(scene.add_prim(last));
  }
  if (g_fake.staged.size() != 1) state.SkipWithError("the entry was not staged");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OverlayFt4AddPrimCutover);

void BM_OverlayFt4AddPrimNotHeld(benchmark::State& state) {
  Scene scene;
  hold_entries();
  const uint32_t elsewhere = kPacket + 0x40000;
  for (auto _ : state) benchmark::DoNotOptimize(scene.add_prim(elsewhere));
  if (!g_fake.staged.empty()) state.SkipWithError("a packet not held was staged");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OverlayFt4AddPrimNotHeld);

void BM_BattleRippleCapture(benchmark::State& state) {
  using namespace battle_ripple_test;
  GuestImage image;
  od_render_overlay_ft4_reset();
  battle_ripple::set_expected(kDigest, kFirst, kSecond);
  register_capability();
  put_effect(image, Effect{});
  struct Kept {
    uint32_t count = 0;
  } kept;
  const RippleCallbacks callbacks = {
      &kept,
      [](void*, uint32_t, uint32_t, const OverlayAuthRecord*) { return true; },
      [](void*, uint32_t a, uint32_t n, uint32_t align) { return f_range(a, n, align, false); },
      [](void*, const PsxCpuContext* ctx, GuestShadowProjection* p) {
        od_render_runtime_capture_shadow_projection(ctx, p);
      },
      [](void*, RenderMaterial*) { return true; },
      [](void* u, const RippleTriangle*, uint32_t n) {
        static_cast<Kept*>(u)->count = n;
        return true;
      }};
  const OverlayAuthRecord record = {5, kHandle, kFirst, 9, kSecond};
  image.set("a0", kObject);
  for (auto _ : state)
    benchmark::DoNotOptimize(od_render_battle_fx_capture_ripple(&image.context(), OD_BATTLE_RIPPLE_ENTRY_PC,
                                                                OD_BATTLE_RIPPLE_ENTRY_WORD, &record, &callbacks));
  if (kept.count != OD_BATTLE_RIPPLE_TRIANGLES) state.SkipWithError("the ripple was not captured");
  battle_ripple::set_expected(nullptr, 0, 0);
  state.SetItemsProcessed(state.iterations() * OD_BATTLE_RIPPLE_TRIANGLES);
}
BENCHMARK(BM_BattleRippleCapture)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
