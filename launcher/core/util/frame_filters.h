// Two image filters for a presenter that holds each output frame as 32-bit
// pixels in memory (bytes 0-2 colour, byte 3 alpha; rows `stride` bytes
// apart), filtered in place:
// - the frame blend averages every frame with the one before it;
// - the flash guard measures each frame's mean colour, detects large sudden
//   changes and reversals of brightness (flashes) and limits how far the
//   shown picture moves per frame, for longer while flashes go on.
// A handle belongs to one presenting thread.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

struct FrameBlend {
  uint32_t* previous;  // packed copy (width pixels a row) of the last input frame
  int64_t capacity;    // pixels `previous` holds
  int32_t width, height;
  int32_t valid;  // `previous` may be blended with
};

struct FlashGuard {
  uint32_t* shown;  // packed copy of the last frame as shown (after limiting)
  int64_t capacity;
  int32_t width, height;
  int32_t valid;
  int32_t limit;  // largest change of a channel mean per frame, 0..255; 0 is off
  int32_t shown_means[3];
  int32_t previous_means[3];  // of the last input frame
  int32_t consecutive_limited;
  int32_t last_direction;  // of the last large step: 1 brighter, -1 darker, 0 none
  int32_t hold;            // frames in which limiting may go on after a flash
  uint64_t frames_seen;
  uint64_t frames_limited;
  uint64_t flashes;
  int32_t largest_step;
};

struct FlashGuardStats {
  uint64_t frames_seen;
  uint64_t frames_limited;
  uint64_t flashes;
  int32_t largest_step;
  int32_t active;  // the hold after a flash is running
};

PSX_API FrameBlend* valeth_frame_blend_create();
PSX_API void valeth_frame_blend_destroy(FrameBlend* blend);
PSX_API void valeth_frame_blend_reset(FrameBlend* blend);
// 1 when the frame was blended with the one before; it is stored either way.
PSX_API int valeth_frame_blend_apply(FrameBlend* blend, void* pixels, int width, int height, int stride);
// Blends with the stored frame and keeps it stored; 1 when blended.
PSX_API int valeth_frame_blend_apply_holding(FrameBlend* blend, void* pixels, int width, int height, int stride);

PSX_API FlashGuard* valeth_flash_guard_create();
PSX_API void valeth_flash_guard_destroy(FlashGuard* guard);
PSX_API void valeth_flash_guard_set_limit(FlashGuard* guard, int limit);
PSX_API int valeth_flash_guard_get_limit(const FlashGuard* guard);
// Starts over at the next frame; the counters stay.
PSX_API void valeth_flash_guard_reset(FlashGuard* guard);
// 1 when the frame was limited (changed).
PSX_API int valeth_flash_guard_apply(FlashGuard* guard, void* pixels, int width, int height, int stride);
PSX_API void valeth_flash_guard_get_stats(const FlashGuard* guard, FlashGuardStats* stats);
