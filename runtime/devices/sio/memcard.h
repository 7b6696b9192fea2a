// The two memory cards as raw 128 KiB images in memory, each backed by one
// file ("card1.mcd", "card2.mcd" in the card folder, or a path per slot).
//
// A card file is exactly 131,072 bytes: 1,024 sectors of 128 bytes, sector n
// at byte n * 128, no header. A missing file is created freshly formatted
// (when that fails the card still exists in memory, formatted); a file of
// any other size is neither loaded nor overwritten. A flush hands the newest
// image to a writer thread and returns at once; the writer saves it through
// a temporary sibling that is synced and renamed over the card, so a crash
// or a full disk leaves a whole card, old or new. A failed save keeps the
// image dirty in memory, is reported on standard error and is tried again;
// memcard_flush_all waits for the writer and saves what is left on the
// calling thread. Cards are numbered 0 and 1. Called from the guest thread
// (and the host's menus and exit path).
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define MEMCARD_BYTES 131072u
#define MEMCARD_SECTOR_BYTES 128u
#define MEMCARD_SECTORS 1024u
#define MEMCARD_PATH_MAX 512u  // including the terminating NUL

typedef struct MemcardSlotSpec {
  const char* path;  // explicit file, or null/empty for the folder's cardN.mcd
  int32_t mode;      // 0 disabled, anything else enabled
} MemcardSlotSpec;

// What the launcher shows of a card file that need not be loaded.
typedef struct MemcardSummary {
  int32_t opened;
  int32_t valid;          // 131,072 bytes starting with "MC"
  int32_t used_blocks;
  int32_t files;          // saves: blocks that start a file
  uint32_t blocks;        // 15
  uint8_t block_used[15];
  uint8_t pad;
  uint64_t mtime;         // seconds
  uint64_t bytes_read;
} MemcardSummary;

// Binds and loads both slots. A non-empty folder is created first; an empty
// one stands for no folder (the bare names card1.mcd and card2.mcd).
PSX_API void memcard_init_slots(const char* dir, const MemcardSlotSpec spec[2]);
PSX_API void memcard_init(const char* dir);
// Writes a freshly formatted card to path: 0, or -1 on any failure.
PSX_API int memcard_format_file(const char* path);

PSX_API int memcard_read_sector(int card, uint32_t sector, uint8_t out[128]);
PSX_API int memcard_write_sector(int card, uint32_t sector, const uint8_t in[128]);
// Hands the card's changes to the writer thread; never waits for the disk.
PSX_API void memcard_flush(int card);
// Waits for the writer, then saves every card that is still dirty.
PSX_API void memcard_flush_all(void);
// The exit's final flush in steps, so the caller can keep its window alive
// and give up: hands every card's changes to the writer, which writes them
// at once, also a card whose last save failed moments ago.
PSX_API void memcard_flush_all_begin(void);
// Waits at most ms for the writer to be done with the card (saved, or its
// save failed since memcard_flush_all_begin): 1 then, 0 while it writes.
PSX_API int memcard_flush_wait(int card, uint32_t ms);
// Stops waiting for saves still being written: later flushes return at
// once and the process may end before they do. A card file is whole either
// way, old or new; memcard_report_lost names the cards not saved.
PSX_API void memcard_abandon_writes(void);
// After the final flush: prints one line per card whose saved changes never
// reached its file (once per card) and returns how many there are.
PSX_API int memcard_report_lost(void);
PSX_API int memcard_is_present(int card);
// The reason the last save of the card failed, or null when it is saved.
PSX_API const char* memcard_flush_error(int card);
// Goes up each time a save of the card fails, also for the reason the one
// before failed for; a retry of the same changes does not count (lock-free:
// the host frame watches it to tell the player).
PSX_API uint32_t memcard_failure_serial(int card);
// Non-zero while the card holds saved changes (the guest's, an import) that
// its file lacks.
PSX_API int memcard_losing_changes(int card);

PSX_API int memcard_export_raw(int card, uint8_t* out);
PSX_API int memcard_import_raw(int card, const uint8_t* in);
// Rebinding loads the card found at the new place (or writes the current
// image there when none exists); it never writes over an existing card.
PSX_API int memcard_rebind_dir(const char* dir);
PSX_API int memcard_rebind_paths(const char* path1, const char* path2);
PSX_API int memcard_rebind_path(int card, const char* path);
PSX_API int memcard_reload_bound(void);

PSX_API int memcard_summary_path(const char* path, MemcardSummary* out);
PSX_API int memcard_debug_info(int card, const char** out_path, uint8_t out_first2[2], int32_t* out_present,
                               int32_t* out_dirty);
PSX_API uint32_t memcard_debug_read_buffer(int card, uint32_t offset, uint32_t size, uint8_t* out);
