// Shared set-up of the DMA tests (see dma_fixture.h).
#include "dma_fixture.h"

#include <string.h>

#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_capture.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "zero_bios.h"

namespace dma_test {
namespace {

std::vector<uint32_t> s_raises;
Cdrom s_cdrom;
std::vector<Capture> s_before, s_after;
Transaction s_transaction;
Provenance s_provenance;

}  // namespace

// Goes through the memory bus, so a store to a device register has its effect at once; ram() and
// set_ram() reach the RAM array directly and have none.
void store(uint32_t address, uint32_t value) { psx_write_word(address, value); }
uint32_t load(uint32_t address) { return psx_read_word(address); }

// CHCR must come last: its store starts the transfer, which takes its address and length from the
// other two registers.
void start(int channel, uint32_t madr_value, uint32_t bcr_value, uint32_t chcr_value) {
  store(madr(channel), madr_value);
  store(bcr(channel), bcr_value);
  store(chcr(channel), chcr_value);
}

uint32_t ram(uint32_t address) {
  uint32_t v;
  // The mask drops the segment bits and aligns to a word within 2 MiB, so 0x80003002 reads the
  // word at 0x3000.
  memcpy(&v, memory_get_ram_ptr() + (address & 0x1FFFFC), 4);
  return v;
}

void set_ram(uint32_t address, uint32_t value) { memcpy(memory_get_ram_ptr() + (address & 0x1FFFFC), &value, 4); }

void set_ram(uint32_t address, const std::vector<uint32_t>& words) {
  for (uint32_t w : words) {
    set_ram(address, w);
    // Past the last word the address wraps to the start of RAM: 0x1FFFFC + 4 becomes 0.
    address = (address + 4) & 0x1FFFFC;
  }
}

std::vector<uint32_t>& dma_raises() { return s_raises; }
Cdrom& cdrom() { return s_cdrom; }
std::vector<Capture>& capture_before() { return s_before; }
std::vector<Capture>& capture_after() { return s_after; }
Transaction& transaction() { return s_transaction; }
Provenance& provenance() { return s_provenance; }

}  // namespace dma_test

// Tests also call this between the cases of a table, so it has to bring back every piece of state
// a case may have changed.
void DmaTest::SetUp() {
  using namespace dma_test;
  memory_init(zero_bios_path().c_str());
  psx_cycles_reset_for_boot();
  i_stat = 0;
  i_mask = 0;
  g_debug_last_store_pc = 0;
  g_guest_render_native_stream_on = 0;
  gpu_init();
  mdec_init();
  spu_init();
  dma_init();
  // The recordings are emptied after the devices are initialised, so nothing noted during that
  // work shows up in a test.
  s_raises.clear();
  // Brings back the struct's defaults, 512 words per sector and a Setloc LBA of -1, rather than
  // zeros.
  s_cdrom = Cdrom{};
  s_before.clear();
  s_after.clear();
  s_transaction = Transaction{};
  s_provenance = Provenance{};
}

// ---- Link-time stand-ins.

extern "C" {
// With the linker's wrap option, calls to psx_irq_raise arrive at the __wrap_ function, and the
// __real_ name reaches the wrapped one. The C linkage keeps the names unmangled so that they
// match.
void __real_psx_irq_raise(uint32_t line, uint32_t source);
void __wrap_psx_irq_raise(uint32_t line, uint32_t source) {
  if (line == DMA_IRQ_LINE) dma_test::s_raises.push_back(source);
  // Every raise is passed on, whatever its line, so I_STAT still changes as the tests expect.
  __real_psx_irq_raise(line, source);
}

uint32_t __wrap_cdrom_dma_read(void) {
  auto& w = dma_test::s_cdrom.words;
  // An empty drive gives 0 and takes nothing from the queue.
  if (w.empty()) return 0;
  uint32_t v = w.front();
  w.pop_front();
  return v;
}
int __wrap_cdrom_dma_ready(void) { return !dma_test::s_cdrom.words.empty(); }
uint32_t __wrap_cdrom_dma_sector_word_count(void) { return dma_test::s_cdrom.sector_words; }
int32_t __wrap_cdrom_get_setloc_lba(void) { return dma_test::s_cdrom.setloc_lba; }

void __wrap_overlay_capture_before_dma(uint32_t address, uint32_t length) {
  dma_test::s_before.push_back({address, length});
}
int __wrap_overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t*) {
  dma_test::s_after.push_back({address, length});
  return 0;
}

uint32_t __wrap_guest_render_transaction_snapshot(GuestRenderTransactionSnapshot* out) {
  // Null gives 3 and a scripted failure 1; in both cases nothing is written to the output.
  if (!out) return 3;
  if (dma_test::s_transaction.fail) return 1;
  *out = dma_test::s_transaction.snapshot;
  return 0;
}

uint64_t __wrap_ram_provenance_publish_event(void) {
  uint64_t e = dma_test::s_provenance.next_event;
  // Zero is never advanced, so provenance stays off; a start value of 5 hands out 5, then 6.
  if (e) ++dma_test::s_provenance.next_event;
  return e;
}
void __wrap_ram_provenance_note_source_word(uint32_t address, const RamProvenanceWordSource*) {
  dma_test::s_provenance.noted.push_back(address);
}
}
