// Shared set-up of the memory tests (see memory_fixture.h).
#include "memory_fixture.h"

#include "debug/debug_server.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"

namespace memory_fixture {

// Puts guest memory, the clock and the globals that outlive a test back to a fixed start, and
// empties the bus log last so that no call logged during this set-up stays in it.
void reset_guest(PsxCpuContext* ctx) {
  memory_init(bios_image(PSX_BIOS_BYTES).c_str());
  psx_cycles_reset_for_boot();
  g_psx_load_delay = 1;
  g_event_step_conservative = 0;
  g_ls_mode = PSX_LS_OFF;
  g_ls_replay_active = 0;
  g_ds_recording = 0;
  g_debug_last_store_pc = 0;
  g_dma_exec_depth = 0;
  psx_cpu_context_reset(ctx);
  debug_server_set_cpu(nullptr);
  memory_set_sr_ptr(&ctx->cop0[PSX_COP0_SR]);
  // Shifting bit 31 out leaves 0, which ends the loop after 32 passes.
  for (uint32_t bit = 1; bit; bit <<= 1) memory_set_store_observer(bit, 0);
  bus_doubles::reset();
}

}  // namespace memory_fixture
