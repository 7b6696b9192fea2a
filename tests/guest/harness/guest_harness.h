// Runs guest code in a test or benchmark: memory initialised with a ROM
// file, the CPU record set up as the program's start-up does, the test ROM's
// backend active, and programs placed in RAM the way the test ROM's shell
// looks for them. The runtime's state is process-wide, so one process runs
// one machine at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/core/cpu_context.h"

namespace guest {

// Memory from rom_path, a reset CPU record whose SR and CAUSE the bus and the
// interrupt controller see, the clock at 0, the instruction cache and the
// console emptied, and the BIOS backend active (a registered one by its
// image id, or any backend). False (with a message) when something is missing.
bool machine_init(PsxCpuContext& ctx, const char* rom_path, const char* image_id, std::string& error);
bool machine_init(PsxCpuContext& ctx, const char* rom_path, const PsxBiosBackend* backend, std::string& error);

// Places a PS-X EXE file at 0x80180000 for the shell, registers its text with
// the text-image guard and its entry as the game's.
bool sideload_exe(const char* exe_path, std::string& error);
// Copies a PS-X EXE's text to its load address (no shell involved) and
// registers it like sideload_exe; entry gets its entry point.
bool load_exe(const char* exe_path, uint32_t& entry, std::string& error);

// Puts a disc image in the CD-ROM drive, with the devices a disc boot uses
// started (GPU, SPU, DMA, root counters, the drive), and arms the text-image
// guard with the boot file its SYSTEM.CNF names, as the host does; the ROM's
// shell boots it when no program was placed in RAM.
bool insert_disc(const char* image_path, std::string& error);

// Boots the ROM from its reset vector under the scheduler until the guest
// stops; the scheduler's result (PSX_SCHED_END_*).
int run_from_reset(PsxCpuContext& ctx);

// A disc run as the demo's end-to-end runs and benchmarks make it: the
// machine from rom_path with the registered image image_id, the disc in
// the drive, pad 1 connected with no button held, the memory cards in
// cards_dir (which must exist), then `ready` (when given) before the guest
// boots from reset with vblank_hook called at every VBlank; the cards are
// flushed when the guest stops. False (with a message) when the machine or
// the disc cannot be set up.
bool run_disc(PsxCpuContext& ctx, const char* rom_path, const char* image_id, const char* disc_path,
              const char* cards_dir, void (*vblank_hook)(), void (*ready)(), std::string& error);
// Runs guest code at pc as a call returning to address 0 (ends the run), on
// a fresh stack.
void run_function(PsxCpuContext& ctx, uint32_t pc);

// Runs fill in a fresh child process, whose runtime state and once-read
// switches start anew, over a zeroed record of size bytes, and copies that
// record into out: true when the child returned from fill and exited with
// status 0 (fill may end the child with _exit on a failure of its own).
bool run_in_child(void* out, size_t size, const std::function<void(void* record)>& fill);
// The same over a record of type Record, which must be trivially copyable.
template <typename Record>
bool run_in_child(Record& out, const std::type_identity_t<std::function<void(Record&)>>& fill) {
  memset(&out, 0, sizeof out);
  return run_in_child(&out, sizeof out, [&](void* record) { fill(*static_cast<Record*>(record)); });
}

// Sets PSX_FORCE_INTERP (every RAM address above 0xFFFF runs on the
// interpreter) or clears it. The switch is read once per process: a child of
// run_in_child chooses before its machine starts.
void choose_interpreter(bool interpreted);

// Everything the guest printed so far, and its lines.
std::string console();
std::vector<std::string> console_lines();
// The program's verdict on the console: -1 with a line that starts with
// "FAIL", else 1 with one that starts with pass (its "PASS <program>"
// line), else 0.
int console_verdict(const char* pass);

}  // namespace guest
