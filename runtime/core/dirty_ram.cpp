// Dirty pages, text-image modified pages and the overlay code-word watch, as
// guest stores feed them. Pages are 4 KiB; only the first
// (RAM size / 4096 + 31) / 32 bitmap words are in use. Kernel bless has no
// window here (no BIOS image supplies one), so no store ever resets a body.
// Guest thread only.
#include "runtime/core/dirty_ram.h"

#include <string.h>

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/memory.h"

// Keeps three separate records of guest stores that can invalidate compiled code, in one static
// state and a few exported globals. A low store marks its page dirty and advances the code
// generation, a text store is compared with the registered image, and a store to a watched word
// raises its page's generation. overlay_watch_pagegen_sum adds those generations over a range, so
// two sums taken at different times show whether a watched store came between. An image or watch
// range must be set before the stores it is to catch.
PSX_DEFINE uint32_t g_dirty_ram_code_gen = 1;
PSX_DEFINE uint32_t g_dirty_ram_image_lo = 0;
PSX_DEFINE uint32_t g_dirty_ram_image_hi = 0;
PSX_DEFINE uint32_t g_overlay_watch_pages[PSX_PAGE_WORDS] = {};

namespace {

constexpr uint32_t kPages = PSX_RAM_BYTES_MAX / 4096;

struct DirtyRamState {
  uint32_t dirty[PSX_PAGE_WORDS];
  uint32_t text_modified[PSX_PAGE_WORDS];
  uint8_t* image;
  uint32_t watch_words[PSX_RAM_BYTES_MAX / 4 / 32];  // one bit per RAM word
  uint32_t page_gen[kPages];
};
DirtyRamState s_dirty;

// Rounds up to whole bitmap words: 2 MiB is 512 pages, so 16 words.
uint32_t words_in_use() { return (g_psx_ram_size / 4096 + 31) / 32; }

inline void set_page_bit(uint32_t* bits, uint32_t page) { bits[page >> 5] |= 1u << (page & 31); }

// Applies fn to every RAM word index of [a, min(a + len - 1, size - 1)].
template <typename Fn>
void for_each_word(uint32_t a, uint32_t len, Fn fn) {
  if (len == 0 || a >= g_psx_ram_size) return;
  // 64-bit, so address plus length cannot wrap before the clamp. For a = 0x1002 and len = 4 the
  // last byte is 0x1005, which gives words 0x400 and 0x401.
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
  uint64_t last = uint64_t(a) + len - 1;
  if (last >= g_psx_ram_size) last = g_psx_ram_size - 1;
  for (uint32_t page = a >> 12; page <= last >> 12; ++page) {
    bool any = false;
    // A page has 1024 words, hence 32 bitmap words. They are rescanned because clearing one range
    // may leave other watched words in the page.
    for (uint32_t i = 0; i < 1024 / 32 && !any; ++i) any = s_dirty.watch_words[page * 32 + i] != 0;
    if (any) set_page_bit(g_overlay_watch_pages, page);
    else g_overlay_watch_pages[page >> 5] &= ~(1u << (page & 31));
  }
}

}  // namespace

void dirty_ram_reset_for_boot(void) {
  memset(s_dirty.dirty, 0, sizeof s_dirty.dirty);
  memset(s_dirty.text_modified, 0, sizeof s_dirty.text_modified);
  memset(s_dirty.watch_words, 0, sizeof s_dirty.watch_words);
  memset(s_dirty.page_gen, 0, sizeof s_dirty.page_gen);
  memset(g_overlay_watch_pages, 0, sizeof g_overlay_watch_pages);
  dirty_ram_exec_pages_reset();
  // Advanced, not set back to 1, so a generation remembered from before the boot no longer
  // matches. The registered image and its bounds stay.
  ++g_dirty_ram_code_gen;
}

void psx_kernel_bless_reset_for_boot(void) {}

uint32_t dirty_ram_get_bitmap_word(uint32_t index) {
  return index < words_in_use() ? s_dirty.dirty[index] : 0;
}

uint32_t dirty_ram_get_bitmap_word_count(void) { return words_in_use(); }

void dirty_ram_register_text_image(uint32_t address, uint8_t* bytes, uint32_t size) {
  if (!bytes || size == 0 || address >= g_psx_ram_size) return;
  uint32_t room = g_psx_ram_size - address;
  s_dirty.image = bytes;
  g_dirty_ram_image_lo = address;
  // Clamped to the end of RAM: with 2 MiB, address 0x1FF000 and size 0x2000 give hi = 0x200000.
  g_dirty_ram_image_hi = address + (size < room ? size : room);
  memset(s_dirty.text_modified, 0, sizeof s_dirty.text_modified);
}

uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index) {
  return index < words_in_use() ? s_dirty.text_modified[index] : 0;
}

void overlay_watch_set_range(uint32_t address, uint32_t length) { watch_range(address, length, true); }
void overlay_watch_clear_range(uint32_t address, uint32_t length) { watch_range(address, length, false); }

uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length) {
  if (length == 0 || address >= g_psx_ram_size) return 0;
  uint64_t last = uint64_t(address) + length - 1;
  if (last >= g_psx_ram_size) last = g_psx_ram_size - 1;
  uint32_t sum = 0;
  for (uint32_t page = address >> 12; page <= last >> 12; ++page) sum += s_dirty.page_gen[page];
  return sum;
}

void dirty_ram_note_low_store(uint32_t a) {
  uint32_t page = a >> 12, bit = 1u << (page & 31);
  // Only the first store to a page since the reset advances the generation; later ones change
  // nothing.
  if (!(s_dirty.dirty[page >> 5] & bit)) {
    s_dirty.dirty[page >> 5] |= bit;
    ++g_dirty_ram_code_gen;
  }
}

void dirty_ram_note_text_store(uint32_t a, uint32_t value, uint32_t width) {
  for (uint32_t k = 0; k < width; ++k) {
    uint32_t x = a + k;
    // With no image hi is 0, so every byte is skipped and the null image pointer is not read.
    if (x < g_dirty_ram_image_lo || x >= g_dirty_ram_image_hi) continue;
    // Lowest byte first: halfword 0xBEEF compares 0xEF at a, then 0xBE at a + 1. Rewriting
    // identical bytes leaves the page unmarked.
    if (s_dirty.image[x - g_dirty_ram_image_lo] != uint8_t(value >> (8 * k))) {
      set_page_bit(s_dirty.text_modified, a >> 12);
      return;
    }
  }
}

int overlay_watch_note_store(uint32_t a, uint32_t width, uint32_t* old_gen, uint32_t* new_gen) {
  bool hit = false;
  for_each_word(a, width, [&hit](uint32_t w) { hit = hit || (s_dirty.watch_words[w >> 5] >> (w & 31)) & 1; });
  // On a miss both outputs stay unwritten.
  if (!hit) return 0;
  uint32_t page = a >> 12;
  *old_gen = s_dirty.page_gen[page];
  *new_gen = ++s_dirty.page_gen[page];
  return 1;
}
