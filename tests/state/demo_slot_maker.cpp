// demo_slot_maker <cards folder> [ram-zero | ram-hole]: boots the demo from
// its disc in the guest harness and saves slot 0 at VBlank 90, as the
// program keys its slot files (the test ROM is the shipped BIOS image: the
// "openbios" folder; the entry address is the EXE header's, as game.toml
// gives it), for the program's PSX_LOAD_SLOT tests. A variant then edits the
// saved image's RAM and seals it again: ram-zero clears it all (a state the
// loader refuses), ram-hole keeps only the exception vector and the page of
// the resume point (a state that passes every check and cannot run on).
// Exit status 0 once the save is written.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo_machine.h"
#include "guest_harness.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"
#include "state/savestate/boot_state.h"
#include "state/savestate/savestate.h"
#include "state_fixture.h"

namespace {

int s_vblanks;
bool s_saved;

void on_vblank() {
  if (++s_vblanks == 90) savestate_request_save(0);
  if (s_saved || s_vblanks > 200) psx_request_stop();
}

}  // namespace

extern "C" void psx_frontend_on_savestate_notify(int op, int, int ok) { s_saved = op == 0 && ok; }

namespace {

// Rewrites the slot's RAM section as the variant asks; false when the file
// or its RAM section is missing.
bool edit_ram(const char* variant) {
  char path[1024];
  if (!savestate_slot_path(0, path, sizeof path)) return false;
  std::ifstream in(path, std::ios::binary);
  state_test::Image image(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  state_test::Image::Section* ram = image.get(BOOT_STATE_SECTION_RAM);
  state_test::Image::Section* cpu = image.get(BOOT_STATE_SECTION_CPU);
  if (!ram || !cpu) return false;
  std::vector<uint8_t> bytes = ram->flags ? state_test::inflate(*ram) : ram->payload;
  std::vector<uint8_t> kept(bytes.size(), 0);
  if (std::strcmp(variant, "ram-hole") == 0) {
    const std::vector<uint8_t> words = cpu->flags ? state_test::inflate(*cpu) : cpu->payload;
    const uint32_t page = (state_test::get32(words, 32 * 4) & 0x1FFFFF) & ~0xFFFu;
    std::copy(bytes.begin() + 0x80, bytes.begin() + 0x90, kept.begin() + 0x80);
    std::copy(bytes.begin() + page, bytes.begin() + page + 4096, kept.begin() + page);
  }
  ram->flags = 0;
  ram->payload = kept;
  const std::vector<uint8_t> out = image.bytes();
  return bool(std::ofstream(path, std::ios::binary | std::ios::trunc)
                  .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size())));
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 2 && argc != 3) || (argc == 3 && std::strcmp(argv[2], "ram-zero") && std::strcmp(argv[2], "ram-hole"))) {
    std::fprintf(stderr, "usage: demo_slot_maker <cards folder> [ram-zero | ram-hole]\n");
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
  if (s_saved && argc == 3 && !edit_ram(argv[2])) return 1;
  return s_saved ? 0 : 1;
}
