// The guest memory bus: the decode table (mirrors, regions, ends of regions,
// KSEG2), the I/O routing table against recording device doubles, the
// interrupt registers, cache isolation, the game's store filters, GP0 port
// writes, RAM store bookkeeping and the shadow's instrumented paths.
#include <gtest/gtest.h>

#include <string.h>

#include "bus_doubles.h"
#include "debug/debug_server.h"
#include "memory_fixture.h"
#include "runtime/core/overlays/data_shards.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"

namespace {

using bus_doubles::calls;
using memory_fixture::kRomPattern;

// Results narrower than a word are widened with zeros, so one table can hold the expected value
// for all three widths.
uint32_t bus_read(uint32_t a, uint32_t w) {
  return w == 4 ? psx_read_word(a) : w == 2 ? psx_read_half(a) : psx_read_byte(a);
}
// The value is cut to the width before the store, so a table may give a full word for a narrow
// store and only its low bytes reach the bus.
void bus_write(uint32_t a, uint32_t v, uint32_t w) {
  if (w == 4) psx_write_word(a, v);
  else if (w == 2) psx_write_half(a, uint16_t(v));
  else psx_write_byte(a, uint8_t(v));
}
// Writes RAM behind the bus, by physical address: no store is counted, no observer is called and
// no page is marked, so tests can set memory up without disturbing what they measure. There is no
// mirroring either, so the address must already be below the RAM size.
void poke32(uint32_t phys, uint32_t v) { memcpy(g_psx_ram + phys, &v, 4); }
uint32_t peek32(uint32_t phys) {
  uint32_t v;
  memcpy(&v, g_psx_ram + phys, 4);
  return v;
}

using MemoryBus = GuestMemoryTest;

// The first and last words of RAM hold different values, so a read through a mirror shows not only
// that it reaches RAM but which end: 0x807FFFFC folds by the 2 MiB size to 0x1FFFFC and must give
// 0x22222222.
TEST_F(MemoryBus, ReadDecodeTable) {
  poke32(0x000000, 0x11111111);
  poke32(0x1FFFFC, 0x22222222);
  uint8_t* sp = memory_get_scratchpad_ptr();
  sp[0] = 0x33, sp[1] = 0x33, sp[2] = 0x33, sp[3] = 0x33;
  sp[0x3FC] = 0x44, sp[0x3FD] = 0x44, sp[0x3FE] = 0x44, sp[0x3FF] = 0x44;
  psx_write_word(0xFFFE0130, 0x0001E988);

  // An access that would cross the end of a region gives 0 as a whole; it neither wraps to the
  // start nor returns the bytes that fit. The fixture's ROM holds at each word its own offset XOR
  // kRomPattern, so the expected value also proves the offset that was decoded.
  struct Case { uint32_t address, width, expected; } cases[] = {
      {0x80000000, 4, 0x11111111},  // KSEG0
      {0xA0000000, 4, 0x11111111},  // KSEG1
      {0x00000000, 4, 0x11111111},  // KUSEG
      {0x80200000, 4, 0x11111111},  // 2 MiB mirrored below 8 MiB
      {0x80600000, 4, 0x11111111},
      {0x807FFFFC, 4, 0x22222222},
      {0x801FFFFE, 4, 0},           // would run past the end of RAM
      {0x801FFFFE, 2, 0x2222},
      {0x801FFFFF, 1, 0x22},
      {0x1F800000, 4, 0x33333333},  // scratchpad
      {0x1F8003FC, 4, 0x44444444},
      {0x1F8003FE, 4, 0},           // would run past the scratchpad
      {0x1F8003FE, 2, 0x4444},
      {0x1F000000, 4, 0xFFFFFFFF},  // expansion region, no mod memory
      {0x1F000000, 2, 0xFFFF},
      {0x1F7FFFFF, 1, 0xFF},
      {0x1FA00000, 4, 0},           // unmapped
      {0xBFC00000, 4, 0 ^ kRomPattern},
      {0x9FC7FFFC, 4, 0x7FFFC ^ kRomPattern},
      {0xBFC7FFFE, 4, 0},           // would run past the ROM
      {0xBFC00001, 1, (kRomPattern >> 8) & 0xFF},
      {0xFFFE0130, 4, 0x0001E988},  // cache control
      {0xFFFE0130, 2, 0},
      {0xC0000000, 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bus_read(c.address, c.width), c.expected) << std::hex << c.address << " w" << c.width;
}

// The counters are compared with their values at the start of the test. The half store counts as
// ignored although its address is the cache-control register, because only the word width is
// decoded there.
TEST_F(MemoryBus, KsegTwoAccessesAreCounted) {
  uint64_t reads = g_kseg2_ignored_reads, writes = g_kseg2_ignored_writes;
  EXPECT_EQ(psx_read_word(0xFFFE0134), 0u);
  psx_write_word(0xC0001000, 1);
  psx_write_half(0xFFFE0130, 1);  // the cache-control register takes words only
  EXPECT_EQ(g_kseg2_ignored_reads, reads + 1);
  EXPECT_EQ(g_kseg2_ignored_writes, writes + 2);
}

// A refused store must be dropped whole. Each one here is followed by a read of the place it could
// have damaged, and then by a narrower store that does fit, to show that the limit depends on the
// last byte touched and not on the start address.
TEST_F(MemoryBus, WritesLandOnlyWhereTheyMay) {
  psx_write_word(0x80200010, 0xCAFEBABE);  // mirror of physical 0x10
  EXPECT_EQ(peek32(0x10), 0xCAFEBABEu);

  poke32(0x1FFFFC, 0x01020304);
  psx_write_word(0x801FFFFE, 0xFFFFFFFF);  // crosses the end of RAM: dropped
  EXPECT_EQ(peek32(0x1FFFFC), 0x01020304u);
  psx_write_half(0x801FFFFE, 0xAAAA);
  // The half store at 0x1FFFFE covers the upper two bytes of the last word, so 0x01020304 becomes
  // 0xAAAA0304.
  EXPECT_EQ(peek32(0x1FFFFC), 0xAAAA0304u);

  psx_write_word(0xBFC00000, 0);            // ROM is read only
  EXPECT_EQ(psx_read_word(0xBFC00000), kRomPattern);
  psx_write_word(0x1F000000, 0);            // expansion region: dropped
  EXPECT_EQ(psx_read_word(0x1F000000), 0xFFFFFFFFu);
  psx_write_word(0x1F8003FE, 0x55555555);   // crosses the scratchpad's end
  EXPECT_EQ(psx_read_half(0x1F8003FE), 0u);
  psx_write_byte(0x1F8003FF, 0x77);
  EXPECT_EQ(psx_read_byte(0x1F8003FF), 0x77u);
}

// With the larger RAM, 0x80200000 is no longer another name for address 0: each keeps its own
// value, and the last word below 8 MiB is separate memory that still reads 0, not a copy of the
// word at 0x1FFFFC.
TEST_F(MemoryBus, DeveloperRamMakesTheMirrorDistinct) {
  poke32(0x000000, 0x11111111);
  memory_enable_developer_ram();
  psx_write_word(0x80200000, 0x22222222);
  EXPECT_EQ(psx_read_word(0x80000000), 0x11111111u);
  EXPECT_EQ(psx_read_word(0x80200000), 0x22222222u);
  EXPECT_EQ(psx_read_word(0x807FFFFC), 0u);
}

// One access and all it may cause. calls is the full text of the device log, so an extra call or
// one out of order fails as well as a missing one; an empty string means that no device was
// reached. result is compared for reads only.
struct IoCase {
  bool write;
  uint32_t address, width, value;
  const char* calls;
  uint32_t result;  // reads
  int open_bus;     // counted open-bus accesses
};

TEST_F(MemoryBus, IoRoutingTable) {
  // Each answer has bytes that differ from one another where the width allows, so the result shows
  // which part of the device's word the bus handed back.
  auto& answers = bus_doubles::log().answers;
  answers = {{"sio_read", 0x1234ABCD},  {"dma_read", 0x89ABCDEF},  {"timers_read", 0x0000BEEF},
             {"cdrom_read", 0x5A},       {"mdec_read", 0xCAFEF00D}, {"spu_read", 0x13572468},
             {"gpu_read_gpustat", 0x14802000}, {"gpu_read_gpuread", 0xDEADBEEF}};
  // Lanes differ by device. DMA and MDEC reads shift the wanted part down: a half at 0x1F801086
  // takes 0x89AB from 0x89ABCDEF. A serial byte read at 0x1F801045 is not shifted and gives the
  // low byte, 0xCD. For narrow writes, DMA gets a shifted value with a mask, while timers and MDEC
  // are read first and merged: 0x12 at 0x1F801106 over 0x0000BEEF gives 0x12BEEF.
  const IoCase cases[] = {
      {false, 0x1F801814, 4, 0, "gpu_read_gpustat()", 0x14802000, 0},
      {false, 0x1F801814, 2, 0, "", 0, 1},  // only 32-bit reads reach GPUSTAT
      {false, 0x1F801810, 4, 0, "gpu_read_gpuread()", 0xDEADBEEF, 0},
      {false, 0x1F801810, 1, 0, "", 0, 1},
      {false, 0x1F801044, 2, 0, "sio_read(1F801044)", 0xABCD, 0},
      {false, 0x1F801045, 1, 0, "sio_read(1F801044)", 0xCD, 0},  // word-aligned address
      {false, 0x1F801054, 1, 0, "", 0, 1},
      {false, 0x1F801086, 2, 0, "dma_read(1F801084)", 0x89AB, 0},
      {false, 0x1F801083, 1, 0, "dma_read(1F801080)", 0x89, 0},
      {false, 0x1F801104, 2, 0, "timers_read(1F801104)", 0xBEEF, 0},
      {false, 0x1F801104, 1, 0, "", 0, 1},
      {false, 0x1F801801, 1, 0, "cdrom_read(1F801801)", 0x5A, 0},
      {false, 0x1F801800, 2, 0, "", 0, 1},
      {false, 0x1F801826, 2, 0, "mdec_read(1F801824)", 0xCAFE, 0},
      {false, 0x1F801C02, 2, 0, "spu_read(1F801C02)", 0x2468, 0},
      {false, 0x1F801C00, 1, 0, "", 0, 1},
      {false, 0x1F802000, 1, 0, "", 0, 0},  // expansion 2: only halves are counted
      {false, 0x1F802000, 2, 0, "", 0, 1},
      {false, 0x1F803000, 4, 0, "", 0, 1},
      {true, 0x1F801C00, 1, 0x12, "", 0, 1},  // 8-bit SPU writes are dropped
      {true, 0x1F801C02, 2, 0xBEEF, "spu_write(1F801C02,BEEF,2)", 0, 0},
      {true, 0x1F801C00, 4, 0x12345678, "spu_write(1F801C00,12345678,4)", 0, 0},
      {true, 0x1F801086, 2, 0x1234, "dma_write_masked(1F801084,12340000,FFFF0000)", 0, 0},
      {true, 0x1F801081, 1, 0xAB, "dma_write_masked(1F801080,AB00,FF00)", 0, 0},
      {true, 0x1F8010F0, 4, 0x777, "dma_write(1F8010F0,777)", 0, 0},
      {true, 0x1F801045, 1, 0x7, "sio_write(1F801044,7)", 0, 0},
      {true, 0x1F80104A, 2, 0x10, "sio_write(1F80104A,10)", 0, 0},
      {true, 0x1F801106, 1, 0x12, "timers_read(1F801104) timers_write(1F801104,12BEEF)", 0, 0},
      {true, 0x1F801801, 1, 0x1F, "cdrom_write(1F801801,1F,1)", 0, 0},
      {true, 0x1F801802, 2, 0x1, "", 0, 1},
      {true, 0x1F801814, 4, 0x08000001, "gpu_write_gp1(8000001)", 0, 0},
      {true, 0x1F801814, 2, 0x1, "", 0, 1},
      {true, 0x1F801826, 2, 0x1234, "mdec_read(1F801824) mdec_write(1F801824,1234F00D)", 0, 0},
      {true, 0x1F802000, 1, 0, "", 0, 0},
      {true, 0x1F802002, 2, 0, "", 0, 1},
  };
  for (const auto& c : cases) {
    bus_doubles::log().calls.clear();
    // Open-bus reads and writes have separate counters, so the one that matches the direction of
    // the access is sampled before and after.
    uint64_t open_before = c.write ? g_io_openbus_writes : g_io_openbus_reads;
    uint64_t mmio_before = g_mmio_access_count;
    uint32_t got = 0;
    if (c.write) bus_write(c.address, c.value, c.width);
    else got = bus_read(c.address, c.width);
    uint64_t open_after = c.write ? g_io_openbus_writes : g_io_openbus_reads;
    SCOPED_TRACE(testing::Message() << (c.write ? "write " : "read ") << std::hex << c.address << " w" << c.width);
    EXPECT_EQ(calls(), c.calls);
    if (!c.write) {
      EXPECT_EQ(got, c.result);
    }
    EXPECT_EQ(open_after - open_before, uint64_t(c.open_bus));
    // Each access to the region counts exactly once, also when it hits open bus or when the bus
    // reads a device first in order to merge a narrow write.
    EXPECT_EQ(g_mmio_access_count - mmio_before, 1u);
  }
}

// These registers have no device behind them and act as stored words. A byte at offset 1 replaces
// bits 8 to 15, so 0x11223344 becomes 0x1122AA44, and a half at offset 2 fills the upper half over
// a register that still holds 0.
TEST_F(MemoryBus, PlainRegistersMergeNarrowWrites) {
  psx_write_word(0x1F801010, 0x11223344);
  psx_write_byte(0x1F801011, 0xAA);
  EXPECT_EQ(psx_read_word(0x1F801010), 0x1122AA44u);
  EXPECT_EQ(psx_read_half(0x1F801012), 0x1122u);
  EXPECT_EQ(psx_read_byte(0x1F801013), 0x11u);
  psx_write_half(0x1F801062, 0xBEEF);
  EXPECT_EQ(psx_read_word(0x1F801060), 0xBEEF0000u);
}

// A write ANDs the status with the value, within the bytes written: 0x009 with 0x7FE leaves 0x008.
// The byte store at 0x1F801071 clears bits 8 to 10 and must leave the low byte alone. A VBlank
// acknowledge is counted only when bit 0 really goes from 1 to 0, so writing 0 over an empty
// status counts none.
TEST_F(MemoryBus, InterruptStatusAcknowledge) {
  struct Case { uint32_t before, address, width, value, after; uint64_t vblank_acks; } cases[] = {
      {0x009, 0x1F801070, 4, 0x7FE, 0x008, 1},  // clears bit 0 only
      {0x7FF, 0x1F801071, 1, 0x00, 0x0FF, 0},   // a byte write clears only its own bits
      {0x7FF, 0x1F801070, 2, 0xFFFF, 0x7FF, 0}, // writing 1 never sets or clears
      {0x000, 0x1F801070, 4, 0x000, 0x000, 0},
  };
  for (const auto& c : cases) {
    i_stat = c.before;
    uint64_t acks = g_vblank_ack_count;
    bus_write(c.address, c.value, c.width);
    EXPECT_EQ(i_stat, c.after) << std::hex << c.before;
    EXPECT_EQ(g_vblank_ack_count - acks, c.vblank_acks);
  }
  bus_doubles::log().calls.clear();
  i_stat = 0x5;
  EXPECT_EQ(psx_read_word(0x1F801070), 0x5u);
  EXPECT_EQ(calls(), "sio_tick(0)");  // the serial port catches up first
}

TEST_F(MemoryBus, InterruptMaskWritesAreTracedAndMirrored) {
  psx_irq_set_cause_ptr(&ctx.cop0[PSX_COP0_CAUSE]);
  i_stat = 0x4;
  uint32_t next, total0, total1;
  memory_get_imask_trace(&next, &total0);
  uint32_t set0 = memory_get_imask_bit7_set_count(), clear0 = memory_get_imask_bit7_clear_count();

  // The half lands on bits 16 to 31, which the register does not keep, so the mask stays 0. The
  // write is traced all the same, with the width of the store and the mask that resulted.
  psx_write_half(0x1F801076, 0xFFFF);  // upper half: bits above 10 never stick
  EXPECT_EQ(i_mask, 0u);
  const ImaskTraceEntry* trace = memory_get_imask_trace(&next, &total1);
  EXPECT_EQ(total1, total0 + 1);
  // next is the slot the following entry will take, so the newest entry is the one before it.
  // Adding the ring size before subtracting 1 keeps the unsigned index right when next is 0.
  const ImaskTraceEntry& e = trace[(next + PSX_IMASK_TRACE_ENTRIES - 1) % PSX_IMASK_TRACE_ENTRIES];
  EXPECT_EQ(e.width_bits, 16);
  EXPECT_EQ(e.new_mask, 0u);

  bus_doubles::log().calls.clear();
  psx_write_word(0x1F801074, 0x84);
  EXPECT_EQ(i_mask, 0x84u);
  // The card code is told the mask before and after the write, here 0 and 0x84.
  EXPECT_EQ(calls(), "sio_card_handoff_on_imask(0,84)");
  EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE] & 0x400, 0x400u);  // line 2 pending and enabled
  psx_write_byte(0x1F801074, 0x00);
  // The counts move on changes of bit 7: 0 to 0x84 sets it once and the byte store of 0 clears it
  // once. The half store at the start left the bit alone and adds nothing.
  EXPECT_EQ(memory_get_imask_bit7_set_count(), set0 + 1);
  EXPECT_EQ(memory_get_imask_bit7_clear_count(), clear0 + 1);
  EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE] & 0x400, 0u);
  psx_irq_set_cause_ptr(nullptr);
}

// The in-place store of translated code: done only where psx_write_word
// would only count and store; anywhere else it leaves RAM and the counts
// alone, so that the full store runs. The page refusals are kept in one
// byte per page by the places that switch them: each one switched on sets
// its bit on its page (or on every page), and switched off clears it again.
TEST_F(MemoryBus, InPlaceStoreOnlyWhereTheBusWouldOnlyStore) {
  // A case without a set function is refused because of its address alone and is only checked for
  // refusal. A case with one uses an address that is otherwise plain, so switching the condition
  // off must bring the in-place store back.
  struct Case {
    const char* name;
    uint32_t address;
    void (*set)(PsxCpuContext&, bool on);
    uint32_t refusal = 0;  // the page's bit while on (0: not a page refusal)
    uint32_t widths = 7;   // the widths refused (1, 2, 4 bytes as bits 0-2)
  } cases[] = {
      {"kernel area", 0x80000100, nullptr, PSX_STORE_REFUSE_KERNEL},
      {"scratchpad", 0x1F800000, nullptr},
      {"watched word", 0x80000000 | PSX_WATCHED_WORD_ADDRESS, nullptr, PSX_STORE_REFUSE_WATCHED},
      {"misaligned", 0x80030002, nullptr, 0, 4},
      {"isolated cache", 0x80030000, [](PsxCpuContext& c, bool on) { c.cop0[PSX_COP0_SR] = on ? 0x10000 : 0; }},
      {"shadow recording", 0x80030000, [](PsxCpuContext&, bool on) { g_ls_mode = on ? PSX_LS_RECORDING : PSX_LS_OFF; }},
      {"store observer", 0x80030000,
       [](PsxCpuContext&, bool on) { memory_set_store_observer(MEMORY_OBSERVE_RAM_PROVENANCE, on); },
       PSX_STORE_REFUSE_ALL},
      {"executable page", 0x80030000,
       [](PsxCpuContext&, bool on) { on ? dirty_ram_exec_page_mark(0x30) : dirty_ram_exec_page_forget(0x30); },
       PSX_STORE_REFUSE_EXEC},
      {"watched overlay code", 0x80030000,
       [](PsxCpuContext&, bool on) { on ? overlay_watch_set_range(0x30100, 8) : overlay_watch_clear_range(0x30100, 8); },
       PSX_STORE_REFUSE_WATCH},
      {"inside a DMA", 0x80030000, [](PsxCpuContext&, bool on) { g_dma_exec_depth = on ? 1 : 0; }, 0, 5},
  };
  psx_write_word(0x80030000, 0);  // the first full store settles the store filters
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Folds the address onto RAM as a mirror would. For the scratchpad case this gives physical 0,
    // so the check further down also proves that a scratchpad address is not taken for the RAM
    // word with the same low bits.
    const uint32_t phys = (c.address & 0x1FFFFC) | (c.address & 3);
    poke32(phys & ~3u, 0x11111111);
    if (c.set) c.set(ctx, true);
    // Page 0x40 is one that no case stores to or marks. It must stay clear when another page is
    // switched, and carry the bit only for the observer, which refuses every page.
    const uint8_t on_page = g_psx_store_refusal[phys >> 12], elsewhere = g_psx_store_refusal[0x40];
    EXPECT_EQ(on_page & c.refusal, c.refusal);
    EXPECT_EQ(elsewhere, c.refusal == PSX_STORE_REFUSE_ALL ? PSX_STORE_REFUSE_ALL : 0u);
    const uint64_t guest = g_guest_store_count, ram = g_psx_ram_store_count;
    if (c.widths & 4) {
      EXPECT_EQ(psx_ram_store_word_if_plain(c.address, 0xCAFEF00D), 0);
    }
    if (c.widths & 2) {
      EXPECT_EQ(psx_ram_store_half_if_plain(c.address, 0xBEEF), 0);
    }
    if (c.widths & 1) {
      EXPECT_EQ(psx_ram_store_byte_if_plain(c.address, 0x42), 0);
    }
    // A refused attempt must not count, because the caller goes on to the full store, which counts
    // it; counting here too would record one guest store twice.
    EXPECT_EQ(g_guest_store_count, guest);
    EXPECT_EQ(g_psx_ram_store_count, ram);
    EXPECT_EQ(peek32(phys & ~3u), 0x11111111u);
    if (c.set) {
      c.set(ctx, false);  // the same address is plain again
      // The whole byte has to be 0, not just the bit of this case: any bit left behind would keep
      // the page off the fast road from then on.
      EXPECT_EQ(g_psx_store_refusal[phys >> 12], 0u);
      EXPECT_EQ(psx_ram_store_word_if_plain(c.address, 0xCAFEF00D), 1);
      EXPECT_EQ(peek32(c.address & 0x1FFFFC), 0xCAFEF00Du);
      EXPECT_EQ(g_guest_store_count, guest + 1);
      EXPECT_EQ(g_psx_ram_store_count, ram + 1);
    }
  }
  // Each width stores as psx_write_* would, in every mirror.
  EXPECT_EQ(psx_ram_store_word_if_plain(0x00030010, 0x01020304), 1);
  EXPECT_EQ(psx_ram_store_half_if_plain(0xA0230012, 0xAABB), 1);
  EXPECT_EQ(psx_ram_store_byte_if_plain(0x80030011, 0xCC), 1);
  // All three addresses fold to the same word: 0x01020304, then 0xAABB in the upper half, then
  // 0xCC in byte 1, which gives 0xAABBCC04.
  EXPECT_EQ(peek32(0x30010), 0xAABBCC04u);
}

// A store into a page the interpreter executed code on lands, is counted
// and forgets the page, in every width; with the cache isolated it is
// dropped and the page stays known; with another refusal on the page as
// well (a watched overlay code word) that refusal's bookkeeping runs too.
TEST_F(MemoryBus, StoresIntoExecutedPagesForgetThePage) {
  struct Case {
    const char* name;
    uint32_t address, width;
    bool isolated, watched;
  } cases[] = {
      {"word", 0x80031000, 4, false, false},
      {"half", 0x80031002, 2, false, false},
      {"byte", 0xA0031003, 1, false, false},
      {"isolated", 0x80031000, 4, true, false},
      {"watched code word", 0x80031000, 4, false, true},
  };
  psx_write_word(0x80030000, 0);  // the first full store settles the store filters
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    poke32(0x31000, 0);
    // Marked again for each case, since a store that lands forgets the page.
    dirty_ram_exec_page_mark(0x31);
    if (c.watched) overlay_watch_set_range(0x31000, 4);
    ctx.cop0[PSX_COP0_SR] = c.isolated ? 0x10000 : 0;
    calls();
    const uint64_t guest = g_guest_store_count, ram = g_psx_ram_store_count;
    bus_write(c.address, 0xA1B2C3D4, c.width);
    ctx.cop0[PSX_COP0_SR] = 0;
    const uint32_t mask = c.width == 4 ? 0xFFFFFFFFu : c.width == 2 ? 0xFFFFu : 0xFFu;
    const uint32_t shift = (c.address & 3) * 8;
    // The value's low bytes move to the lane the address selects: the half at offset 2 leaves
    // 0xC3D40000 and the byte at offset 3 leaves 0xD4000000.
    EXPECT_EQ(peek32(0x31000), c.isolated ? 0u : (0xA1B2C3D4u & mask) << shift);
    // The two counters part ways when the cache is isolated: the guest did execute a store, so the
    // first still moves, but nothing reached RAM, so the second does not.
    EXPECT_EQ(g_guest_store_count, guest + 1);
    EXPECT_EQ(g_psx_ram_store_count, ram + (c.isolated ? 0 : 1));
    // The bitmap holds 32 pages to a word, so page 0x31 (49) is bit 17 of word 1. The bitmap and
    // the page's refusal bit describe the same fact and have to change together.
    const bool known = (g_dirty_ram_exec_pages[0x31 >> 5] >> (0x31 & 31)) & 1;
    EXPECT_EQ(known, c.isolated);
    EXPECT_EQ((g_psx_store_refusal[0x31] & PSX_STORE_REFUSE_EXEC) != 0, c.isolated);
    if (c.watched) {
      EXPECT_EQ(calls(), "overlay_loader_note_code_write() render_auth_note_code_write(0,1,31000,4) "
                         "overlay_loader_active_write_check(31000,4)");
      overlay_watch_clear_range(0x31000, 4);
    }
    // The isolated case leaves its page marked, so the mark is removed here before the next case
    // and the next test.
    dirty_ram_exec_page_forget(0x31);
  }
}

// Bit 16 of SR isolates the cache. The drop covers I/O registers and the scratchpad as well as
// RAM, with the cache-control register as the exception, and all four stores still count as guest
// stores.
TEST_F(MemoryBus, IsolatedCacheDropsEveryWrite) {
  poke32(0x100, 0x12345678);
  ctx.cop0[PSX_COP0_SR] = 0x10000;
  uint64_t stores = g_guest_store_count;
  psx_write_word(0x1F801074, 0x1);
  psx_write_word(0x80000100, 0);
  psx_write_byte(0x1F800000, 0x99);
  psx_write_word(0xFFFE0130, 0x804);  // the cache-control register still takes it
  EXPECT_EQ(i_mask, 0u);
  EXPECT_EQ(peek32(0x100), 0x12345678u);
  EXPECT_EQ(psx_read_byte(0x1F800000), 0u);
  EXPECT_EQ(psx_read_word(0xFFFE0130), 0x804u);
  EXPECT_EQ(g_guest_store_count, stores + 4);
  EXPECT_EQ(memory_get_sr(), 0x10000u);
}

// A store is dropped only when the storing routine, the physical address, the word width and the
// started game all match; most rows change one of these from a row that is dropped, to show that
// it matters. The limit for 0xBFC10A00 lies between 0x0C, dropped, and 0x10, stored.
TEST_F(MemoryBus, GameStoreFilters) {
  struct Case { uint32_t pc, address, width; int started; bool dropped; } cases[] = {
      {0x80012434, 0x80000000, 4, 1, true},
      {0x80012434, 0x80200000, 4, 1, true},   // a mirror of physical 0
      {0x80012434, 0x80000000, 4, 0, false},  // before the game starts
      {0x80012434, 0x80000004, 4, 1, false},
      {0x80012434, 0x80000000, 2, 1, false},  // only word stores are filtered
      {0xBFC3EEB4, 0x80000000, 4, 1, true},
      {0xBFC10A00, 0x8000000C, 4, 1, true},
      {0xBFC10A00, 0x80000010, 4, 1, false},
      {0x80010000, 0x80000000, 4, 1, false},
  };
  for (const auto& c : cases) {
    // A marker that no store in the table can leave behind: even the half store would turn it into
    // 0xFFFF5678, so an unchanged word means that the store was dropped.
    poke32(c.address & 0x1FFFFC, 0xFFFFFFFF);
    bus_doubles::log().game_started = c.started;
    g_debug_last_store_pc = c.pc;
    bus_write(c.address, 0x12345678, c.width);
    bool dropped = peek32(c.address & 0x1FFFFC) == 0xFFFFFFFF;
    EXPECT_EQ(dropped, c.dropped) << std::hex << c.pc << " " << c.address << " w" << c.width;
  }
}

TEST(MemoryBusEnv, CardEventGuardDropsTheBusyFlip) {
  // The threadsafe style starts the test program anew for each death test, so each run begins in a
  // fresh process. That matters because the store filters are settled by the first full store, and
  // the variable has to be in place before it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [](const char* env) {
    setenv("PSX_TOMB_CARD_EVCB_PROTECT", env, 1);
    PsxCpuContext ctx;
    memory_fixture::reset_guest(&ctx);
    bus_doubles::log().game_started = 1;
    // Physical address of the status word, with the class one word below and the other two fields
    // above. The words are poked in directly, so the only store the bus sees is the one under
    // test.
    const uint32_t a = 0x7000;  // an event control block: class, status, spec, mode
    poke32(a - 4, 0xF0000011);
    poke32(a, 0x4000);
    poke32(a + 4, 0x100);
    poke32(a + 8, 0x2000);
    g_debug_last_store_pc = 0xBFC117E4;
    psx_write_word(0x80000000 + a, 0x2000);
    // The exit status carries the result out of the child: 3 when the status word kept 0x4000, 4
    // when the store replaced it with 0x2000. Neither code is the usual 0 or 1 of a program that
    // ended for another reason.
    exit(peek32(a) == 0x4000 ? 3 : 4);
  };
  EXPECT_EXIT(run("1"), testing::ExitedWithCode(3), "");
  EXPECT_EXIT(run("0"), testing::ExitedWithCode(4), "");
}

// For each word the guard is asked first, then the source is set, and only then is the word
// written, so that the GPU already knows the source when the word arrives.
TEST_F(MemoryBus, GpuPortWritesNameTheirSource) {
  psx_write_word(0x1F801810, 0xE1000000);
  EXPECT_EQ(calls(), "gpu_render_transaction_observation_guard(7) gpu_set_gp0_source(1,1F801810) "
                     "gpu_write_gp0(E1000000)");
  const GpuGp0Source first = bus_doubles::log().last_source;
  EXPECT_EQ(first.node, 0x07E00604u);
  psx_write_word(0x1F801810, 0xE2000000);
  EXPECT_EQ(bus_doubles::log().last_source.word_index, first.word_index + 1);

  // A copy loop of the game hands words from RAM: the source names that word.
  debug_server_set_cpu(&ctx);
  // For this storing routine the source is the word just below the one register 4 points at:
  // 0x80123458 gives physical 0x123454.
  ctx.gpr[4] = 0x80123458;
  g_debug_last_store_pc = 0x800465D4;
  psx_write_word(0x1F801810, 0);
  EXPECT_EQ(bus_doubles::log().last_source.guest_address, 0x123454u);

  // An open render transaction refuses the word.
  bus_doubles::log().calls.clear();
  // A guard that answers 0 stops the word entirely: neither the source nor GP0 may be touched, so
  // the guard's own call is all that is logged.
  bus_doubles::log().answers["gpu_render_transaction_observation_guard"] = 0;
  psx_write_word(0x1F801810, 0x01000000);
  EXPECT_EQ(calls(), "gpu_render_transaction_observation_guard(7)");
}

// Bit n of the bitmap stands for page n, so page 1 gives 0x2. The code generation rises only when
// a clean page becomes dirty; the second store to the page changes neither. The store at 0x10000
// would show up as bit 16 if the kernel area's limit were missed.
TEST_F(MemoryBus, KernelAreaStoresMarkDirtyPages) {
  uint32_t gen = g_dirty_ram_code_gen;
  psx_write_byte(0x80201005, 1);  // mirror of physical 0x1005, page 1
  EXPECT_EQ(dirty_ram_get_bitmap_word(0), 0x2u);
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
  psx_write_word(0x80001FFC, 1);  // same page: no new generation
  psx_write_word(0x80010000, 1);  // outside the kernel area
  EXPECT_EQ(dirty_ram_get_bitmap_word(0), 0x2u);
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
}

// Watching works by word while the generation is kept by page: a store next to the watched words
// leaves the sum alone, and a half at 0x2006 counts because it lies inside the word at 0x2004. The
// loader is told the address and width of the store itself, not those of the word.
TEST_F(MemoryBus, WatchedCodeWordsBumpTheirPage) {
  overlay_watch_set_range(0x2000, 8);  // words 0x2000 and 0x2004
  uint32_t sum = overlay_watch_pagegen_sum(0x2000, 8);
  psx_write_byte(0x80002008, 1);  // same page, unwatched word
  EXPECT_EQ(overlay_watch_pagegen_sum(0x2000, 8), sum);
  EXPECT_EQ(calls(), "");
  psx_write_half(0x80002006, 1);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x2000, 8), sum + 1);
  EXPECT_EQ(calls(), "overlay_loader_note_code_write() render_auth_note_code_write(0,1,2006,2) "
                     "overlay_loader_active_write_check(2006,2)");
}

TEST_F(MemoryBus, StoreObserversAreCalledOnlyWhileRegistered) {
  poke32(0x100, 0xAABBCCDD);
  g_debug_last_store_pc = 0x80011110;
  psx_write_word(0x80000100, 0x11223344);
  EXPECT_EQ(calls(), "");
  // Registers each observer bit in turn, up to and including the card watch, so the next store
  // shows the full set of observers and the order in which they run.
  for (uint32_t bit = 1; bit <= MEMORY_OBSERVE_CARD_WATCH; bit <<= 1) memory_set_store_observer(bit, 1);
  psx_write_half(0x80000102, 0x5566);
  // The write trace gets the old value beside the new one, cut to the width of the store: 0x1122
  // is the upper half of the word written before. The old value therefore has to be read before
  // RAM changes.
  EXPECT_EQ(calls(), "gte_invalidate(102,2) ram_invalidate(102,2) write_check(102,1122,5566,2) "
                     "parity(102,2,80011110) card_check(102,5566,2)");
  bus_doubles::log().calls.clear();
  psx_write_byte(0x1F800010, 0x7A);  // scratchpad stores reach the write trace only
  EXPECT_EQ(calls(), "write_check(1F800010,0,7A,1)");
}

// The sequence number is the one the next entry will get, so after one recorded store the entry
// sits at seq0 modulo the ring size. A second entry would mean that the half store had been
// recorded as well.
TEST_F(MemoryBus, WatchedWordRingRecordsWordStores) {
  uint64_t seq0;
  memory_get_watched_word_ring(&seq0);
  poke32(PSX_WATCHED_WORD_ADDRESS, 0x10);
  g_debug_last_store_pc = 0x80033330;
  psx_write_word(0x80079D44, 0x20);
  psx_write_half(0x80079D44, 0x30);  // narrower stores are not recorded
  uint64_t seq1;
  const MemoryWatchedWordEntry* ring = memory_get_watched_word_ring(&seq1);
  ASSERT_EQ(seq1, seq0 + 1);
  const MemoryWatchedWordEntry& e = ring[seq0 % PSX_WATCHED_WORD_ENTRIES];
  EXPECT_EQ(e.seq, seq0);
  EXPECT_EQ(e.value, 0x20u);
  EXPECT_EQ(e.old_value, 0x10u);
  EXPECT_EQ(e.store_pc, 0x80033330u);
}

// The hook is chosen by the pc of the storing routine together with width and address. Tile writes
// report the word that contains the byte, so 0x100006 is passed on as 0x100004, and the clear-tile
// hook runs only when the debug server has a CPU to look at.
TEST_F(MemoryBus, CaptureHooksFollowTheStoringRoutine) {
  struct Case { uint32_t pc, address, width, value; bool with_cpu; const char* calls; } cases[] = {
      {0x80019E74, 0x80100002, 1, 0x7F, false, "capture_logo_sprite(100000,7F)"},
      {0x80019EBC, 0x80100001, 1, 0x7F, false, ""},
      {0x800797D0, 0x80100004, 1, 0x11, false, "capture_tile_write(100004,800797D0,11)"},
      {0x8007DBB4, 0x80100006, 1, 0x22, false, "capture_tile_write(100004,8007DBB4,22)"},
      {0x80019E74, 0x80100002, 2, 0x7F, false, ""},
      {0x80045F80, 0x80100000, 4, 0x1, false, ""},
      {0x80045F80, 0x80100000, 4, 0x1, true, "capture_clear_tile()"},
  };
  for (const auto& c : cases) {
    bus_doubles::log().calls.clear();
    debug_server_set_cpu(c.with_cpu ? &ctx : nullptr);
    g_debug_last_store_pc = c.pc;
    bus_write(c.address, c.value, c.width);
    EXPECT_EQ(calls(), c.calls) << std::hex << c.pc << " " << c.address;
  }
  // During a DMA transfer the routine that started it is the initiator.
  bus_doubles::log().calls.clear();
  // This pc belongs to no hook in the table, so the call expected below can only come from the DMA
  // initiator's pc.
  g_debug_last_store_pc = 0x80010000;
  g_dma_exec_depth = 1;
  g_dma_initiator_pc = 0x80019E74;
  psx_write_byte(0x80100012, 0x5);
  // These are globals, and a depth left above 0 would make later stores look like part of a
  // transfer.
  g_dma_exec_depth = 0;
  g_dma_initiator_pc = 0;
  EXPECT_EQ(calls(), "capture_logo_sprite(100010,5)");
}

// In a replay neither RAM nor the counters may move: a read returns what the hook answers, and a
// write goes to the hook and stops there. The value passed to the read hook is 0, since RAM is not
// consulted.
TEST_F(MemoryBus, ShadowReplayAnswersFromItsTrace) {
  poke32(0x200, 0x12345678);
  g_ls_mode = PSX_LS_REPLAYING;
  bus_doubles::log().answers["ls_read_hook"] = 0x55;
  uint64_t stores = g_guest_store_count;
  EXPECT_EQ(psx_read_word(0x80000200), 0x55u);
  psx_write_word(0x80000200, 0);
  EXPECT_EQ(calls(), "ls_read_hook(80000200,4,0) ls_write_hook(80000200,4,0)");
  EXPECT_EQ(peek32(0x200), 0x12345678u);
  EXPECT_EQ(g_guest_store_count, stores);
  g_ls_mode = PSX_LS_OFF;
}

// Recording keeps the access real and only reports it: the read hook is handed the value from RAM
// and its own answer is ignored, while the write is both reported and stored, with 0xAB replacing
// byte 1 of 0x12345678.
TEST_F(MemoryBus, ShadowRecordingSeesAccessesOnce) {
  poke32(0x200, 0x12345678);
  g_ls_mode = PSX_LS_RECORDING;
  bus_doubles::log().answers["ls_read_hook"] = 0x55;  // a recording read keeps the real value
  EXPECT_EQ(psx_read_word(0x80000200), 0x12345678u);
  psx_write_byte(0x80000201, 0xAB);
  EXPECT_EQ(calls(), "ls_read_hook(80000200,4,12345678) ls_write_hook(80000201,1,AB)");
  EXPECT_EQ(peek32(0x200), 0x1234AB78u);
  bus_doubles::log().calls.clear();
  // With recording suppressed the read still goes through, but no hook hears of it.
  g_ls_suppress_record = 1;
  psx_read_word(0x80000200);
  EXPECT_EQ(calls(), "");
  g_ls_suppress_record = 0;
  g_ls_mode = PSX_LS_OFF;

  // This recording is separate from the shadow, which is off by now. It notes the address and
  // width of each access, without the value.
  g_ds_recording = 1;
  psx_read_half(0x80000200);
  psx_read_byte(0x80000203);  // byte accesses are noted like the others
  psx_write_word(0x80000204, 1);
  psx_write_byte(0x80000209, 1);
  EXPECT_EQ(calls(), "ds_note_read(80000200,2) ds_note_read(80000203,1) ds_note_write(80000204,4) "
                     "ds_note_write(80000209,1)");
  g_ds_recording = 0;
}

// Only aligned words in RAM and its mirrors, the scratchpad and the ROM can be fetched. The pairs
// 0x1F8003FC with 0x1F800400, and 0xBFC7FFFC with 0xBFC80000, are the last word inside a region
// and the first one past it.
TEST_F(MemoryBus, RawInstructionFetch) {
  poke32(0x40, 0x27BDFFE8);
  struct Case { uint32_t address; int ok; uint32_t word; } cases[] = {
      {0x80000040, 1, 0x27BDFFE8}, {0x80200040, 1, 0x27BDFFE8}, {0x80000042, 0, 0},
      {0xC0000000, 0, 0},          {0x1F8003FC, 1, 0},          {0x1F800400, 0, 0},
      {0xBFC7FFFC, 1, 0x7FFFC ^ kRomPattern}, {0xBFC80000, 0, 0}, {0x1F801070, 0, 0},
      {0x9F000000, 0, 0},
  };
  uint64_t mmio = g_mmio_access_count;
  for (const auto& c : cases) {
    // Starts as a value that no successful row expects, so the scratchpad row, whose word is 0,
    // proves that the output was really written.
    uint32_t w = 0xDEAD;
    EXPECT_EQ(psx_fetch_instruction_word_raw(c.address, &w), c.ok) << std::hex << c.address;
    if (c.ok) {
      EXPECT_EQ(w, c.word) << std::hex << c.address;
    }
  }
  EXPECT_EQ(psx_fetch_instruction_word_raw(0x80000040, nullptr), 0);
  // A raw fetch is not a guest access, so even the refused address of an interrupt register must
  // not raise the I/O count.
  EXPECT_EQ(g_mmio_access_count, mmio);
}

}  // namespace
