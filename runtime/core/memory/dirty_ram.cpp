// Dirty pages, the text-image guard and the overlay watch (see dirty_ram.h).
//
// Rules of position: code in the overlay region (at or above the floor) and
// code between 0x10000 and the text start always runs interpreted; below
// 0x10000 (the kernel area) and inside the text a page is dirty once code
// was written there at run time. PSX_FORCE_INTERP sends everything above
// 0xFFFF to the interpreter, PSX_SHELLWIN_INTERP the BIOS shell's window.
//
// The text guard keeps two page bitmaps: modified (a store changed a byte
// so that it differs from the image) and diverged (a comparison found RAM
// different from the image). A clean page answers from its bits alone; a
// modified page is compared byte for byte, and a single-address question
// that fails marks the page diverged for good (until blessed or restored).
//
// The guard is armed only when the executable's text matches the digest of
// the bytes the compiled main executable was translated from, which the
// generated glue exports; without the glue (or with an empty one) there is
// no compiled main executable and nothing to guard. Guest thread only.
#include "runtime/core/memory/dirty_ram.h"

#include <stdio.h>
#include <string.h>

#include "mods/runtime/mod_runtime.h"
#include "runtime/core/cpu/call_memo.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_loader.h"

PSX_DEFINE uint32_t g_dirty_ram_code_gen = 1;
PSX_DEFINE uint32_t g_text_image_lo = 0x10000;
PSX_DEFINE uint32_t g_overlay_region_floor = 0x98000;
PSX_DEFINE uint32_t g_dirty_ram_image_lo = 0;
PSX_DEFINE uint32_t g_dirty_ram_image_hi = 0;
PSX_DEFINE uint32_t g_overlay_watch_pages[PSX_PAGE_WORDS] = {};

// The text the compiled main executable was translated from: its guest
// address, size (0 in a build without game code) and SHA-256, exported by
// the generated glue. A program without the glue has no compiled main
// executable.
extern "C" const uint32_t psx_game_compiled_text_address __attribute__((weak));
extern "C" const uint32_t psx_game_compiled_text_size __attribute__((weak));
extern "C" const uint8_t psx_game_compiled_text_sha256[32] __attribute__((weak));

namespace {

constexpr uint32_t kPages = PSX_RAM_BYTES_MAX / 4096;
constexpr uint32_t kKernelEnd = 0x10000;
constexpr uint32_t kShellLo = 0x30000, kShellHi = 0x5AFFF;
constexpr uint32_t kSingleCompareBytes = 256;
constexpr uint32_t kNativeTextLo = 0x10000, kNativeTextLength = 0x1F0000;

struct DirtyRamState {
  uint32_t dirty[PSX_PAGE_WORDS];
  uint32_t text_modified[PSX_PAGE_WORDS];
  uint32_t text_diverged[PSX_PAGE_WORDS];
  uint8_t* image;
  uint64_t mismatches;
  uint32_t diverged_pages;
  uint64_t blocked;
  DirtyRamTextMismatch last;
  uint32_t watch_words[PSX_RAM_BYTES_MAX / 4 / 32];  // one bit per RAM word
  uint32_t page_gen[kPages];
};
DirtyRamState s_dirty;

// PSX_FORCE_INTERP (bit 0) and PSX_SHELLWIN_INTERP (bit 1); -1 until read.
int s_interp_switches = -1;

uint32_t words_in_use() { return (g_psx_ram_size / 4096 + 31) / 32; }

inline void set_page_bit(uint32_t* bits, uint32_t page) { bits[page >> 5] |= 1u << (page & 31); }
inline void clear_page_bit(uint32_t* bits, uint32_t page) { bits[page >> 5] &= ~(1u << (page & 31)); }
inline bool page_bit(const uint32_t* bits, uint32_t page) { return (bits[page >> 5] >> (page & 31)) & 1; }

int interp_switches() {
  if (s_interp_switches < 0)
    s_interp_switches = psx_env_switch_on("PSX_FORCE_INTERP") | psx_env_switch_on("PSX_SHELLWIN_INTERP") << 1;
  return s_interp_switches;
}

// Last page of [a, a + len) clipped to RAM (len > 0, a inside RAM); a span
// whose end wraps reaches the end of RAM.
uint32_t last_page(uint32_t a, uint32_t len) {
  uint64_t last = uint64_t(a) + len - 1;
  if (last >= g_psx_ram_size) last = g_psx_ram_size - 1;
  return uint32_t(last >> 12);
}

// Applies fn to every RAM word index of [a, min(a + len - 1, size - 1)].
template <typename Fn>
void for_each_word(uint32_t a, uint32_t len, Fn fn) {
  if (len == 0 || a >= g_psx_ram_size) return;
  uint64_t last = uint64_t(a) + len - 1;
  if (last >= g_psx_ram_size) last = g_psx_ram_size - 1;
  for (uint64_t w = a >> 2; w <= last >> 2; ++w) fn(uint32_t(w));
}

void watch_range(uint32_t a, uint32_t len, bool on) {
  for_each_word(a, len, [on](uint32_t w) {
    uint32_t bit = 1u << (w & 31);
    if (on) s_dirty.watch_words[w >> 5] |= bit;
    else s_dirty.watch_words[w >> 5] &= ~bit;
  });
  // Page bits follow the words: a page is watched while any word in it is.
  if (len == 0 || a >= g_psx_ram_size) return;
  for (uint32_t page = a >> 12, end = last_page(a, len); page <= end; ++page) {
    bool any = false;
    for (uint32_t i = 0; i < 1024 / 32 && !any; ++i) any = s_dirty.watch_words[page * 32 + i] != 0;
    if (any) set_page_bit(g_overlay_watch_pages, page);
    else clear_page_bit(g_overlay_watch_pages, page);
    memory_store_refusal(page, page, PSX_STORE_REFUSE_WATCH, any);
  }
}

bool image_registered() { return s_dirty.image && g_dirty_ram_image_hi; }

const uint8_t* image_at(uint32_t a) { return s_dirty.image + (a - g_dirty_ram_image_lo); }

// First byte of [a, a + len) where RAM differs from the image, or -1.
int64_t first_difference(uint32_t a, uint32_t len) {
  const uint8_t* ram = g_psx_ram + a;
  const uint8_t* img = image_at(a);
  if (memcmp(ram, img, len) == 0) return -1;
  for (uint32_t i = 0;; ++i)
    if (ram[i] != img[i]) return i;
}

void clear_text_evidence() {
  // The only signal of this change: the memo epoch also stamps the
  // interpreter's page grants.
  psx_call_memo_forget();
  memset(s_dirty.text_modified, 0, sizeof s_dirty.text_modified);
  memset(s_dirty.text_diverged, 0, sizeof s_dirty.text_diverged);
  s_dirty.diverged_pages = 0;
}

// The text image's pages take every store through the bus, which compares
// what it stores with the image.
void refuse_text_stores(int on) {
  if (g_dirty_ram_image_hi > g_dirty_ram_image_lo)
    memory_store_refusal(g_dirty_ram_image_lo >> 12, (g_dirty_ram_image_hi - 1) >> 12, PSX_STORE_REFUSE_TEXT, on);
}

void drop_image() {
  psx_call_memo_forget();
  refuse_text_stores(0);
  s_dirty.image = nullptr;
  g_dirty_ram_image_lo = 0;
  g_dirty_ram_image_hi = 0;
}

// Does the text [a, a + len) hold, where the compiled code says it was
// translated from, the bytes of its digest? 0 no compiled executable, 1
// matches, -1 differs.
int compiled_text_check(uint32_t a, const uint8_t* bytes, uint32_t len) {
  if (!&psx_game_compiled_text_size || !&psx_game_compiled_text_address || !&psx_game_compiled_text_sha256 ||
      psx_game_compiled_text_size == 0)
    return 0;
  uint64_t start = psx_game_compiled_text_address & 0x1FFFFFFF, size = psx_game_compiled_text_size;
  if (start < a || start + size > uint64_t(a) + len) return -1;
  uint8_t digest[32];
  psx_sha256_compute(bytes + (start - a), size, digest);
  return memcmp(digest, psx_game_compiled_text_sha256, sizeof digest) == 0 ? 1 : -1;
}

}  // namespace

// ---- Questions of the dispatch paths ---------------------------------------

namespace {

inline int is_dirty(uint32_t a) {
  if (a >= g_psx_ram_size) return 0;
  if (PSX_UNLIKELY(interp_switches())) {
    if ((s_interp_switches & 1) && a > 0xFFFF) return 1;
    if ((s_interp_switches & 2) && a >= kShellLo && a <= kShellHi) return 1;
  }
  if (a >= g_overlay_region_floor) return 1;
  if (a > 0xFFFF && a < g_text_image_lo) return 1;
  return page_bit(s_dirty.dirty, a >> 12);
}

}  // namespace

int dirty_ram_is_dirty(uint32_t a) { return is_dirty(a); }

// PSX_FORCE_INTERP: no compiled main-executable code runs above 0xFFFF, even
// while its text is unchanged.
static bool forced_interp(uint32_t a) { return (interp_switches() & 1) && a > 0xFFFF; }

int dirty_ram_text_native_ok(uint32_t a) {
  if (mod_native_blocks_hooked_in(kNativeTextLo, kNativeTextLength)) return 0;
  if (PSX_UNLIKELY(forced_interp(a))) return 0;
  if (!image_registered() || a < g_dirty_ram_image_lo || a >= g_dirty_ram_image_hi) return !is_dirty(a);
  uint32_t page = a >> 12;
  if (page_bit(s_dirty.text_diverged, page)) {
    ++s_dirty.blocked;
    return 0;
  }
  if (!page_bit(s_dirty.text_modified, page) && !is_dirty(a)) return 1;
  uint32_t len = g_dirty_ram_image_hi - a;
  if (len > kSingleCompareBytes) len = kSingleCompareBytes;
  if (first_difference(a, len) < 0) return 1;
  psx_call_memo_forget();
  set_page_bit(s_dirty.text_diverged, page);
  ++s_dirty.diverged_pages;
  ++s_dirty.blocked;
  return 0;
}

int dirty_ram_text_native_ok_ranges(const PsxCodeRange* ranges, uint32_t count) {
  if (!image_registered() || !ranges || count == 0) {
    ++s_dirty.blocked;
    return 0;
  }
  const uint32_t lo = g_dirty_ram_image_lo, hi = g_dirty_ram_image_hi;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t s = ranges[i].address & 0x1FFFFFFF, len = ranges[i].length;
    if (mod_native_blocks_hooked_in(s, len)) return 0;
    if (PSX_UNLIKELY(forced_interp(s))) return 0;
    if (len == 0 || s < lo || s >= hi || len > hi - s) {
      ++s_dirty.blocked;
      return 0;
    }
    bool exact = false;
    for (uint32_t page = s >> 12, end = (s + len - 1) >> 12; page <= end && !exact; ++page) {
      if (page >= g_psx_ram_size >> 12) break;  // beyond RAM counts as clean
      exact = page_bit(s_dirty.text_modified, page) || is_dirty(page << 12);
    }
    if (!exact) continue;
    int64_t at = first_difference(s, len);
    if (at < 0) continue;
    uint32_t x = s + uint32_t(at);
    s_dirty.last = {s, len, x, g_psx_ram[x], *image_at(x)};
    ++s_dirty.mismatches;
    ++s_dirty.blocked;
    return 0;
  }
  return 1;
}

int dirty_ram_text_native_ok_ranges_from(uint32_t, const PsxCodeRange* ranges, uint32_t count) {
  return dirty_ram_text_native_ok_ranges(ranges, count);
}

namespace {

// No evidence of change on any page of [s, s + len) (s inside RAM).
bool pages_clean(uint32_t s, uint32_t len) {
  for (uint32_t page = s >> 12, end = last_page(s, len); page <= end; ++page)
    if (page_bit(s_dirty.text_modified, page) || page_bit(s_dirty.text_diverged, page) || is_dirty(page << 12))
      return false;
  return true;
}

}  // namespace

int dirty_ram_code_pages_clean(uint32_t a, const PsxCodeRange* ranges, uint32_t count) {
  if (!image_registered() || !ranges || count == 0 || PSX_UNLIKELY(forced_interp(a))) return 0;
  const uint32_t lo = g_dirty_ram_image_lo, hi = g_dirty_ram_image_hi;
  if (a < lo || a >= hi || !pages_clean(a, hi - a < kSingleCompareBytes ? hi - a : kSingleCompareBytes)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t s = ranges[i].address & 0x1FFFFFFF, len = ranges[i].length;
    if (len == 0 || s < lo || s >= hi || len > hi - s || !pages_clean(s, len)) return 0;
  }
  return 1;
}

// ---- Dirty pages -------------------------------------------------------------

void dirty_ram_mark_executable_range(uint32_t a, uint32_t length) {
  if (length == 0 || a >= g_psx_ram_size) return;
  psx_call_memo_forget();
  psx_kernel_bless_note_range(a, length);
  // Code written this way moves the page generations too, so that what was
  // validated over these pages is checked again.
  for (uint32_t page = a >> 12, end = last_page(a, length); page <= end; ++page) {
    set_page_bit(s_dirty.dirty, page);
    ++s_dirty.page_gen[page];
  }
  ++g_dirty_ram_code_gen;
}

void dirty_ram_clear_image_baseline(void) {
  if (g_overlay_region_floor <= kKernelEnd) return;
  uint32_t lo = g_text_image_lo > kKernelEnd ? g_text_image_lo : kKernelEnd;
  uint32_t hi = g_overlay_region_floor < g_psx_ram_size ? g_overlay_region_floor : g_psx_ram_size;
  if (lo >= hi) return;
  // The memo epoch is this change's only signal, to the memo and to the
  // interpreter's page grants alike.
  psx_call_memo_forget();
  for (uint32_t page = lo >> 12; page <= (hi - 1) >> 12; ++page) clear_page_bit(s_dirty.dirty, page);
}

uint32_t dirty_ram_get_bitmap(void) { return s_dirty.dirty[0]; }

uint32_t dirty_ram_get_bitmap_word(uint32_t index) {
  return index < words_in_use() ? s_dirty.dirty[index] : 0;
}

uint32_t dirty_ram_get_bitmap_word_count(void) { return words_in_use(); }

void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count) {
  if (!words) return;
  uint32_t n = count < words_in_use() ? count : words_in_use();
  psx_call_memo_forget();
  memcpy(s_dirty.dirty, words, n * sizeof(uint32_t));
  ++g_dirty_ram_code_gen;
}

void dirty_ram_reset_for_boot(void) {
  psx_call_memo_forget();
  memset(s_dirty.dirty, 0, sizeof s_dirty.dirty);
  clear_text_evidence();
  s_dirty.mismatches = 0;
  s_dirty.blocked = 0;
  s_dirty.last = {};
  memset(s_dirty.watch_words, 0, sizeof s_dirty.watch_words);
  memset(s_dirty.page_gen, 0, sizeof s_dirty.page_gen);
  memset(g_overlay_watch_pages, 0, sizeof g_overlay_watch_pages);
  memory_store_refusal(0, PSX_RAM_BYTES_MAX / 4096 - 1, PSX_STORE_REFUSE_WATCH, 0);
  dirty_ram_exec_pages_reset();
  ++g_dirty_ram_code_gen;
  overlay_loader_rearm_after_reset();  // the overlay loader may have started before memory set-up
}

// ---- Text-image guard --------------------------------------------------------

void dirty_ram_register_text_image(uint32_t a, uint8_t* bytes, uint32_t size) {
  if (!bytes || size == 0 || a >= g_psx_ram_size) return;
  uint32_t room = g_psx_ram_size - a;
  uint32_t len = size < room ? size : room;
  int check = compiled_text_check(a, bytes, len);
  if (check <= 0) {
    drop_image();
    if (check == 0) {
      fputs("corvane: text image guard not armed: this build has no compiled main executable\n", stdout);
    } else {
      fputs("corvane: WARNING: the game executable's text differs from the text this build was compiled from "
            "(SHA-256 mismatch); compiled main-executable code stays off and the interpreter runs it\n",
            stderr);
    }
    return;
  }
  psx_call_memo_forget();
  refuse_text_stores(0);
  s_dirty.image = bytes;
  g_dirty_ram_image_lo = a;
  g_dirty_ram_image_hi = a + len;
  refuse_text_stores(1);
  clear_text_evidence();
  s_dirty.mismatches = 0;
  s_dirty.blocked = 0;
  s_dirty.last = {};
}

int dirty_ram_text_image_registered(void) { return image_registered(); }

void dirty_ram_text_bless(uint32_t a, const uint8_t* bytes, uint32_t length) {
  if (!image_registered() || !bytes || length == 0) return;
  uint64_t i = a > g_dirty_ram_image_lo ? a : g_dirty_ram_image_lo;
  uint64_t j = uint64_t(a) + length < g_dirty_ram_image_hi ? uint64_t(a) + length : g_dirty_ram_image_hi;
  if (i >= j) return;
  const uint8_t* src = bytes + (i - a);
  uint8_t* dst = s_dirty.image + (i - g_dirty_ram_image_lo);
  size_t n = size_t(j - i);
  if (memcmp(dst, src, n) == 0) return;
  psx_call_memo_forget();
  memcpy(dst, src, n);
  for (uint64_t page = i >> 12; page <= (j - 1) >> 12; ++page) clear_page_bit(s_dirty.text_diverged, uint32_t(page));
}

void dirty_ram_text_exact_mismatch_stats(uint64_t* count, DirtyRamTextMismatch* last) {
  if (count) *count = s_dirty.mismatches;
  if (last) *last = s_dirty.last;
}

uint64_t dirty_ram_text_native_blocked(void) { return s_dirty.blocked; }
uint32_t dirty_ram_text_diverged_pages(void) { return s_dirty.diverged_pages; }

uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index) {
  return index < words_in_use() ? s_dirty.text_modified[index] : 0;
}

uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index) {
  return index < words_in_use() ? s_dirty.text_diverged[index] : 0;
}

void dirty_ram_text_guard_resync_after_restore(void) { clear_text_evidence(); }

// ---- Overlay watch -------------------------------------------------------------

void overlay_watch_set_range(uint32_t address, uint32_t length) { watch_range(address, length, true); }
void overlay_watch_clear_range(uint32_t address, uint32_t length) { watch_range(address, length, false); }

uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length) {
  if (length == 0 || address >= g_psx_ram_size) return 0;
  uint32_t sum = 0;
  for (uint32_t page = address >> 12, end = last_page(address, length); page <= end; ++page)
    sum += s_dirty.page_gen[page];
  return sum;
}

void overlay_watch_invalidate_after_ram_restore(void) {
  psx_call_memo_forget();
  for (uint32_t page = 0; page < g_psx_ram_size >> 12; ++page) ++s_dirty.page_gen[page];
  overlay_loader_note_code_write();
  clear_text_evidence();
  psx_kernel_bless_resync_after_restore();
  overlay_loader_resync_validation_after_restore();
}

// ---- Store side ------------------------------------------------------------------

void dirty_ram_note_low_store(uint32_t a) {
  uint32_t page = a >> 12;
  if (!page_bit(s_dirty.dirty, page)) {
    set_page_bit(s_dirty.dirty, page);
    ++g_dirty_ram_code_gen;
    psx_call_memo_forget();
  }
  psx_kernel_bless_note_store(a);
}

void dirty_ram_note_text_store(uint32_t a, uint32_t value, uint32_t width) {
  if (!s_dirty.image) return;
  for (uint32_t k = 0; k < width; ++k) {
    uint32_t x = a + k;
    if (x < g_dirty_ram_image_lo || x >= g_dirty_ram_image_hi) continue;
    if (*image_at(x) != uint8_t(value >> (8 * k))) {
      if (!page_bit(s_dirty.text_modified, a >> 12)) psx_call_memo_forget();
      set_page_bit(s_dirty.text_modified, a >> 12);
      return;
    }
  }
}

int overlay_watch_note_store(uint32_t a, uint32_t width, uint32_t* old_gen, uint32_t* new_gen) {
  bool hit = false;
  for_each_word(a, width, [&hit](uint32_t w) { hit = hit || (s_dirty.watch_words[w >> 5] >> (w & 31)) & 1; });
  if (!hit) return 0;
  uint32_t page = a >> 12;
  *old_gen = s_dirty.page_gen[page];
  *new_gen = ++s_dirty.page_gen[page];
  return 1;
}
