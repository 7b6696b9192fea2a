// Movie ownership notes (see gpu_hooks.h). The record lives in GpuState, so
// savestates carry it: the owner (kind, token as the callback target,
// receipt and the receipt counter), the noted frame (pending flag, owner
// kind and receipt at the note, number, size, VRAM y) and the movie upload
// seen, which upload_complete sets and the VBlank readout clears with the
// frame it hands over.
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gpu_state.h"

using namespace psx_gpu;

namespace {

void forget_frame(GpuState& s) {
  s.movie_frame_complete = 0;
  s.movie_pending_owner_kind = 0;
  s.movie_pending_owner_receipt = 0;
  s.movie_frame_number = 0;
  s.movie_frame_width = s.movie_frame_height = 0;
  s.movie_frame_target_y = 0;
}

}  // namespace

int gpu_note_movie_owner_start(uint32_t kind, uint32_t token) {
  GpuState& s = g_gpu.st;
  if ((kind != 1 && kind != 2) || token == 0 || s.movie_owner_receipt_counter == UINT64_MAX) return 0;
  s.movie_active_owner_kind = kind;
  s.movie_active_owner_callback_target = token;
  s.movie_active_owner_receipt = ++s.movie_owner_receipt_counter;
  forget_frame(s);
  return 1;
}

int gpu_note_movie_owner_stop(uint32_t kind) {
  GpuState& s = g_gpu.st;
  if (kind == 0 || kind != s.movie_active_owner_kind) return 0;
  s.movie_active_owner_kind = 0;
  s.movie_active_owner_callback_target = 0;
  s.movie_active_owner_receipt = 0;
  forget_frame(s);
  s.mdec_scanout_candidate = 0;
  return 1;
}

int gpu_note_movie_frame_complete(uint32_t frame, uint32_t token) {
  GpuState& s = g_gpu.st;
  if (!s.movie_active_owner_kind || token == 0 || token != s.movie_active_owner_callback_target) return 0;
  if (!s.mdec_scanout_candidate || s.movie_frame_complete) return 0;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  if (d.width <= 0 || d.height <= 0) return 0;
  s.movie_frame_number = frame;
  s.movie_frame_width = uint16_t(d.width);
  s.movie_frame_height = uint16_t(d.height);
  s.movie_frame_target_y = s.vram_write_y;
  s.movie_pending_owner_kind = s.movie_active_owner_kind;
  s.movie_pending_owner_receipt = s.movie_active_owner_receipt;
  s.movie_frame_complete = 1;
  return 1;
}
