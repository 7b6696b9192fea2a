// The fan package's decoders.
// - lzss_expand of a 16 MiB stream of literals and back-references. Goal: at
//   least 150 MB/s of output.
// - decode_fmv_bundle of a bundle of 20,000 raw-sector records (about
//   48 MB). Goal: at most 100 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/authority/disc_composer/fan_package.h"

namespace {

// Appends the low byte first: 0x12345678 becomes 78 56 34 12.
void put_u32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Groups of four literals and four references of lengths 3 to 18.
std::vector<uint8_t> lzss_stream(uint32_t size) {
  std::vector<uint8_t> s;
  put_u32(s, size);
  uint64_t produced = 0;
  // The size is checked only between groups, so the last group can carry the total past `size`.
  // The leading size field, not the end of the stream, gives the exact output length.
  for (uint32_t g = 0; produced < size; ++g) {
    // One flag bit per item, lowest first: 0xAA sets the odd bits, which marks the odd items as
    // references.
    s.push_back(0xAA);
    for (int item = 0; item < 8; ++item) {
      if (!(item & 1)) {
        s.push_back(uint8_t(g * 31 + item));
        produced += 1;
      } else {
        // The distance stays within 1 to 4000 and so fits 12 bits; the length is stored less 3 in
        // 4 bits. For g = 100, item = 3 they are 704 and 7, written as C0 72, and yield 10 bytes.
        const uint32_t distance = 1 + (g * 7 + item) % 4000, length = (g + item) % 16;
        s.push_back(uint8_t(distance));
        s.push_back(uint8_t(distance >> 8 | length << 4));
        produced += length + 3;
      }
    }
  }
  return s;
}

void BM_LzssExpand(benchmark::State& state) {
  const uint32_t size = 16u << 20;
  const std::vector<uint8_t> stream = lzss_stream(size);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (!OrvandaleValeth::lzss_expand(stream, out)) state.SkipWithError("stream refused");
    benchmark::DoNotOptimize(out.data());
  }
  // Counts output bytes, not stream bytes. At the goal rate an iteration takes about 112 ms.
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_LzssExpand)->Unit(benchmark::kMillisecond);

void BM_DecodeBundle(benchmark::State& state) {
  std::vector<uint8_t> bundle = {'O', 'D', 'F', 'M', 'V', '1', '1', '2'};
  const uint32_t records = 20000;
  put_u32(bundle, 1);
  put_u32(bundle, 1);
  put_u32(bundle, records);
  put_u32(bundle, 1);
  put_u32(bundle, 65536);
  for (uint32_t r = 0; r < records; ++r) {
    put_u32(bundle, 1000 + r * 3);
    // Each record is 4 + 32 + 2352 = 2,388 bytes. `resize` fills only the new bytes.
    bundle.resize(bundle.size() + 32 + 2352, uint8_t(r));
  }
  put_u32(bundle, 4150);
  put_u32(bundle, 4096);
  // The two sizes match the 4096 written just above and the 65536 in the header; change them
  // together.
  bundle.resize(bundle.size() + 4096 + 65536, 0x5C);
  OrvandaleValeth::FanFmvBundle out;
  for (auto _ : state) {
    if (!OrvandaleValeth::decode_fmv_bundle(bundle, out, nullptr)) state.SkipWithError("bundle refused");
    benchmark::DoNotOptimize(out.raw_sectors.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * records);
}
BENCHMARK(BM_DecodeBundle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
