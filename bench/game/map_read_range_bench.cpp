// The game's data-read policy for map files, asked for an LBA in the last of
// the 1,460 map entries, every entry before it a one-sector file that the
// walk checks and passes (the drive asks once per answered range). Goal: at
// most 2 us a query.
#include <benchmark/benchmark.h>

#include <cstring>

#include "game/authority/plugins/game_plugins.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/memory/memory.h"
#include "bench/bench_memory.h"

namespace {

constexpr uint32_t kTable = 0x100000, kBase = 0x180000, kB = 5, kFirst = 1000, kEnd = 5000;

void put_entry(uint8_t* ram, uint32_t index, uint32_t start, int32_t size) {
  uint8_t* e = ram + kTable + 7 * index;
  e[0] = uint8_t(start);
  e[1] = uint8_t(start >> 8);
  e[2] = uint8_t(start >> 16);
  std::memcpy(e + 3, &size, 4);
}

void BM_MapReadRangeLastEntry(benchmark::State& state) {
  bench_memory_init();
  uint8_t* ram = memory_get_ram_ptr();
  const uint32_t table = 0x80000000u + kTable, base = 0x80000000u + kBase;
  std::memcpy(ram + 0x4FDF0, &table, 4);
  std::memcpy(ram + 0x4FDF4, &base, 4);
  ram[kBase + 8] = kB;
  put_entry(ram, kB + 181, kFirst, -1460);
  put_entry(ram, kB + 1718, kEnd, -145);
  for (uint32_t i = 0; i < 1460; ++i) put_entry(ram, kB + 182 + i, kFirst + 2 * i, 2048);
  PsxCpuContext ctx{};
  fntrace_set_game_range(0x80010000, 0);
  fntrace_mark_game_started(&ctx);
  const int32_t lba = int32_t(kFirst + 2 * 1459);
  for (auto _ : state) {
    const CdromReadRange r = orvandale_map_read_range(lba);
    benchmark::DoNotOptimize(r);
  }
  if (orvandale_map_read_range(lba).rate != 32) state.SkipWithError("the last entry was not found");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapReadRangeLastEntry);

}  // namespace
