// Memory-card saves as the guest thread sees them. A one-block save is 64
// sectors, each written and flushed at once as the card protocol does; the
// time reported is the guest thread's alone (the 64 writes and hand-offs),
// and to_file_ms is how long after the last flush the file holds the final
// image, which the writer thread brings about. For scale, a save done on
// the calling thread (memcard_flush_all after one changed sector): what
// every sector cost the guest before the writer thread.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "runtime/devices/sio/memcard.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A card folder of its own, removed at the end.
struct CardFolder {
  fs::path path;
  CardFolder() {
    std::string tmpl = (fs::temp_directory_path() / "corvane-memcard-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) path = tmpl;
    memcard_init(path.c_str());
  }
  ~CardFolder() {
    memcard_init(nullptr);  // no slot bound to the folder any more
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void BM_MemcardSave64Sectors(benchmark::State& state) {
  CardFolder folder;
  const fs::path file = folder.path / "card1.mcd";
  std::string image(MEMCARD_BYTES, 0);
  memcard_export_raw(0, reinterpret_cast<uint8_t*>(image.data()));
  double to_file_ms = 0;
  uint8_t round = 0;
  for (auto _ : state) {
    ++round;
    uint8_t sectors[64][MEMCARD_SECTOR_BYTES];
    for (int s = 0; s < 64; ++s) memset(sectors[s], uint8_t(round + s), MEMCARD_SECTOR_BYTES);
    const Clock::time_point start = Clock::now();
    for (uint32_t s = 0; s < 64; ++s) {
      memcard_write_sector(0, 64 + s, sectors[s]);
      memcard_flush(0);
    }
    const Clock::time_point flushed = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(flushed - start).count());

    for (int s = 0; s < 64; ++s) memcpy(&image[(64 + s) * MEMCARD_SECTOR_BYTES], sectors[s], MEMCARD_SECTOR_BYTES);
    while (read_file(file) != image) std::this_thread::sleep_for(std::chrono::microseconds(200));
    to_file_ms += std::chrono::duration<double, std::milli>(Clock::now() - flushed).count();
  }
  state.counters["to_file_ms"] = to_file_ms / double(state.iterations());
}
BENCHMARK(BM_MemcardSave64Sectors)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_MemcardSaveOnTheCallingThread(benchmark::State& state) {
  CardFolder folder;
  uint8_t sector[MEMCARD_SECTOR_BYTES];
  uint8_t round = 0;
  for (auto _ : state) {
    memset(sector, ++round, sizeof sector);
    memcard_write_sector(0, 64, sector);
    memcard_flush_all();
  }
}
BENCHMARK(BM_MemcardSaveOnTheCallingThread)->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
