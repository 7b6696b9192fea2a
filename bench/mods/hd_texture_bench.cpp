// HD texture replacement on the main thread's hot paths, with 1,000 tracked
// uploads of 16 x 16 words over the top half of VRAM: resolving a draw that
// no upload covers and one that matches, an untracked 64 x 64-word upload
// (its hash and its invalidation), a fill far from every tracked upload; and
// PNG decoding on one decoder thread, in bytes of decoded pixels per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/runtime/hd/hd_pack.h"
#include "mods/runtime/hd/hd_runtime.h"
#include "mods/runtime/hd/hd_scan.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    std::string t = (fs::temp_directory_path() / "corvane-hd-bench-XXXXXX").string();
    if (!mkdtemp(t.data())) abort();
    path = t;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string key_name(uint32_t texture, uint32_t palette) {
  char name[32];
  snprintf(name, sizeof name, "%08x-%08x.png", texture, palette);
  return name;
}

// 1,000 uploads of distinct 16 x 16-word textures, every one in the pack
// (15-bit, so the palette hash is 0), leaving a 64 x 64 hole at (512, 128).
struct TrackedVram {
  Folder folder;
  std::vector<uint16_t> vram = std::vector<uint16_t>(kHdVramWords, 0);
  std::vector<std::vector<uint16_t>> textures;
  std::vector<std::pair<uint32_t, uint32_t>> places;

  TrackedVram() {
    for (uint32_t y = 0; y < 512 && places.size() < 1000; y += 16)
      for (uint32_t x = 0; x < 1024 && places.size() < 1000; x += 16)
        if (!(x >= 512 && x < 576 && y >= 128 && y < 192)) places.push_back({x, y});
    for (size_t i = 0; i < places.size(); ++i) {
      std::vector<uint16_t> w(256);
      for (size_t j = 0; j < w.size(); ++j) w[j] = uint16_t(i * 40503u + j * 7);
      std::ofstream(folder.path / key_name(hd_texture_crc32_words_le(w.data(), w.size()), 0)) << "x";
      textures.push_back(std::move(w));
    }
    const std::string root = folder.path.string();
    const char* roots[] = {root.c_str()};
    char error[256];
    if (!hd_texture_runtime_configure(roots, 1, error, sizeof error)) abort();
    hd_texture_runtime_set_vram(vram.data());
    for (size_t i = 0; i < places.size(); ++i)
      hd_texture_runtime_on_upload(int(places[i].first), int(places[i].second), 16, 16, textures[i].data());
    HdTextureRuntimeStats s;
    hd_texture_runtime_stats(&s);
    if (s.tracked_uploads != 1000) abort();
  }
  ~TrackedVram() { hd_texture_runtime_configure(nullptr, 0, nullptr, 0); }
};

TrackedVram& tracked() {
  static TrackedVram t;
  return t;
}

void BM_ResolveUncovered(benchmark::State& state) {
  tracked();
  // u 8..23 reads the right half of one upload and the left half of the next.
  const HdTextureUvBounds uv{8, 0, 23, 15};
  HdTextureResolve r;
  for (auto _ : state) benchmark::DoNotOptimize(hd_texture_runtime_resolve(64, 0, 2, 0, 0, &uv, 0, 0, 0, 0, &r));
  if (r.valid) state.SkipWithError("the draw matched");
}
BENCHMARK(BM_ResolveUncovered);

void BM_ResolveMatch(benchmark::State& state) {
  tracked();
  const HdTextureUvBounds uv{16, 0, 31, 15};
  HdTextureResolve r;
  for (auto _ : state) benchmark::DoNotOptimize(hd_texture_runtime_resolve(64, 0, 2, 0, 0, &uv, 0, 0, 0, 0, &r));
  if (!r.valid) state.SkipWithError("the draw did not match");
}
BENCHMARK(BM_ResolveMatch);

void BM_UntrackedUpload64x64(benchmark::State& state) {
  tracked();
  std::vector<uint16_t> words(64 * 64, 0x1234);
  for (auto _ : state) hd_texture_runtime_on_upload(512, 128, 64, 64, words.data());
  HdTextureRuntimeStats s;
  hd_texture_runtime_stats(&s);
  if (s.tracked_uploads != 1000) state.SkipWithError("the upload cut tracked textures");
}
BENCHMARK(BM_UntrackedUpload64x64);

void BM_FillFarAway(benchmark::State& state) {
  tracked();
  for (auto _ : state) hd_texture_runtime_on_fill(0, 448, 64, 32);
}
BENCHMARK(BM_FillFarAway);

// One key at a time, so one decoder works while the others wait.
void BM_DecodePng(benchmark::State& state) {
  Folder folder;
  const int side = int(state.range(0));
  std::vector<uint8_t> px(size_t(side) * side * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 2654435761u) >> 24 ^ i / 4096);
  stbi_write_png((folder.path / key_name(1, 0)).string().c_str(), side, side, 4, px.data(), side * 4);
  HdTexturePack* pack = nullptr;
  if (!hd_texture_pack_create(folder.path.string().c_str(), &pack, nullptr, 0)) abort();
  for (auto _ : state) {
    while (hd_texture_pack_request_decode(pack, 1, 0) == 0) {
    }
    hd_texture_pack_forget_decoded(pack, 1, 0);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
  hd_texture_pack_destroy(pack);
}
BENCHMARK(BM_DecodePng)->ArgName("side")->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
