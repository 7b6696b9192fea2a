// DMA channel transfers and pacing: what a start of each channel does, how
// the paced streams (MDEC in, MDEC out, CD-ROM) move their words as guest
// time passes, the completion timers, and the device-clock queries.
//
// Pacing: MDEC in and CD-ROM move 1 word per cycle, MDEC out 1 per 14
// cycles, and each waits for its device. GPU block, burst and GPU-to-RAM
// transfers and SPU transfers move their words inside the start and then
// complete after 1 (GPU) or 48 (SPU) cycles per word; PIO and OTC complete
// inside the start. A stream's accumulator keeps the cycles it could not
// yet spend, saturating at 0xFFFFFFFF. Addresses wrap inside RAM by the
// RAM word mask. Guest thread only.
#include <stdio.h>
#include <string.h>

#include "game/native_render/guest_render.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/trace/event_ring.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_capture.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma_internal.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"

namespace dma {
namespace {

// The numbered event-ring kind of a start (its detail is channel + 1, its
// value the word count).
constexpr uint16_t kEventChannelStart = 9;
// Audio trace kinds of SPU transfers.
constexpr int kAudioTraceToSpu = 8, kAudioTraceFromSpu = 11;
// RAM that overlay capture and the CD-ROM DMA log leave alone.
constexpr uint32_t kCaptureExemptLo = 0x1C0000, kCaptureExemptHi = 0x1FFFFF;

inline uint32_t min3(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t m = a < b ? a : b;
  return m < c ? m : c;
}

inline uint32_t ram_mask() { return memory_get_ram_word_mask(); }

// The render transaction layer lets channel 2 start or complete unless its
// snapshot cannot be read or a finished transaction still holds the GPU.
bool transaction_settled() {
  GuestRenderTransactionSnapshot t;
  if (guest_render_transaction_snapshot(&t)) return false;
  return !(t.state == GUEST_RENDER_TX_FINISHED && (t.last_rollback_status || t.result == 18 || t.result == 20));
}

// Observation reasons of a channel-2 start and of its delayed completion.
constexpr uint32_t kObserveToRam = 4, kObserveCompletion = 5, kObserveSecondList = 8, kObserveLateCommand = 9;

bool gpu_start_allowed(uint32_t chcr) {
  const uint32_t reason = !(chcr & kChcrFromRam)     ? kObserveToRam
                          : sync_mode(chcr) == 2 ? kObserveSecondList
                                                 : kObserveLateCommand;
  return gpu_render_transaction_observation_guard(reason) && transaction_settled();
}

bool gpu_completion_allowed() {
  return gpu_render_transaction_observation_guard(kObserveCompletion) && transaction_settled();
}

[[noreturn]] void insane_length(int n, uint32_t words) {
  const ChannelRegs& c = g_dma.ch[n];
  char message[160];
  snprintf(message, sizeof message,
           "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)", n, words, c.madr,
           c.bcr, c.chcr);
  psx_fatal_halt(message);
}

void start_stream(int slot, uint32_t words, uint32_t madr) {
  Stream& s = g_dma.stream[slot];
  s.active = s.started = 1;
  s.total = s.remaining = words;
  s.acc = 0;
  s.start = madr & ram_mask();
}

void forget_mdec_out_source() {
  g_dma.out_event = 0;
  g_dma.out_depth = 0;
  g_dma.out_captured = 0;
}

void capture_mdec_out_source() {
  g_dma.out_event = ram_provenance_publish_event();
  g_dma.out_depth = mdec_dma_output_depth();
  g_dma.out_captured = 1;
}

// ---- Starts.

void start_mdec_in(uint32_t words) {
  if (g_dma.stream[kStreamMdecIn].active) return;
  start_stream(kStreamMdecIn, words, g_dma.ch[0].madr);
  mdec_debug_dma_in_start();
}

void start_mdec_out(uint32_t words) {
  if (g_dma.stream[kStreamMdecOut].active) return;
  start_stream(kStreamMdecOut, words, g_dma.ch[1].madr);
  capture_mdec_out_source();
  mdec_debug_dma_out_start();
}

void start_gpu() {
  const ChannelRegs& c = g_dma.ch[2];
  uint32_t sync = sync_mode(c.chcr), step = step_of(c.chcr), start = c.madr & ram_mask();
  uint32_t bs = c.bcr & 0xFFFF, ba = c.bcr >> 16, moved = 0;
  if (c.chcr & kChcrFromRam) {
    if (sync == 2) return gpu_list_start();  // completes when the walk ends
    if (sync == 1) moved = gpu_block(start, bs * ba, step);
    else if (sync == 0) moved = gpu_burst(start, bs ? bs : 0x10000, step);
  } else if (sync == 1) {
    moved = gpu_to_ram(start, bs * ba, step);
  }
  if (moved) arm_timer(2, moved, moved);
  else complete(2);
}

void start_cdrom(uint32_t words) {
  ChannelRegs& c = g_dma.ch[3];
  if (c.chcr & kChcrFromRam) {  // the drive takes no data: dropped, no completion
    c.chcr &= ~(kChcrBusy | kChcrTrigger);
    return;
  }
  if (g_dma.stream[kStreamCdrom].active) return;
  start_stream(kStreamCdrom, words, c.madr);
  cdrom_history_open();
  if (words == 0) {
    cdrom_history_close(1);
    g_dma.stream[kStreamCdrom] = Stream{};
    complete(3);
  }
}

void start_spu(uint32_t words) {
  ChannelRegs& c = g_dma.ch[4];
  const uint32_t mask = ram_mask(), step = step_of(c.chcr), start = c.madr & mask;
  uint32_t a = start;
  if (c.chcr & kChcrFromRam) {
    for (uint32_t i = 0; i < words; ++i, a = (a + step) & mask) spu_dma_write(psx_read_word(a));
  } else {
    for (uint32_t i = 0; i < words; ++i, a = (a + step) & mask) {
      uint32_t w = spu_dma_read();
      g_dma_cur_madr = a;
      psx_write_word(a, w);
    }
  }
  c.madr = a;
  audio_trace_event((c.chcr & kChcrFromRam) ? kAudioTraceToSpu : kAudioTraceFromSpu, int32_t(words), int32_t(start));
  uint64_t cycles = uint64_t(words) * kSpuCycles;
  arm_timer(4, words, cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(cycles));
}

void start_pio(uint32_t words) {
  ChannelRegs& c = g_dma.ch[5];
  const uint32_t mask = ram_mask(), step = step_of(c.chcr);
  uint32_t a = c.madr & mask;
  if (c.chcr & kChcrFromRam) {
    for (uint32_t i = 0; i < words; ++i, a = (a + step) & mask) (void)psx_read_word(a);
  } else {
    for (uint32_t i = 0; i < words; ++i, a = (a + step) & mask) {
      g_dma_cur_madr = a;
      psx_write_word(a, 0);
    }
  }
  c.madr = a;
  complete(5);
}

// Ordering-table clear: each word points at the word below it, the last of
// the count holds the end marker. MADR stays.
void start_otc(uint32_t words) {
  const uint32_t mask = ram_mask();
  uint32_t a = g_dma.ch[6].madr & mask;
  for (uint32_t i = 1; i < words; ++i, a = (a - 4) & mask) {
    g_dma_cur_madr = a;
    psx_write_word(a, (a - 4) & 0xFFFFFF);
  }
  g_dma_cur_madr = a;
  psx_write_word(a, DMA_LIST_END);
  complete(6);
}

// ---- Paced streams.

void end_stream(int slot, int n) {
  g_dma.stream[slot] = Stream{};
  complete(n);
}

void advance_mdec_in(uint32_t cycles) {
  Stream& s = g_dma.stream[kStreamMdecIn];
  ChannelRegs& c = g_dma.ch[0];
  if (!(c.chcr & kChcrFromRam)) {  // the MDEC has nothing to send back here
    mdec_debug_dma_in_end(s.total);
    return end_stream(kStreamMdecIn, 0);
  }
  if (!mdec_dma_write_ready()) return;
  s.acc = sat_add(s.acc, cycles);
  const uint32_t mask = ram_mask();
  uint32_t allowed = s.acc, moved = 0, a = c.madr & mask;
  if (!(c.chcr & kChcrStepBack)) {
    // Offers straight from RAM, each ending at the end of RAM at the latest.
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t ram_size = memory_get_ram_size();
    while (s.remaining && allowed) {
      if (moved && !mdec_dma_write_ready()) break;
      uint32_t offer = min3(allowed, s.remaining, (ram_size - a) / 4);
      uint32_t took = mdec_dma_write_words(reinterpret_cast<const uint32_t*>(ram + a), offer);
      if (!took) break;
      moved += took;
      s.remaining -= took;
      allowed -= took;
      a = (a + 4 * took) & mask;
    }
  } else {
    for (; s.remaining && allowed && mdec_dma_write_ready(); --s.remaining, --allowed, ++moved, a = (a - 4) & mask)
      mdec_dma_write_word(psx_read_word(a));
  }
  s.acc -= moved;
  c.madr = a;
  if (!s.remaining) {
    mdec_debug_dma_in_end(s.total);
    end_stream(kStreamMdecIn, 0);
  }
}

// After a load the provenance of the words already moved is noted again.
void recapture_mdec_out(const Stream& s, uint32_t step) {
  capture_mdec_out_source();
  if (!g_dma.out_event) return;
  const RamProvenanceWordSource src = {1, g_dma.out_depth, g_dma.out_event};
  const uint32_t mask = ram_mask();
  uint32_t a = s.start;
  for (uint32_t i = s.total - s.remaining; i; --i, a = (a + step) & mask) ram_provenance_note_source_word(a, &src);
}

void advance_mdec_out(uint32_t cycles) {
  Stream& s = g_dma.stream[kStreamMdecOut];
  ChannelRegs& c = g_dma.ch[1];
  const uint32_t step = step_of(c.chcr), mask = ram_mask();
  if (!g_dma.out_captured) recapture_mdec_out(s, step);
  if (c.chcr & kChcrFromRam) {  // the MDEC takes no input here
    forget_mdec_out_source();
    return end_stream(kStreamMdecOut, 1);
  }
  if (!mdec_dma_read_ready()) return;
  s.acc = sat_add(s.acc, cycles);
  if (s.acc < kMdecOutCycles) return;
  uint32_t allowed = s.acc == 0xFFFFFFFFu ? 0xFFFFFFFFu : s.acc / kMdecOutCycles, moved = 0, a = c.madr & mask;
  const RamProvenanceWordSource src = {1, g_dma.out_depth, g_dma.out_event};
  const bool note = g_dma.out_event != 0;
  for (; s.remaining && allowed && mdec_dma_read_ready(); --s.remaining, --allowed, ++moved, a = (a + step) & mask) {
    uint32_t w = mdec_dma_read_word();
    g_dma_cur_madr = a;
    psx_write_word(a, w);
    if (note) ram_provenance_note_source_word(a, &src);
  }
  uint64_t spent = uint64_t(moved) * kMdecOutCycles;
  s.acc = spent < s.acc ? s.acc - uint32_t(spent) : 0;
  c.madr = a;
  if (!s.remaining) {
    mdec_debug_dma_out_end();
    forget_mdec_out_source();
    end_stream(kStreamMdecOut, 1);
  }
}

bool capture_exempt(uint32_t a) { return a >= kCaptureExemptLo && a <= kCaptureExemptHi; }

uint32_t capture_length(const Stream& s) {
  uint64_t bytes = uint64_t(s.total) * 4, room = memory_get_ram_size() - s.start;
  return uint32_t(bytes < room ? bytes : room);
}

// Marks the code pages an upward run of words covered (a run wraps at most
// once: it is never longer than RAM).
void mark_run(uint32_t first, uint32_t words) {
  uint64_t bytes = uint64_t(words) * 4, ram_size = memory_get_ram_size();
  if (first + bytes <= ram_size) return dirty_ram_mark_executable_range(first, uint32_t(bytes));
  dirty_ram_mark_executable_range(first, uint32_t(ram_size - first));
  dirty_ram_mark_executable_range(0, uint32_t(first + bytes - ram_size));
}

void advance_cdrom(uint32_t cycles) {
  if (!cdrom_dma_ready()) return;
  Stream& s = g_dma.stream[kStreamCdrom];
  ChannelRegs& c = g_dma.ch[3];
  s.acc = sat_add(s.acc, cycles);
  if (s.remaining == s.total && !capture_exempt(s.start)) overlay_capture_before_dma(s.start, capture_length(s));
  const uint32_t mask = ram_mask(), step = step_of(c.chcr), first = c.madr & mask;
  const bool up = step == 4;
  uint32_t allowed = s.acc, moved = 0, a = first;
  bool dry = false;  // the drive stopped being ready
  // An upward run that the bus would only count and store goes from the
  // sector buffer straight into RAM; anything else word by word below.
  while (up && s.remaining && allowed) {
    uint32_t want = s.remaining < allowed ? s.remaining : allowed;
    const uint32_t room = (mask + 4 - a) / 4;  // words before the run would wrap
    if (want > room) want = room;
    uint8_t* dst = psx_ram_plain_store_run(a, want);
    if (!dst) break;
    uint32_t got = 0;
    for (; got < want && cdrom_dma_ready(); ++got) {
      const uint32_t w = cdrom_dma_read();
      memcpy(dst + 4 * got, &w, 4);
      cdrom_history_word(w);
    }
    psx_ram_count_plain_stores(got);
    if (got) g_dma_cur_madr = a + 4 * (got - 1);
    s.remaining -= got;
    allowed -= got;
    moved += got;
    a = (a + 4 * got) & mask;
    if (got < want) {
      dry = true;
      break;
    }
  }
  for (; !dry && s.remaining && allowed && cdrom_dma_ready();
       --s.remaining, --allowed, ++moved, a = (a + step) & mask) {
    uint32_t w = cdrom_dma_read();
    g_dma_cur_madr = a;
    psx_write_word(a, w);
    cdrom_history_word(w);
    if (!up) dirty_ram_mark_executable_range(a, 4);
  }
  if (up && moved) mark_run(first, moved);
  s.acc -= moved;
  c.madr = a;
  if (s.remaining) return;
  cdrom_history_close(1);
  if (up && !capture_exempt(s.start)) {
    uint32_t length = capture_length(s);
    int32_t lba = cdrom_get_setloc_lba();
    if (lba >= 0) cd_log_append(lba, s.start, length);
    overlay_capture_on_dma(s.start, length, memory_get_ram_ptr() + s.start);
  }
  g_dma.timer[3] = CompletionTimer{};
  end_stream(kStreamCdrom, 3);
}

void advance_timers(uint32_t cycles) {
  for (int n = 0; n < DMA_CHANNELS; ++n) {
    CompletionTimer& t = g_dma.timer[n];
    if (!t.active) continue;
    if (t.cycles > cycles) {
      t.cycles -= cycles;
      continue;
    }
    // The render transaction layer may hold the GPU's completion back; the
    // timer then stays as it was and is tried at every later advance.
    if (n == 2 && !gpu_completion_allowed()) continue;
    t = CompletionTimer{};
    complete(n);
  }
}

inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

uint32_t stream_term(const Stream& s) { return s.acc >= s.remaining ? 0 : s.remaining - s.acc; }

// The nearest completion among the channels of `channels` (bit n: channel n).
uint32_t next_completion(uint32_t channels) {
  uint32_t e = 0xFFFFFFFFu;
  static const int kStreamChannel[3] = {0, 1, 3};
  for (int i = 0; i < 3; ++i) {
    const Stream& s = g_dma.stream[i];
    if (s.active && s.remaining && ((channels >> kStreamChannel[i]) & 1)) e = min_u32(e, stream_term(s));
  }
  if ((channels & 4) && g_dma.walk.active) e = min_u32(e, dma_gpu_ll_cycles_to_event(&g_dma.walk));
  for (int n = 0; n < DMA_CHANNELS; ++n)
    if (g_dma.timer[n].active && ((channels >> n) & 1)) e = min_u32(e, g_dma.timer[n].cycles);
  return e;
}

}  // namespace

uint32_t word_count(int n) {
  const ChannelRegs& c = g_dma.ch[n];
  uint32_t bs = c.bcr & 0xFFFF, ba = c.bcr >> 16;
  if (n == 3 && bs == 0) return cdrom_dma_sector_word_count();
  uint32_t words = bs ? bs : 0x10000;
  if (n != 6 && sync_mode(c.chcr) == 1) words *= ba ? ba : 1;
  return words;
}

void arm_timer(int n, uint32_t words, uint32_t cycles) {
  g_dma.timer[n] = CompletionTimer{1, words, cycles};
  event_ring_record_aux(EVENT_RING_DMA_SCHED, uint32_t(n), g_dma.ch[n].chcr);
}

void start_channel(int n) {
  if (!runnable(n)) return;
  ChannelRegs& c = g_dma.ch[n];
  if (n == 2) {
    if (!gpu_start_allowed(c.chcr)) return;  // CHCR keeps bit 24, nothing is recorded
    if (!(c.chcr & kChcrFromRam) || sync_mode(c.chcr) == 0) guest_render_transaction_clear_pending();
  }
  c.chcr &= ~kChcrTrigger;
  const uint32_t words = word_count(n);
  trace_channel(DMA_TRACE_START, n, words, dicr_read_value(g_dma.dicr), i_stat);
  event_ring_record_aux(EVENT_RING_DMA_KICK, uint32_t(n), c.chcr);
  event_ring_record_aux(kEventChannelStart, uint32_t(n + 1), words);
  // A transfer longer than RAM is a fatal guest state. Channel 2 in sync mode
  // 1 is measured by the words it moves (BS x BA as they are, so a zero field
  // moves nothing); its linked list has no length.
  const uint32_t sync = sync_mode(c.chcr);
  if (!(n == 2 && sync == 2 && (c.chcr & kChcrFromRam))) {
    const uint32_t moving = (n == 2 && sync == 1) ? (c.bcr & 0xFFFF) * (c.bcr >> 16) : words;
    if (moving > memory_get_ram_size() / 4) insane_length(n, moving);
  }

  g_initiator[n] = g_debug_last_store_pc;
  const ExecContext saved = exec_enter(n, c.madr);
  ++g_dma_exec_depth;
  switch (n) {
    case 0: start_mdec_in(words); break;
    case 1: start_mdec_out(words); break;
    case 2: start_gpu(); break;
    case 3: start_cdrom(words); break;
    case 4: start_spu(words); break;
    case 5: start_pio(words); break;
    default: start_otc(words); break;
  }
  --g_dma_exec_depth;
  exec_leave(saved);
}

void stop_channel(int n) {
  switch (n) {
    case 0: g_dma.stream[kStreamMdecIn] = Stream{}; break;
    case 1:
      g_dma.stream[kStreamMdecOut] = Stream{};
      forget_mdec_out_source();
      break;
    case 2: gpu_list_stop(); break;
    case 3:
      cdrom_history_close(0);
      g_dma.stream[kStreamCdrom] = Stream{};
      break;
    default: break;
  }
  g_dma.timer[n] = CompletionTimer{};
}

}  // namespace dma

using namespace dma;

namespace {

// No stream, walk or completion timer is active: an advance has nothing to
// move and the controller no event.
bool idle() {
  uint32_t any = g_dma.stream[0].active | g_dma.stream[1].active | g_dma.stream[2].active | g_dma.walk.active;
  for (const CompletionTimer& t : g_dma.timer) any |= t.active;
  return !any;
}

}  // namespace

void dma_advance(uint32_t cycles) {
  if (!cycles) return;
  if (idle()) {
    g_dma_cur_ch = -1;
    return;
  }
  ++g_dma_exec_depth;
  if (g_dma.stream[kStreamMdecIn].active && runnable(0)) {
    exec_enter(0, g_dma.ch[0].madr);
    advance_mdec_in(cycles);
  }
  if (g_dma.stream[kStreamMdecOut].active && runnable(1)) {
    exec_enter(1, g_dma.ch[1].madr);
    advance_mdec_out(cycles);
  }
  if (g_dma.walk.active && runnable(2)) {
    exec_enter(2, g_dma.walk.current);
    gpu_list_advance(cycles);
  }
  if (g_dma.stream[kStreamCdrom].active && runnable(3) && !(g_dma.ch[3].chcr & kChcrFromRam)) {
    exec_enter(3, g_dma.ch[3].madr);
    advance_cdrom(cycles);
  }
  advance_timers(cycles);
  g_dma_cur_ch = -1;
  --g_dma_exec_depth;
}

uint32_t dma_cycles_to_irq(uint32_t mask) {
  if (!(mask & (1u << DMA_IRQ_LINE))) return 0xFFFFFFFFu;
  return next_completion(0x7F);
}

uint32_t dma_cycles_to_deliverable_irq(uint32_t mask) {
  if (!(mask & (1u << DMA_IRQ_LINE))) return 0xFFFFFFFFu;
  const uint32_t d = g_dma.dicr;
  if (!(d & kDicrMaster)) return 0xFFFFFFFFu;
  return next_completion((d >> 16) & 0x7F);
}

uint32_t dma_cycles_to_internal_event(void) {
  if (idle()) return 0xFFFFFFFFu;
  uint32_t e = dma_cycles_to_shared_event();
  if (g_dma.walk.active && runnable(2)) e = min_u32(e, dma_gpu_ll_cycles_to_event(&g_dma.walk));
  return e;
}

uint32_t dma_cycles_to_shared_event(void) {
  if (idle()) return 0xFFFFFFFFu;
  uint32_t e = 0xFFFFFFFFu;
  const Stream& in = g_dma.stream[kStreamMdecIn];
  if (in.active && in.remaining && runnable(0) && (!(g_dma.ch[0].chcr & kChcrFromRam) || mdec_dma_write_ready()))
    e = 1;
  const Stream& out = g_dma.stream[kStreamMdecOut];
  if (out.active && out.remaining && runnable(1)) {
    if (g_dma.ch[1].chcr & kChcrFromRam) e = 1;
    else if (mdec_dma_read_ready()) e = min_u32(e, out.acc >= kMdecOutCycles - 1 ? 1 : kMdecOutCycles - out.acc);
  }
  const Stream& cd = g_dma.stream[kStreamCdrom];
  if (cd.active && cd.remaining && runnable(3) && ((g_dma.ch[3].chcr & kChcrFromRam) || cdrom_dma_ready())) e = 1;
  for (int n = 0; n < DMA_CHANNELS; ++n)
    if (g_dma.timer[n].active) e = min_u32(e, g_dma.timer[n].cycles);
  return e;
}

int dma_cdrom_transfer_active(void) {
  return g_dma.stream[kStreamCdrom].active && runnable(3) && !(g_dma.ch[3].chcr & kChcrFromRam);
}
