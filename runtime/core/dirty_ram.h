// Evidence that compiled guest code is still valid, as far as guest stores
// feed it: dirty 4 KiB pages of the kernel area, the text-image guard's
// modified pages and the overlay code-word watch with its page generations.
//
// Bitmaps have one bit per 4 KiB page of 8 MiB (64 words); bit (page & 31)
// of word page / 32. Guest thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define PSX_PAGE_WORDS 64

PSX_DATA uint32_t g_dirty_ram_code_gen;  // grows when code evidence changes; starts at 1

// RAM range of the registered text image, [lo, hi); hi is 0 without one.
PSX_DATA uint32_t g_dirty_ram_image_lo;
PSX_DATA uint32_t g_dirty_ram_image_hi;

// Pages holding at least one watched overlay code word.
PSX_DATA uint32_t g_overlay_watch_pages[PSX_PAGE_WORDS];

PSX_API void dirty_ram_reset_for_boot(void);
PSX_API void psx_kernel_bless_reset_for_boot(void);
PSX_API uint32_t dirty_ram_get_bitmap_word(uint32_t index);
PSX_API uint32_t dirty_ram_get_bitmap_word_count(void);

// Text image guard: the caller keeps the bytes alive and writable.
PSX_API void dirty_ram_register_text_image(uint32_t address, uint8_t* bytes, uint32_t size);
PSX_API uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);

PSX_API void overlay_watch_set_range(uint32_t address, uint32_t length);
PSX_API void overlay_watch_clear_range(uint32_t address, uint32_t length);
PSX_API uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length);

// Store side, called by the memory bus before the bytes change (a is the
// physical RAM address after mirroring, width in bytes).
// A store into the kernel area (a < 0x10000).
PSX_API void dirty_ram_note_low_store(uint32_t a);
// A store overlapping the text image.
PSX_API void dirty_ram_note_text_store(uint32_t a, uint32_t value, uint32_t width);
// A store into a page with watched words: 1 when it hits a watched word,
// after bumping the page generation (old and new reported), else 0.
PSX_API int overlay_watch_note_store(uint32_t a, uint32_t width, uint32_t* old_gen, uint32_t* new_gen);
