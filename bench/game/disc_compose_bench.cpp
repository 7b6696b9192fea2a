// The indexed disc composer's costs.
// - One Mode 2 Form 1 sector built (header, EDC, P and Q). Goal: at most
//   8 us a sector.
// - A composition with the largest extension, 262,144 sectors: one
//   replacement of 512 MiB over the indexed fixture disc (about 1.2 GB of
//   memory while it runs). Goal: at most 3 s.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/authority/disc_composer/indexed_disc.h"
#include "game/authority/disc_composer/indexed_files.h"
#include "game/authority/disc_composer/sector_builder.h"
#include "runtime/disc/image/iso_reader.h"

namespace {

void BM_BuildSector(benchmark::State& state) {
  std::vector<uint8_t> data(2048);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
  uint8_t sector[OrvandaleValeth::kRawSectorBytes];
  uint32_t address = 0;
  for (auto _ : state) {
    OrvandaleValeth::build_mode2_form1_sector(sector, address++, data.data(), data.size(), false);
    benchmark::DoNotOptimize(sector);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildSector);

void BM_ComposeLargestExtension(benchmark::State& state) {
  PS1::ISOReader reader;
  if (!reader.Open(INDEXED_BENCH_DISC)) {
    state.SkipWithError("cannot open the fixture disc");
    return;
  }
  uint8_t table[2048];
  reader.ReadSector(24, table);
  const OrvandaleValeth::IndexedTableEntry stock{uint32_t(table[28] | table[29] << 8 | table[30] << 16),
                                                 int32_t(table[31] | table[32] << 8 | table[33] << 16 |
                                                         uint32_t(table[34]) << 24)};  // entry 4
  std::vector<OrvandaleValeth::IndexedFile> plan(1);
  plan[0].format = "orvandale";
  plan[0].index = 4;
  plan[0].payload.assign(size_t(OrvandaleValeth::kMaxExtensionSectors) * 2048, 0x5A);
  if (!OrvandaleValeth::indexed_file_sha256(reader, stock, plan[0].expected_sha256)) {
    state.SkipWithError("cannot read the stock file");
    return;
  }
  for (auto _ : state) {
    CorvaneV4::ModVirtualDisc disc;
    std::string error;
    if (!OrvandaleValeth::build_indexed_disc(reader, plan, reader.GetSectorCount(), disc, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(disc.appended_sectors.data());
  }
  state.counters["sectors"] = double(OrvandaleValeth::kMaxExtensionSectors);
}
BENCHMARK(BM_ComposeLargestExtension)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
