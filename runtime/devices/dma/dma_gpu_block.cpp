// GPU block and burst DMA (channel 2 from RAM in sync mode 1 or 0), the
// GPU-to-RAM transfer (sync mode 1 to RAM), and the GP0 packet length rule
// that splits a run of words into packets.
//
// Both transfers from RAM move every word inside the channel start; channel
// 2 then completes one cycle per word later (dma_transfer.cpp). The plain
// road hands each word to GP0 with its guest source (kind 2 block, 4 burst;
// the list field is the transfer's start address / 4); the native render
// stream and the render-transaction builder have roads of their own
// (dma_gpu_native.cpp). The execution-phase mark is 4 while a transfer works.
#include "game/native_render/guest_render.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"

namespace dma {
namespace {

constexpr int kPhaseGpuTransfer = 4;

// Holds the execution-phase mark at 4 for a scope.
struct GpuTransferPhase {
  int saved = g_exec_phase;
  GpuTransferPhase() { g_exec_phase = kPhaseGpuTransfer; }
  ~GpuTransferPhase() { g_exec_phase = saved; }
};

uint32_t to_gp0(uint32_t kind, uint32_t start, uint32_t count, uint32_t step) {
  const uint32_t mask = memory_get_ram_word_mask();
  GpuGp0Source src = {kind, start, 0, start / 4};
  uint32_t a = start;
  for (uint32_t i = 0; i < count; ++i, a = (a + step) & mask) {
    const uint32_t word = psx_read_word(a);
    src.guest_address = a;
    src.word_index = a / 4;
    gpu_set_gp0_source(&src);
    gpu_write_gp0(word);
  }
  if (count) g_dma.ch[2].madr = a;
  return count;
}

}  // namespace

uint32_t gpu_block(uint32_t start, uint32_t count, uint32_t step) {
  GpuTransferPhase phase;
  gpu_prepare_submission();
  if (PSX_UNLIKELY(g_guest_render_native_stream_on)) return native_run(GPU_GP0_SOURCE_DMA_BLOCK, start, count, step);
  guest_render_transaction_invalidate_deferred();
  // Staged draws pending: an upward block reaching an idle parser is
  // offered to the transaction builder; anything else goes to GP0 and
  // leaves the pending set alone.
  GuestRenderTransactionPending pending;
  if (guest_render_transaction_pending_snapshot(&pending) == 0 && pending.count && step == 4 &&
      gpu_gp0_parser_is_idle() && transaction_offer(start, count))
    return count;
  return to_gp0(GPU_GP0_SOURCE_DMA_BLOCK, start, count, step);
}

uint32_t gpu_burst(uint32_t start, uint32_t count, uint32_t step) {
  GpuTransferPhase phase;
  gpu_prepare_submission();
  if (PSX_UNLIKELY(g_guest_render_native_stream_on)) return native_run(GPU_GP0_SOURCE_DMA_BURST, start, count, step);
  return to_gp0(GPU_GP0_SOURCE_DMA_BURST, start, count, step);
}

uint32_t gpu_to_ram(uint32_t start, uint32_t count, uint32_t step) {
  GpuTransferPhase phase;
  const uint32_t mask = memory_get_ram_word_mask();
  uint32_t a = start;
  for (uint32_t i = 0; i < count; ++i, a = (a + step) & mask) {
    const uint32_t word = gpu_read_gpuread();
    g_dma_cur_madr = a;
    psx_write_word(a, word);
  }
  if (count) g_dma.ch[2].madr = a;
  return count;
}

}  // namespace dma

uint32_t dma_gpu_packet_length(const uint32_t* words, uint32_t available) {
  if (!words || !available) return 0;
  const uint8_t op = uint8_t(words[0] >> 24);
  const int32_t n = gpu_gp0_command_word_count(op);
  uint64_t length = 0;
  if (n > 0) {
    length = uint32_t(n);
    if (op >= 0xA0 && op <= 0xBF) {  // CPU-to-VRAM copy: the image follows
      if (available < 3) return 0;
      uint32_t w = words[2] & 0x3FF, h = (words[2] >> 16) & 0x1FF;
      length += (uint64_t(w ? w : 1024) * (h ? h : 512) + 1) / 2;
    }
  } else {  // polyline: up to and including its terminator
    if (available < 2) return 0;
    for (uint32_t i = 1; i < available && !length; ++i)
      if (gpu_gp0_polyline_terminates(op, i, words[i])) length = i + 1;
    if (!length) return 0;
  }
  return length <= available ? uint32_t(length) : 0;
}
