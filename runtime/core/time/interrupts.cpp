// The interrupt controller and VBlank scheduling (see interrupts.h).
//
// VBlank is counted in cycles since the last one. Each due VBlank, in order:
// the VBlank host hook (paces the host frame, may switch fibers and always
// returns here), the VBlank entry hook, the VBlank interrupt (I_STAT bit 0),
// the GPU's VBlank work and the audio pump. While a memory-card exchange is
// active and the serial port keeps changing, VBlank is held back, at most
// PSX_VBLANK_CARD_HOLD_PERIODS periods after the serial port last changed:
// the game's card code must not be interrupted mid-exchange.
//
// Guest thread only.
#include "runtime/core/time/interrupts.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/device_trace.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/trace/event_ring.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu_vblank.h"

// Turns elapsed cycles into VBlank interrupts and keeps the interrupt-pending bit of CAUSE in step
// with I_STAT and I_MASK. Cycles enter through interrupts_advance_cycles, which adds them to the
// count in s_irq and lets the service loop raise each VBlank that has come due. The host service
// question and the SPU sample event are timed from the clock itself instead, and are answered only
// when a caller asks. Callers install the hooks and the CAUSE pointer; a hook left null is
// skipped, and without the pointer no CAUSE bit is written.
PSX_DEFINE uint32_t vblank_cycles = PSX_VBLANK_CYCLES_NTSC;
PSX_DEFINE uint64_t g_vblank_raise_count = 0;
PSX_DEFINE uint64_t g_spu_sample_deadline_queries = 0;
PSX_DEFINE uint64_t g_spu_sample_mode_rejects = 0;
PSX_DEFINE uint64_t g_spu_sample_pump_null_rejects = 0;
PSX_DEFINE uint64_t g_spu_sample_ctrl_rejects = 0;
PSX_DEFINE uint64_t g_spu_sample_enabled_queries = 0;
PSX_DEFINE uint64_t g_spu_sample_service_checks = 0;
PSX_DEFINE uint64_t g_spu_sample_enabled_services = 0;
PSX_DEFINE uint64_t g_spu_sample_raw_boundaries = 0;
PSX_DEFINE uint64_t g_spu_sample_deferred_mismatches = 0;
PSX_DEFINE uint64_t g_spu_sample_service_pumps = 0;
PSX_DEFINE uint32_t g_spu_sample_last_query_phase = 0;
PSX_DEFINE uint32_t g_spu_sample_last_query_delta = 0;
PSX_DEFINE uint32_t g_spu_sample_last_service_phase = 0;

// The render-baseline recorder belongs to the state subsystem; a program
// without it never arms it.
extern "C" int32_t g_native_render_baseline_armed __attribute__((weak));
extern "C" void native_render_baseline_observe_vblank_impl(void) __attribute__((weak));

namespace {

constexpr uint32_t kCauseIp2 = 1u << 10;
// I_STAT and I_MASK bits 0 to 10; higher bits never drive IP2.
constexpr uint32_t kIrqLines = 0x7FF;
constexpr uint32_t kVblankEventSource = 16;
constexpr uint32_t kSpuIrqEnable = 1u << 6;
constexpr uint64_t kHostServiceGap = 33867;
// As service_last_cycle it means that the present hook has not run yet.
constexpr uint64_t kNever = ~uint64_t(0);
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

struct InterruptState {
  uint32_t* cause;
  uint32_t since_vblank;
  int in_vblank;  // the due VBlanks are being raised (hooks may call back)
  PsxVblankHostHook host_hook;
  PsxVblankEntryHook entry_hook;
  PsxAudioPumpHook audio_pump;
  PsxHostServiceHook service_hook;
  uint64_t service_last_cycle;
  int service_busy;
  uint32_t sio_seq;         // the serial port's sequence as last seen
  uint64_t sio_seq_cycle;   // when it last changed
  int spu_sample_mode;      // -1 until PSX_SPU_SAMPLE_EVENTS is read
};
InterruptState s_irq = {nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, kNever, 0, 0, 0, -1};

// Only the exact text "0" turns the mode off; unset, empty or "00" leaves it on. The answer is
// kept, so later changes to the environment have no effect.
int spu_sample_mode() {
  if (s_irq.spu_sample_mode < 0) {
    const char* v = getenv("PSX_SPU_SAMPLE_EVENTS");
    s_irq.spu_sample_mode = !(v && v[0] && strcmp(v, "0") == 0);
  }
  return s_irq.spu_sample_mode;
}

// The stamp is the time the change was noticed, not made, so this runs at every service call,
// before the hold is judged.
void note_serial_activity() {
  uint32_t seq = sio_get_seq();
  if (seq == s_irq.sio_seq) return;
  s_irq.sio_seq = seq;
  s_irq.sio_seq_cycle = psx_get_cycle_count();
}

// A memory-card exchange holds the due VBlank back.
bool card_holds_vblank() {
  if (!sio_card_protocol_active()) return false;
  uint64_t now = psx_get_cycle_count();
  // A clock that reads earlier than the stamp counts as no quiet time at all, which keeps the
  // unsigned difference from wrapping and ending the hold at once.
  uint64_t quiet = now >= s_irq.sio_seq_cycle ? now - s_irq.sio_seq_cycle : 0;
  return quiet < uint64_t(PSX_VBLANK_CARD_HOLD_PERIODS) * vblank_cycles;
}

void raise_vblank() {
  if (s_irq.host_hook) s_irq.host_hook();
  if (s_irq.entry_hook) s_irq.entry_hook();
  psx_irq_note_vblank();
  // Subtracting keeps the overshoot, so lateness does not add up: with a period of 1000 and a
  // count of 1040, 40 cycles carry over. The two hooks above still see the full count.
  s_irq.since_vblank -= vblank_cycles;
  uint64_t now = psx_get_cycle_count();
  event_ring_record_aux(EVENT_RING_DEQ, kVblankEventSource, uint32_t(now));
  event_ring_record_aux(EVENT_RING_ENQ, kVblankEventSource, uint32_t(now + vblank_cycles));
  i_stat |= 1;
  psx_irq_refresh_cause_ip2();
  device_trace_note(0, 0);
  ++g_vblank_raise_count;
  event_ring_record(EVENT_RING_ISTAT_RAISE, 0);
  gpu_vblank_tick();
  // The weak symbols' addresses must be tested before use: in a program without the recorder they
  // are null.
  if (&g_native_render_baseline_armed && g_native_render_baseline_armed && &native_render_baseline_observe_vblank_impl)
    native_render_baseline_observe_vblank_impl();
  if (s_irq.audio_pump) s_irq.audio_pump();
}

// Takes the low bytes first by shifting, so the hash does not depend on the host's byte order.
inline uint64_t fnv1a(uint64_t h, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) h = (h ^ ((value >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
  return h;
}

}  // namespace

void psx_irq_raise(uint32_t line, uint32_t source) {
  i_stat |= 1u << (line & 31);
  psx_irq_refresh_cause_ip2();
  device_trace_note(line, source);
}

// Follows the level of the lines, so it clears as well as sets: I_STAT 1 with I_MASK 8 clears IP2,
// with I_MASK 9 it sets it. It must run after a change to either register, or CAUSE stays stale.
void psx_irq_refresh_cause_ip2(void) {
  if (!s_irq.cause) return;
  if (i_stat & i_mask & kIrqLines) *s_irq.cause |= kCauseIp2;
  else *s_irq.cause &= ~kCauseIp2;
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
  s_irq.cause = cause;
  psx_irq_refresh_cause_ip2();
}

// Drops the host service hook, so that one has to be installed after this call; the VBlank, entry
// and audio hooks stay. Stamping the serial port now makes the start count as fresh activity.
void interrupts_init(void) {
  s_irq.service_hook = nullptr;
  s_irq.service_last_cycle = kNever;
  s_irq.service_busy = 0;
  i_stat = 0;
  i_mask = 0;
  s_irq.since_vblank = 0;
  g_vblank_raise_count = 0;
  psx_irq_delivery_reset();
  s_irq.sio_seq = sio_get_seq();
  s_irq.sio_seq_cycle = psx_get_cycle_count();
  psx_irq_refresh_cause_ip2();
}

void interrupts_resync_after_restore(void) {
  // A restore made from inside the VBlank service resumes the guest through
  // the scheduler and never returns to it: no service is running any more.
  s_irq.in_vblank = 0;
  psx_irq_delivery_reset();
  g_ls_suppress_record = 0;
  gpu_vblank_clear_deferred_present();
}

void interrupts_service_scheduled_events(void) {
  note_serial_activity();
  // A hook that advances the clock comes back here while a VBlank is being raised. Its cycles are
  // already in the count, and the outer loop rereads that, so nothing is lost. A zero period would
  // never end the loop.
  if (s_irq.in_vblank || vblank_cycles == 0) return;
  s_irq.in_vblank = 1;
  while (s_irq.since_vblank >= vblank_cycles && !card_holds_vblank()) raise_vblank();
  s_irq.in_vblank = 0;
}

void interrupts_advance_cycles(uint32_t n) {
  s_irq.since_vblank += n;
  interrupts_service_scheduled_events();
}

// Gives 0 while a due VBlank is held back, not the time until the hold ends.
uint32_t interrupts_cycles_to_vblank(void) {
  return s_irq.since_vblank >= vblank_cycles ? 0 : vblank_cycles - s_irq.since_vblank;
}

uint32_t interrupts_get_cycles_since_vblank(void) { return s_irq.since_vblank; }
// Raises nothing itself; a value of a full period or more is due at the next service call.
void interrupts_set_cycles_since_vblank(uint32_t cycles) { s_irq.since_vblank = cycles; }

void psx_interrupts_set_vblank_host_hook(PsxVblankHostHook hook) { s_irq.host_hook = hook; }
void psx_mod_set_vblank_entry_hook(PsxVblankEntryHook hook) { s_irq.entry_hook = hook; }
void psx_set_midframe_audio_pump(PsxAudioPumpHook hook) { s_irq.audio_pump = hook; }

void psx_interrupts_set_host_service_hook(PsxHostServiceHook hook) {
  s_irq.service_hook = hook;
  s_irq.service_last_cycle = kNever;
}

int psx_interrupts_host_service_due(uint64_t now) {
  if (!s_irq.service_hook || s_irq.service_busy) return 0;
  const uint64_t last = s_irq.service_last_cycle;
  // The gap must be exceeded: after a run at cycle 1000 the next is due from 34868. A clock set
  // back behind the last run makes it due at once.
  return last == kNever || now < last || now - last > kHostServiceGap;
}

int psx_interrupts_host_service_slot(uint64_t now) {
  if (!psx_interrupts_host_service_due(now)) return 0;
  // Time and busy flag are set before the call, so a hook that leads back here gets 0 instead of
  // running again, and the gap counts from the hook's start.
  s_irq.service_last_cycle = now;
  s_irq.service_busy = 1;
  s_irq.service_hook();
  s_irq.service_busy = 0;
  return 1;
}

// The refusals return the largest value, which drops out when callers take a minimum.
uint32_t psx_spu_sample_event_cycles_to_next(void) {
  ++g_spu_sample_deadline_queries;
  if (!spu_sample_mode()) {
    ++g_spu_sample_mode_rejects;
    return kNoEvent;
  }
  if (!s_irq.audio_pump) {
    ++g_spu_sample_pump_null_rejects;
    return kNoEvent;
  }
  if (!(spu_ctrl_read() & kSpuIrqEnable)) {
    ++g_spu_sample_ctrl_rejects;
    return kNoEvent;
  }
  ++g_spu_sample_enabled_queries;
  uint32_t phase = uint32_t(psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES);
  // Never 0: with a period of 100, phase 30 gives 70, and phase 0 gives the whole 100 to the next
  // boundary.
  uint32_t delta = PSX_SPU_SAMPLE_CYCLES - phase;
  g_spu_sample_last_query_phase = phase;
  g_spu_sample_last_query_delta = delta;
  return delta;
}

void psx_spu_sample_event_service(void) {
  ++g_spu_sample_service_checks;
  if (!spu_sample_mode() || !s_irq.audio_pump) return;
  bool enabled = spu_ctrl_read() & kSpuIrqEnable;
  uint32_t phase = uint32_t(psx_cycle_count % PSX_SPU_SAMPLE_CYCLES);
  // Only this reading decides the pump; phase, from the bare variable, feeds the counters, and a
  // disagreement at phase 0 is counted as a mismatch.
  bool boundary_now = psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES == 0;
  if (enabled) {
    ++g_spu_sample_enabled_services;
    g_spu_sample_last_service_phase = phase;
  }
  if (phase == 0) {
    ++g_spu_sample_raw_boundaries;
    if (!boundary_now) ++g_spu_sample_deferred_mismatches;
  }
  // A call that lands between boundaries pumps nothing and is not made up later.
  if (enabled && boundary_now) {
    ++g_spu_sample_service_pumps;
    s_irq.audio_pump();
  }
}

uint64_t interrupts_cosim_hash(uint64_t h) {
  h = fnv1a(h, s_irq.since_vblank, 4);
  h = fnv1a(h, s_irq.sio_seq_cycle, 8);
  return fnv1a(h, psx_get_in_exception(), 1);
}

void interrupts_cosim_dump(uint32_t* since_vblank, uint32_t* in_exception) {
  if (since_vblank) *since_vblank = s_irq.since_vblank;
  if (in_exception) *in_exception = psx_get_in_exception();
}

// Searches from the newest record back, prints the first with a VBlank pending and stops; without
// one it prints nothing. With 5000 records counted it reads numbers 4999 down to 904, the oldest
// still in the ring.
void interrupts_log_last_vblank_irqctx(const char* tag) {
  uint64_t seq = g_irqctx_seq;
  uint64_t kept = seq < PSX_IRQCTX_RING_ENTRIES ? seq : PSX_IRQCTX_RING_ENTRIES;
  for (uint64_t k = 1; k <= kept; ++k) {
    const PsxIrqCtxRecord& r = g_irqctx_ring[(seq - k) & (PSX_IRQCTX_RING_ENTRIES - 1)];
    if (!r.vblank_pending) continue;
    fprintf(stderr,
            "corvane: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x epc=%08x "
            "v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
            tag ? tag : "?", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.restored, r.same_thread,
            r.reason, r.exit_pc, r.epc, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved);
    fflush(stderr);
    return;
  }
}
