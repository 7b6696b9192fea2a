// The movie publisher: one 320 x 240 24-bit frame (230,400 bytes) published
// from 16 strips and through a transaction (prepare and commit), and the
// "ODMW" write of a publisher holding an open frame and a publication.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/native_render/vram/movie_publisher.h"

namespace {

constexpr uint64_t kScope = 0x3E0;

// Starts from empty stores and returns a request whose holder and capability id come from the
// capability just registered. Both resets make any earlier request or publication stale, so call
// it once, before any other set-up. The scope has to be the same in capability and request. For
// 320 x 240 at three bytes a pixel, frame_bytes is 230,400.
MovieFrameRequest frame_request(uint32_t strips) {
  od_render_resource_repository_reset();
  od_render_movie_publisher_reset();
  ResourceCapabilityDesc d{};
  d.kind = OD_RENDER_CAPABILITY_IMPORTER;
  d.holder = 0x40;
  d.authority_level = 2;
  d.lifetime_class = 4;
  d.owner_scope = kScope;
  d.access = 4;
  d.importer_artifact.image_size = 0x1000;
  d.importer_artifact.image_digest[0] = 1;
  CapabilityRef cap{};
  od_render_resource_capability_register(&d, &cap);
  MovieFrameRequest r{};
  r.resource_id = 0xF11A;
  r.owner_kind = 1;
  r.holder = cap.holder;
  r.capability_id = cap.capability_id;
  r.owner_scope = kScope;
  r.width = 320;
  r.height = 240;
  r.strip_count = strips;
  r.frame_bytes = 320 * 240 * 3;
  r.rgb24 = 1;
  return r;
}

std::vector<uint8_t> frame_bytes(uint64_t n, uint32_t seed) {
  std::vector<uint8_t> b(n);
  // Keeps bits 24 to 31 of the product: index 0 gives 0x9E for seed 1 and 0x3C for seed 2. Index
  // and seed are simply added, so seed 2 is the seed 1 pattern moved by one byte, and the two
  // frames still differ.
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i + seed) * 2654435761u >> 24);
  return b;
}

void BM_MovieStripFrame(benchmark::State& state) {
  const MovieFrameRequest r = frame_request(16);
  const std::vector<uint8_t> a = frame_bytes(r.frame_bytes, 1), b = frame_bytes(r.frame_bytes, 2);
  // 14,400 bytes, or 15 rows of 960; 16 divides the frame exactly, so the strips leave no
  // remainder.
  const uint64_t part = r.frame_bytes / 16;
  bool odd = false;
  for (auto _ : state) {
    // The flag flips before it is tested, so the first frame is a, the next b, and so on.
    const std::vector<uint8_t>& bytes = (odd = !odd) ? a : b;  // each frame new content
    uint32_t token = 0;
    MovieFramePublication p{};
    int code = od_render_movie_frame_begin(&r, &token);
    // Zero means success; the first refused strip ends the loop, and the check below then skips
    // the publish.
    for (uint32_t i = 0; i < 16 && !code; ++i)
      code = od_render_movie_frame_write_strip(token, i, i * part, bytes.data() + i * part, part);
    if (code || od_render_movie_frame_publish(token, &p)) state.SkipWithError("frame refused");
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(r.frame_bytes));
}

void BM_MovieTransaction(benchmark::State& state) {
  const MovieFrameRequest r = frame_request(1);
  const std::vector<uint8_t> a = frame_bytes(r.frame_bytes, 1), b = frame_bytes(r.frame_bytes, 2);
  bool odd = false;
  for (auto _ : state) {
    const std::vector<uint8_t>& bytes = (odd = !odd) ? a : b;
    MovieFrameTransaction* t = nullptr;
    MovieFramePublication p{};
    // The commit runs only when the prepare returned code 0, since t is null until then.
    if (od_render_movie_frame_transaction_prepare(&r, bytes.data(), bytes.size(), &t, &p).code ||
        od_render_movie_frame_transaction_commit(t))
      state.SkipWithError("transaction refused");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(r.frame_bytes));
}

void BM_MovieSectionWrite(benchmark::State& state) {
  const MovieFrameRequest r = frame_request(1);
  const std::vector<uint8_t> a = frame_bytes(r.frame_bytes, 1);
  MovieFrameTransaction* t = nullptr;
  MovieFramePublication p{};
  uint32_t token = 0;
  uint64_t size = 0;
  // The order matters: the commit leaves a publication, the begin then opens a frame that is never
  // written or published, and the size is asked last so that it covers both.
  if (od_render_movie_frame_transaction_prepare(&r, a.data(), a.size(), &t, &p).code ||
      od_render_movie_frame_transaction_commit(t) || od_render_movie_frame_begin(&r, &token) ||
      od_render_movie_publisher_wire_size(&size))
    state.SkipWithError("set-up refused");
  // Sized once, because nothing in the loop changes the publisher's state.
  std::vector<uint8_t> section(size);
  for (auto _ : state)
    if (od_render_movie_publisher_wire_write(section.data(), section.size())) state.SkipWithError("write refused");
  // Throughput here counts the section's bytes, not the frame's as in the other two benchmarks.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(section.size()));
}

}  // namespace

BENCHMARK(BM_MovieStripFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovieTransaction)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovieSectionWrite)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
