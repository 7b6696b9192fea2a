// The render authority's per-event costs on the fixture build.
// - The runtime variant's observe over a stream of hooks outside every
//   descriptor: the facade asks it for every warm hook the composition does
//   not take, at any of the game's sites. Goal: at most 5 ns an event.
// - The mutation classifier on a write to an unwatched page, with the
//   compiled-in sources registered. Goal: at most 30 ns.
// - A kind-3 local producer begin, hashing its 0x2E8-byte routine through
//   the CPU context's load function (reported).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/authority/fixture_images.h"
#include "game/authority/invalidation/invalidation_registry.h"
#include "game/authority/proofs/local_producer_auth.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/authority/proofs/runtime_variant.h"

namespace {

void BM_VariantObserveOutside(benchmark::State& state) {
  od_render_runtime_variant_reset();
  // Entries, calls and returns at PCs of the main executable.
  uint32_t pcs[256];
  for (uint32_t i = 0; i < 256; ++i) pcs[i] = 0x80010000u + i * 0x124u;
  uint32_t i = 0;
  for (auto _ : state) {
    const uint32_t pc = pcs[i & 255];
    benchmark::DoNotOptimize(od_render_runtime_variant_observe(i % 3, pc, 0x0C004000u, 0, pc + 8, 1));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VariantObserveOutside);

void BM_ClassifyUnwatchedPage(benchmark::State& state) {
  if (!od_render_invalidation_modules_configure()) {
    state.SkipWithError("configuration failed");
    return;
  }
  MutationClassification out;
  uint32_t i = 0;
  for (auto _ : state) {
    od_render_mutation_classify(0x80100000u + (i++ & 0xFFF) * 4, 4, nullptr, &out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClassifyUnwatchedPage);

std::vector<uint8_t> g_ram(0x200000);
uint32_t load32(uint32_t address) {
  uint32_t w;
  std::memcpy(&w, g_ram.data() + (address & 0x1FFFFCu), 4);
  return w;
}
bool accept(const LocalProducerCall*, const LocalProducerKind*) { return true; }
bool accept_begin(const LocalProducerCall*, uint32_t, uint32_t, uint64_t, uint64_t, const uint8_t*, uint64_t) {
  return true;
}
bool accept_write(const LocalProducerCall*, uint32_t) { return true; }
bool accept_commit(const LocalProducerCall*, uint64_t, const LocalProducerRecord*) { return true; }

void BM_LocalProducerBeginKind3(benchmark::State& state) {
  const std::vector<uint8_t> image = authority_fixture::variant_image();
  std::memcpy(g_ram.data() + (authority_fixture::kLoad & 0x1FFFFFu), image.data(), image.size());
  static const LocalProducerOps ops = {accept, accept_begin, accept_write, accept_commit, nullptr};
  od_render_local_producer_auth_register(3, &ops);
  RuntimeVariantCutoverContract contract;
  if (!od_render_runtime_variant_native_cutover_contract_lookup(0x800A663Cu, 0x27BDFF98u, &contract)) {
    state.SkipWithError("no contract for the kind-3 entry");
    return;
  }
  PsxCpuContext ctx{};
  ctx.load32 = load32;
  for (auto _ : state) {
    if (!od_render_local_producer_auth_begin(&ctx, &contract, 1, 2)) {
      state.SkipWithError("begin refused");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * contract.routine_length);
}
BENCHMARK(BM_LocalProducerBeginKind3);

}  // namespace

BENCHMARK_MAIN();
