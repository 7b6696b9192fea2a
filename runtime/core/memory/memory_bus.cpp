// The guest memory bus: decoding of guest addresses for reads and writes of
// 32, 16 and 8 bits, and the bookkeeping every RAM store feeds.
//
// Decoding of a physical address p (address & 0x1FFFFFFF), first match wins:
// below 8 MiB the address is masked into active RAM (2 MiB mirrored four
// times, or 8 MiB distinct); the used part of the mod GPU-DMA region at
// 8 MiB; the used part of the mod memory region at 0x1F000000, the rest of
// 0x1F000000-0x1F7FFFFF reading all ones; the scratchpad; the I/O window
// (memory_io.cpp); the BIOS ROM (read only); anything else reads 0. An
// access must lie wholly inside its region, else it reads 0 and is dropped.
// KSEG2 is not decoded except the cache-control register.
//
// Writes are dropped while SR bit 16 isolates the cache. Every RAM store, in
// order: the game's store filters (32-bit), the watched-word ring, the
// registered store observers, the kernel-area dirty pages, the text-image
// guard, the RAM store count, the interpreter's and the overlay watch's page
// bits, the bytes, the capture hooks. Each of these costs one test when it
// has nothing to do.
//
// While the load/store shadow or a data-shard capture is active, accesses go
// through the instrumented paths first. Guest thread only.
#include <string.h>

#include "debug/debug_server.h"
#include "debug/parity_trace.h"
#include "runtime/core/links/render_auth_link.h"
#include "runtime/core/trace/card_watch.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/overlays/data_shards.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory_game.h"
#include "runtime/core/memory/memory_state.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/gte/gte.h"

PSX_DEFINE uint8_t* g_psx_ram = nullptr;
PSX_DEFINE uint32_t g_psx_ram_size = PSX_RAM_BYTES_DEFAULT;
PSX_DEFINE uint32_t g_psx_ram_mask = PSX_RAM_BYTES_DEFAULT - 1;
PSX_DEFINE uint32_t i_stat = 0;
PSX_DEFINE uint32_t i_mask = 0;
PSX_DEFINE uint64_t g_io_openbus_reads = 0;
PSX_DEFINE uint64_t g_io_openbus_writes = 0;
PSX_DEFINE uint64_t g_vblank_ack_count = 0;
PSX_DEFINE uint64_t g_guest_store_count = 0;
PSX_DEFINE uint64_t g_mmio_access_count = 0;
PSX_DEFINE uint64_t g_shadow_mmio_hits = 0;
PSX_DEFINE uint32_t g_shadow_mmio_watch = 0;
PSX_DEFINE uint64_t g_kseg2_ignored_reads = 0;
PSX_DEFINE uint64_t g_kseg2_ignored_writes = 0;
PSX_DEFINE uint64_t g_psx_ram_store_count = 0;
PSX_DEFINE int32_t g_ram_read_watch_active = 0;

// The host frame counter belongs to the host shell; programs without one
// (tools, tests) record frame 0.
extern "C" uint64_t s_frame_count __attribute__((weak));

namespace psx_memory {
MemoryState g_mem;
namespace {
const uint32_t s_no_sr = 0;
}
StoreGate g_store_gate = {kGateEvcbUndecided};
}

PSX_DEFINE const uint32_t* g_psx_store_sr = &psx_memory::s_no_sr;
// Set by memory_init (memory_store_refusals_reset) before any store.
PSX_DEFINE uint8_t g_psx_store_refusal[PSX_RAM_BYTES_MAX >> 12] = {};

using namespace psx_memory;

namespace {

constexpr uint32_t kStorePages = PSX_RAM_BYTES_MAX >> 12;
constexpr uint32_t kKseg2 = 0xBFFFFFFF;
constexpr uint32_t kPhysMask = 0x1FFFFFFF;
constexpr uint32_t kNotLowRam = 0x1F800000;  // any of these bits: not the low 8 MiB

inline bool dma_executing() { return g_dma_exec_depth > 0; }

inline uint32_t initiator_pc() {
  if (dma_executing() && g_dma_initiator_pc) return g_dma_initiator_pc;
  return g_debug_last_store_pc;
}

// Offset of [p, p + w) inside [base, base + limit), or -1.
inline int64_t region_offset(uint32_t p, uint32_t w, uint32_t base, uint32_t limit) {
  uint32_t off = p - base;
  if (off >= limit || w > limit - off) return -1;
  return off;
}

// ---- Reads ---------------------------------------------------------------

uint32_t read_region(uint32_t p, uint32_t w) {
  int64_t off;
  if (g_mem.mod_gpu_dma_used <= kModGpuDmaBytes &&
      (off = region_offset(p, w, kModGpuDmaBase, g_mem.mod_gpu_dma_used)) >= 0)
    return load_le(g_mem.mod_gpu_dma + off, w);
  if ((off = region_offset(p, w, kModMemoryBase, g_mem.mod_memory_used)) >= 0)
    return load_le(g_mem.mod_memory + off, w);
  if (p >= kModMemoryBase && p < kScratchpadBase) return width_mask(w);
  if ((off = region_offset(p, w, kScratchpadBase, PSX_SCRATCHPAD_BYTES)) >= 0)
    return load_le(g_mem.scratchpad + off, w);
  if (p >= kIoBase && p < kIoEnd) return io_read(p, w);
  if ((off = region_offset(p, w, kBiosBase, PSX_BIOS_BYTES)) >= 0) return load_le(g_mem.rom + off, w);
  return 0;
}

uint32_t read_kseg2(uint32_t a, uint32_t w) {
  if (w == 4 && a == kCacheControl) return g_mem.cache_control;
  ++g_kseg2_ignored_reads;
  return 0;
}

template <uint32_t W>
inline uint32_t read_plain(uint32_t a) {
  if (PSX_UNLIKELY(a > kKseg2)) return read_kseg2(a, W);
  uint32_t p = a & kPhysMask;
  if (PSX_LIKELY(!(p & kNotLowRam))) {
    p &= g_psx_ram_mask;
    if (PSX_UNLIKELY(p > g_psx_ram_size - W)) return 0;
    uint32_t v;
    if (W == 4) memcpy(&v, g_mem.ram + p, 4);
    else if (W == 2) v = load_le(g_mem.ram + p, 2);
    else v = g_mem.ram[p];
    if (W == 4 && PSX_UNLIKELY(g_ram_read_watch_active)) debug_server_trace_ram_read_watch(p, v);
    return v;
  }
  return read_region(p, W);
}

template <uint32_t W>
__attribute__((noinline)) uint32_t read_instrumented(uint32_t a) {
  if (g_ls_mode == PSX_LS_REPLAYING) return ls_read_hook(a, W, 0) & width_mask(W);
  if (g_ds_recording && !dma_executing() && !psx_get_in_exception()) ds_note_read(a, W);
  if (g_ls_mode == PSX_LS_RECORDING && !g_mem.record_guard && g_ls_suppress_record <= 0 && !dma_executing()) {
    g_mem.record_guard = 1;
    uint32_t v = read_plain<W>(a);
    g_mem.record_guard = 0;
    if (!psx_get_in_exception()) ls_read_hook(a, W, v);
    return v;
  }
  return read_plain<W>(a);
}

template <uint32_t W>
__attribute__((noinline)) uint32_t read_full(uint32_t a) {
  if (PSX_UNLIKELY(g_ls_mode | g_ds_recording)) return read_instrumented<W>(a);
  return read_plain<W>(a);
}

// ---- RAM store bookkeeping -----------------------------------------------

// Value of the word containing a after storing value (width w) at a.
uint32_t word_after_store(uint32_t a, uint32_t value, uint32_t w) {
  uint32_t base = a & ~3u, word = load_le(g_mem.ram + base, 4), shift = (a & 3) * 8;
  uint32_t m = width_mask(w) << shift;
  return (word & ~m) | ((value << shift) & m);
}

__attribute__((noinline)) void notify_store_observers(uint32_t a, uint32_t value, uint32_t w) {
  uint32_t obs = g_store_gate.slow;
  if (obs & MEMORY_OBSERVE_GTE_PROVENANCE) gte_native_provenance_invalidate_range(a, w);
  if (obs & MEMORY_OBSERVE_RAM_PROVENANCE) {
    ram_provenance_invalidate_range(a, w);
    if (ram_provenance_preflight_tracking() == 1 && a > 0x59FFF && (a | 3) < g_psx_ram_size && (a & (w - 1)) == 0)
      ram_provenance_note_command_word(a & ~3u, word_after_store(a, value, w), g_debug_last_store_pc,
                                       debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0);
  }
  if (obs & MEMORY_OBSERVE_WRITE_TRACE) debug_server_trace_write_check(a, load_le(g_mem.ram + a, w), value, w);
  if (obs & MEMORY_OBSERVE_PARITY) parity_trace_note_write(a, w, initiator_pc());
  if (obs & MEMORY_OBSERVE_CARD_WATCH) card_data_writes_check(a, value, w);
}

__attribute__((noinline)) void note_watched_word(uint32_t value) {
  MemoryWatchedWordEntry& e = g_mem.watched[g_mem.watched_seq % PSX_WATCHED_WORD_ENTRIES];
  e.seq = g_mem.watched_seq++;
  e.value = value;
  e.old_value = load_le(g_mem.ram + PSX_WATCHED_WORD_ADDRESS, 4);
  e.store_pc = g_debug_last_store_pc;
  e.dma_depth = g_dma_exec_depth;
  e.dma_channel = g_dma_cur_ch;
  e.dma_madr = g_dma_cur_madr;
  e.dma_bcr = g_dma_cur_bcr;
  e.frame = &s_frame_count ? uint32_t(s_frame_count) : 0;
}

__attribute__((noinline)) void note_overlay_watch(uint32_t a, uint32_t w) {
  uint32_t old_gen, new_gen;
  if (!overlay_watch_note_store(a, w, &old_gen, &new_gen)) return;
  overlay_loader_note_code_write();
  if (psx_od_render_auth_note_code_write) psx_od_render_auth_note_code_write(old_gen, new_gen, a, w);
  overlay_loader_active_write_check(a, w);
}

// a: physical RAM address after mirroring, with [a, a + W) inside active RAM.
template <uint32_t W>
inline void ram_store(uint32_t a, uint32_t value) {
  if (W == 4) {
    if (PSX_UNLIKELY(store_filter_candidate(a)) && store_filter_drops(a, value)) return;
    if (PSX_UNLIKELY(a == PSX_WATCHED_WORD_ADDRESS)) note_watched_word(value);
  }
  if (PSX_UNLIKELY(g_store_gate.slow & kGateObservers)) notify_store_observers(a, value, W);
  if (PSX_UNLIKELY(a < 0x10000)) dirty_ram_note_low_store(a);
  if (PSX_UNLIKELY(a < g_dirty_ram_image_hi && a + W > g_dirty_ram_image_lo)) dirty_ram_note_text_store(a, value, W);
  ++g_psx_ram_store_count;
  uint32_t page = a >> 12, word = page >> 5, bit = 1u << (page & 31);
  if (PSX_UNLIKELY(g_dirty_ram_exec_pages[word] & bit)) dirty_ram_exec_page_forget(page);
  if (PSX_UNLIKELY(g_overlay_watch_pages[word] & bit)) note_overlay_watch(a, W);
  if (W == 4) memcpy(g_mem.ram + a, &value, 4);
  else store_le(g_mem.ram + a, value, W);
  if (W != 2) {
    uint32_t pc = initiator_pc();
    if (PSX_UNLIKELY(capture_pc_candidate(pc, W))) capture_after_store(a, value, W, pc);
  }
}

// ---- Writes --------------------------------------------------------------

void write_region(uint32_t p, uint32_t value, uint32_t w) {
  int64_t off;
  if (g_mem.mod_gpu_dma_used <= kModGpuDmaBytes &&
      (off = region_offset(p, w, kModGpuDmaBase, g_mem.mod_gpu_dma_used)) >= 0) {
    store_le(g_mem.mod_gpu_dma + off, value, w);
    return;
  }
  if ((off = region_offset(p, w, kModMemoryBase, g_mem.mod_memory_used)) >= 0) {
    store_le(g_mem.mod_memory + off, value, w);
    return;
  }
  if (p >= kModMemoryBase && p < kScratchpadBase) return;
  if ((off = region_offset(p, w, kScratchpadBase, PSX_SCRATCHPAD_BYTES)) >= 0) {
    uint8_t* dst = g_mem.scratchpad + off;
    if (g_store_gate.slow & MEMORY_OBSERVE_WRITE_TRACE)
      debug_server_trace_write_check(p, load_le(dst, w), value & width_mask(w), w);
    store_le(dst, value, w);
    return;
  }
  if (p >= kIoBase && p < kIoEnd) io_write(p, value, w);
  // ROM and unmapped addresses drop the write.
}

template <uint32_t W>
inline void write_plain(uint32_t a, uint32_t value) {
  ++g_guest_store_count;
  if (PSX_UNLIKELY(a > kKseg2)) {
    if (W == 4 && a == kCacheControl) g_mem.cache_control = value;
    else ++g_kseg2_ignored_writes;
    return;
  }
  if (PSX_UNLIKELY(*g_psx_store_sr & kSrIsolateCache)) return;
  uint32_t p = a & kPhysMask;
  if (PSX_LIKELY(!(p & kNotLowRam))) {
    p &= g_psx_ram_mask;
    if (PSX_UNLIKELY(p > g_psx_ram_size - W)) return;
    ram_store<W>(p, value);
    return;
  }
  write_region(p, value, W);
}

template <uint32_t W>
__attribute__((noinline)) void write_instrumented(uint32_t a, uint32_t value) {
  if (g_ls_mode == PSX_LS_REPLAYING) {
    ls_write_hook(a, W, value);
    return;
  }
  if (g_ds_recording) {
    if (dma_executing()) ds_note_dma_write();
    else if (!psx_get_in_exception()) ds_note_write(a, W);
  }
  if (g_ls_mode == PSX_LS_RECORDING && !g_mem.record_guard && g_ls_suppress_record <= 0 && !dma_executing()) {
    if (!psx_get_in_exception()) ls_write_hook(a, W, value);
    g_mem.record_guard = 1;
    write_plain<W>(a, value);
    g_mem.record_guard = 0;
    return;
  }
  write_plain<W>(a, value);
}

template <uint32_t W>
__attribute__((noinline)) void write_full(uint32_t a, uint32_t value) {
  if (PSX_UNLIKELY(g_store_gate.slow & kGateEvcbUndecided)) store_filter_decide();
  if (PSX_UNLIKELY(g_overlay_flush_pending_cycles != nullptr)) g_overlay_flush_pending_cycles();
  if (PSX_UNLIKELY(g_ls_mode | g_ds_recording)) {
    write_instrumented<W>(a, value);
    return;
  }
  write_plain<W>(a, value);
}

// ---- Entry points --------------------------------------------------------
// Plain RAM and scratchpad accesses take a short path without calls;
// anything the full paths above would treat differently (another region,
// KSEG2, the shadow or a capture, isolation, a store that feeds bookkeeping)
// goes to them.

inline bool plain_ram(uint32_t a) { return a < 0xC0000000u && !(a & kNotLowRam); }

// Offset of a W-byte scratchpad access wholly inside the scratchpad, or -1.
template <uint32_t W>
inline int32_t scratchpad_offset(uint32_t a) {
  if (a >= 0xC0000000u || (a & 0x1FFFFC00u) != kScratchpadBase) return -1;
  uint32_t off = a & (PSX_SCRATCHPAD_BYTES - 1);
  return off <= PSX_SCRATCHPAD_BYTES - W ? int32_t(off) : -1;
}

template <uint32_t W>
inline uint32_t load_host(const uint8_t* p) {
  if (W == 4) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
  }
  return load_le(p, W);
}

template <uint32_t W>
inline uint32_t bus_read(uint32_t a) {
  uint32_t p = a & g_psx_ram_mask;
  int32_t sp;
  if (PSX_LIKELY(!(g_ls_mode | g_ds_recording | g_ram_read_watch_active))) {
    if (PSX_LIKELY(plain_ram(a) && p <= g_psx_ram_size - W)) return load_host<W>(g_mem.ram + p);
    if ((sp = scratchpad_offset<W>(a)) >= 0) return load_host<W>(g_mem.scratchpad + sp);
    // The I/O window, as the region decode of read_plain would reach it.
    const uint32_t phys = a & kPhysMask;
    if (a <= kKseg2 && phys - kIoBase < kIoEnd - kIoBase) return io_read(phys, W);
  }
  return read_full<W>(a);
}

template <uint32_t W>
inline void store_host(uint8_t* p, uint32_t value) {
  if (W == 4) memcpy(p, &value, 4);
  else store_le(p, value, W);
}

// The plain RAM store: true when the store was done. Beside the page
// refusals and cache isolation: the instrumented roads (shadow, data-shard
// capture, the overlay flush hook), a DMA transfer (its stores name their
// initiator) and the capture hooks' store PCs.
template <uint32_t W>
inline bool ram_store_plain_at(int64_t p, uint32_t value) {
  if (p < 0 || g_overlay_flush_pending_cycles || (g_ls_mode | g_ds_recording)) return false;
  if (W != 2 && (dma_executing() || capture_pc_candidate(g_debug_last_store_pc, W))) return false;
  ++g_guest_store_count;
  ++g_psx_ram_store_count;
  store_host<W>(g_mem.ram + p, value);
  return true;
}

template <uint32_t W>
inline bool ram_store_if_plain(uint32_t a, uint32_t value) {
  return ram_store_plain_at<W>(psx_ram_plain_store_offset(a, W, g_psx_ram_mask), value);
}

// A store into a page whose one refusal is that the interpreter executed
// code there (on the text image's edge pages, outside the image's bytes):
// the full road would only forget the page, count and store, so that is
// done here. True when done.
template <uint32_t W>
__attribute__((noinline)) bool exec_page_store(uint32_t a, uint32_t value) {
  if (psx_store_cache_isolated() || a >= 0xC0000000u || (a & (0x1F800000u | (W - 1)))) return false;
  const uint32_t p = a & g_psx_ram_mask;
  const uint32_t r = g_psx_store_refusal[p >> 12];
  const bool outside_image = p >= g_dirty_ram_image_hi || p + W <= g_dirty_ram_image_lo;
  if (r != PSX_STORE_REFUSE_EXEC && !(r == (PSX_STORE_REFUSE_EXEC | PSX_STORE_REFUSE_TEXT) && outside_image))
    return false;
  const uint32_t word = g_dirty_ram_exec_pages[p >> 17];
  if (!ram_store_plain_at<W>(p, value)) return false;
  // The store is made before the page is forgotten; nothing reads either
  // in between.
  if (word & (1u << ((p >> 12) & 31))) dirty_ram_exec_page_forget(p >> 12);
  return true;
}

template <uint32_t W>
inline void bus_write(uint32_t a, uint32_t value) {
  if (PSX_LIKELY(ram_store_if_plain<W>(a, value))) return;
  // A scratchpad store that no trace watches.
  int32_t sp = scratchpad_offset<W>(a);
  if (sp >= 0 && !g_overlay_flush_pending_cycles && !(g_ls_mode | g_ds_recording) &&
      !(g_store_gate.slow & MEMORY_OBSERVE_WRITE_TRACE) && !(*g_psx_store_sr & kSrIsolateCache)) {
    ++g_guest_store_count;
    store_host<W>(g_mem.scratchpad + sp, value);
    return;
  }
  if (g_psx_store_refusal[(a & g_psx_ram_mask) >> 12] & PSX_STORE_REFUSE_EXEC && exec_page_store<W>(a, value)) return;
  write_full<W>(a, value);
}

}  // namespace

uint32_t psx_read_word(uint32_t address) { return bus_read<4>(address); }
uint32_t psx_read_half(uint32_t address) { return bus_read<2>(address); }
uint32_t psx_read_byte(uint32_t address) { return bus_read<1>(address); }
void psx_write_word(uint32_t address, uint32_t value) { bus_write<4>(address, value); }
void psx_write_half(uint32_t address, uint16_t value) { bus_write<2>(address, value); }
void psx_write_byte(uint32_t address, uint8_t value) { bus_write<1>(address, value); }
int psx_ram_store_word_if_plain(uint32_t address, uint32_t value) { return ram_store_if_plain<4>(address, value); }
int psx_ram_store_half_if_plain(uint32_t address, uint32_t value) { return ram_store_if_plain<2>(address, value); }
int psx_ram_store_byte_if_plain(uint32_t address, uint32_t value) { return ram_store_if_plain<1>(address, value); }

uint8_t* psx_ram_plain_store_run(uint32_t a, uint32_t n) {
  if (n == 0 || (a & 3) || !plain_ram(a)) return nullptr;
  const uint32_t p = a & g_psx_ram_mask;
  if (p < 0x10000 || p > g_psx_ram_size || n > (g_psx_ram_size - p) / 4) return nullptr;
  const uint32_t end = p + 4 * n;  // inside RAM, no wrap
  if (g_overlay_flush_pending_cycles || (g_ls_mode | g_ds_recording) || (*g_psx_store_sr & kSrIsolateCache))
    return nullptr;
  for (uint32_t page = p >> 12; page <= (end - 1) >> 12; ++page)
    if (g_psx_store_refusal[page]) return nullptr;
  if (capture_pc_candidate(initiator_pc(), 4)) return nullptr;
  return g_mem.ram + p;
}

void psx_ram_count_plain_stores(uint32_t n) {
  g_guest_store_count += n;
  g_psx_ram_store_count += n;
}

uint32_t psx_guest_read_word(uint32_t address) { return bus_read<4>(address); }
uint32_t psx_guest_read_half(uint32_t address) { return bus_read<2>(address); }
uint32_t psx_guest_read_byte(uint32_t address) { return bus_read<1>(address); }

int psx_fetch_instruction_word_raw(uint32_t address, uint32_t* out) {
  if (!out || address > kKseg2 || (address & 3)) return 0;
  uint32_t p = address & kPhysMask;
  const uint8_t* src = nullptr;
  if (!(p & kNotLowRam)) {
    p &= g_psx_ram_mask;
    if (p <= g_psx_ram_size - 4) src = g_mem.ram + p;
  } else if (region_offset(p, 4, kScratchpadBase, PSX_SCRATCHPAD_BYTES) >= 0) {
    src = g_mem.scratchpad + (p - kScratchpadBase);
  } else if (region_offset(p, 4, kBiosBase, PSX_BIOS_BYTES) >= 0) {
    src = g_mem.rom + (p - kBiosBase);
  }
  if (!src) return 0;
  *out = load_le(src, 4);
  return 1;
}

void memory_set_sr_ptr(uint32_t* sr) { g_psx_store_sr = sr ? sr : &s_no_sr; }
uint32_t memory_get_sr(void) { return *g_psx_store_sr; }

const ImaskTraceEntry* memory_get_imask_trace(uint32_t* next_index, uint32_t* total) {
  if (next_index) *next_index = g_mem.imask_next;
  if (total) *total = g_mem.imask_total;
  return g_mem.imask_trace;
}
uint32_t memory_get_imask_bit7_set_count(void) { return g_mem.imask_bit7_set; }
uint32_t memory_get_imask_bit7_clear_count(void) { return g_mem.imask_bit7_clear; }

const MemoryWatchedWordEntry* memory_get_watched_word_ring(uint64_t* seq) {
  if (seq) *seq = g_mem.watched_seq;
  return g_mem.watched;
}

void memory_set_store_observer(uint32_t bit, int on) {
  bit &= kGateObservers;
  if (on) g_store_gate.slow |= bit;
  else g_store_gate.slow &= ~bit;
  store_gate_changed();
}

void memory_store_refusal(uint32_t first_page, uint32_t last_page, uint32_t why, int on) {
  if (last_page >= kStorePages) last_page = kStorePages - 1;
  for (uint32_t page = first_page; page <= last_page; ++page) {
    if (on) g_psx_store_refusal[page] |= uint8_t(why);
    else g_psx_store_refusal[page] &= uint8_t(~why);
  }
}

void psx_memory::memory_store_refusals_reset() {
  for (uint32_t page = 0; page < kStorePages; ++page) {
    uint8_t r = g_psx_store_refusal[page] & PSX_STORE_REFUSE_TEXT;  // the guard outlives a boot
    if (page < 0x10) r |= PSX_STORE_REFUSE_KERNEL;
    if (page == PSX_WATCHED_WORD_ADDRESS >> 12) r |= PSX_STORE_REFUSE_WATCHED;
    g_psx_store_refusal[page] = r;
  }
  store_gate_changed();
}

void psx_memory::store_gate_changed() {
  memory_store_refusal(0, kStorePages - 1, PSX_STORE_REFUSE_ALL, g_store_gate.slow != 0);
}
uint32_t memory_get_store_observers(void) { return g_store_gate.slow & kGateObservers; }
