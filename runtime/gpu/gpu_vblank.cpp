// The VBlank tick and the deferred present (see gpu_vblank.h).
//
// Order of a tick: line parity and interlace field; drawing-offset and
// split-screen statistics roll over; the displayed frame goes to the VRAM
// event hook; the source-boundary hook; the mod runtime's VBlank work; the
// VBlank interrupt; then the host frame, unless netplay defers it to the
// next safe interrupt check (gpu_vblank_flush_present).
#include "mods/runtime/mod_runtime.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/render/gr_backend.h"
#include "state/netplay/netplay.h"

namespace psx_gpu {
// Keeps the count of host frames still owed and the guard that stops one from starting inside
// another, and rolls the per-frame GPU statistics over at each tick. A tick either runs the host
// frame itself or leaves one pending; the flush pays pending frames off through the same
// run_host_frame path. The split flags raised during a frame become ages at the tick, and the
// split-screen queries read those ages. A finished movie frame leaves with one display event,
// because sending it clears its state.
GpuPresent g_present;
}

using namespace psx_gpu;

namespace {

constexpr uint8_t kNever = 255;
constexpr uint8_t kSplitRecentFrames = 8;
// Guest code at which a netplay present must wait for a later check.
constexpr uint32_t kPresentUnsafePcs[] = {0x8006CD54, 0x800768C8};

alignas(64) uint16_t s_capture[GPU_VRAM_PIXELS];  // movie frames read out at VBlank

// A frame that recorded no offset leaves the last values of an earlier frame in place. The reset
// range has its minimum above its maximum, which marks it as empty.
void roll_offset_statistics() {
  if (g_doff_cnt_this) {
    g_doff_cnt_last = g_doff_cnt_this;
    g_doff_min_last = g_doff_min_this;
    g_doff_max_last = g_doff_max_this;
  }
  g_doff_min_this = 2147483647;
  g_doff_max_this = -2147483647;
  g_doff_cnt_this = 0;
}

// Turns the left and right flags into ages in frames: 0 when raised this frame, one more for each
// tick without the flag. Ages stop at kNever, so 255 never wraps back to 0 and looks recent. A new
// size forgets both ages, because flags seen at the old size say nothing about the new one.
void roll_split_statistics() {
  GpuSplit& p = g_gpu.split;
  // The recorded size only counts when a flag was raised this frame (it is
  // stored together with the flags).
  if (p.width != 0 && (p.width != p.count_width || p.height != p.count_height)) {
    p.left_frames = p.right_frames = kNever;
    p.count_width = p.width;
    p.count_height = p.height;
    if (p.left_flag) p.left_frames = 0;
  } else if (p.left_flag) {
    p.left_frames = 0;
  } else if (p.left_frames != kNever) {
    ++p.left_frames;
  }
  if (p.right_flag) p.right_frames = 0;
  else if (p.right_frames != kNever) ++p.right_frames;
  p.left_flag = p.right_flag = 0;
  p.width = p.height = 0;
  g_gpu.gpustat_reads = 0;
}

// Here n is a row's width in 16-bit VRAM pixels, not display pixels. The 64-bit product keeps the
// size check from wrapping before the frame is read into s_capture.
bool movie_frame_ready(const GpuDisplayInfo& d, uint32_t n) {
  const GpuState& s = g_gpu.st;
  return s.movie_frame_complete && s.movie_active_owner_kind && uint32_t(d.vram_y) == s.movie_frame_target_y &&
         s.mdec_scanout_candidate && n <= 1024 && d.height <= 512 && uint64_t(n) * uint32_t(d.height) <= GPU_VRAM_PIXELS;
}

void send_display_frame() {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  if (!g_hooks.vram_event || d.display_disabled || d.width == 0 || d.height == 0) return;
  GpuState& s = g_gpu.st;
  // Three bytes per 24-bit pixel, rounded up to whole 16-bit units: a width of 320 gives 961 >> 1
  // = 480.
  uint32_t n = d.is_24bit ? (uint32_t(d.width) * 3 + 1) >> 1 : uint32_t(d.width);
  GpuVramEvent e{};
  e.kind = GPU_VRAM_EVENT_DISPLAY_FRAME;
  e.x = uint16_t(d.vram_x);
  e.y = uint16_t(d.vram_y);
  e.h = uint16_t(d.height);
  if (movie_frame_ready(d, n)) {
    gr_vram_transfer_out(d.vram_x, d.vram_y, int(n), d.height, s_capture);
    e.w = uint16_t(n);
    // The event points into the shared capture buffer, which the next movie frame overwrites.
    e.pixels = s_capture;
    e.count = uint64_t(n) * uint32_t(d.height);
    e.pixel_format = d.is_24bit ? 2 : 3;
    e.movie_frame_number = s.movie_frame_number;
    e.movie_frame_width = s.movie_frame_width;
    e.movie_frame_height = s.movie_frame_height;
    e.movie_info = 1;
    e.owner_kind = s.movie_pending_owner_kind;
    e.owner_receipt = s.movie_pending_owner_receipt;
    s.mdec_scanout_candidate = 0;
    s.movie_frame_number = 0;
    s.movie_pending_owner_receipt = 0;
    s.movie_pending_owner_kind = 0;
    s.movie_frame_complete = 0;
    s.movie_frame_target_y = 0;
    s.movie_frame_height = 0;
    s.movie_frame_width = 0;
  } else {
    e.w = uint16_t(d.width);
    e.count = uint64_t(uint32_t(d.width)) * uint32_t(d.height);
  }
  attribute_event(&e);
  send_vram_event(&e);
}

void run_host_frame() {
  g_present.callback();
  if (g_hooks.host_quantum_boundary) g_hooks.host_quantum_boundary();
}

bool split_recent(uint8_t frames) { return frames <= kSplitRecentFrames; }

}  // namespace

void gpu_vblank_tick(void) {
  GpuState& s = g_gpu.st;
  // The field takes the parity from before the toggle.
  uint32_t parity = s.lcf;
  s.lcf ^= 1;
  if (s.vertical_interlace) s.interlace_field = parity;
  roll_offset_statistics();
  roll_split_statistics();
  send_display_frame();
  if (!g_present.fail_closed && g_hooks.source_boundary) g_hooks.source_boundary();
  mod_runtime_on_vblank();
  psx_irq_raise(0, 0);
  if (!g_present.callback) return;
  if (psx_netplay_active()) {
    // Ticks that pass before a flush do not add up: at most one frame becomes pending here.
    if (g_present.pending <= 0) g_present.pending = 1;
    return;
  }
  run_host_frame();
}

void gpu_set_vblank_callback(GpuVblankCallback fn) { g_present.callback = fn; }

int32_t gpu_vblank_arm_deferred_present(void) {
  int32_t previous = g_present.pending;
  if (previous <= 0) g_present.pending = 1;
  return previous;
}

int gpu_vblank_present_pending(void) { return g_present.pending > 0; }

void gpu_vblank_flush_present(void) {
  // The early returns leave the count alone, so a later check can try again. The guard stops a
  // flush reached from inside the host frame from starting a second one.
  if (g_present.flush_guard || g_present.pending <= 0 || psx_get_in_exception()) return;
  bool netplay = psx_netplay_active();
  if (netplay && sio_hold_present_for_card()) return;
  if (netplay) {
    uint32_t pc = psx_compiled_irq_resume_pc();
    if (!pc) pc = psx_last_irq_check_pc();
    if (!pc) pc = psx_netplay_rb_sticky_bb_pc();
    for (uint32_t unsafe : kPresentUnsafePcs)
      if (pc == unsafe) return;
  }
  g_present.flush_guard = 1;
  while (g_present.pending > 0) {
    // Counted down before the call, so a present armed by the callback is seen by the loop and run
    // too. If control leaves the callback without coming back here, the guard stays set until it
    // is released or cleared.
    --g_present.pending;
    if (g_present.callback) run_host_frame();
  }
  g_present.flush_guard = 0;
}

void gpu_vblank_clear_deferred_present(void) {
  g_present.pending = 0;
  g_present.flush_guard = 0;
}

void gpu_vblank_release_present_flush_guard(void) { g_present.flush_guard = 0; }
void gpu_vblank_fail_closed_present(void) { g_present.fail_closed = 1; }

// True while both ages are 0 to 8, so a side that misses a few frames does not end the split; at 9
// it does.
int gpu_last_frame_vertical_split_screen(void) {
  return split_recent(g_gpu.split.left_frames) && g_gpu.split.right_frames < kSplitRecentFrames + 1;
}

void gpu_vertical_split_debug(int* split, int* left_frames, int* right_frames) {
  const GpuSplit& p = g_gpu.split;
  if (split) *split = p.left_frames < kSplitRecentFrames + 1 && p.right_frames < kSplitRecentFrames + 1;
  if (left_frames) *left_frames = p.left_frames;
  if (right_frames) *right_frames = p.right_frames;
}

void gpu_note_vram_restore(void) {
  send_whole_vram_event(g_gpu.st.movie_active_owner_kind, g_gpu.st.movie_active_owner_receipt);
}
