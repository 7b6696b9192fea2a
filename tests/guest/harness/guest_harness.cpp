// Guest machine for tests and benchmarks (see guest_harness.h).
#include "guest_harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "runtime/core/bios_registry.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/game_compiled.h"
#include "runtime/core/kernel/guest_tty.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/disc/image/iso_reader.h"
#include "runtime/gpu/gpu.h"

namespace guest {

namespace {

// This is an offset into RAM, while kStackTop is a guest address in the cached segment at
// 0x80000000, 0x100 bytes below the 2 MB mark.
constexpr uint32_t kSideload = 0x180000;
constexpr uint32_t kStackTop = 0x801FFF00;

// The text the guard compares RAM with must outlive the run.
std::vector<uint8_t> s_text;

// A file that cannot be opened leaves exe empty, so the size test reports it too. Passing that
// test also guarantees that the header words read later with rd32 are in range.
bool read_exe(const char* path, std::vector<uint8_t>& exe, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  exe.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  if (exe.size() < 0x800 || std::memcmp(exe.data(), "PS-X EXE", 8) != 0) {
    error = std::string("not a PS-X EXE: ") + path;
    return false;
  }
  return true;
}

uint32_t rd32(const std::vector<uint8_t>& b, size_t o) {
  return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}

// The text-image guard gets the code the compiled game was translated from
// (its data changes as the program runs), or the whole text without one.
void register_text(const std::vector<uint8_t>& exe) {
  uint32_t addr = rd32(exe, 0x18), size = rd32(exe, 0x1C);
  const uint32_t code = psx_game_compiled_text_address, code_size = psx_game_compiled_text_size;
  // The order matters: code - addr is unsigned and only meaningful once code >= addr holds. For
  // example, with addr 0x80010000, size 0x8000, code 0x80012000 and code_size 0x4000, 0x6000 <=
  // 0x8000 passes and the copy starts at file offset 0x2800.
  if (code_size && code >= addr && code - addr + code_size <= size) {
    s_text.assign(exe.begin() + 0x800 + (code - addr), exe.begin() + 0x800 + (code - addr) + code_size);
    addr = code;
    size = code_size;
  } else {
    s_text.assign(exe.begin() + 0x800, exe.begin() + 0x800 + size);
  }
  // The mask turns a guest address into a RAM offset, 0x80010000 into 0x10000. A later
  // register_text call refills s_text, so the pointer given here is good only until then.
  dirty_ram_register_text_image(addr & 0x1FFFFF, s_text.data(), size);
  fntrace_set_game_range(rd32(exe, 0x10), size);
}

// The boot file of a SYSTEM.CNF text: the name after "cdrom:" (any case),
// its leading separators and any folder dropped, up to ';' or a blank.
std::string boot_name(const std::string& cnf) {
  // Only the search uses the lowered copy. It has the same length as cnf, so positions found in it
  // also fit cnf and the name keeps its case.
  std::string lower = cnf;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  size_t at = lower.find("cdrom:");
  if (at == std::string::npos) return {};
  at += 6;
  while (at < cnf.size() && (cnf[at] == '\\' || cnf[at] == '/')) ++at;
  // The explicit length 6 keeps the NUL in the set of terminators. "cdrom:\DIR\MAIN.EXE;1" is cut
  // to "DIR\MAIN.EXE" here and to "MAIN.EXE" below.
  size_t end = cnf.find_first_of(std::string(";\t\r\n \0", 6), at);
  std::string name = cnf.substr(at, end == std::string::npos ? std::string::npos : end - at);
  size_t sep = name.find_last_of("\\/");
  return sep == std::string::npos ? name : name.substr(sep + 1);
}

}  // namespace

bool machine_init(PsxCpuContext& ctx, const char* rom_path, const char* image_id, std::string& error) {
  const PsxBiosBackend* backend = psx_bios_find(image_id);
  if (!backend) {
    error = std::string("no BIOS backend ") + image_id;
    return false;
  }
  return machine_init(ctx, rom_path, backend, error);
}

// ctx must outlive the run and stay in place, since the memory and interrupt code are handed
// addresses inside its cop0 array.
bool machine_init(PsxCpuContext& ctx, const char* rom_path, const PsxBiosBackend* backend, std::string& error) {
  std::ifstream rom(rom_path, std::ios::binary);
  if (!rom || !backend) {
    error = std::string("cannot open ROM ") + rom_path;
    return false;
  }
  memory_init(rom_path);
  psx_cpu_context_reset(&ctx);
  memory_set_sr_ptr(&ctx.cop0[PSX_COP0_SR]);
  psx_irq_set_cause_ptr(&ctx.cop0[PSX_COP0_CAUSE]);
  psx_cycles_reset_for_boot();
  psx_icache_reset();
  psx_guest_tty_reset();
  psx_bios_activate(backend);
  return true;
}

bool sideload_exe(const char* exe_path, std::string& error) {
  std::vector<uint8_t> exe;
  if (!read_exe(exe_path, exe, error)) return false;
  // The whole file is placed, header included, so with 2 MB of RAM at most 0x80000 bytes fit.
  if (kSideload + exe.size() > memory_get_ram_size()) {
    error = "program too large to place in RAM";
    return false;
  }
  std::memcpy(memory_get_ram_ptr() + kSideload, exe.data(), exe.size());
  register_text(exe);
  return true;
}

// Unlike sideload_exe, this puts only the text at the program's own load address and returns the
// entry point, so code can be called without booting.
bool load_exe(const char* exe_path, uint32_t& entry, std::string& error) {
  std::vector<uint8_t> exe;
  if (!read_exe(exe_path, exe, error)) return false;
  const uint32_t addr = rd32(exe, 0x18) & 0x1FFFFF, size = rd32(exe, 0x1C);
  std::memcpy(memory_get_ram_ptr() + addr, exe.data() + 0x800, size);
  register_text(exe);
  entry = rd32(exe, 0x10);
  return true;
}

bool insert_disc(const char* image_path, std::string& error) {
  PS1::ISOReader disc;
  if (!disc.Open(image_path)) {
    error = std::string("cannot open disc ") + image_path;
    return false;
  }
  std::string cnf(2047, '\0');
  // Shrinking to the count read drops the zero padding before boot_name parses the text.
  cnf.resize(disc.ReadFile("SYSTEM.CNF", reinterpret_cast<uint8_t*>(cnf.data()), cnf.size()));
  const std::string name = boot_name(cnf);
  std::vector<uint8_t> exe(name.empty() ? 0 : disc.GetFileSize(name));
  // An empty boot name gives an empty buffer, which the size test rejects before memcmp can touch
  // it.
  if (exe.size() < 0x800 || disc.ReadFile(name, exe.data(), exe.size()) != exe.size() ||
      std::memcmp(exe.data(), "PS-X EXE", 8) != 0) {
    error = std::string("no boot PS-X EXE on ") + image_path;
    return false;
  }
  // The program is only registered here, not copied into RAM.
  register_text(exe);
  gpu_init();
  spu_init();
  dma_init();
  timers_init();
  cdrom_init(image_path);
  if (!cdrom_has_disc()) {
    error = std::string("the drive cannot read ") + image_path;
    return false;
  }
  return true;
}

int run_from_reset(PsxCpuContext& ctx) {
  // The MIPS reset vector, in the uncached view of the ROM.
  ctx.pending_pc = 0xBFC00000;
  return psx_scheduler_run(&ctx);
}

// A true result means that setup worked; how the guest's run ended is not reported. ready runs
// after the devices are set up and before the first guest instruction.
bool run_disc(PsxCpuContext& ctx, const char* rom_path, const char* image_id, const char* disc_path,
              const char* cards_dir, void (*vblank_hook)(), void (*ready)(), std::string& error) {
  if (!machine_init(ctx, rom_path, image_id, error) || !insert_disc(disc_path, error)) return false;
  sio_init();
  sio_connect_pad(0);
  memcard_init(cards_dir);
  // Pad bits are active low, so all ones means no button is held.
  sio_set_pad_state(0xFFFF);
  if (ready) ready();
  psx_interrupts_set_vblank_host_hook(vblank_hook);
  run_from_reset(ctx);
  psx_interrupts_set_vblank_host_hook(nullptr);
  memcard_flush_all();
  return true;
}

void run_function(PsxCpuContext& ctx, uint32_t pc) {
  ctx.gpr[29] = kStackTop;
  // Register 31 is the return address; zeroing it keeps a stale one from being followed when the
  // function returns.
  ctx.gpr[31] = 0;
  psx_dispatch(&ctx, pc);
}

std::string console() {
  uint64_t total = 0;
  // The first call only asks for the total. Output beyond the ring's size is limited to
  // PSX_TTY_RING_BYTES.
  psx_guest_tty_snapshot(nullptr, 0, &total);
  std::string text(total < PSX_TTY_RING_BYTES ? total : PSX_TTY_RING_BYTES, '\0');
  text.resize(psx_guest_tty_snapshot(text.data(), text.size(), &total));
  return text;
}

// The record crosses a pipe as raw bytes, so it must be plain data without pointers into the
// child's memory.
bool run_in_child(void* out, size_t size, const std::function<void(void* record)>& fill) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  // Otherwise buffered output would be duplicated in the child and could be printed twice.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    std::vector<char> record(size, 0);
    fill(record.data());
    for (size_t done = 0; done < size;) {
      const ssize_t n = write(fds[1], record.data() + done, size - done);
      if (n <= 0) _exit(4);
      done += size_t(n);
    }
    // _exit skips the exit handlers and static destructors inherited from the parent.
    _exit(0);
  }
  // While the parent held a write end, read would never see end of file if the child died early.
  close(fds[1]);
  char* p = static_cast<char*>(out);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fds[0], p + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fds[0]);
  int status = 0;
  // Waiting comes after reading, because a child blocked on a full pipe could not exit.
  waitpid(pid, &status, 0);
  return done == size && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The variable is process-wide; the differential test sets it inside the child, leaving the
// parent's environment alone.
void choose_interpreter(bool interpreted) {
  if (interpreted) setenv("PSX_FORCE_INTERP", "1", 1);
  else unsetenv("PSX_FORCE_INTERP");
}

// Returns -1 for any FAIL line, even after a pass line, 1 for a pass alone and 0 for neither.
int console_verdict(const char* pass) {
  int verdict = 0;
  for (const std::string& line : console_lines()) {
    if (line.rfind("FAIL", 0) == 0) return -1;
    if (line.rfind(pass, 0) == 0) verdict = 1;
  }
  return verdict;
}

std::vector<std::string> console_lines() {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : console()) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur += c;
    }
  }
  // Keeps a last line without a newline: "a\r\n\nb" gives "a", "" and "b".
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

}  // namespace guest
