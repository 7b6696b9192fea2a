// The render submission's hot operations: registering a command's draw and
// resolving the guest command against it (goal: at most 150 ns together);
// a UI ordering-table prepare of 2,000 nodes holding 1,500 primitives,
// staging included (goal: at most 1.5 ms); and a miss resolved through a
// warm hint (goal: at most 100 ns).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/frame/source_frame.h"
#include "game/native_render/submission/ordering_table.h"
#include "game/native_render/submission/render_submission.h"
#include "game/native_render/submission/resolver_registry.h"
#include "game/native_render/submission/ui_ot_adapter.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "tests/game/native_render/commit_fixture.h"

namespace {

// Kept at namespace scope because the binding callback in configure() has no captures. It is read
// when the callback runs, so a benchmark has to fill it before its timed loop.
ResourceSnapshotRef g_binding;

// Builds a flat quad 8 pixels on a side with its top at y = 0. For x = 999, the largest used here,
// the right edge is 1007, so the 10-bit masks cut nothing off, and the drawing area set below
// contains the whole quad.
GpuSemanticDraw quad(int x) {
  const uint32_t words[] = {0x28336699u, uint32_t(x & 0x3FF), uint32_t((x + 8) & 0x3FF), 8u << 16 | uint32_t(x & 0x3FF),
                            8u << 16 | uint32_t((x + 8) & 0x3FF)};
  GpuNativeEnvironment env{};
  env.draw_right = 1023;
  env.draw_bottom = 511;
  GpuSemanticDraw d{};
  gpu_native_semantic_from_gp0(words, 5, &env, &d);
  return d;
}

NativeWorkDescription description() {
  NativeWorkDescription d{};
  d.scene_generation = 7;
  d.source_key.identity_words[0] = 1;
  d.source_key.key_words[0] = 2, d.source_key.key_words[1] = 3;
  d.display.width = 320, d.display.height = 240;
  d.display.aspect_x = 4, d.display.aspect_y = 3;
  return d;
}

// Both benchmarks call this after od_render_submission_reset(). The callbacks return constants or
// copy three fields, so hardly any of the measured time is theirs.
void configure() {
  SubmissionServices s{};
  s.draw_identity = [](const GpuSemanticDraw*, uint64_t) -> uint64_t { return 7; };
  s.bind_source_frame = [](const NativeWorkDescription*, SubmissionBinding* out) {
    *out = {{g_binding.ref.identity_id, g_binding.ref.generation, g_binding.digest}};
    return true;
  };
  od_render_submission_configure(&s);
}

void BM_RegisterAndResolve(benchmark::State& state) {
  od_render_submission_reset();
  configure();
  std::vector<GpuSemanticDraw> draws(4096);
  for (int i = 0; i < 4096; ++i) draws[i] = quad(i % 1000);
  const NativeWorkDescription d = description();
  ResolvedCommand r;
  uint32_t i = 0;
  for (auto _ : state) {
    // Cycles through 4,096 ids 16 bytes apart, 0x10000 to 0x1FFF0. From iteration 4,096 on, an id
    // is registered again with the same draw but a higher i.
    const uint32_t id = 0x10000 + 16 * (i & 4095);
    benchmark::DoNotOptimize(od_render_submission_command_draw_register(&draws[i & 4095], id, i, nullptr));
    benchmark::DoNotOptimize(od_render_submission_resolve_command(&d, id, &draws[i & 4095], &r));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegisterAndResolve);

// 2,000 nodes at 0x100000 + 64 i: 1,500 flat quads, the rest texture-page words.
std::vector<uint32_t> g_ram;
// Folds the address into 2 MiB, the 0x80000 words of g_ram, then turns bytes into a word index:
// 0x100040 reads word 0x40010.
uint32_t read_word(uint32_t a) { return g_ram[(a & 0x1FFFFF) / 4]; }

void BM_UiTablePrepare(benchmark::State& state) {
  constexpr uint32_t kNodes = 2000, kPrimitives = 1500, kBase = 0x100000;
  g_ram.assign(0x80000, 0);
  for (uint32_t i = 0; i < kNodes; ++i) {
    const uint32_t node = kBase + 64 * i;
    // The last node carries the end marker 0xFFFFFF; the others link to the node 64 bytes on.
    const uint32_t next = i + 1 == kNodes ? 0xFFFFFF : node + 64;
    // Three nodes in four make exactly 1,500 of 2,000. The cap agrees with that count: the last
    // node gives 1999 * 3 / 4 = 1499.
    const bool primitive = i % 4 != 3 && i * 3 / 4 < kPrimitives;
    uint32_t* w = &g_ram[node / 4];
    if (primitive) {
      const uint32_t x = i % 300, y = i % 200;
      // The top byte counts the words after the tag, five for a flat quad, and the low 24 bits
      // hold the link.
      w[0] = 5u << 24 | next;
      w[1] = 0x28102030u;
      // Corners go top left, top right, bottom left, bottom right. The largest are x = 299 + 8 and
      // y = 199 + 8, inside the 320 x 240 display.
      w[2] = y << 16 | x, w[3] = y << 16 | (x + 8), w[4] = (y + 8) << 16 | x, w[5] = (y + 8) << 16 | (x + 8);
    } else {
      w[0] = 1u << 24 | next;
      w[1] = 0xE1000005u;
    }
  }
  od_render_resource_repository_reset();
  // Made after the repository reset, so the binding refers to a texture created in the fresh
  // repository.
  g_binding = commit_test::texture(0x900);
  guest_render_native_stream_set_enabled(true);
  od_render_submission_reset();
  configure();
  od_render_ui_ot_reset();
  const NativeWorkDescription d = description();
  uint64_t state_id = 1;
  for (auto _ : state) {
    // All four calls of the loop are timed, so the result covers the invalidation, the observation
    // and the clearing as well as the prepare.
    od_render_fragment_runtime_invalidate();
    // The observation names the same table base as the prepare below, and its state id is new on
    // each pass.
    od_render_ui_ot_note_draw_observation(0, kBase, 0x40, state_id++, &d);
    if (!od_render_ui_ot_prepare(kBase, 2, 0, read_word)) state.SkipWithError("prepare failed");
    od_render_ui_ot_clear_pending();
  }
  UiOtDiagnostics diag{};
  // Taken after the loop, so the counters describe the last prepare only.
  od_render_ui_ot_snapshot(&diag);
  state.counters["items"] = diag.last_items;
  state.counters["staged"] = diag.last_staged;
  // The native stream outlives this function, so it is emptied and switched off before the next
  // benchmark runs.
  guest_render_native_stream_clear();
  guest_render_native_stream_set_enabled(false);
}
BENCHMARK(BM_UiTablePrepare)->Unit(benchmark::kMicrosecond);

bool family_hit(const GuestRenderNativeStreamMissRequest*, GpuSemanticDraw* out) {
  out->kind = GPU_SEMANTIC_POLYGON;
  return true;
}
bool family_miss(const GuestRenderNativeStreamMissRequest*, GpuSemanticDraw*) { return false; }

void BM_MissThroughWarmHint(benchmark::State& state) {
  static SharedPacketServices shared{};
  MissResolverTable t{};
  for (auto& f : t.families) f = family_miss;
  // Only index 6 answers; every other family declines, so the request has a single possible owner.
  t.families[6] = family_hit;
  t.shared_packet = &shared;
  // Sequence, generation and visual state are constants, so these callbacks report nothing
  // different between the warming call and the timed ones.
  t.sequence = [](const GuestRenderNativeStreamMissRequest*, GuestRenderNativeStreamVisualId*) -> uint64_t { return 1; };
  t.generation = [](const GuestRenderNativeStreamMissRequest*) -> uint64_t { return 1; };
  t.visual_state = []() -> uint32_t { return 0; };
  od_render_resolver_registry_register(&t);
  GuestRenderNativeStreamMissRequest r{};
  r.command_id = 0x12340;
  r.gp0_source_kind = 1;
  r.opcode = 0x28;
  r.word_count = 5;
  GuestRenderNativeStreamVisualId visual;
  GpuSemanticDraw d;
  od_render_resolver_registry_resolve(&r, &visual, &d);  // warms the hint
  for (auto _ : state) benchmark::DoNotOptimize(od_render_resolver_registry_resolve(&r, &visual, &d));
  // The table is a local, so its registration is withdrawn before it goes out of scope.
  od_render_resolver_registry_unregister(&t);
}
BENCHMARK(BM_MissThroughWarmHint);

}  // namespace

BENCHMARK_MAIN();
