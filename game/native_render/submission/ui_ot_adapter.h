// The UI ordering-table adapter: just before the GPU walks the game's UI
// ordering table (a linked list of GP0 packets in guest RAM sent by DMA
// channel 2), the adapter walks it itself, decodes every command with the
// GPU's own decoders, resolves each against the native draws registered for
// it, prepares the table as one ordering-table submission, stages every
// resolved draw under a fresh visual and activates it. When the GPU has
// walked the table, completion hands the submission to the compositor.
//
// Guest thread only. Valid C and C++.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/native_render/native_work/native_work.h"
#include "runtime/core/export.h"

#define OD_RENDER_UI_OT_MAX_NODES 0x20000u
#define OD_RENDER_UI_OT_MAX_WORDS 0x20000u
#define OD_RENDER_UI_OT_TABLE_CLASS 2u

typedef struct UiOtDiagnostics {
  uint64_t prepares;
  uint64_t completions;
  uint64_t nodes;
  uint64_t items;
  uint64_t native_items;
  uint64_t staged;
  uint64_t failures;
  uint32_t last_table;
  // Of the last prepare.
  uint32_t last_nodes, last_items, last_native_items, last_staged;
  uint64_t walk_hash, command_hash, item_hash, environment_hash;
  uint64_t vram_serial;  // the GPU's VRAM mutation serial after the walk
  uint8_t failed_prepare, failed_complete;
} UiOtDiagnostics;

typedef uint32_t (*UiOtWordReader)(uint32_t address);

PSX_API void od_render_ui_ot_note_draw_observation(uint32_t ignored, uint32_t address, uint64_t scene_id,
                                                  uint64_t state_id, const NativeWorkDescription* description);
PSX_API void od_render_ui_ot_clear_pending(void);
PSX_API bool od_render_ui_ot_pending_matches(uint32_t address, const NativeWorkDescription* description);
// True when there is nothing to do (no observation, another table class).
PSX_API bool od_render_ui_ot_prepare(uint32_t address, uint32_t table_class, uint32_t ignored, UiOtWordReader read);
// completed (may be null) tells whether a prepared table was handed over.
PSX_API bool od_render_ui_ot_complete(uint32_t address, uint32_t walk, bool* completed, uint64_t word);
PSX_API void od_render_ui_ot_snapshot(UiOtDiagnostics* out);
PSX_API void od_render_ui_ot_reset(void);
// Kinds 0 and 1 clear the pending observation, 6 resets.
PSX_API void od_render_ui_ot_handle_invalidation(const InvalidationEvent* event);
