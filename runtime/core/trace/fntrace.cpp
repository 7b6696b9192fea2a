// Function trace and game-start detection (see fntrace.h).
//
// fntrace_record runs on every BIOS dispatch: its common path is one ring
// write and a few compares; the mod hooks, the parity trace, armed targets
// and the wait for the game's start take a second path, only while their
// flag words say they have work. Arming is a scan of at most 32 addresses. The game starts exactly once per game range: at the
// first dispatch of its entry address, or of an address inside its compiled
// text while that text is unchanged in RAM.
#include "runtime/core/trace/fntrace.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "debug/debug_server.h"
#include "debug/parity_trace.h"
#include "mods/runtime/mod_runtime.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/cpu/scheduler.h"

PSX_DEFINE DispatchTailEntry g_fntrace_dispatch_ring[PSX_DISPATCH_TAIL_ENTRIES] = {};
PSX_DEFINE uint64_t g_fntrace_dispatch_seq = 0;
PSX_DEFINE StackSwitchEntry g_fntrace_stack_ring[PSX_STACK_SWITCH_ENTRIES] = {};
PSX_DEFINE uint64_t g_fntrace_stack_seq = 0;
PSX_DEFINE FnTraceEntry g_fntrace_entry = {};
PSX_DEFINE uint64_t g_fntrace_entry_seq = 0;
PSX_DEFINE int32_t g_fntrace_game_start_pending = 0;
PSX_DEFINE FntraceFast g_fntrace_fast = {1, 0, 0};

// Neighbours that a program may leave out: the CD-ROM drive's game-phase
// speed and the boot-state capture of the state subsystem.
extern "C" void cdrom_notify_game_started(void) __attribute__((weak));
extern "C" void boot_state_trigger_capture(PsxCpuContext* ctx) __attribute__((weak));
// The compiled game's text, from the generated glue of a game build.
extern "C" int psx_game_address_in_text(uint32_t address) __attribute__((weak));
extern "C" int psx_game_text_native_ok(uint32_t address) __attribute__((weak));

namespace {

struct Fntrace {
  uint32_t armed[PSX_FNTRACE_ARM_MAX];
  uint32_t armed_count;
  int arm_all;
  int trace_all;  // PSX_FNTRACE_ALL; -1 until read
  uint32_t game_entry;  // physical; 0 = unknown
  int game_started;
};
Fntrace s_fn = {{}, 0, 0, -1, 0, 0};

void refresh_slow() {
  g_fntrace_fast.slow = s_fn.trace_all != 0 || s_fn.arm_all || s_fn.armed_count || (s_fn.game_entry && !s_fn.game_started);
}

__attribute__((noinline, cold)) void read_trace_all() {
  s_fn.trace_all = psx_env_switch_on("PSX_FNTRACE_ALL");
  refresh_slow();
}

bool trace_all() {
  if (PSX_UNLIKELY(s_fn.trace_all < 0)) read_trace_all();
  return s_fn.trace_all;
}

bool armed(uint32_t pc) {
  if (s_fn.arm_all) return true;
  for (uint32_t i = 0; i < s_fn.armed_count; ++i)
    if (s_fn.armed[i] == pc) return true;
  return false;
}

uint32_t parity_read_word(void* ctx, uint32_t address) {
  return static_cast<PsxCpuContext*>(ctx)->load32(address);
}

// The rare parts of fntrace_record, kept out of line so that its common
// path needs few saved registers.
__attribute__((noinline, cold)) void note_stack_switch(uint32_t pc, uint32_t ra, uint32_t sp) {
  if (g_fntrace_fast.last_sp) {
    const uint32_t pcb = psx_read_word(PSX_KERNEL_PCB_PTR);
    const uint64_t seq = g_fntrace_stack_seq++;
    g_fntrace_stack_ring[seq % PSX_STACK_SWITCH_ENTRIES] = StackSwitchEntry{
        seq, psx_get_cycle_count(), g_fntrace_fast.last_sp, sp, pc, ra, pcb ? psx_read_word(pcb) : 0,
        uint32_t(psx_core::host_frame_count())};
  }
  g_fntrace_fast.last_sp = sp;
}

// Every token of text as fntrace_arm would take it.
void arm_from_text(const char* text) {
  const char* seps = " \t\r\n,;";
  const char* p = text;
  while (*p) {
    p += strspn(p, seps);
    const size_t n = strcspn(p, seps);
    if (n == 0) break;
    if (n == 3 && strncasecmp(p, "all", 3) == 0) {
      s_fn.arm_all = 1;
    } else if (isdigit(static_cast<unsigned char>(p[0]))) {
      fntrace_arm(uint32_t(strtoul(p, nullptr, 0)));
    }
    p += n;
  }
  refresh_slow();
}

__attribute__((noinline, cold)) void record_entry(const PsxCpuContext* ctx, uint32_t pc, uint32_t ra, uint32_t sp) {
  g_fntrace_entry = FnTraceEntry{uint32_t(psx_core::host_frame_count()), pc, ra, ctx->gpr[4], ctx->gpr[5],
                                 ctx->gpr[6], ctx->gpr[7], ctx->gpr[19], sp};
  ++g_fntrace_entry_seq;
}

// Every step of a dispatch, for the dispatches the common path leaves: mod
// hooks or the parity trace armed, or the slow word set.
__attribute__((noinline)) void record_full(PsxCpuContext* ctx, uint32_t pc) {
  const uint32_t ra = ctx->gpr[31], sp = ctx->gpr[29];
  if (PSX_UNLIKELY(g_mod_dispatch_hooks)) mod_runtime_on_dispatch(pc);
  fntrace_ring_write(pc, ra, sp);
  if (PSX_UNLIKELY((sp >> 16) != (g_fntrace_fast.last_sp >> 16))) note_stack_switch(pc, ra, sp);
  if (PSX_UNLIKELY(g_mod_dispatch_hooks)) text_xlate_on_dispatch(ctx, pc);
  if (PSX_UNLIKELY(g_parity_trace_armed)) parity_trace_record(0, pc, ra, sp, pc, parity_read_word, ctx);
  if (PSX_UNLIKELY(g_psx_bail_flattened != g_fntrace_fast.last_bail_flattened)) {
    g_fntrace_fast.last_bail_flattened = g_psx_bail_flattened;
    psx_bail_record(g_debug_current_func_addr, sp, pc, ra);
  }
  fntrace_maybe_mark_game_started(ctx, pc);
  // A jump into the exception vectors or to address 0 freezes the
  // interpreter's instruction log; the dispatch that froze it is the last
  // one recorded.
  const int was_frozen = g_insn_log_frozen;
  if ((pc & 0x1FFFFFC0u) == 0) g_insn_log_frozen = 1;
  if (PSX_UNLIKELY(trace_all() || s_fn.arm_all || s_fn.armed_count) && !was_frozen &&
      (trace_all() || armed(pc)))
    record_entry(ctx, pc, ra, sp);
}

__attribute__((noinline, cold)) void note_bail(uint32_t pc, uint32_t ra, uint32_t sp) {
  g_fntrace_fast.last_bail_flattened = g_psx_bail_flattened;
  psx_bail_record(g_debug_current_func_addr, sp, pc, ra);
}

}  // namespace

// The common path: the dispatch ring, the stack-switch and bail notes and
// the freeze of the instruction log, the same steps record_full takes when
// nothing else is armed.
void fntrace_record(PsxCpuContext* ctx, uint32_t pc) {
  if (PSX_UNLIKELY(g_mod_dispatch_hooks | g_parity_trace_armed | g_fntrace_fast.slow)) return record_full(ctx, pc);
  const uint32_t ra = ctx->gpr[31], sp = ctx->gpr[29];
  fntrace_ring_write(pc, ra, sp);
  if (PSX_UNLIKELY((sp >> 16) != (g_fntrace_fast.last_sp >> 16))) note_stack_switch(pc, ra, sp);
  if (PSX_UNLIKELY(g_psx_bail_flattened != g_fntrace_fast.last_bail_flattened)) note_bail(pc, ra, sp);
  if ((pc & 0x1FFFFFC0u) == 0) g_insn_log_frozen = 1;
}

uint64_t fntrace_dispatch_rounds(void) { return g_fntrace_dispatch_seq; }

void fntrace_set_game_range(uint32_t entry, uint32_t) {
  s_fn.game_entry = entry & 0x1FFFFFFF;
  s_fn.game_started = 0;
  g_fntrace_game_start_pending = s_fn.game_entry != 0;
  refresh_slow();
}

int fntrace_is_game_started(void) { return s_fn.game_started; }

void fntrace_mark_game_started(PsxCpuContext* ctx) {
  if (s_fn.game_started) return;
  s_fn.game_started = 1;
  g_fntrace_game_start_pending = 0;
  refresh_slow();
  dirty_ram_clear_image_baseline();
  memory_clear_low_boot_scratch();
  if (&cdrom_notify_game_started) cdrom_notify_game_started();
  if (&boot_state_trigger_capture) boot_state_trigger_capture(ctx);
}

void fntrace_maybe_mark_game_started(PsxCpuContext* ctx, uint32_t pc) {
  if (PSX_LIKELY(s_fn.game_started || !s_fn.game_entry)) return;
  if ((pc & 0x1FFFFFFF) == s_fn.game_entry ||
      (dirty_ram_text_image_registered() && &psx_game_address_in_text && psx_game_address_in_text(pc) &&
       psx_game_text_native_ok(pc)))
    fntrace_mark_game_started(ctx);
}

void fntrace_arm(uint32_t address) {
  if (address == 0) {
    fntrace_arm_clear();
  } else if (address == 0xFFFFFFFFu) {
    s_fn.arm_all = 1;
  } else {
    for (uint32_t i = 0; i < s_fn.armed_count; ++i)
      if (s_fn.armed[i] == address) return;
    if (s_fn.armed_count < PSX_FNTRACE_ARM_MAX) s_fn.armed[s_fn.armed_count++] = address;
  }
  refresh_slow();
}

void fntrace_arm_clear(void) {
  s_fn.armed_count = 0;
  s_fn.arm_all = 0;
  refresh_slow();
}

uint32_t fntrace_arm_count(void) { return s_fn.armed_count; }
uint32_t fntrace_arm_get(uint32_t index) { return index < s_fn.armed_count ? s_fn.armed[index] : 0; }

void fntrace_arm_from_env(const char* name) {
  const char* v = name ? getenv(name) : nullptr;
  if (v) arm_from_text(v);
}

void fntrace_clear(void) { g_fntrace_entry_seq = 0; }

uint32_t parity_host_frame(void) { return uint32_t(psx_core::host_frame_count()); }
uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }
