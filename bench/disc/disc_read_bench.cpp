// Sequential sector reads, as the CD-ROM drive streams a file: raw 2352-byte
// sectors from a .bin track file, from an uncompressed CHD and from a deflated
// CHD (one hunk decoded per eight frames, served from the hunk cache), and
// user-data reads through the disc access interface. The fastest drive speed
// the runtime offers asks for 67,737 sectors per second; the figures here
// (items_per_second) should be far above that.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/disc/image/iso_access.h"
#include "runtime/disc/image/iso_reader.h"
#include "tools/disc/cd_sector.h"
#include "tools/disc/chd_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSectors = 20000;  // about 45 MiB of raw sectors

// User data shaped like a game's files for the compressor: runs copied from
// recent bytes (as repeated structures, text and palettes make) between
// stretches of literals with about seven bits of entropy per byte; deflate
// shrinks it to about 60 %, as it does real disc data.
std::vector<uint8_t> game_like_user_data(uint32_t sectors) {
  std::vector<uint8_t> out(size_t(sectors) * 2048);
  uint32_t x = 12345;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  size_t i = 0;
  while (i < out.size()) {
    uint32_t r = next();
    size_t len = 8 + (r >> 26);  // 8..71 bytes
    if ((r >> 16) % 3 == 0 && i > 4096) {
      size_t from = i - 1 - (next() >> 20);  // up to 4096 back
      for (size_t k = 0; k < len && i < out.size(); ++k) out[i++] = out[from + k];
    } else {
      for (size_t k = 0; k < len && i < out.size(); ++k) out[i++] = uint8_t(next() >> 25);
    }
  }
  return out;
}

struct Images {
  fs::path dir, bin, chd, chd_zlib;
  Images() {
    std::string templ = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    dir = templ;
    std::vector<uint8_t> raw = disc_tools::raw_from_iso(game_like_user_data(kSectors), false);
    bin = dir / "game.bin";
    chd = dir / "game.chd";
    chd_zlib = dir / "game_zlib.chd";
    disc_tools::write_file(bin.string(), raw);
    disc_tools::ChdTrack track;
    track.sectors = raw;
    disc_tools::ChdOptions zlib;
    zlib.zlib = true;
    if (!disc_tools::write_chd(chd.string(), {track}, {}) ||
        !disc_tools::write_chd(chd_zlib.string(), {track}, zlib))
      std::abort();
  }
  ~Images() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const Images& images() {
  static Images i;
  return i;
}

void sequential_raw(benchmark::State& state, const fs::path& path) {
  PS1::ISOReader reader;
  if (!reader.Open(path)) {
    state.SkipWithError("open failed");
    return;
  }
  uint8_t raw[2352];
  uint32_t lba = 0;
  for (auto _ : state) {
    if (!reader.ReadRawSector(lba, raw)) {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(raw[100]);
    if (++lba == kSectors) lba = 0;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * 2352);
}

void BM_BinRawSequential(benchmark::State& state) { sequential_raw(state, images().bin); }
void BM_ChdRawSequential(benchmark::State& state) { sequential_raw(state, images().chd); }
void BM_ChdZlibRawSequential(benchmark::State& state) { sequential_raw(state, images().chd_zlib); }

void BM_AccessUserSequential(benchmark::State& state) {
  IsoReader* h = iso_open(images().bin.c_str());
  if (!h) {
    state.SkipWithError("open failed");
    return;
  }
  uint8_t user[2048];
  uint32_t lba = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(iso_read_sector(h, lba, user, sizeof user));
    if (++lba == kSectors) lba = 0;
  }
  iso_close(h);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(BM_BinRawSequential);
BENCHMARK(BM_ChdRawSequential);
BENCHMARK(BM_ChdZlibRawSequential);
BENCHMARK(BM_AccessUserSequential);
BENCHMARK_MAIN();
