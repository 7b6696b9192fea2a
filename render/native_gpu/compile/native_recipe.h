// Native recipes: per VRAM target, the copy-on-write list of native draws
// that redraws the target at host resolution, with the VRAM texels its draws
// sample frozen in shared snapshots and the texels its content feeds
// (derived content) kept in a bitmap so texture feedback is never hidden.
//
// Reference counts are plain integers: recipes, snapshots, batches and wave
// records change only on the compile thread (asserted in debug builds).
// Holders other than the compile (the worker, motion results) only read.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "render/native_gpu/compile/native_bitmap.h"
#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_source_copy.h"

// A whole-VRAM copy of the 16-bit texels, shared by the draws that sampled
// VRAM while it was current.
struct NativeVramSnapshot {
  int32_t references;
  uint64_t sequence;  // the history's op counter when it was taken, minus 1
  uint16_t texels[1024 * 512];
};
// An uninitialised snapshot (the recipe allocation seam applies), or null.
NativeVramSnapshot* native_vram_snapshot_alloc(void);

// One primitive of a batch: the triangle, its motion payload words and its
// material reference.
struct NativeBatchEntry {
  GpuSemanticTriangle triangle;
  uint8_t motion_payload[24];
  uint32_t material_ref[3];
  uint32_t flag;  // an extra triangle of a mesh
};
static_assert(sizeof(NativeBatchEntry) == 308, "batch entries are 308 bytes");

struct NativeBatchState {
  uint16_t texpage, page_x, page_y, clut_x, clut_y;
  uint8_t depth, flags[4];
  uint8_t pad;
};
struct NativeBatchMaterial {
  const void* material;
  uint32_t motion_index, binding_word, word;
  uint8_t byte, pad[3];
};
static_assert(sizeof(NativeBatchState) == 16 && sizeof(NativeBatchMaterial) == 24, "batch side items");

struct NativeBatch {
  int32_t references;
  uint32_t length, capacity;
  uint32_t mergeable;
  NativeBatchEntry* entries;
  NativeBatchState* states;
  NativeBatchMaterial* materials;
};

// The wave record of the field wave effect (built by the draw compile).
struct NativeWaveRecord;
void native_wave_record_release(NativeWaveRecord* w);
void native_wave_record_retain(NativeWaveRecord* w);
bool native_wave_record_equal(const NativeWaveRecord* a, const NativeWaveRecord* b);

struct NativeRecipeDraw {
  GpuSemanticDraw semantic;  // in target coordinates
  NativeVramSnapshot* snapshot;
  MotionCommand motion;
  const void* motion_view;
  int32_t translation[2];  // 16.16 shifts applied
  uint32_t motion_index;   // or 0xFFFFFFFF
  uint32_t temporal_index;
  uint64_t temporal_key;
  uint8_t display_copy, spare, target_flags, pad0;
  int16_t target_y;
  uint16_t pad1;
  uint8_t binding_tail[28];
  uint32_t words[2];
  uint32_t pad2;
  NativeBatch* batch;
};
static_assert(sizeof(NativeRecipeDraw) == 1184, "recipe draw records are 1,184 bytes");

struct NativeMotionBindingEntry {
  uint64_t resource_id, version;
  const void* view;
};
struct NativeTemporalBindingEntry {
  ResourceSnapshotRef coverage;
  uint64_t component_id;
  uint64_t registry_fields[2];
};

struct NativeRectCacheEntry {
  uint16_t x, y, w, h;
  uint8_t result;
};

struct NativeRecipe {
  int32_t references;
  uint32_t draw_count;
  uint32_t kind;  // the clear value (RGBA8), 0 for a snapshot recipe
  uint64_t snapshot_id;
  int32_t snapshot_target;
  uint32_t snapshot_count;
  uint32_t motion_count, motion_capacity;
  NativeMotionBindingEntry* motion;
  uint32_t temporal_count, temporal_capacity;
  NativeTemporalBindingEntry* temporal;
  NativeTemporalRegistry* registry;
  uint16_t width, height, full_width, wide_height, margin, x, y;
  uint8_t header_byte;
  NativeVramSnapshot* vram;
  NativeDirtyBitmap derived;
  NativeRectCacheEntry cache[4];
  uint32_t cache_fill, cache_next;
  uint32_t draw_capacity;
  NativeRecipeDraw* draws;
  NativeWaveRecord* wave;
  uint32_t wave_draw_count;
};

// A native view effect (a draw that changes the view, not the picture) is
// marked in the third byte of the semantic draw's native tag; recipes
// refuse it.
#define NATIVE_DRAW_VIEW_EFFECT 0x10000u

// Abandon reasons.
#define NATIVE_RECIPE_REASONS(X)                                   \
  X(NONE, "none")                                                  \
  X(NATIVE_VIEW_EFFECT, "native_view_effect")                      \
  X(DRAW_CAPACITY, "draw_capacity")                                \
  X(MOTION_CAPACITY, "motion_capacity")                            \
  X(MOTION_BINDING, "motion_binding")                              \
  X(TARGET_FEEDBACK, "target_feedback")                            \
  X(TARGET_FEEDBACK_ALIAS, "target_feedback_alias")                \
  X(SNAPSHOT_COUNT_OVERFLOW, "snapshot_count_overflow")            \
  X(SNAPSHOT_ALLOCATION, "snapshot_allocation")                    \
  X(RECIPE_ALLOCATION, "recipe_allocation")                        \
  X(MOTION_RETAIN, "motion_retain")

// Sets the compile's last-failure record that the next retirement files.
void native_recipe_failure_set(const char* reason, uint64_t detail);

// Growth to the smallest power of two from 16 that covers `needed`, new
// elements zeroed; null (the old array kept) on failure.
void* native_array_reserve(void* array, uint32_t element_size, uint32_t* capacity, uint32_t needed);
// The same growth with the new elements left as they come, for arrays whose
// elements are written whole before they are counted and never read past
// the count.
void* native_array_reserve_unfilled(void* array, uint32_t element_size, uint32_t* capacity, uint32_t needed);

// The most draws any one recipe can still receive in the running compile
// (each operation appends at most one draw to a recipe); 0 outside a compile.
void native_recipe_set_append_bound(uint32_t draws);

void native_recipe_retain(NativeRecipe* r);
void native_batch_release(NativeBatch* b);
// Drops one reference; the last frees the recipe and releases what it holds.
void native_recipe_free(NativeRecipe* r);
int native_recipe_make_private(NativeHistory* h, uint32_t target);
int native_recipe_batch_make(NativeRecipeDraw* d);
int native_recipe_rect_cached(NativeRecipe* r, int64_t x, int64_t y, int64_t w, int64_t h);
int native_recipe_snapshot_current(NativeRecipe* r, const NativeTarget* t, const NativeHistory* h, int64_t x, int64_t y,
                                   int64_t w, int64_t hh);
void native_recipe_cache_reset(NativeRecipe* r);

// Appends a native draw (kind 0 or 6 operation) to the recipe of target
// `target`; abandons the recipe on failure. `mesh` holds the expanded
// triangles of a kind 6 draw (the draw record takes a reference), else null.
void native_recipe_append(NativeHistory* h, uint32_t target, const SourceCommitNativeOperation& op,
                          const NativeSourceCopy* source, const uint16_t* vram16, bool display_copy,
                          NativeBatch* mesh);
// After a draw the CPU drew into VRAM: dependency bits of other recipes and
// the whole-target clear that begins a target's recipe anew.
void native_recipe_note_draw(NativeHistory* h, const SourceCommitNativeOperation& op, const NativeSourceCopy* source,
                             const uint16_t* vram16);
// Same draws, snapshots, bindings and wave record.
bool native_recipe_equal(const NativeRecipe* a, const NativeRecipe* b);

// Target recipes: begin, snapshot and transfer through VRAM operations.
void native_recipe_begin_clear(NativeHistory* h, uint32_t target, uint32_t clear_value);
void native_recipe_begin_snapshot(NativeHistory* h, uint32_t target);
void native_target_snapshot_for_draw(NativeHistory* h, const SourceCommitDraw& prepared);
struct NativeRecipeSaved {
  NativeRecipe* recipes[NATIVE_HISTORY_TARGETS] = {};
  uint32_t count = 0;
};
bool native_recipe_transfer_save(NativeHistory* h, NativeRecipeSaved* saved);
void native_recipe_transfer(NativeHistory* h, const SourceCommitNativeOperation& op, const NativeRecipeSaved* saved);
void native_recipe_transfer_release(NativeRecipeSaved* saved);

// Forgets the compile thread: the next thread that changes a recipe is the
// compile thread (services reset and shutdown, when no compile runs).
void native_recipe_thread_release(void);
// Test seams: the next n recipe, snapshot or array allocations fail.
void native_recipe_fail_allocations(uint32_t n);
// Retained resources released by freed recipes (successes, failures), for
// the compiler diagnostics; atomics any thread may read.
void native_recipe_release_counts(uint64_t* released, uint64_t* failed);
// The next snapshot id (never 0).
uint64_t native_recipe_next_snapshot_id(void);
