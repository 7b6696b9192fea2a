// Guest memory: the bus that turns a 32-bit guest address into main RAM, the
// mod memory regions, the scratchpad, the I/O registers of the devices or the
// BIOS ROM, and the set-up of that memory.
//
// Invariants:
// - Storage is statically sized: 8 MiB of RAM of which 2 MiB (mask 0x1FFFFF,
//   mirrored four times below 8 MiB) or, with developer RAM, all 8 MiB are
//   active; 1 KiB scratchpad; 512 KiB BIOS ROM.
// - No access reads or writes outside its region, whatever its alignment: an
//   access that does not lie wholly inside a region reads 0 and is not stored.
// - Guest thread only; diagnostic counters are read without locks.
//
// Valid C and C++: generated code and shards include it.
#pragma once

#include <stdint.h>

#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/export.h"

#define PSX_RAM_BYTES_MAX 0x800000u
#define PSX_RAM_BYTES_DEFAULT 0x200000u
#define PSX_SCRATCHPAD_BYTES 0x400u
#define PSX_BIOS_BYTES 0x80000u

// Active RAM: the host pointer (null until memory_init), size and address mask.
PSX_DATA uint8_t* g_psx_ram;
PSX_DATA uint32_t g_psx_ram_size;
PSX_DATA uint32_t g_psx_ram_mask;

// Interrupt status and mask registers; the bus implements their ports, the
// interrupt controller interprets them.
PSX_DATA uint32_t i_stat;
PSX_DATA uint32_t i_mask;

// Bus counters (zeroed at process start only).
PSX_DATA uint64_t g_io_openbus_reads;
PSX_DATA uint64_t g_io_openbus_writes;
PSX_DATA uint64_t g_vblank_ack_count;
PSX_DATA uint64_t g_guest_store_count;   // every guest store of any width
PSX_DATA uint64_t g_mmio_access_count;
PSX_DATA uint64_t g_shadow_mmio_hits;    // grows by g_shadow_mmio_watch per I/O access
PSX_DATA uint32_t g_shadow_mmio_watch;
PSX_DATA uint64_t g_kseg2_ignored_reads;
PSX_DATA uint64_t g_kseg2_ignored_writes;
PSX_DATA uint64_t g_psx_ram_store_count; // RAM stores only

// While set, 32-bit RAM reads are reported to the debug server's read watch.
PSX_DATA int32_t g_ram_read_watch_active;

// The bus entry points. Loads return the value zero-extended to 32 bits.
PSX_API uint32_t psx_read_word(uint32_t address);
PSX_API uint32_t psx_read_half(uint32_t address);
PSX_API uint32_t psx_read_byte(uint32_t address);
// A read of the I/O window at physical address p (0x1F801000-0x1F803FFF)
// by a caller that has already decoded the address and rules out the
// instrumented roads: what the bus's read there gives, without its decode.
PSX_API uint32_t psx_io_read(uint32_t p, uint32_t width);
PSX_API void psx_write_word(uint32_t address, uint32_t value);
PSX_API void psx_write_half(uint32_t address, uint16_t value);
PSX_API void psx_write_byte(uint32_t address, uint8_t value);
// The store psx_write_word/half/byte makes when it would only count and
// store to RAM (an aligned store above the kernel area, no bookkeeping fed,
// so no RAM provenance either): done, 1; otherwise 0 and nothing happened.
// It neither reads nor moves the clock.
PSX_API int psx_ram_store_word_if_plain(uint32_t address, uint32_t value);
PSX_API int psx_ram_store_half_if_plain(uint32_t address, uint32_t value);
PSX_API int psx_ram_store_byte_if_plain(uint32_t address, uint32_t value);

// Why a RAM store must take the bus's full road, one byte per 4 KiB page of
// the low 8 MiB (the physical address after mirroring): 0 when a store
// there feeds no page bookkeeping. The places that switch a refusal on or
// off keep the bytes: the text guard, the interpreter's executed pages, the
// overlay watch, the store observers and the card-event guard (every page).
// Cache isolation is read from the SR word the bus watches.
PSX_DATA uint8_t g_psx_store_refusal[PSX_RAM_BYTES_MAX >> 12];
#define PSX_STORE_REFUSE_KERNEL 0x01u   // below 0x10000: dirty pages, kernel bless, store filters
#define PSX_STORE_REFUSE_WATCHED 0x02u  // the page of the watched word
#define PSX_STORE_REFUSE_TEXT 0x04u     // the registered text image
#define PSX_STORE_REFUSE_EXEC 0x08u     // the interpreter executed code here
#define PSX_STORE_REFUSE_WATCH 0x10u    // watched overlay code words
#define PSX_STORE_REFUSE_ALL 0x80u      // store observers, the card-event guard: every page
// Switches refusal `why` on or off for pages first..last.
PSX_API void memory_store_refusal(uint32_t first_page, uint32_t last_page, uint32_t why, int on);
// The SR word the bus watches (a zero word while none is set).
PSX_DATA const uint32_t* g_psx_store_sr;

// Does a store of width bytes from guest PC pc feed the capture hooks of the
// game's drawing routines? (A constant store PC folds it away.)
static inline int psx_store_pc_captured(uint32_t pc, uint32_t width) {
  if (width == 4) return pc == 0x80045F80u;
  if (width == 1) return pc == 0x80019E74u || pc == 0x80019EBCu || pc == 0x800797D0u || pc == 0x8007DBB4u;
  return 0;
}

// The page part of the plain store test: the RAM offset of an aligned store
// of width bytes at guest address a (ram_mask the active RAM's) when its
// page does not refuse it, else -1. On the text image's first and last
// pages, whose other bytes are data, only the image's own bytes are refused.
// Addresses from limit up are refused (kseg2 starts at 0xC0000000; a caller
// that refuses every store passes 0). Cache isolation is the caller's to
// test (psx_ram_plain_store_offset). _allowing: the refusals in `allowed`
// do not count (a caller that does what they ask itself).
static inline int64_t psx_ram_plain_page_offset_allowing(uint32_t a, uint32_t width, uint32_t ram_mask, uint32_t limit,
                                                         uint32_t allowed) {
  if (a >= limit || (a & (0x1F800000u | (width - 1)))) return -1;
  const uint32_t p = a & ram_mask;
  const uint32_t r = g_psx_store_refusal[p >> 12] & ~allowed;
  if (PSX_LIKELY(r == 0)) return p;
  if (r == PSX_STORE_REFUSE_TEXT && (p >= g_dirty_ram_image_hi || p + width <= g_dirty_ram_image_lo)) return p;
  return -1;
}

static inline int64_t psx_ram_plain_page_offset(uint32_t a, uint32_t width, uint32_t ram_mask, uint32_t limit) {
  return psx_ram_plain_page_offset_allowing(a, width, ram_mask, limit, 0);
}

// Is the data cache isolated (SR bit 16), so that RAM stores are dropped?
static inline int psx_store_cache_isolated(void) { return (*g_psx_store_sr & 0x10000u) != 0; }

// The page and isolation part of the plain store test: the offset as
// psx_ram_plain_page_offset gives it, or -1 while the cache is isolated.
static inline int64_t psx_ram_plain_store_offset(uint32_t a, uint32_t width, uint32_t ram_mask) {
  if (PSX_UNLIKELY(psx_store_cache_isolated())) return -1;
  return psx_ram_plain_page_offset(a, width, ram_mask, 0xC0000000u);
}

// A run of n words upward from RAM address a (aligned) that psx_write_word
// would, word by word, only count and store: the host bytes of the run, which
// a device may then fill directly and count with psx_ram_count_plain_stores;
// null when any word of the run needs the full store path.
PSX_API uint8_t* psx_ram_plain_store_run(uint32_t a, uint32_t n);
PSX_API void psx_ram_count_plain_stores(uint32_t n);

// The same loads under the names that compiled shards and native modules use.
PSX_API uint32_t psx_guest_read_word(uint32_t address);
PSX_API uint32_t psx_guest_read_half(uint32_t address);
PSX_API uint32_t psx_guest_read_byte(uint32_t address);

// Reads an instruction word with no side effects from RAM (mirrored), the
// scratchpad or the ROM: 1 with *out set, 0 for a misaligned address, one
// above 0xBFFFFFFF, any other region or a null out.
PSX_API int psx_fetch_instruction_word_raw(uint32_t address, uint32_t* out);

// The COP0 status register the cache-isolation check reads (bit 16).
PSX_API void memory_set_sr_ptr(uint32_t* sr);
PSX_API uint32_t memory_get_sr(void);

// I_MASK write trace: 4096 entries, filled on every I_MASK write.
#define PSX_IMASK_TRACE_ENTRIES 4096
typedef struct ImaskTraceEntry {
  uint32_t old_mask;
  uint32_t new_mask;      // bits 0-10
  uint32_t func_addr;     // guest function running at the write
  uint32_t store_pc;
  uint8_t width_bits;     // 32, 16 or 8
  uint8_t bit7_set;
  uint8_t bit7_cleared;
  uint8_t in_exception;
} ImaskTraceEntry;

PSX_API const ImaskTraceEntry* memory_get_imask_trace(uint32_t* next_index, uint32_t* total);
PSX_API uint32_t memory_get_imask_bit7_set_count(void);
PSX_API uint32_t memory_get_imask_bit7_clear_count(void);

// Ring of every 32-bit RAM store to physical 0x00079D44, for the debug server.
#define PSX_WATCHED_WORD_ADDRESS 0x00079D44u
#define PSX_WATCHED_WORD_ENTRIES 32
typedef struct MemoryWatchedWordEntry {
  uint64_t seq;
  uint32_t value;
  uint32_t old_value;
  uint32_t store_pc;
  int32_t dma_depth;
  uint32_t dma_channel;
  uint32_t dma_madr;
  uint32_t dma_bcr;
  uint32_t frame;
} MemoryWatchedWordEntry;

// The ring (entry seq % 32 holds store number seq) and the number of stores.
PSX_API const MemoryWatchedWordEntry* memory_get_watched_word_ring(uint64_t* seq);

// Store observers: modules whose RAM-store hook has work to do set their bit
// while they need the calls; with no bit set, a RAM store makes none of them.
#define MEMORY_OBSERVE_GTE_PROVENANCE 0x01u  // gte_native_provenance_invalidate_range
#define MEMORY_OBSERVE_RAM_PROVENANCE 0x02u  // ram_provenance_invalidate_range, command words
#define MEMORY_OBSERVE_WRITE_TRACE 0x04u     // debug_server_trace_write_check
#define MEMORY_OBSERVE_PARITY 0x08u          // parity_trace_note_write
#define MEMORY_OBSERVE_CARD_WATCH 0x10u      // card_data_writes_check
PSX_API void memory_set_store_observer(uint32_t bit, int on);
PSX_API uint32_t memory_get_store_observers(void);

// Set-up. memory_init selects 2 MiB of RAM, clears RAM, scratchpad, the
// memory-control and RAM-size registers, I_STAT and I_MASK, resets the
// dirty-RAM state and loads the first 512 KiB of the BIOS file. A missing or
// short file is reported on standard error and ends the process (status 1).
PSX_API void memory_init(const char* bios_path);
PSX_API int memory_enable_developer_ram(void);       // 1 switched to 8 MiB, 0 already on
PSX_API int memory_developer_ram_enabled(void);
PSX_API uint8_t* memory_get_ram_ptr(void);           // null before memory_init
PSX_API uint8_t* memory_get_scratchpad_ptr(void);
PSX_API uint32_t memory_get_ram_size(void);
PSX_API uint32_t memory_get_ram_mask(void);
PSX_API uint32_t memory_get_ram_word_mask(void);
PSX_API uint32_t memory_get_bios_checksum(void);     // wrapping sum of the ROM's 131,072 words
PSX_API void memory_clear_low_boot_scratch(void);    // zeroes RAM bytes 0-15
