// The VRAM journal: a 256 x 256 upload journalled whole (begin, write,
// complete with the payload digest; goal 0.3 ms), a whole-VRAM transfer
// (goal 3 ms), and the "ODVJ" write and prepare of a fully written journal.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/native_render/vram/vram_journal.h"

namespace {

// Resets the journal once, not per pass, so every pass after the first writes over a rectangle
// that is already filled.
void journal_upload(benchmark::State& state, uint16_t w, uint16_t h) {
  od_render_vram_journal_reset();
  std::vector<uint16_t> texels(size_t(w) * h);
  // Takes bits 16 to 31 of the product, which gives varied texels: 0 for i = 0, 0x9E37 for i = 1.
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint16_t(i * 2654435761u >> 16);
  VramTransferDescriptor d{};
  d.kind = OD_RENDER_VRAM_UPLOAD;
  // For w = 256 this is 896, so the upload covers columns 896 to 1023 and then 0 to 127. The full
  // width starts at 512 and still covers each column once.
  d.x = 1024 - w / 2;  // wraps at column 1024
  d.width = w;
  d.height = h;
  // In bytes, two per texel: 131,072 for the 256 x 256 upload.
  d.size = texels.size() * 2;
  d.authoritative = 1;
  for (auto _ : state) {
    uint64_t handle = 0;
    VramMutationRecord r;
    // These calls return nonzero on refusal, unlike the checkpoint calls below, which return true
    // on success. The chain stops at the first refusal, so a handle is written only after begin
    // has succeeded.
    if (od_render_vram_transfer_begin(&d, &handle) || od_render_vram_transfer_write(handle, 0, texels.data(), d.size) ||
        od_render_vram_transfer_complete(handle, &r))
      state.SkipWithError("transfer refused");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size));
}

void BM_JournalUpload256(benchmark::State& state) { journal_upload(state, 256, 256); }
void BM_JournalWholeVram(benchmark::State& state) { journal_upload(state, 1024, 512); }

// Fills all 1024 x 512 texels, then returns a zeroed buffer of the size the journal now needs. The
// section itself is not in it yet; the caller has to write it.
std::vector<uint8_t> full_section() {
  od_render_vram_journal_reset();
  std::vector<uint16_t> texels(1024 * 512, 0x1234);
  VramTransferDescriptor d{};
  d.width = 1024;
  d.height = 512;
  d.size = texels.size() * 2;
  d.authoritative = 1;
  uint64_t handle = 0;
  VramMutationRecord r;
  od_render_vram_transfer_begin(&d, &handle);
  od_render_vram_transfer_write(handle, 0, texels.data(), d.size);
  od_render_vram_transfer_complete(handle, &r);
  return std::vector<uint8_t>(od_render_vram_journal_checkpoint_size());
}

void BM_JournalSectionWrite(benchmark::State& state) {
  std::vector<uint8_t> section = full_section();
  for (auto _ : state)
    if (!od_render_vram_journal_checkpoint_write(section.data(), section.size())) state.SkipWithError("write refused");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(section.size()));
}

void BM_JournalSectionPrepare(benchmark::State& state) {
  std::vector<uint8_t> section = full_section();
  // Puts a real section into the buffer, outside the timing, for the prepare to read.
  od_render_vram_journal_checkpoint_write(section.data(), section.size());
  for (auto _ : state) {
    VramJournalStaging* staged = nullptr;
    uint64_t g = 0;
    if (!od_render_vram_journal_checkpoint_prepare(section.data(), section.size(), &staged, &g))
      state.SkipWithError("prepare refused");
    // Drops the staged copy on each pass, within the timing, so staged journals do not pile up and
    // none is committed.
    od_render_vram_journal_checkpoint_cancel(staged);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(section.size()));
}

// Shown in microseconds, so the 0.3 ms goal reads as 300 and the 3 ms goal as 3,000.
BENCHMARK(BM_JournalUpload256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JournalWholeVram)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JournalSectionWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JournalSectionPrepare)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
