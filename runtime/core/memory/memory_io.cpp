// Routing of the I/O window 0x1F801000-0x1F803FFF to the registers the bus
// keeps itself (memory control, RAM size, I_STAT, I_MASK) and to the devices.
//
// Every access counts itself. A write first brings the devices up to the
// current cycle and then has the next clock add service them, so an event
// it scheduled is not missed (the CD-ROM index write schedules nothing and
// needs neither). Most registers change only when a device event fires or
// a register is written, and every device's advance gives the same result
// however the time between two of its events is split: a read of them
// leaves the devices behind while no event is due. The reads that cannot
// wait (see read_needs_devices_now) bring the devices to now and make the
// schedule stale, so the next access syncs in full.
//
// s is the bit shift of an access inside its aligned word; "merge"
// replaces the addressed bits of a register's current value; "open bus"
// reads 0 and drops the write, counted unless the table says otherwise.
// Device functions receive the address as the table gives it (a word access
// at an unaligned address reaches the register of its aligned word). In
// expansion 2 only the development DUART's transmit register (a byte write
// at 0x1F802023) is wired: it feeds the guest console.
#include "debug/debug_server.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/io_poll.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/kernel/guest_tty.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory_state.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"

namespace psx_memory {
namespace {

constexpr uint32_t kIrqLines = 0x7FF;
constexpr uint32_t kGp0Node = 0x1F801810 / 4;
constexpr uint32_t kTtyTransmit = 0x1F802023;  // DUART channel A transmit holding register

inline uint32_t shift_of(uint32_t p, uint32_t w) { return w == 1 ? (p & 3) * 8 : w == 2 ? (p & 2) * 8 : 0; }
inline uint32_t in_place_mask(uint32_t p, uint32_t w) { return width_mask(w) << shift_of(p, w); }
inline uint32_t merge(uint32_t old, uint32_t p, uint32_t v, uint32_t w) {
  uint32_t m = in_place_mask(p, w);
  return (old & ~m) | ((v << shift_of(p, w)) & m);
}
inline bool in(uint32_t p, uint32_t lo, uint32_t hi) { return p >= lo && p <= hi; }

uint32_t open_bus_read(bool counted) {
  if (counted) ++g_io_openbus_reads;
  return 0;
}
void open_bus_write(bool counted) {
  if (counted) ++g_io_openbus_writes;
}

void acknowledge_istat(uint32_t p, uint32_t v, uint32_t w) {
  uint32_t m = in_place_mask(p, w), placed = v << shift_of(p, w);
  uint32_t before = i_stat;
  i_stat &= ~(m & ~placed & kIrqLines);
  if ((before & 1) && !(i_stat & 1)) ++g_vblank_ack_count;
  psx_irq_refresh_cause_ip2();
}

void write_imask(uint32_t p, uint32_t v, uint32_t w) {
  uint32_t old = i_mask;
  uint32_t now = merge(old, p, v, w) & kIrqLines;
  i_mask = now;
  ImaskTraceEntry& e = g_mem.imask_trace[g_mem.imask_next];
  e.old_mask = old;
  e.new_mask = now;
  e.func_addr = g_debug_current_func_addr;
  e.store_pc = g_debug_last_store_pc;
  e.width_bits = uint8_t(w * 8);
  e.bit7_set = !(old & 0x80) && (now & 0x80);
  e.bit7_cleared = (old & 0x80) && !(now & 0x80);
  e.in_exception = psx_get_in_exception() ? 1 : 0;
  g_mem.imask_next = (g_mem.imask_next + 1) % PSX_IMASK_TRACE_ENTRIES;
  ++g_mem.imask_total;
  g_mem.imask_bit7_set += e.bit7_set;
  g_mem.imask_bit7_clear += e.bit7_cleared;
  sio_card_handoff_on_imask(old, now);
  psx_irq_refresh_cause_ip2();
}

void write_gp0(uint32_t v) {
  if (!gpu_render_transaction_observation_guard(7)) return;
  GpuGp0Source src;
  src.kind = GPU_GP0_SOURCE_CPU;
  src.guest_address = gp0_source_address(g_debug_last_store_pc);
  src.word_index = g_mem.gp0_write_seq++;
  src.node = kGp0Node;
  gpu_set_gp0_source(&src);
  gpu_write_gp0(v);
}

uint32_t route_read(uint32_t p, uint32_t w) {
  uint32_t s = shift_of(p, w), aligned = p & ~3u;
  if (in(p, 0x1F801000, 0x1F80103F)) return g_mem.memctl[(p >> 2) & 15] >> s;
  if (in(p, 0x1F801040, 0x1F80105F)) {
    if (w != 1) return sio_read(p);
    return p < 0x1F801050 ? sio_read(aligned) : open_bus_read(true);
  }
  if (in(p, 0x1F801060, 0x1F801063)) return g_mem.ram_size_reg >> s;
  if (in(p, 0x1F801070, 0x1F801073)) {
    sio_tick(0);
    return i_stat >> s;
  }
  if (in(p, 0x1F801074, 0x1F801077)) return i_mask >> s;
  if (in(p, 0x1F801080, 0x1F8010FF)) return w == 4 ? dma_read(aligned) : dma_read(aligned) >> s;
  if (in(p, 0x1F801100, 0x1F80112F)) return w == 1 ? open_bus_read(true) : timers_read(w == 4 ? aligned : p);
  if (in(p, 0x1F801800, 0x1F801803)) return w == 2 ? open_bus_read(true) : cdrom_read(w == 4 ? aligned : p);
  if (in(p, 0x1F801810, 0x1F801813)) return w == 4 ? gpu_read_gpuread() : open_bus_read(true);
  if (in(p, 0x1F801814, 0x1F801817)) return w == 4 ? gpu_read_gpustat() : open_bus_read(true);
  if (in(p, 0x1F801820, 0x1F801827)) return mdec_read(aligned) >> s;
  if (in(p, 0x1F801C00, 0x1F801FFF)) return w == 1 ? open_bus_read(true) : spu_read(w == 4 ? aligned : p);
  if (in(p, 0x1F802000, 0x1F802FFF)) return open_bus_read(w == 2);
  return open_bus_read(true);
}

void route_write(uint32_t p, uint32_t v, uint32_t w) {
  uint32_t s = shift_of(p, w), aligned = p & ~3u;
  if (in(p, 0x1F801000, 0x1F80103F)) {
    uint32_t& reg = g_mem.memctl[(p >> 2) & 15];
    reg = merge(reg, p, v, w);
  } else if (in(p, 0x1F801040, 0x1F80105F)) {
    sio_write(w == 2 ? p : aligned, v);
  } else if (in(p, 0x1F801060, 0x1F801063)) {
    g_mem.ram_size_reg = merge(g_mem.ram_size_reg, p, v, w);
  } else if (in(p, 0x1F801070, 0x1F801073)) {
    acknowledge_istat(p, v, w);
  } else if (in(p, 0x1F801074, 0x1F801077)) {
    write_imask(p, v, w);
  } else if (in(p, 0x1F801080, 0x1F8010FF)) {
    if (w == 4) dma_write(aligned, v);
    else dma_write_masked(aligned, v << s, width_mask(w) << s);
  } else if (in(p, 0x1F801100, 0x1F80112F)) {
    if (w == 1) timers_write(aligned, merge(timers_read(aligned), p, v, 1));
    else timers_write(w == 4 ? aligned : p, v);
  } else if (in(p, 0x1F801800, 0x1F801803)) {
    if (w == 2) open_bus_write(true);
    else cdrom_write(w == 4 ? aligned : p, v, w);
  } else if (in(p, 0x1F801810, 0x1F801813)) {
    if (w == 4) write_gp0(v);
    else open_bus_write(true);
  } else if (in(p, 0x1F801814, 0x1F801817)) {
    if (w == 4) gpu_write_gp1(v);
    else open_bus_write(true);
  } else if (in(p, 0x1F801820, 0x1F801827)) {
    mdec_write(aligned, w == 4 ? v : merge(mdec_read(aligned), p, v, w));
  } else if (in(p, 0x1F801C00, 0x1F801FFF)) {
    if (w == 1) open_bus_write(true);
    else spu_write(w == 4 ? aligned : p, v, w);
  } else if (p == kTtyTransmit && w == 1) {
    psx_guest_tty_putchar(int(v & 0xFF));
  } else if (in(p, 0x1F802000, 0x1F802FFF)) {
    open_bus_write(w == 2);
  } else {
    open_bus_write(true);
  }
}

// Reads that cannot wait for the next device event: a root counter's count
// and flags move with every cycle, and a read that may move an event itself
// (a step of the serial port's access countdown, the CD-ROM data FIFO that
// DMA channel 3 drains, the MDEC's ports behind channels 0 and 1) leaves
// the schedule stale. Every other register changes only at a device event
// or a register write.
bool read_needs_devices_now(uint32_t p, uint32_t w) {
  if (in(p, 0x1F801100, 0x1F80112F) || in(p, 0x1F801820, 0x1F801827)) return true;
  if (p == 0x1F801802 && w == 1) return true;
  return g_sio_counting_accesses && (in(p, 0x1F801040, 0x1F80105F) || in(p, 0x1F801070, 0x1F801073));
}
// The CD-ROM index register: selects a register bank, schedules nothing.
inline bool write_schedules_nothing(uint32_t p, uint32_t w) { return p == 0x1F801800 && w == 1; }

}  // namespace

uint32_t io_read(uint32_t p, uint32_t w) {
  if (read_needs_devices_now(p, w)) {
    psx_devices_mmio_sync();
    psx_devices_schedule_stale();
  } else {
    psx_devices_mmio_sync_at_events();
  }
  psx_io_count_access();
  uint32_t v = route_read(p, w) & width_mask(w);
  debug_server_trace_mmio_read(p, v, w);
  return v;
}

void io_write(uint32_t p, uint32_t v, uint32_t w) {
  const bool quiet = write_schedules_nothing(p, w);
  if (quiet) psx_devices_mmio_sync_at_events();
  else psx_devices_mmio_sync();
  psx_io_count_access();
  debug_server_trace_mmio_write(p, v);
  route_write(p, v, w);
  if (!quiet) psx_devices_reschedule();
}

}  // namespace psx_memory

uint32_t psx_io_read(uint32_t p, uint32_t width) { return psx_memory::io_read(p, width); }
