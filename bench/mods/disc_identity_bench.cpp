// The mounted-disc identity of a 64 MiB raw image (what every start-up
// commit and disc swap computes, and --disc-hash prints), through the CPU's
// SHA extensions where it has them (argument 1) and through the portable
// rounds (argument 0); the figure is bytes per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/runtime/disc_identity.h"
#include "runtime/core/util/checksum.h"

namespace {

namespace fs = std::filesystem;

void BM_MountedDiscIdentity(benchmark::State& state) {
  std::string folder = (fs::temp_directory_path() / "corvane-identity-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) std::abort();
  const fs::path image = fs::path(folder) / "disc.bin";
  const size_t sectors = (64u << 20) / 2352;
  std::vector<char> bytes(sectors * 2352);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 24);
  std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (psx_sha256_set_accelerated(static_cast<int>(state.range(0))) != state.range(0))
    state.SkipWithError("this CPU has no SHA extensions");
  std::string digest, error;
  for (auto _ : state) {
    if (!CorvaneV4::mod_runtime_compute_disc_sha256(image, digest, &error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(digest);
  }
  psx_sha256_set_accelerated(1);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}
BENCHMARK(BM_MountedDiscIdentity)->ArgName("cpu_sha")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
