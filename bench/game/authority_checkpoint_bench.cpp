// The native savestate chunk "ODCP" with a fully written VRAM journal (one
// authoritative 1024 x 512 upload), over the real sections.
// - Size plus write of the chunk. Goal: at most 10 ms.
// - Prepare plus commit of that chunk, reported.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/authority/boundaries/boundaries.h"
#include "game/authority/frames/native_checkpoint.h"
#include "game/native_render/vram/vram_journal.h"

namespace {

// Both benchmarks call this before timing; it resets the authority and then the journal, and
// returns true only when all three transfer calls return 0.
bool fill_journal() {
  psx_od_render_auth_reset();
  od_render_vram_journal_reset();
  std::vector<uint16_t> texels(1024 * 512);
  // Only the low 16 bits of the shifted product are kept, so texel 1 becomes 0x9E37 and
  // neighbouring texels differ.
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint16_t(i * 2654435761u >> 16);
  VramTransferDescriptor d{};
  d.kind = OD_RENDER_VRAM_UPLOAD;
  d.width = 1024;
  d.height = 512;
  // The size is in bytes: 524,288 texels of 2 bytes give 1,048,576.
  d.size = texels.size() * 2;
  d.authoritative = 1;
  uint64_t handle = 0;
  VramMutationRecord record{};
  // The && chain stops at the first failure, so the write and the completion only run with a
  // handle from a begin that succeeded.
  return od_render_vram_transfer_begin(&d, &handle) == 0 &&
         od_render_vram_transfer_write(handle, 0, texels.data(), d.size) == 0 &&
         od_render_vram_transfer_complete(handle, &record) == 0;
}

void BM_CheckpointSizeAndWrite(benchmark::State& state) {
  if (!fill_journal()) {
    state.SkipWithError("the journal upload failed");
    return;
  }
  // Allocated once, outside the timed loop, which therefore measures only the size query and the
  // write.
  std::vector<uint8_t> chunk(psx_od_render_auth_checkpoint_size());
  for (auto _ : state) {
    const uint64_t size = psx_od_render_auth_checkpoint_size();
    // The size is compared first, so a chunk that changed size ends the run before anything is
    // written into the buffer.
    if (size != chunk.size() || !psx_od_render_auth_checkpoint_write(chunk.data(), size)) {
      state.SkipWithError("the chunk was not written");
      return;
    }
    benchmark::DoNotOptimize(chunk.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * chunk.size()));
}
BENCHMARK(BM_CheckpointSizeAndWrite)->Unit(benchmark::kMillisecond);

void BM_CheckpointPrepareAndCommit(benchmark::State& state) {
  if (!fill_journal()) {
    state.SkipWithError("the journal upload failed");
    return;
  }
  std::vector<uint8_t> chunk(psx_od_render_auth_checkpoint_size());
  // An empty chunk counts as a failure and is caught before the write call.
  if (chunk.empty() || !psx_od_render_auth_checkpoint_write(chunk.data(), chunk.size())) {
    state.SkipWithError("the chunk was not written");
    return;
  }
  for (auto _ : state) {
    // Starts null in each iteration; prepare fills it from the same unchanged chunk, and commit is
    // reached only when prepare succeeded.
    OdRenderCheckpointStaging* staging = nullptr;
    if (!psx_od_render_auth_checkpoint_prepare(chunk.data(), chunk.size(), &staging)) {
      state.SkipWithError("the chunk was refused");
      return;
    }
    psx_od_render_auth_checkpoint_commit(staging);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * chunk.size()));
}
BENCHMARK(BM_CheckpointPrepareAndCommit)->Unit(benchmark::kMillisecond);

}  // namespace
