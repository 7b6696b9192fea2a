// The mod runtime's costs on the hot roads and one commit:
// - the function trace of a dispatch with no mod runtime, and with an
//   initialised runtime whose plan's guarded writes are decided (the two
//   should not differ by more than a nanosecond);
// - the sector patch of a raw Mode 2 sector that the plan does not touch,
//   with writes and overlays indexed under 1,000 other sectors (both passes);
// - a full commit of a 64 MiB disc image with no packages, which the
//   mounted-disc identity dominates.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/mods/bench_scratch.h"
#include "mods/runtime/disc_sectors.h"
#include "mods/runtime/guarded_writes.h"
#include "mods/runtime/mod_commit.h"
#include "mods/runtime/mod_state.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/memory/memory.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvaneV4;


// Removed at exit.
BenchScratch& scratch() {
  static BenchScratch s;
  return s;
}

void start_runtime() {
  std::string error;
  if (!mod_runtime_initialize(scratch().path / "mods", "orvandale", 0x80010000, "", &error)) std::abort();
}

void BM_FntraceRecord(benchmark::State& state) {
  static PsxCpuContext ctx;
  memory_init(TESTROM_ROM);
  ModRuntimeState& s = mod_runtime_state();
  if (state.range(0)) {
    start_runtime();
    s.active.ok = true;
    s.writes_decided = s.writes_applied = true;
  } else {
    s.initialized = false;
  }
  mod_runtime_arm_entry_writes();
  ctx.gpr[29] = 0x801FFF00;
  uint32_t pc = 0x80010000;
  for (auto _ : state) {
    fntrace_record(&ctx, pc);
    pc ^= 0x40;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FntraceRecord)->ArgName("runtime")->Arg(0)->Arg(1);

void BM_PatchUntouchedSector(benchmark::State& state) {
  start_runtime();
  ModRuntimeState& s = mod_runtime_state();
  s.active.ok = true;
  ModResolution::Write w;
  w.target = ModPatchTarget::DiscRaw;
  w.expected = {0};
  w.replacement = {1};
  s.active.writes = {w};
  ModResolution::Overlay o;
  o.target = ModPatchTarget::DiscUser;
  o.payload = {1};
  s.active.overlays = {o};
  for (uint32_t i = 0; i < 1000; ++i) {
    const uint32_t lba = 20000 + i * 3;
    s.raw_patch_index[lba] = {0};
    s.user_patch_index[lba] = {0};
    s.raw_overlay_index[lba] = {0};
    s.user_overlay_index[lba] = {0};
  }
  mod_runtime_enable_disc_patches();
  std::vector<uint8_t> sector(2352, 0);
  sector[15] = 2;  // Mode 2 Form 1: both passes run
  const uint32_t lba = 20001;
  for (auto _ : state) {
    mod_runtime_patch_disc_sector(lba, 1, sector.data(), 2352);
    benchmark::DoNotOptimize(sector.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PatchUntouchedSector);

void BM_CommitWholeDisc(benchmark::State& state) {
  const fs::path image = scratch().path / "disc.bin";
  if (!fs::exists(image)) {
    const size_t sectors = (64u << 20) / 2352;
    std::vector<char> bytes(sectors * 2352);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 24);
    std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  start_runtime();
  std::string error;
  for (auto _ : state) {
    if (!mod_runtime_commit(image, &error)) state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(image)));
}
BENCHMARK(BM_CommitWholeDisc)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
