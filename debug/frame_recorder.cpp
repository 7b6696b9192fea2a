// The frame recorder and the watchpoints (see frame_recorder.h). A frame's
// history record holds the registered CPU record's registers, the interrupt
// and serial-port state, the display geometry and the four 128-byte RAM
// snapshots; the display ring keeps the display picture (at most 640 ×
// 256), the native picture and a copy of VRAM, read back from OpenGL where
// that works and from the CPU copy otherwise.
#include "debug/frame_recorder.h"

#include <stdlib.h>
#include <string.h>

#include "debug/debug_server.h"
#include "debug/rings.h"
#include "debug/server_state.h"
#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/targets/gl_readback.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_readout.h"

// Records one history entry per frame, a picture of the display when the ring is switched on, and
// a fingerprint of the running hashes, and reports watched bytes that changed.
// debug_server_record_frame takes the frame number once, picks the history and display slots with
// it, and only then advances the counter. The ring's switch and memory and the fingerprints live
// in s_rec; the history and the watchpoints live in debug_rings(). While the server is in its
// quiet state only the counter moves.
constexpr uint64_t kFnvStart = 1469598103934665603ull;
PSX_DEFINE uint64_t g_fp_wr_hash = kFnvStart;
PSX_DEFINE uint64_t g_fp_pc_hash = kFnvStart;
PSX_DEFINE uint64_t g_fp_write_count = 0;
PSX_DEFINE uint64_t g_fp_mmio_hash = kFnvStart;
PSX_DEFINE uint64_t g_fp_mmio_count = 0;
PSX_DEFINE uint64_t g_fp_sp_hash = kFnvStart;
PSX_DEFINE uint64_t g_fp_sp_count = 0;

namespace {

constexpr uint32_t kPictureWords = 640 * 256;
constexpr uint32_t kVramWords = 1024 * 512;
constexpr uint32_t kSlotWords = 2 * kPictureWords + kVramWords;
// One slot is 2 × 163,840 + 524,288 = 851,968 words, or 1,703,936 bytes; 64 of them make the
// 109,051,904 bytes that ring_ready allocates. A change to a picture size or the slot count must
// change the header's constant too.
static_assert(uint64_t(DEBUG_DISPLAY_RING_SLOTS) * kSlotWords * 2 == DEBUG_DISPLAY_RING_BYTES);

struct Recorder {
  int ring_mode = -1;  // -1 undecided, 0 off, 1 on
  uint16_t* ring_block = nullptr;
  DisplayRingSlot ring[DEBUG_DISPLAY_RING_SLOTS] = {};
  FrameFingerprint fingerprints[DEBUG_FINGERPRINT_RECORDS] = {};
  uint32_t fingerprint_head = 0;
  uint64_t fingerprint_total = 0;
};

Recorder s_rec;

// The address test covers a weak symbol that nothing defines: the count then stays 0 and each
// frame is recorded into slot 0.
uint64_t frames() { return &s_frame_count ? s_frame_count : 0; }

// The frame counter moves on, and the mirror readers use with the history.
void advance_frame() {
  if (&s_frame_count) ++s_frame_count;
  debug_rings().frame_count_mirror = frames();
}

bool ring_ready() {
  if (s_rec.ring_mode < 0) {
    const char* v = getenv("PSX_DISPLAY_RING");
    // Decided on the first call and kept: an unset variable, or a value such as "true", switches
    // the ring off for the rest of the process.
    s_rec.ring_mode = v && strcmp(v, "1") == 0;
  }
  if (!s_rec.ring_mode) return false;
  if (s_rec.ring_block) return true;
  s_rec.ring_block = static_cast<uint16_t*>(malloc(DEBUG_DISPLAY_RING_BYTES));
  if (!s_rec.ring_block) return false;  // tried again next frame
  for (uint32_t i = 0; i < DEBUG_DISPLAY_RING_SLOTS; ++i) {
    // All slots share one allocation, so only ring_block is ever freed. The 64-bit product keeps
    // the offset from being computed in 32 bits.
    uint16_t* base = s_rec.ring_block + uint64_t(i) * kSlotWords;
    s_rec.ring[i].pixels = base;
    s_rec.ring[i].native_pixels = base + kPictureWords;
    s_rec.ring[i].vram = base + 2 * kPictureWords;
  }
  return true;
}

void capture_display(DisplayRingSlot& slot, uint32_t frame) {
  slot.frame = frame;
  // Cleared before anything can return, so a slot reused for a blank display does not pass off its
  // older picture as this frame's. The old sizes and pixels stay in place, so readers must test
  // valid first.
  slot.valid = slot.native_valid = 0;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  if (d.display_disabled || d.width <= 0 || d.height <= 0) return;
  // Clamped to what the slot's buffers hold: a 640 × 480 display keeps its top 256 rows.
  const int w = d.width < 640 ? d.width : 640, h = d.height < 256 ? d.height : 256;
  slot.width = uint16_t(w);
  slot.height = uint16_t(h);
  slot.is_24bit = d.is_24bit != 0;
  // A rectangle that crosses the edge of VRAM is not asked of OpenGL. With x at 900 and a width of
  // 320 it would end at 1220, past 1024, so it is read word by word instead.
  const bool inside = d.vram_x + w <= 1024 && d.vram_y + h <= 512;
  if (!inside || !gl_renderer_fbo_peek(d.vram_x, d.vram_y, w, h, slot.pixels))
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col)
        slot.pixels[row * w + col] = gpu_vram_peek(uint32_t(d.vram_x + col), uint32_t(d.vram_y + row));
  const int native = gl_renderer_native_view_width();
  // The phase read is tried first and the plain one only when it fails. The native size is written
  // only on success, so it means something only while native_valid is 1.
  if (!d.is_24bit && native >= 1 && native <= 640 &&
      (gl_renderer_native_view_phase_peek(d.vram_x, 0, 0, d.vram_y, native, h, slot.native_pixels) ||
       gl_renderer_native_view_peek(d.vram_x, 0, d.vram_y, native, h, slot.native_pixels))) {
    slot.native_width = uint16_t(native);
    slot.native_height = uint16_t(h);
    slot.native_valid = 1;
  }
  if (!gl_renderer_fbo_peek(0, 0, 1024, 512, slot.vram)) memcpy(slot.vram, gpu_get_vram(), kVramWords * 2);
  slot.valid = 1;
}

void fill_history(FrameHistoryRecord& r, const PsxCpuContext& c, uint32_t frame) {
  DebugRings& rings = debug_rings();
  // The slot may hold an older frame. Fields not set below, such as dispatch_count and the bytes
  // of disabled snapshots, must read as zero.
  memset(&r, 0, sizeof r);
  r.frame = frame;
  r.verify = -1;
  memcpy(r.gpr, c.gpr, sizeof r.gpr);
  r.hi = c.hi;
  r.lo = c.lo;
  r.cop0_sr = c.cop0[PSX_COP0_SR];
  r.cop0_cause = c.cop0[PSX_COP0_CAUSE];
  r.cop0_epc = c.cop0[PSX_COP0_EPC];
  r.i_stat = i_stat;
  r.i_mask = i_mask;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  r.display_x = uint16_t(d.vram_x);
  r.display_y = uint16_t(d.vram_y);
  r.display_w = uint16_t(d.width);
  r.display_h = uint16_t(d.height);
  r.display_disabled = d.display_disabled != 0;
  r.pad_buttons = uint16_t(sio_get_pad_buttons());
  r.sio_stat = uint16_t(sio_peek_stat());
  r.sio_ctrl = uint16_t(sio_peek_ctrl());
  r.total_dispatches = frames();
  strcpy(r.last_function, "(no tracking)");
  for (int i = 0; i < 4; ++i) {
    const DebugSnapshotRegion& region = rings.snapshots[i];
    r.snapshot_addr[i] = region.addr;
    // Address 0 counts as no region, even when enabled.
    if (region.enabled && region.addr)
      for (uint32_t b = 0; b < 128; ++b) r.snapshot[i][b] = uint8_t(psx_read_byte(region.addr + b));
  }
}

}  // namespace

DisplayRingSlot* debug_display_ring() { return s_rec.ring; }
int debug_display_ring_mode() { return s_rec.ring_mode; }
const FrameFingerprint* debug_fingerprints() { return s_rec.fingerprints; }
uint32_t debug_fingerprint_head() { return s_rec.fingerprint_head; }
uint64_t debug_fingerprint_total() { return s_rec.fingerprint_total; }

void debug_frame_recorder_reset_for_tests() {
  free(s_rec.ring_block);
  s_rec.ring_block = nullptr;
  s_rec.ring_mode = -1;
  // The slots' pointers lead into the block just freed, so they must be cleared with it. The
  // fingerprints are left alone.
  memset(s_rec.ring, 0, sizeof s_rec.ring);
}

int debug_server_record_frame(void) {
  // No record is written for this frame, so its history slot keeps an older frame's record;
  // readers have to compare the record's frame with the one they want.
  if (debug_server_fmv_quiet()) {
    advance_frame();
    return int(frames());
  }
  DebugRings& rings = debug_rings();
  // Without a history or a registered CPU record the counter does not advance either, so the same
  // frame number is used by the next call that succeeds.
  if (!rings.frame_history || !debug_cpu_ptr) return 0;
  const uint32_t frame = uint32_t(frames());
  fill_history(rings.frame_history[frame % DEBUG_FRAME_HISTORY_RECORDS], *debug_cpu_ptr, frame);
  if (ring_ready()) capture_display(s_rec.ring[frame % DEBUG_DISPLAY_RING_SLOTS], frame);
  advance_frame();
  // Built after the advance: the fingerprint that goes with history frame 10 says 11. The hashes
  // and counts are copied as running values and not reset, so one frame's share is the difference
  // between two entries.
  s_rec.fingerprints[s_rec.fingerprint_head] =
      FrameFingerprint{uint32_t(frames()), g_fp_wr_hash, g_fp_pc_hash, g_fp_write_count, g_fp_mmio_hash,
                       g_fp_mmio_count,    g_fp_sp_hash, g_fp_sp_count,   psx_get_cycle_count()};
  ++s_rec.fingerprint_total;
  s_rec.fingerprint_head = (s_rec.fingerprint_head + 1) % DEBUG_FINGERPRINT_RECORDS;
  return int(s_rec.fingerprint_head);
}

void debug_server_check_watchpoints(void) {
  // Returning here leaves last_value alone, so a change made while no client is connected is
  // reported at the first check with one.
  if (debug_server_fmv_quiet() || !debug_server_is_connected()) return;
  for (DebugWatchpoint& w : debug_rings().watchpoints) {
    if (!w.enabled) continue;
    const uint8_t now = uint8_t(psx_read_byte(w.addr));
    // Compares samples, not writes: a byte that goes from 1 to 2 and back between two checks is
    // not reported.
    if (now == w.last_value) continue;
    debug_server_send_fmt("{\"event\":\"watchpoint\",\"addr\":\"0x%08X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\",\"frame\":%llu}",
                          w.addr, w.last_value, now, static_cast<unsigned long long>(frames()));
    w.last_value = now;
  }
}
