// The overlay capture store as start-up configures it (where
// "overlay_captures.json" lives, whether capture and automatic capture run,
// the per-game capture history kept beside the store) and as CD-ROM DMA
// feeds it: before a CD-ROM transfer writes a RAM region the store may
// snapshot it, and after the transfer it may capture the code that arrived.
// Main thread only.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Longest store path kept, in bytes (its terminating NUL included).
#define OVERLAY_CAPTURE_PATH_BYTES 768

// 1 when the path is kept; 0 after "path is too long" for 768 bytes or more.
// Null or empty selects "overlay_captures.json".
PSX_API int overlay_capture_set_path(const char* path);
// The store path in use.
PSX_API const char* overlay_capture_path(void);
PSX_API int overlay_capture_set_enabled(int on);
PSX_API int overlay_capture_enabled(void);
// Number of overlays captured so far.
PSX_API int32_t overlay_capture_count(void);
// The history of captures kept beside the store (the ".d" directory), the
// directory of immutable snapshots (null: none) and the game the captures
// belong to; with durable history on, the addendum log file is named.
PSX_API void overlay_capture_configure_history(int durable, const char* immutable_dir, const char* game_name);
PSX_API int overlay_autocapture_set_enabled(int on);
// Each output may be null.
PSX_API void overlay_autocapture_get_status(uint32_t* enabled, uint32_t* triggers, uint64_t* last_dispatch_delta);

// Acts only while capture is enabled and the game has started.
PSX_API void overlay_capture_before_dma(uint32_t address, uint32_t length);
// host points at the region's bytes; the result is informational.
PSX_API int overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* host);
