// The guest machine of the guest-core tests (see guest_fixture.h).
#include "guest_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "debug/debug_server.h"
#include "rom_fixture.h"
#include "runtime/core/bios_dispatch_loop.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/cpu/scheduler.h"
#include "support/temp_path.h"

namespace guest_fixture {

namespace {

// Keyed by key_of(), so one entry answers for a guest address in each of its segments.
std::map<uint32_t, GuestFn> s_functions;
std::vector<PsxBiosDispatchRow> s_rows;

void trampoline(PsxCpuContext* ctx) {
  // All rows share this one host function, so the global is the only clue to which guest function
  // was dispatched. It has to hold the address in key_of() form, and an address with no entry does
  // nothing.
  auto it = s_functions.find(g_debug_current_func_addr);
  if (it != s_functions.end()) it->second(ctx);
}

struct FakeBios {
  // No kernel copy, no shell: every RAM address is keyed by its offset.
  static constexpr PsxBiosImage image = {0, 0, 0, 0, 0, PSX_BIOS_BYTES, 0, 0, "", "FAKE", 0, 0, 0, 0, 0, 0, 0};
  static inline const PsxBiosDispatchRow* rows = nullptr;
  static inline uint32_t row_count = 0;
};

void fake_dispatch(PsxCpuContext* ctx, uint32_t pc) { psx_bios_dispatch_loop<FakeBios>(ctx, pc, 0); }
void fake_dispatch_call(PsxCpuContext* ctx, uint32_t pc, uint32_t ret) { psx_bios_dispatch_loop<FakeBios>(ctx, pc, ret); }

const PsxBiosBackend kBackend = {&FakeBios::image, fake_dispatch, fake_dispatch_call, nullptr, 0, nullptr, 0};

// Addresses with any of bits 23 to 28 set keep their 29-bit physical form, so 0xBFC00000 becomes
// 0x1FC00000. The rest fold into 2 MiB of RAM: 0x80010000, 0xA0010000 and the mirror 0x80210000
// all become 0x10000.
uint32_t key_of(uint32_t address) { return (address & 0x1F800000u) ? address & 0x1FFFFFFFu : address & 0x1FFFFFu; }

void rebuild_rows() {
  s_rows.clear();
  // The map iterates in ascending key order, so the rows come out sorted with no duplicates.
  for (const auto& [key, fn] : s_functions) s_rows.push_back(PsxBiosDispatchRow{key, 0, trampoline});
  // Refilling the vector can move its storage, so the pointer and count are published again after
  // each rebuild.
  FakeBios::rows = s_rows.data();
  FakeBios::row_count = uint32_t(s_rows.size());
}

}  // namespace

void define(uint32_t address, GuestFn fn) {
  // A second definition under the same key replaces the first.
  s_functions[key_of(address)] = std::move(fn);
  rebuild_rows();
}

void define_jump(uint32_t address, uint32_t next) {
  define(address, [next](PsxCpuContext* ctx) { ctx->pending_pc = next; });
}

uint32_t rd(uint32_t address) { return psx_read_word(address); }
void wr(uint32_t address, uint32_t value) { psx_write_word(address, value); }

void reset(PsxCpuContext* ctx) {
  // Memory comes first because the kernel words below are written through the bus.
  memory_init(rom_fixture::bios_image(PSX_BIOS_BYTES).c_str());
  psx_cpu_context_reset(ctx);
  memory_set_sr_ptr(&ctx->cop0[PSX_COP0_SR]);
  psx_irq_set_cause_ptr(&ctx->cop0[PSX_COP0_CAUSE]);
  psx_cycles_reset_for_boot();
  interrupts_init();
  debug_server_set_cpu(nullptr);
  g_psx_dispatch_depth = 0;
  g_psx_call_bail = 0;
  s_functions.clear();
  rebuild_rows();
  psx_bios_activate(&kBackend);
  wr(0x108, kPcb);
  wr(kPcb, tcb(0));
  wr(0x110, kTcbBase);
  // The table size in bytes: 4 * 192 = 768.
  wr(0x114, kTcbCount * kTcbBytes);
  wr(tcb(0), PSX_TCB_IN_USE);
  for (uint32_t i = 1; i < kTcbCount; ++i) wr(tcb(i), PSX_TCB_FREE);
}

std::string temp_dir() {
  // The folders, with the reports the runs wrote into them, go when the
  // process that made them exits; a forked child that ends through exit()
  // leaves them for its parent to read.
  static struct Made {
    std::vector<std::pair<pid_t, std::string>> dirs;
    ~Made() {
      for (const auto& [owner, d] : dirs)
        if (owner == getpid()) std::filesystem::remove_all(d);
    }
  } made;
  std::string tmpl = test_support::temp_path("corvane_guest_XXXXXX");
  // mkdtemp fills in the name inside tmpl and returns a pointer into it, so dir is valid only
  // while tmpl lives.
  const char* dir = mkdtemp(tmpl.data());
  // The shared fallback is not recorded, so the cleanup never deletes it.
  if (!dir) return "/tmp";
  made.dirs.emplace_back(getpid(), dir);
  return dir;
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string, just like an empty one.
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace guest_fixture
