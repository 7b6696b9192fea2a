// The last-run report, psx_last_run_report.json (see crash_trace.h).
//
// One JSON object built into a static 8 MiB buffer and written with
// write(2): nothing here allocates, locks or uses stdio, so the crash
// handler can write it. Members come in a fixed order; guest values are
// "0x%08X" strings and every list is oldest first. Members whose producer
// is not part of this program (the recursion guard's function, the ring of
// recently entered functions) report their idle values.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#include "debug/debug_server.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/crash/crash_report_parts.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/core/cpu/scheduler.h"
#include "state/netplay/netplay.h"

#ifndef CORVANE_BUILD_REVISION
// Has to be a string literal, because the build member joins it to the compile date by literal
// concatenation.
#define CORVANE_BUILD_REVISION "unknown"
#endif

// Weak: the report links into programs without the overlay loader or
// netplay, which then report their idle values.
#pragma weak overlay_loader_get_status
#pragma weak overlay_loader_get_counters
#pragma weak overlay_loader_load_frozen
#pragma weak overlay_loader_get_inprogress
#pragma weak overlay_loader_registered_count
#pragma weak psx_netplay_is_resimulating

namespace psx_report {

namespace {

constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr uint32_t kScratchpad = 0x1F800000u;
// Bytes shown on each side of the stack pointer.
constexpr uint32_t kStackWindow = 128;
constexpr uint32_t kStackLimit = 0x200000u;
constexpr uint32_t kOverlayPeek = 0x80165000u;

// Guest bytes at address: a pointer and how many of len are there.
const uint8_t* peek(uint32_t address, uint32_t len, uint32_t* got) {
  // Reads go straight to host memory through the RAM and scratchpad pointers, so looking at an
  // address triggers no device access. Addresses outside both areas return null with a count of 0.
  const uint32_t phys = address & kPhys;
  *got = 0;
  // Unsigned subtraction makes one comparison test both bounds: an address below the scratchpad
  // wraps to a huge offset and fails.
  if (phys - kScratchpad < PSX_SCRATCHPAD_BYTES) {
    const uint32_t off = phys - kScratchpad;
    const uint8_t* sp = memory_get_scratchpad_ptr();
    if (!sp) return nullptr;
    *got = len < PSX_SCRATCHPAD_BYTES - off ? len : PSX_SCRATCHPAD_BYTES - off;
    return sp + off;
  }
  const uint8_t* ram = memory_get_ram_ptr();
  const uint32_t size = memory_get_ram_size();
  if (!ram || !size || phys >= PSX_RAM_BYTES_MAX) return nullptr;
  // The mask needs a RAM size that is a power of two. With 2 MiB, offset 0x200010 would fold to
  // 0x10. The count is then cut at the end of RAM and does not continue into the next mirror.
  const uint32_t off = phys & (size - 1);  // mirrored
  *got = len < size - off ? len : size - off;
  return ram + off;
}

// Reads the aligned little-endian word holding address. An unreadable address gives 0, which the
// caller cannot tell from a stored zero.
uint32_t peek_word(uint32_t address) {
  uint32_t got = 0;
  const uint8_t* p = peek(address & ~3u, 4, &got);
  if (!p || got < 4) return 0;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The addr member keeps the address as asked for, while len is what could be read; an unreadable
// range shows as len 0 with an empty hex string.
void write_peek(JsonText& j, const char* key, uint32_t address, uint32_t len) {
  uint32_t got = 0;
  const uint8_t* p = peek(address, len, &got);
  j.begin_object(key);
  j.guest("addr", address);
  j.u64("len", got);
  // The hex string is written piece by piece after its key, so even the whole scratchpad needs no
  // temporary buffer.
  j.next("hex");
  j.text().piece("\"", 1);
  if (p) j.text().hex_bytes(p, got);
  j.text().piece("\"", 1);
  j.end_object();
}

// Lists the words around the stack pointer with the code that last wrote each one, which helps
// trace an overwritten return address.
void write_stack_provenance(JsonText& j, const PsxCpuContext* cpu) {
  if (!cpu) {
    j.null("stack_provenance");
    return;
  }
  const uint32_t sp = cpu->gpr[29];
  const uint32_t phys = sp & kPhys;
  // For sp 0x801FFFF0 the window starts at 0x1FFF70 and is cut at 0x200000, giving 36 words
  // instead of 64. The test before the subtraction stops a small sp from wrapping. An sp in the
  // scratchpad puts start past end, so the list is empty.
  const uint32_t start = (phys > kStackWindow ? phys - kStackWindow : 0) & ~3u;
  const uint32_t end = phys + kStackWindow < kStackLimit ? phys + kStackWindow : kStackLimit;
  j.begin_object("stack_provenance");
  j.guest("sp", sp);
  j.guest("start", 0x80000000u | start);
  j.begin_array("words");
  for (uint32_t a = start; a < end; a += 4) {
    const uint32_t kseg0 = 0x80000000u | a;
    uint32_t writer_pc = 0, writer_ra = 0;
    const bool known = debug_server_find_last_ram_writer(kseg0, &writer_pc, &writer_ra);
    j.begin_object();
    j.guest("addr", kseg0);
    j.guest("value", peek_word(kseg0));
    // Null marks a word whose writer was not found, as distinct from a writer address of zero.
    if (known) {
      j.guest("writer_pc", writer_pc);
      j.guest("writer_ra", writer_ra);
    } else {
      j.null("writer_pc");
      j.null("writer_ra");
    }
    j.end_object();
  }
  j.end_array();
  j.end_object();
}

void write_dispatch_state_tail(JsonText& j) {
  // The counter is read once, so the total reported and the range of the loop agree. It counts all
  // entries ever made; the modulo below turns each sequence number into its slot.
  const uint64_t total = g_fntrace_dispatch_seq;
  const uint64_t n = total < PSX_DISPATCH_TAIL_ENTRIES ? total : PSX_DISPATCH_TAIL_ENTRIES;
  j.begin_object("dispatch_state_tail");
  j.u64("total", total);
  j.begin_array("entries");
  for (uint64_t i = total - n; i < total; ++i) {
    const DispatchTailEntry& e = g_fntrace_dispatch_ring[i % PSX_DISPATCH_TAIL_ENTRIES];
    j.begin_object();
    j.guest("target", e.pc);
    j.guest("ra", e.ra);
    j.guest("sp", e.sp);
    j.u64("cycle", e.cycle);
    j.end_object();
  }
  j.end_array();
  j.end_object();
}

void write_thread_ctx_tail(JsonText& j) {
  const uint64_t total = g_thread_ctx_ring_seq;
  const uint64_t n = total < PSX_THREAD_CTX_RING_ENTRIES ? total : PSX_THREAD_CTX_RING_ENTRIES;
  j.begin_object("thread_ctx_tail");
  j.u64("total", total);
  j.begin_array("entries");
  for (uint64_t i = total - n; i < total; ++i) {
    const PsxThreadCtxEntry& e = g_thread_ctx_ring[i % PSX_THREAD_CTX_RING_ENTRIES];
    j.begin_object();
    // The stamp packs two numbers: 0x0000000500000007 is sequence 7 in frame 5.
    j.u64("seq", e.stamp & 0xFFFFFFFFu);
    j.u64("frame", e.stamp >> 32);
    j.string("op", e.kind == 0 ? "save" : "restore");
    j.guest("tcb", e.tcb);
    j.guest("resume_pc", e.resume_pc);
    j.guest("sp", e.sp);
    j.guest("ra", e.ra);
    j.guest("sr", e.sr);
    j.guest("epc", e.epc);
    j.end_object();
  }
  j.end_array();
  j.end_object();
}

void write_dispatch_tail(JsonText& j) {
  const uint64_t total = crash_trace_dispatch_seq_get();
  // At most the last 256 addresses. The getter is given the running sequence number, not a slot.
  const uint64_t n = total < 256 ? total : 256;
  j.begin_object("dispatch_tail");
  j.u64("total", total);
  j.u64("count", n);
  j.begin_array("addrs");
  for (uint64_t i = total - n; i < total; ++i) {
    j.next(nullptr);
    j.text().piece("\"", 1);
    j.text().hex(crash_trace_dispatch_ring_get(i), 8);
    j.text().piece("\"", 1);
  }
  j.end_array();
  j.end_object();
}

void write_unknown_dispatch_tail(JsonText& j) {
  const uint64_t total = crash_trace_unknown_seq_get();
  uint64_t keep = total < 50 ? total : 50;
  // Keeps the range inside the ring should it ever be made smaller than 50 entries.
  if (keep > PSX_UNKNOWN_DISPATCH_RING_ENTRIES) keep = PSX_UNKNOWN_DISPATCH_RING_ENTRIES;
  j.begin_object("unknown_dispatch_tail");
  j.u64("total", total);
  j.u64("count", keep);
  j.begin_array("entries");
  for (uint64_t i = total - keep; i < total; ++i) {
    PsxUnknownDispatchRecord r;
    // The getter can refuse a sequence number; that record is left out, so entries may hold fewer
    // items than count says.
    if (!crash_trace_unknown_get(&r, i)) continue;
    j.begin_object();
    j.u64("seq", r.seq);
    j.guest("addr", r.addr);
    j.guest("phys", r.phys);
    j.guest("ra", r.ra);
    j.guest("a0", r.a0);
    j.guest("a1", r.a1);
    j.u64("frame", r.frame);
    j.guest("last_fn_entry", r.last_fn_entry);
    j.guest("dispatch_func", r.dispatch_func);
    j.guest("last_store_pc", r.last_store_pc);
    j.end_object();
  }
  j.end_array();
  j.end_object();
}

// The overlay loader's status and counters: plain reads of the loader's
// words, nothing here locks or formats text. A program built without the
// loader (or without netplay) reports their idle values.
void write_overlay_loader(JsonText& j) {
  // An unresolved weak function has a null address, so this tests whether the loader was linked
  // in. The other loader functions are then called without a test of their own.
  if (!&overlay_loader_get_status) {
    j.begin_object("overlay_loader");
    // The same keys in the same order as the full branch below; a member added there belongs here
    // too, so that readers find one shape in either build.
    for (const char* key : {"inprogress", "load_freeze", "resimulating", "loads_allowed", "active", "valid_count",
                            "registered", "regions_checked", "last_crc", "last_file_found", "loads", "invalidations",
                            "revalidations", "stale_blocked", "disp_native", "disp_interp"})
      j.u64(key, 0);
    j.end_object();
    return;
  }
  int initialised = 0, file_found = 0;
  int32_t valid = 0, regions_checked = 0;
  uint32_t last_crc = 0;
  // Null pointers with zero sizes decline the text results and the values the report does not use.
  overlay_loader_get_status(&initialised, &valid, &regions_checked, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                            &last_crc, &file_found);
  uint64_t loads = 0, invalidations = 0, native = 0, interp = 0, stale = 0, revalidations = 0;
  overlay_loader_get_counters(&loads, &invalidations, nullptr, &native, &interp, &stale, nullptr, nullptr, nullptr,
                              nullptr, &revalidations);
  const int frozen = overlay_loader_load_frozen();
  // Tested apart from the loader, since a program may have the loader but not netplay.
  const int resimulating = &psx_netplay_is_resimulating ? psx_netplay_is_resimulating() : 0;
  j.begin_object("overlay_loader");
  j.u64("inprogress", overlay_loader_get_inprogress());
  j.u64("load_freeze", uint64_t(frozen));
  j.u64("resimulating", uint64_t(resimulating));
  // Derived here from the three flags: loads are allowed only with the loader initialised, not
  // frozen and no resimulation running.
  j.u64("loads_allowed", initialised && !frozen && !resimulating ? 1 : 0);
  j.u64("active", uint64_t(initialised));
  j.i64("valid_count", valid);
  j.i64("registered", overlay_loader_registered_count());
  j.i64("regions_checked", regions_checked);
  j.u64("last_crc", last_crc);
  j.u64("last_file_found", uint64_t(file_found));
  j.u64("loads", loads);
  j.u64("invalidations", invalidations);
  j.u64("revalidations", revalidations);
  j.u64("stale_blocked", stale);
  j.u64("disp_native", native);
  j.u64("disp_interp", interp);
  j.end_object();
}

// Members whose producers this program does not contain, at their idle values.
void write_idle_producers(JsonText& j) {
  j.guest("recursion_func", 0);
  j.begin_object("recent_fn");
  j.u64("total", 0);
  j.u64("count", 0);
  j.begin_array("addrs");
  j.end_array();
  j.end_object();
}

char s_report[8u << 20];
// Non-zero while a dump owns s_report. A crash inside the dump itself also finds it set and
// returns instead of starting over in the same buffer.
std::atomic<int> s_report_busy{0};

}  // namespace

// Prefers the debugger's CPU pointer over the scheduler's record. The writers that take the result
// still accept null.
const PsxCpuContext* report_cpu() { return debug_cpu_ptr ? debug_cpu_ptr : psx_scheduler_context(); }

// Without a CPU record the member is either null or, with zeros_without, a full object of zeros,
// for readers that expect every register to be there.
void write_cpu(JsonText& j, const PsxCpuContext* cpu, bool zeros_without) {
  if (!cpu && !zeros_without) {
    j.null("cpu");
    return;
  }
  // Constant zero data, so first use inside a crash handler needs no run-time initialisation.
  static const PsxCpuContext kZero = {};
  const PsxCpuContext& c = cpu ? *cpu : kZero;
  const uint32_t sr = c.cop0[PSX_COP0_SR];
  j.begin_object("cpu");
  j.guest("pc", c.pending_pc);
  j.guest("hi", c.hi);
  j.guest("lo", c.lo);
  j.guest("sr", sr);
  j.guest("cause", c.cop0[PSX_COP0_CAUSE]);
  j.guest("epc", c.cop0[PSX_COP0_EPC]);
  // Bit 0 is the current interrupt enable and bit 10 the mask of the hardware interrupt line: an
  // SR of 0x00000401 gives 1 for both.
  j.u64("iec", sr & 1);
  j.u64("im2", (sr >> 10) & 1);
  j.begin_array("gpr");
  for (uint32_t r : c.gpr) j.guest(nullptr, r);
  j.end_array();
  j.end_object();
}

// Dumps the guest memory around the return address and s0, the target of the last call and some
// fixed areas. Without a CPU record both registers count as 0, so the members are still written.
void write_ram_peeks(JsonText& j, const PsxCpuContext* cpu, bool with_scratchpad) {
  const uint32_t ra = cpu ? cpu->gpr[31] : 0, s0 = cpu ? cpu->gpr[16] : 0;
  const uint32_t ra_w = ra & ~3u, s0_w = s0 & ~3u;
  j.begin_object("ram_peeks");
  // Starts 32 bytes early to show the code leading up to the call: for ra 0x80012348 the range is
  // 0x80012328 to 0x80012367. Small values are used as they are, because the subtraction would
  // wrap.
  write_peek(j, "ra", ra < 32 ? ra : ra_w - 32, 64);
  write_peek(j, "s0", s0_w < 16 ? s0_w : s0_w - 16, 48);
  // A MIPS call returns past its delay slot, so the jump itself lies 8 bytes before ra.
  const uint32_t call_at = ra_w - 8;
  const uint32_t call = peek_word(call_at);
  // Opcodes 2 and 3 are J and JAL, whose target is in the instruction: 0x0C004000 at 0x80012340
  // leads to 0x80010000, with the top four bits taken from the jump's own address. A call through
  // a register has no such target and gets an empty peek. The ra_w test discards a call_at that
  // wrapped.
  if (ra_w >= 8 && ((call >> 26) == 2 || (call >> 26) == 3))
    write_peek(j, "jal_target", ((call & 0x03FFFFFFu) << 2) | (call_at & 0xF0000000u), 64);
  else
    write_peek(j, "jal_target", 0, 0);
  write_peek(j, "overlay_80165000", kOverlayPeek, 64);
  if (with_scratchpad) write_peek(j, "scratchpad", kScratchpad, PSX_SCRATCHPAD_BYTES);
  j.end_object();
}

// The interpreter's last visit that ended on an instruction it cannot run.
void write_interp_unsupported(JsonText& j) {
  const DirtyRamUnsupported& u = g_dirty_ram_last_unsupported;
  j.begin_object("interp_unsupported");
  j.u64("midblock_count", g_dirty_ram_unsupported_midblock);
  j.guest("pc", u.pc);
  j.guest("insn", u.insn);
  // A null or empty reason becomes a fixed word, so the member is always a non-empty string.
  j.string("reason", u.reason && u.reason[0] ? u.reason : "(none)");
  j.guest("block_entry", u.entry);
  j.guest("entry_ra", u.entry_ra);
  j.guest("entry_sp", u.entry_sp);
  j.u64("insns_into_block", u.insns);
  j.end_object();
}

}  // namespace psx_report

using namespace psx_report;

// Builds the whole report in the caller's buffer and returns its length, or 0 for a null or empty
// buffer. It runs in crash handlers, so anything added here has to stay free of allocation, locks
// and stdio.
size_t psx_crash_trace_format(const char* reason, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  Text t(buffer, size);
  JsonText j(t);
  const PsxCpuContext* cpu = report_cpu();
  char stamp[21];
  // time may be called from a signal handler, unlike gmtime and strftime, so a helper turns the
  // seconds into text.
  utc_timestamp(int64_t(time(nullptr)), stamp);

  j.begin_object();
  j.string("reason", reason ? reason : "(unknown)");
  j.string("exit_origin", psx_crash_trace_exit_origin());
  j.u64("autocompile_degraded", 0);
  j.string("autocompile_degraded_reason", "");
  j.string("build", CORVANE_BUILD_REVISION " " __DATE__);
  j.string("timestamp", stamp);
  j.u64("frame", psx_core::host_frame_count());
  j.i64("dispatch_depth", g_psx_dispatch_depth);
  j.guest("last_func_addr", g_debug_current_func_addr);
  j.guest("last_store_pc", g_debug_last_store_pc);
  write_interp_unsupported(j);
  // Passing false makes a missing CPU record show as null here, as it does for the stack member
  // that follows.
  write_cpu(j, cpu, false);
  write_stack_provenance(j, cpu);
  write_ram_peeks(j, cpu, true);
  write_overlay_loader(j);
  write_idle_producers(j);
  write_dispatch_state_tail(j);
  write_thread_ctx_tail(j);
  write_dispatch_tail(j);
  write_unknown_dispatch_tail(j);
  // Always empty: the keys are kept, but no block records are gathered for them here.
  j.begin_object("dirty_block_tail");
  j.u64("total", 0);
  j.u64("count", 0);
  j.begin_array("entries");
  j.end_array();
  j.end_object();
  j.end_object();
  t.piece("\n", 1);
  return t.length();
}

void psx_crash_trace_dump(const char* reason) {
  // Two threads crashing at once: the second leaves the first's report.
  if (s_report_busy.exchange(1)) return;
  // The text is complete before the file is opened, so the previous report is not truncated while
  // the new one is still being formatted.
  const size_t n = psx_crash_trace_format(reason, s_report, sizeof s_report);
  const int fd = open("psx_last_run_report.json", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A failed open is silent: no file is written and the caller is not told.
  if (fd >= 0) {
    size_t off = 0;
    while (off < n) {
      // write may accept only part of the buffer, so the loop goes on from the last byte taken. A
      // result of zero or less ends it, leaving the file with what was written so far.
      const ssize_t w = write(fd, s_report + off, n - off);
      if (w <= 0) break;
      off += size_t(w);
    }
    close(fd);
  }
  // Released only after the last use of s_report, so a later dump can safely reuse the buffer and
  // replace the file.
  s_report_busy.store(0);
}
