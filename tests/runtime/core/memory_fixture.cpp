// Shared set-up of the memory tests (see memory_fixture.h).
#include "memory_fixture.h"

#include <stdio.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "debug/debug_server.h"
#include "runtime/core/clock.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/memory.h"
#include "runtime/devices/dma.h"

namespace memory_fixture {

std::string bios_image(size_t bytes) {
  static std::map<size_t, std::string> paths;
  auto it = paths.find(bytes);
  if (it != paths.end()) return it->second;
  // One file per size, shared by every test process: written under a
  // private name and renamed into place, so concurrent tests never see half.
  std::string path = ::testing::TempDir() + "corvane_test_bios_" + std::to_string(bytes) + ".bin";
  std::vector<uint8_t> data(bytes);
  for (size_t o = 0; o < bytes; ++o) data[o] = uint8_t(((o & ~size_t(3)) ^ kRomPattern) >> (8 * (o & 3)));
  std::string tmp = path + "." + std::to_string(getpid());
  FILE* f = fopen(tmp.c_str(), "wb");
  if (f) {
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    rename(tmp.c_str(), path.c_str());
  }
  paths[bytes] = path;
  return path;
}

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
  for (uint32_t bit = 1; bit; bit <<= 1) memory_set_store_observer(bit, 0);
  bus_doubles::reset();
}

}  // namespace memory_fixture
