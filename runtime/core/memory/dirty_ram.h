// Evidence that compiled guest code is still valid: which 4 KiB RAM pages
// received code at run time (dirty pages), whether the game executable's
// text still equals the image it was compiled from (the text-image guard),
// whether watched overlay code words were overwritten (overlay watch and
// page generations), and whether BIOS kernel functions copied into low RAM
// still equal the ROM (kernel bless, kernel_bless.cpp). The dispatch paths
// ask before they run compiled code; the memory bus feeds it on every RAM
// store.
//
// Bitmaps have one bit per 4 KiB page of 8 MiB (64 words); bit (page & 31)
// of word page / 32; only the first (RAM size / 4096 + 31) / 32 words are in
// use. Addresses are physical RAM addresses unless a comment says otherwise.
// A bad argument is answered with 0 ("run it interpreted"), never an error.
// Guest thread only.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/bios_registry.h"
#include "runtime/core/code_range.h"
#include "runtime/core/export.h"

#define PSX_PAGE_WORDS 64
#define PSX_DIRTY_STATE_SECTION_ID 14  // savestate: the dirty bitmap words

PSX_DATA uint32_t g_dirty_ram_code_gen;  // grows when code evidence changes; starts at 1

// Start of the game executable's text (default 0x10000) and the lowest RAM
// address of the code overlays (default 0x98000); start-up sets both.
PSX_DATA uint32_t g_text_image_lo;
PSX_DATA uint32_t g_overlay_region_floor;

// RAM range of the registered text image, [lo, hi); hi is 0 without one.
PSX_DATA uint32_t g_dirty_ram_image_lo;
PSX_DATA uint32_t g_dirty_ram_image_hi;

// Pages holding at least one watched overlay code word.
PSX_DATA uint32_t g_overlay_watch_pages[PSX_PAGE_WORDS];

// ---- Questions of the dispatch paths ---------------------------------------

// Must the code at a run interpreted? 0 beyond RAM.
PSX_API int dirty_ram_is_dirty(uint32_t a);
// May compiled main-executable code at a run? (compares at most 256 bytes)
PSX_API int dirty_ram_text_native_ok(uint32_t a);
// May a compiled function translated from these ranges (guest addresses)
// run? The second form takes a leading address, which it ignores.
PSX_API int dirty_ram_text_native_ok_ranges(const PsxCodeRange* ranges, uint32_t count);
PSX_API int dirty_ram_text_native_ok_ranges_from(uint32_t address, const PsxCodeRange* ranges, uint32_t count);
// May the call memo keep the answer for the compiled function at physical
// address a translated from these ranges? 1 when the guard is armed and no
// page of the ranges or of the 256 bytes from a (the single-address
// question) carries a dirty, modified or diverged bit: their answer then
// changes only with those bits and the guard's set-up.
PSX_API int dirty_ram_code_pages_clean(uint32_t a, const PsxCodeRange* ranges, uint32_t count);

// ---- Dirty pages -------------------------------------------------------------

// Code was written to [a, a + length) at run time (DMA, the interpreter's
// caches, data shards, mod writes).
PSX_API void dirty_ram_mark_executable_range(uint32_t a, uint32_t length);
// Clears the dirty bits of the text between the text start and the floor
// (when the game starts: the BIOS loading the executable is not run-time
// code).
PSX_API void dirty_ram_clear_image_baseline(void);
PSX_API uint32_t dirty_ram_get_bitmap(void);  // word 0
PSX_API uint32_t dirty_ram_get_bitmap_word(uint32_t index);  // 0 beyond the words in use
PSX_API uint32_t dirty_ram_get_bitmap_word_count(void);
// Savestate load: min(count, words in use) words replace the bitmap.
PSX_API void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count);
// Clears every bitmap, counter and page generation (memory_init); a
// registered text image stays registered.
PSX_API void dirty_ram_reset_for_boot(void);

// ---- Text-image guard --------------------------------------------------------

// Arms the guard with the game executable's text as it was loaded at RAM
// address a. The bytes are not copied: they must stay valid and writable
// for the run (blessing writes into them). The guard is armed only when the
// text matches the digest that the compiled main executable carries; a
// build without one, or a different revision of the game, leaves it
// unarmed, so compiled main-executable code stays off.
PSX_API void dirty_ram_register_text_image(uint32_t a, uint8_t* bytes, uint32_t size);
PSX_API int dirty_ram_text_image_registered(void);
// Accepts new text bytes at [a, a + length) as legitimate (run-time text
// translation).
PSX_API void dirty_ram_text_bless(uint32_t a, const uint8_t* bytes, uint32_t length);

// The first differing byte of the last failed exact comparison.
typedef struct DirtyRamTextMismatch {
  uint32_t range_start;
  uint32_t range_length;
  uint32_t address;
  uint32_t ram_byte;
  uint32_t image_byte;
} DirtyRamTextMismatch;

PSX_API void dirty_ram_text_exact_mismatch_stats(uint64_t* count, DirtyRamTextMismatch* last);
PSX_API uint64_t dirty_ram_text_native_blocked(void);
PSX_API uint32_t dirty_ram_text_diverged_pages(void);
PSX_API uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);
PSX_API uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index);
// After a savestate load: the text evidence is rebuilt from RAM.
PSX_API void dirty_ram_text_guard_resync_after_restore(void);

// ---- Overlay watch -------------------------------------------------------------

PSX_API void overlay_watch_set_range(uint32_t address, uint32_t length);
PSX_API void overlay_watch_clear_range(uint32_t address, uint32_t length);
// Wrapping sum of the generations of the pages under the span.
PSX_API uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length);
// After RAM was restored from a savestate: every page generation moves, the
// text and kernel evidence is dropped, the overlay loader revalidates.
PSX_API void overlay_watch_invalidate_after_ram_restore(void);

// ---- Store side (the memory bus, before the bytes change) ----------------------
// a is the physical RAM address after mirroring, width in bytes.

// A store into the kernel area (a < 0x10000).
PSX_API void dirty_ram_note_low_store(uint32_t a);
// A store overlapping the text image.
PSX_API void dirty_ram_note_text_store(uint32_t a, uint32_t value, uint32_t width);
// A store into a page with watched words: 1 when it hits a watched word,
// after bumping the page generation (old and new reported), else 0.
PSX_API int overlay_watch_note_store(uint32_t a, uint32_t width, uint32_t* old_gen, uint32_t* new_gen);

// ---- Kernel bless (kernel_bless.cpp) -------------------------------------------
// A compiled kernel body may run while its RAM bytes equal the ROM bytes the
// BIOS copied them from, outside the ranges the BIOS patches itself.

typedef struct PsxKernelBlessStats {
  uint64_t bodies;
  uint64_t blessed;   // bodies now verified
  uint64_t rejected;  // verifications that found a difference
  uint64_t native_hits;
  uint64_t verifications;
  uint64_t invalidations;
  uint64_t patch_ranges;
  uint64_t patch_skips;
} PsxKernelBlessStats;

// May the compiled kernel body whose entry is pc (a RAM key) run?
PSX_API int psx_kernel_bless_dispatchable(uint32_t pc);
// Guest bytes in [a, a + length) were replaced (a savestate load).
PSX_API void psx_kernel_bless_note_range(uint32_t a, uint32_t length);
PSX_API void psx_kernel_bless_stats(PsxKernelBlessStats* out);
PSX_API void psx_kernel_bless_resync_after_restore(void);
PSX_API void psx_kernel_bless_reset_for_boot(void);
// 1 when RAM [start, end) differs from the ROM copy of the kernel window
// (RAM address x against ROM offset rom_off + x - window_start), skipping the
// patch ranges; each range skipped counts in *skips when skips is non-null.
PSX_API int psx_kernel_patch_cmp(const PsxKernelPatchRange* ranges, uint32_t count, const uint8_t* ram,
                                 const uint8_t* rom, uint32_t window_start, uint32_t rom_off, uint32_t start,
                                 uint32_t end, uint64_t* skips);
// 1 when one of the ranges (or of the active patch ranges) ends exactly at a.
PSX_API int psx_kernel_patch_ends_at(const PsxKernelPatchRange* ranges, uint32_t count, uint32_t a);
PSX_API int psx_kernel_patch_range_ends_at(uint32_t a);
// A store into the kernel window at a resets the bodies that contain a.
PSX_API void psx_kernel_bless_note_store(uint32_t a);
