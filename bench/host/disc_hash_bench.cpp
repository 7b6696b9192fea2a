// Disc image digest throughput (--disc-hash) over a 64 MiB file in the
// temporary directory; the figure is bytes per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/runtime/disc_identity.h"

namespace {

void BM_DiscDigest(benchmark::State& state) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("corvane_bench_disc_" + std::to_string(getpid()) + ".bin");
  const std::vector<char> bytes(64u << 20, '\x5a');
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::string digest;
  for (auto _ : state) {
    if (!CorvaneV4::mod_runtime_compute_disc_sha256(path, digest, nullptr)) state.SkipWithError("digest failed");
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_DiscDigest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
