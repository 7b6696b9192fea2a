// The once-per-frame recorder and the watchpoints: the frame history (in
// the rings module), the ring of the last 64 displayed pictures with a copy
// of VRAM (PSX_DISPLAY_RING exactly "1"), the per-frame fingerprint ring
// and the watchpoint check. A host would call debug_server_record_frame and
// debug_server_check_watchpoints once per frame; nothing in this system
// does. Emulation thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define DEBUG_DISPLAY_RING_SLOTS 64
#define DEBUG_DISPLAY_RING_BYTES 109051904u  // 64 × (two 640 × 256 pictures and VRAM)
#define DEBUG_FINGERPRINT_RECORDS 32768

struct DisplayRingSlot {
  uint32_t frame;
  uint16_t width, height;                // the captured display
  uint16_t native_width, native_height;  // the captured native picture
  uint8_t is_24bit, valid, native_valid;
  uint16_t* pixels;         // 640 × 256 VRAM words
  uint16_t* native_pixels;  // 640 × 256
  uint16_t* vram;           // 1024 × 512
};

struct FrameFingerprint {
  uint32_t frame;
  uint64_t write_hash, pc_hash, write_count, mmio_hash, mmio_count, sp_hash, sp_count;
  uint64_t cycle;
};

// The display ring (its slots' buffers null until the first frame that
// uses it) and whether PSX_DISPLAY_RING switched it on (-1 undecided).
DisplayRingSlot* debug_display_ring();
int debug_display_ring_mode();

// The fingerprint ring, its head and total.
const FrameFingerprint* debug_fingerprints();
uint32_t debug_fingerprint_head();
uint64_t debug_fingerprint_total();

// Tests reset the decisions taken once per process.
void debug_frame_recorder_reset_for_tests();

// The fingerprint accumulators a producer would fold writes, PCs, MMIO
// accesses and stack pointers into (none does in this system).
PSX_DATA uint64_t g_fp_wr_hash;
PSX_DATA uint64_t g_fp_pc_hash;
PSX_DATA uint64_t g_fp_write_count;
PSX_DATA uint64_t g_fp_mmio_hash;
PSX_DATA uint64_t g_fp_mmio_count;
PSX_DATA uint64_t g_fp_sp_hash;
PSX_DATA uint64_t g_fp_sp_count;

// Records the current frame: the new fingerprint head, the frame count on
// the quiet path, 0 when nothing was recorded (no history or CPU record).
PSX_API int debug_server_record_frame(void);
// Reports watched bytes that changed to the client connection held (none
// is, in this system, so it returns at once).
PSX_API void debug_server_check_watchpoints(void);
