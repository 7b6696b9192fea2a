// Resource watches: which words of guest RAM hold data that native
// resources were built from (residual packets, model descriptors), and
// which of their bytes a guest write has already invalidated, so that a
// write is classified with a few bit operations and repeated writes to the
// same bytes cost nothing more.
//
// A range (address, length) covers the RAM words from (address AND
// 0x1FFFFFFF) / 4 to the word of its last byte, clamped to the last word of
// the 2 MiB RAM. A range outside RAM (an address with a bit of 0x1FE00000
// set) or of length 0 is ignored and tests false.
//
// Fixed bitmaps, no allocation; guest thread only.
//
// Valid C and C++.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "runtime/core/export.h"

typedef void (*ResourceWatchCallback)(uint32_t address, uint32_t length);

// Called with (address AND 0x1FFFFFFF, length) by every watch add; null clears it.
PSX_API void od_render_resource_watch_register(ResourceWatchCallback callback);
// Watches the range, its bytes fresh again.
PSX_API void od_render_resource_watch_add(uint32_t address, uint32_t length);
// Marks the range as a model descriptor and watches it.
PSX_API void od_render_resource_watch_add_model_ft3_descriptor(uint32_t address, uint32_t length);
PSX_API bool od_render_resource_watch_overlaps(uint32_t address, uint32_t length);
PSX_API bool od_render_resource_watch_model_ft3_descriptor_overlaps(uint32_t address, uint32_t length);
// True when a watched word of the range still has a fresh byte in the range.
PSX_API bool od_render_resource_watch_needs_invalidation(uint32_t address, uint32_t length);
PSX_API void od_render_resource_watch_mark_invalidated(uint32_t address, uint32_t length);
PSX_API void od_render_resource_watch_reset(void);
PSX_API void od_render_resource_watch_reset_model_ft3_descriptors(void);
// A guest write touching watched bytes (kind 2, flag 5) marks its range; kind 6 resets.
PSX_API void od_render_resource_watch_handle_invalidation(const InvalidationEvent* event);
