// DMA controller registers and interrupts: the seven channel register sets,
// DPCR and DICR as the memory bus reads and writes them, the completion of
// a channel with its DICR flag, and the DMA interrupt (line 3), raised only
// on the rising edge of DICR bit 31.
//
// DICR is stored without bit 31, which every read computes: bit 15 (force)
// set, or bit 23 (master enable) set with any flag of bits 24..30. Bits
// 7..14 are never stored. Guest thread only.
#include "runtime/core/trace/event_ring.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma_internal.h"

PSX_DEFINE int32_t g_dma_exec_depth = 0;
PSX_DEFINE int32_t g_dma_cur_ch = -1;
PSX_DEFINE uint32_t g_dma_cur_madr = 0;
PSX_DEFINE uint32_t g_dma_cur_bcr = 0;
PSX_DEFINE uint32_t g_dma_initiator_pc = 0;

namespace dma {

namespace {

State reset_state() {
  State s{};
  s.dpcr = DMA_DPCR_RESET;
  return s;
}

}  // namespace

State g_dma = reset_state();  // the power-on state, before any dma_init
uint32_t g_initiator[DMA_CHANNELS];

namespace {

// The numbered event-ring kind of a completion (its detail is channel + 1).
constexpr uint16_t kEventChannelDone = 10;

void write_dicr(uint32_t value, uint32_t lanes) {
  uint32_t before = dicr_read_value(g_dma.dicr), i_stat_before = i_stat;
  uint32_t written = value & lanes;
  uint32_t writable = 0x00FF807Fu & lanes;  // bits 0..6, the force bit and the enables
  uint32_t d = (g_dma.dicr & ~writable) | (written & writable);
  d &= ~(written & kDicrFlags);             // a written 1 acknowledges a flag
  g_dma.dicr = d;
  if (!(before >> 31) && (dicr_read_value(d) >> 31)) psx_irq_raise(DMA_IRQ_LINE, (d >> 24) & 0x7F);
  trace_dicr_write(value, lanes, before, i_stat_before);
}

// A CHCR store: start or stop when the lanes cover bit 24, else only store.
void write_chcr(int n, uint32_t value, uint32_t lanes) {
  uint32_t& chcr = g_dma.ch[n].chcr;
  chcr = (value & lanes) | (chcr & ~lanes);
  if (!(lanes & kChcrBusy)) return;
  if (chcr & kChcrBusy) start_channel(n);
  else stop_channel(n);
}

void write_register(uint32_t address, uint32_t value, uint32_t lanes) {
  uint32_t off = address & 0x7C;  // 0x1F801080 is offset 0
  int n = int(off >> 4);
  if (n < DMA_CHANNELS) {
    ChannelRegs& c = g_dma.ch[n];
    switch (off & 0xC) {
      case 0x0: c.madr = (value & lanes) | (c.madr & ~lanes); break;
      case 0x4: c.bcr = (value & lanes) | (c.bcr & ~lanes); break;
      case 0x8: write_chcr(n, value, lanes); break;
      default: break;  // no register; the store is ignored
    }
    return;
  }
  if (off == 0x70) g_dma.dpcr = (value & lanes) | (g_dma.dpcr & ~lanes);
  else if (off == 0x74) write_dicr(value, lanes);
  else ++g_io_openbus_writes;
}

}  // namespace

ExecContext exec_enter(int n, uint32_t madr) {
  ExecContext saved = {g_dma_cur_ch, g_dma_cur_madr, g_dma_cur_bcr, g_dma_initiator_pc};
  g_dma_cur_ch = n;
  g_dma_cur_madr = madr;
  g_dma_cur_bcr = g_dma.ch[n].bcr;
  g_dma_initiator_pc = g_initiator[n];
  return saved;
}

void exec_leave(const ExecContext& saved) {
  g_dma_cur_ch = saved.ch;
  g_dma_cur_madr = saved.madr;
  g_dma_cur_bcr = saved.bcr;
  g_dma_initiator_pc = saved.initiator;
}

void complete(int n) {
  uint32_t before = dicr_read_value(g_dma.dicr), i_stat_before = i_stat;
  ChannelRegs& c = g_dma.ch[n];
  c.chcr &= ~(kChcrBusy | kChcrTrigger);
  uint32_t d = g_dma.dicr;
  if (((d >> (16 + n)) & 1) && (d & kDicrMaster)) {
    bool line_was_low = !(d & (kDicrForce | kDicrFlags));
    d |= 1u << (24 + n);
    g_dma.dicr = d;
    if (line_was_low) psx_irq_raise(DMA_IRQ_LINE, (d >> 24) & 0x7F);
  }
  trace_channel(DMA_TRACE_COMPLETE, n, 0, before, i_stat_before);
  event_ring_record_aux(EVENT_RING_DMA_DONE, uint32_t(n), c.chcr);
  event_ring_record_aux(kEventChannelDone, uint32_t(n + 1), c.chcr);
}

}  // namespace dma

using namespace dma;

void dma_init(void) {
  g_dma = reset_state();
  g_dma_exec_depth = 0;
  g_dma_cur_ch = -1;
  g_dma_cur_madr = g_dma_cur_bcr = g_dma_initiator_pc = 0;
  diag_reset();
}

uint32_t dma_read(uint32_t address) {
  uint32_t off = address & 0x7C;
  int n = int(off >> 4);
  if (n < DMA_CHANNELS) {
    const ChannelRegs& c = g_dma.ch[n];
    switch (off & 0xC) {
      case 0x0: return c.madr;
      case 0x4: return c.bcr;
      case 0x8:
        if (n == 2) note_chcr_poll();
        return c.chcr;
      default: return 0;
    }
  }
  if (off == 0x70) return g_dma.dpcr;
  if (off == 0x74) return dicr_read_value(g_dma.dicr);
  ++g_io_openbus_reads;
  return 0;
}

void dma_write(uint32_t address, uint32_t value) { write_register(address, value, 0xFFFFFFFFu); }

void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask) { write_register(address, value, mask); }

uint32_t dma_get_dicr(void) { return dicr_read_value(g_dma.dicr); }
uint32_t dma_get_dpcr(void) { return g_dma.dpcr; }
