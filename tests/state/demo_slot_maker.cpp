// demo_slot_maker <cards folder>: boots the demo from its disc in the guest
// harness and saves slot 0 at VBlank 90, as the program keys its slot files
// (the test ROM is the shipped BIOS image: the "openbios" folder; the entry
// address is the EXE header's, as game.toml gives it), for the program's
// PSX_LOAD_SLOT test. Exit status 0 once the save is written.
#include <cstdio>
#include <fstream>
#include <string>

#include "demo_machine.h"
#include "guest_harness.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/ram_provenance.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/pad.h"
#include "runtime/devices/sio.h"
#include "state/boot_state.h"
#include "state/savestate.h"

namespace {

int s_vblanks;
bool s_saved;

void on_vblank() {
  if (++s_vblanks == 90) savestate_request_save(0);
  if (s_saved || s_vblanks > 200) psx_request_stop();
}

}  // namespace

extern "C" void psx_frontend_on_savestate_notify(int op, int, int ok) { s_saved = op == 0 && ok; }

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_slot_maker <cards folder>\n");
    return 2;
  }
  PsxCpuContext ctx;
  std::string error;
  if (!state_test::boot_demo_machine(ctx, argv[1], error)) {
    std::fprintf(stderr, "demo_slot_maker: %s\n", error.c_str());
    return 1;
  }
  uint8_t header[0x14] = {};
  std::ifstream(DEMO_EXE, std::ios::binary).read(reinterpret_cast<char*>(header), sizeof header);
  const uint32_t entry = uint32_t(header[0x10]) | uint32_t(header[0x11]) << 8 | uint32_t(header[0x12]) << 16 |
                         uint32_t(header[0x13]) << 24;
  savestate_configure(argv[1], memory_get_bios_checksum(), entry, "openbios", 0);
  psx_interrupts_set_vblank_host_hook(on_vblank);
  guest::run_from_reset(ctx);
  return s_saved ? 0 : 1;
}
