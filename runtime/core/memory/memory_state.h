// Internal state of the guest memory module, shared by its files (bus, I/O
// routing, set-up, mod regions, game-specific filters). Not part of the
// exported surface: other modules use memory.h.
#pragma once

#include <stdint.h>

#include "runtime/core/memory/memory.h"

#define PSX_HIDDEN __attribute__((visibility("hidden")))

namespace psx_memory {

constexpr uint32_t kModMemoryBase = 0x1F000000;     // physical
constexpr uint32_t kModMemoryBytes = 0x100000;
constexpr uint32_t kModGpuDmaBase = 0x00800000;     // physical
constexpr uint32_t kModGpuDmaBytes = 0x800000;
constexpr uint32_t kScratchpadBase = 0x1F800000;
constexpr uint32_t kIoBase = 0x1F801000;
constexpr uint32_t kIoEnd = 0x1F804000;
constexpr uint32_t kBiosBase = 0x1FC00000;
constexpr uint32_t kCacheControl = 0xFFFE0130;
constexpr uint32_t kSrIsolateCache = 0x10000;

struct MemoryState {
  alignas(64) uint8_t ram[PSX_RAM_BYTES_MAX];
  alignas(64) uint8_t scratchpad[PSX_SCRATCHPAD_BYTES];
  alignas(64) uint8_t rom[PSX_BIOS_BYTES];
  alignas(64) uint8_t mod_memory[kModMemoryBytes];
  alignas(64) uint8_t mod_gpu_dma[kModGpuDmaBytes];
  uint32_t mod_memory_used;
  uint32_t mod_gpu_dma_used;
  uint32_t memctl[16];     // 0x1F801000-0x1F80103F, plain storage
  uint32_t ram_size_reg;   // 0x1F801060
  uint32_t cache_control;  // 0xFFFE0130
  uint32_t bios_checksum;
  int record_guard;        // set while the bus performs a recorded access
  uint64_t gp0_write_seq;
  ImaskTraceEntry imask_trace[PSX_IMASK_TRACE_ENTRIES];
  uint32_t imask_next;
  uint32_t imask_total;
  uint32_t imask_bit7_set;
  uint32_t imask_bit7_clear;
  MemoryWatchedWordEntry watched[PSX_WATCHED_WORD_ENTRIES];
  uint64_t watched_seq;
};

PSX_HIDDEN extern MemoryState g_mem;

// What every store looks at first: whether a RAM store has more to do than
// store and count. Kept apart from MemoryState so it can start non-zero.
constexpr uint32_t kGateObservers = 0xFF;        // MEMORY_OBSERVE_* bits
constexpr uint32_t kGateEvcbUndecided = 0x100;   // PSX_TOMB_CARD_EVCB_PROTECT not read yet
constexpr uint32_t kGateEvcbOn = 0x200;          // the card-event guard is on
struct StoreGate {
  uint32_t slow;  // kGate* bits
};
PSX_HIDDEN extern StoreGate g_store_gate;
// The gate's bits changed: every page's store refusal follows them.
PSX_HIDDEN void store_gate_changed();
// The store refusals of a boot: the kernel area, the watched word's page and
// the gate's; the text guard's pages stay as they are.
PSX_HIDDEN void memory_store_refusals_reset();

// Little-endian access to host storage; any alignment.
inline uint32_t load_le(const uint8_t* p, uint32_t width) {
  if (width == 4) return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  if (width == 2) return uint32_t(p[0]) | uint32_t(p[1]) << 8;
  return p[0];
}
inline void store_le(uint8_t* p, uint32_t value, uint32_t width) {
  p[0] = uint8_t(value);
  if (width >= 2) p[1] = uint8_t(value >> 8);
  if (width == 4) {
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
  }
}

inline uint32_t width_mask(uint32_t width) {
  return width == 4 ? 0xFFFFFFFFu : width == 2 ? 0xFFFFu : 0xFFu;
}

// I/O window accesses (memory_io.cpp); p is physical, width in bytes.
PSX_HIDDEN uint32_t io_read(uint32_t p, uint32_t width);
PSX_HIDDEN void io_write(uint32_t p, uint32_t value, uint32_t width);

// Game- and BIOS-specific store rules (memory_game.cpp). store_filter_drops
// decides whether a 32-bit RAM store at physical a is dropped;
// capture_after_store runs the render-authority capture hooks keyed on the
// initiator PC; gp0_source_address names the RAM word a GP0 port store came
// from (0x1F801810 itself unless a known copy loop made the store).
PSX_HIDDEN bool store_filter_drops(uint32_t a, uint32_t value);
PSX_HIDDEN void capture_after_store(uint32_t a, uint32_t value, uint32_t width, uint32_t initiator_pc);
PSX_HIDDEN uint32_t gp0_source_address(uint32_t store_pc);

}  // namespace psx_memory
