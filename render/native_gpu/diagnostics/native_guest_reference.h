// Guest references: with PSX_NATIVE_VISUAL_TRUTH=1 the picture the emulated
// GPU shows at each VBlank is kept, paired with the source commit sealed for
// that frame and compared with the native picture after its compile. The
// records and the first sixteen failed comparisons are read here.
//
// Capture on the emulation thread, pairing on the sealing path, comparison
// on the compile thread, getters on any thread; all under the services
// mutex. Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef struct GlNativeGuestReference {
  uint64_t epoch, source_sequence, guest_vblank, guest_cycle;
  int32_t scene_generation;
  uint32_t source_word;  // the first word of the commit's source description
  uint64_t seal_digest, running_digest;
  uint64_t guest_digest, native_digest;
  uint64_t difference_count;
  uint64_t native_non_black;
  uint64_t copy_word;  // what follows the running digest in the compile's copy
  // The display's VRAM x | y << 16, the source description's last word,
  // width | height << 16 and the header's tail word.
  uint32_t header_words[4];
  uint32_t origin_x, origin_y;
  uint32_t guest_width, guest_height;
  uint32_t native_width, native_height;
  uint32_t flags;   // 1 no guest picture, 2 width, 4 height, 8 24-bit flag, 16 pixels differ
  uint32_t box[4];  // differing pixels: lowest x, lowest y, highest x, highest y
  uint64_t part_counts[3];  // passes | draws << 32, resources | edges << 32, nodes | runs << 32
  uint32_t compositor_passes;
  uint64_t compositor_counters[4];  // stored passes, clears, loads, history loads
  uint16_t difference_x[8], difference_y[8];
  uint32_t guest_value[8], native_value[8];
  uint8_t stored_differences;
  uint8_t picture_attached;
  uint8_t valid;
  uint8_t compared;
  uint8_t compared_again;
  uint8_t matched;
  uint8_t guest_24bit, native_24bit;
} GlNativeGuestReference;

// 1 when PSX_NATIVE_VISUAL_TRUTH starts with '1' (read once per process).
PSX_API int gl_renderer_native_guest_reference_enabled(void);
// The picture the emulated GPU shows now becomes the pending reference; 1
// when one was captured.
PSX_API int gl_renderer_native_capture_guest_reference(uint64_t vblank_count, uint64_t cycle_count);
PSX_API uint64_t gl_renderer_native_guest_reference_total(void);
PSX_API int gl_renderer_native_guest_reference_get(uint64_t sequence, GlNativeGuestReference* out);
PSX_API uint64_t gl_renderer_native_guest_reference_failure_total(void);
PSX_API int gl_renderer_native_guest_reference_failure_get(uint32_t index, uint64_t* out_sequence,
                                                           GlNativeGuestReference* out);
