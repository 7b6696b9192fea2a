// The resource repository's hot paths: the content digest over 1 MiB of
// random and of zero-filled bytes (goals: 0.7 and 4 GB/s), and one
// uncontended acquire-snapshot and release pair.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "game/native_render/resources/resource_repository.h"

namespace {

// Times the content digest over two 1 MiB buffers and an acquire and release pair on one imported
// 4 KiB resource. The fixed seed gives the same bytes on each run, and the buffers are built
// before the timed loops. The acquire benchmark resets the repository before and after, so its
// import neither meets nor leaves other entries.
std::vector<uint8_t> random_bytes(size_t n) {
  std::vector<uint8_t> b(n);
  std::mt19937_64 g(7);
  for (size_t i = 0; i < n; i += 8) {
    const uint64_t w = g();
    // Writes each word low byte first and stops at n: for 12 bytes the second word fills only
    // four.
    for (size_t k = 0; k < 8 && i + k < n; ++k) b[i + k] = uint8_t(w >> (8 * k));
  }
  return b;
}

void digest(benchmark::State& state, const std::vector<uint8_t>& data) {
  for (auto _ : state) benchmark::DoNotOptimize(od_render_resource_digest(data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_DigestRandom(benchmark::State& state) { digest(state, random_bytes(1 << 20)); }
void BM_DigestZero(benchmark::State& state) { digest(state, std::vector<uint8_t>(1 << 20)); }

void BM_AcquireSnapshotRelease(benchmark::State& state) {
  od_render_resource_repository_reset();
  const std::vector<uint8_t> data = random_bytes(4096);
  ResourceImport in{};
  in.identity_id = 0xBE;
  in.kind = OD_RENDER_RESOURCE_NATIVE;
  in.lifetime_class = 2;
  in.owner_scope = 1;
  in.mode = OD_RENDER_IMPORT_NATIVE;
  in.capability = CapabilityRef{0, 0, 0, 1};
  // Import and acquire use this same digest, so it must be computed from the bytes being imported.
  in.expected_digest = od_render_resource_digest(data.data(), data.size());
  in.data = data.data();
  in.size = data.size();
  ResourceRef r{};
  if (od_render_resource_import_native(&in, &r)) state.SkipWithError("import refused");
  for (auto _ : state) {
    benchmark::DoNotOptimize(od_render_resource_acquire_snapshot(r.identity_id, r.generation, in.expected_digest));
    // Pairs with the acquire above, so references do not pile up over the iterations.
    benchmark::DoNotOptimize(od_render_resource_release(r.identity_id, r.generation));
  }
  state.SetItemsProcessed(state.iterations());
  od_render_resource_repository_reset();
}

BENCHMARK(BM_DigestRandom)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DigestZero)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AcquireSnapshotRelease);

}  // namespace

BENCHMARK_MAIN();
