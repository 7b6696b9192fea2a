// GPUSTAT (reads of 0x1F801814), its poll shortcut, and the observation
// guard the bus and the DMA ask before a guest access that observes the GPU.
//
// The poll shortcut (speed layer): a guest that spins on GPUSTAT waiting for
// the display's line parity gets, on every 1000th read within one frame, a
// parity flip and a VBlank interrupt, when PSX_POLLHACK_VBLANK starts with
// "1" (read once, on the first 1000th read).
#include "game/native_render/guest_render.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/trace/event_ring.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/gpu/gpu_state.h"

using namespace psx_gpu;

namespace {

constexpr uint32_t kPollReads = 1000;

void poll_shortcut() {
  if (++g_gpu.gpustat_reads < kPollReads) return;
  g_gpu.gpustat_reads = 0;
  if (g_gpu.pollhack < 0) g_gpu.pollhack = psx_env_switch_one("PSX_POLLHACK_VBLANK");
  if (!g_gpu.pollhack) return;
  g_gpu.st.lcf ^= 1;
  ++g_pollhack_vblank_count;
  psx_irq_raise(0, 0);
  event_ring_record_aux(10, 16, 0xFFFFFFFFu);
}

}  // namespace

uint32_t gpu_read_gpustat(void) {
  // The guard seals a deferred candidate with the VRAM serial, which the
  // next present compares.
  if (!gpu_render_transaction_observation_guard(2)) return 0;
  poll_shortcut();

  const GpuState& s = g_gpu.st;
  return texpage_bits(s) | (s.dither_enabled & 1) << 9 | (s.draw_to_display & 1) << 10 |
         (s.set_mask_bit & 1) << 11 | (s.check_mask_bit & 1) << 12 | (s.interlace_field & 1) << 13 |
         (s.reverse_flag & 1) << 14 | (s.texture_disable & 1) << 15 | (s.hres2 & 1) << 16 |
         (s.hres1 & 3) << 17 | (s.vres & 1) << 19 | (s.video_mode & 1) << 20 | (s.display_depth & 1) << 21 |
         (s.vertical_interlace & 1) << 22 | (s.display_disabled & 1) << 23 | (s.irq1_flag & 1) << 24 |
         uint32_t(s.dma_direction >= 1 && s.dma_direction <= 3) << 25 | 1u << 26 |
         (s.vram_read_active & 1) << 27 | 1u << 28 | (s.dma_direction & 3) << 29 | (s.lcf & 1) << 31;
}

int gpu_render_transaction_observation_guard(uint32_t reason) {
  GuestRenderTransactionSnapshot t;
  if (guest_render_transaction_snapshot(&t)) return 0;
  if (t.state == GUEST_RENDER_TX_ACTIVE) {
    if (guest_render_transaction_abort_before_observation(reason) != 2) return 0;
    if (reason == 2) guest_render_transaction_seal_deferred_retry(gpu_render_vram_mutation_serial());
    return 1;
  }
  return t.state == GUEST_RENDER_TX_IDLE || t.state == GUEST_RENDER_TX_FINISHED;
}
