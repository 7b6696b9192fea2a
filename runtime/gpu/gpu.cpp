// GPU that draws nothing: GP0 and GP1 words are accepted and discarded,
// GPUREAD answers 0, GPUSTAT answers the status of a GPU after reset (display
// off, ready for a command and for a DMA block), and no render transaction
// ever blocks the CPU.
#include "runtime/gpu/gpu.h"

namespace {
constexpr uint32_t kResetStatus = 0x14802000;  // bits 28, 26 ready; 23 display off; 13

struct GpuState {
  GpuGp0Source source;
};
GpuState s_gpu;
}  // namespace

uint32_t gpu_read_gpustat(void) { return kResetStatus; }
uint32_t gpu_read_gpuread(void) { return 0; }
void gpu_write_gp0(uint32_t) {}
void gpu_write_gp1(uint32_t) {}
void gpu_set_gp0_source(const GpuGp0Source* source) {
  if (source) s_gpu.source = *source;
}
int gpu_render_transaction_observation_guard(uint32_t) { return 1; }
