// The compile history: what the native work compiler carries from one commit
// to the next. It knows which VRAM rectangles the game renders into
// (targets), keeps for each full-width wide target column a CPU copy of its
// pixels at host width (surfaces, shared with the previous history until a
// compile writes them), stamps every 64-texel VRAM span with the operation
// that last wrote it, and holds the temporal coverage registry.
//
// Only the compile thread touches a history.
#pragma once

#include <stdint.h>

#include "render/native_gpu/native_work.h"
#include "render/native_gpu/raster/native_reference.h"

#define NATIVE_HISTORY_TARGETS 64u
#define NATIVE_HISTORY_SURFACES 64u
#define NATIVE_RETIRE_RING 32u

// The copy-on-write draw list that rebuilds one VRAM target (declared here;
// the recipes own its body).
struct NativeRecipe;

struct NativeTemporalHalf {
  uint64_t ref[2];
  uint64_t word;
  uint64_t view[6];
};
struct NativeTemporalEntry {
  NativeTemporalHalf current, previous;
};
struct NativeTemporalRegistry {
  int32_t references;
  uint32_t count, capacity;
  NativeTemporalEntry* entries;
};

struct NativeTarget {
  uint16_t x, y, w, h;
  int32_t state;  // 0 ordinary; 1 the display copy the game made; 2 filled by a display operation
  uint64_t sequence;
  uint32_t* pixels;  // row y of the target in its surface, or null while not resident
  uint8_t wave_entries[340][18];
  uint8_t wave_present[340];
  int32_t wave_count;
  int32_t alias_count;
  uint16_t aliases[15][6];
  uint16_t self_copy[6];
  int32_t self_copy_present;
  int32_t wave_irregular;
  NativeRecipe* recipe;
  uint32_t capacity_hint;
  int32_t motion_flag;
};

struct NativeTargetSurface {
  uint32_t* pixels;  // wide_width x 512, then a second plane when depth_plane
  uint16_t x, w;     // the VRAM column that keys the surface
  uint8_t row_present[512];
};

struct NativeHistory {
  uint32_t surface_count;
  uint32_t target_count;
  int32_t current_target;
  uint16_t wide_width, wide_height, margin;
  int16_t history_key;
  uint64_t target_sequence;
  uint64_t private_surfaces;  // bit s: surface s was made private in this compile
  uint64_t op_counter;
  uint64_t span_version[512][16];
  uint64_t band_version[2][16];
  NativeTemporalRegistry* temporal_registry;
  NativeDirtyBitmap native_coverage;  // texels the native path drew
  int32_t discontinuity;
  uint32_t depth_plane;
  uint64_t display_hash;
  uint16_t display_rect[4];
  int32_t display_hash_valid;
  NativeWorkItem* work_item;
  uint8_t wave_cache[402];
  uint64_t wave_cache_vblank;
  NativeTarget targets[NATIVE_HISTORY_TARGETS];
  NativeTargetSurface surfaces[NATIVE_HISTORY_SURFACES];
};

// One retired recipe in the diagnostics ring.
struct NativeRetireRecord {
  const char* site;
  int32_t line;
  uint32_t draws, motion_bindings, snapshots;
  uint16_t x, y, w, h;
  const char* reason;
  uint64_t detail;
  uint64_t draw_words[6];
};

// Whether a target of width w spans the wide target's 4:3 column (the
// history's width less both margins).
inline bool native_target_full_width(const NativeHistory* h, uint32_t w) {
  return h->wide_width != 0 && w + 2u * h->margin == h->wide_width;
}
// The surface keyed by a VRAM column, added (zeroed) when missing; -1 when
// the table is full.
int native_surface_find_or_add(NativeHistory* h, uint16_t x, uint16_t w);

int native_target_find_or_add(NativeHistory* h, uint32_t x, uint32_t y, uint32_t w, uint32_t h_);
int native_target_find_for_rect(const NativeHistory* h, uint32_t count, uint32_t x, uint32_t y, uint32_t w,
                                uint32_t h_);
// Gives surface s a buffer of this compile's own; 0 on allocation failure.
int native_vram_bank_make_private(NativeHistory* h, uint32_t s, uint32_t** out_previous);
// Makes the surface of a full-width target resident, filling missing rows
// from the 32-bit VRAM image; 0 on failure.
int native_texture_rows_acquire(NativeHistory* h, uint32_t target, const uint32_t* vram32);
// Stages a surface as pass target s of the work item once.
int native_work_stage_vram_rows(NativeWorkItem* item, uint32_t s, uint32_t width, const uint32_t* pixels,
                                uint32_t* depth_plane);
// Retires the target's recipe, recording it with the last failure's reason
// in the ring; the target's draw-capacity hint moves a quarter of the way
// towards the recipe's draw count (up to it when the count is larger).
void native_slot_retire_commit(NativeTarget* target, int32_t line, const char* site);
// The reason and detail the next retirement records.
void native_recipe_failure_set(const char* reason, uint64_t detail);
// The ring and its counter.
const NativeRetireRecord* native_retire_ring(uint64_t* counter);

void native_temporal_registry_release(NativeTemporalRegistry* r);
// Frees the surfaces the history made private and drops its registry and
// recipes; the record itself stays the caller's.
void native_history_release(NativeHistory* h);
