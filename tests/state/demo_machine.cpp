// The demo's machine (see demo_machine.h).
#include "demo_machine.h"

#include "guest_harness.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"
#include "state/savestate/boot_state.h"

namespace state_test {

bool boot_demo_machine(PsxCpuContext& ctx, const char* cards, std::string& error) {
  // Short-circuit order: the disc goes in only after the machine is up, and either failure returns
  // with its message in error before any of the set-up below has run.
  if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error) || !guest::insert_disc(DEMO_CUE, error)) return false;
  sio_init();
  sio_connect_pad(0);
  memcard_init(cards);
  // Pad words are active low: a set bit is a released button.
  sio_set_pad_state(0xFFFF);
  ram_provenance_init(memory_get_ram_size());
  ram_provenance_reset();
  BootStateNativeCheckpointHooks disabled{};
  disabled.disabled = 1;
  boot_state_set_native_checkpoint_hooks(&disabled);
  return true;
}

}  // namespace state_test
