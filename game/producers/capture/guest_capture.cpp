// Guest address checks of the capture helpers (see guest_capture.h).
#include "game/producers/capture/guest_capture.h"

#include <cstring>

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr uint32_t kScratchpad = 0x1F800000u;
constexpr uint32_t kRamEnd = 0x200000u;

// Accepts top hex digits 0, 1, 8, 9, A and B. 0xC0000000 has bit 30 set and is refused.
bool accepted_segment(uint32_t address) {
  return (address & 0x60000000u) == 0 || (address >> 29) == 5u;
}

// A word-aligned address in RAM up to ram_last or in the scratchpad up to
// offset scratch_last.
bool word_in(uint32_t address, uint32_t ram_last, uint32_t scratch_last) {
  // Both limits are the last permitted start address, not an end, so each caller subtracts its
  // access size first. RAM addresses past 2 MiB are refused rather than wrapped.
  if (!accepted_segment(address) || (address & 3u)) return false;
  const uint32_t p = address & kPhysicalMask;
  if (p >= kScratchpad) return p - kScratchpad <= scratch_last;
  return p <= ram_last;
}

}  // namespace

uint32_t od_render_runtime_guest_address(uint32_t address) {
  return address == 0 ? 0 : (address & kPhysicalMask) | 0x80000000u;
}

int16_t od_render_runtime_low_s16(uint32_t value) { return static_cast<int16_t>(value & 0xFFFFu); }

bool od_render_runtime_vector_address_is_valid(uint32_t address) {
  if (!accepted_segment(address) || (address & 1u)) return false;
  // 0x801FFFF8 is the last address to pass. A scratchpad address lies far above this limit and
  // fails.
  return (address & kPhysicalMask) <= kRamEnd - 8u;
}

// 0x3D8 is the 1024 bytes of scratchpad less the 40-byte frame.
bool od_render_runtime_stack_address_is_valid(uint32_t address) { return word_in(address, kRamEnd - 40u, 0x3D8u); }

bool od_render_runtime_word_address_is_valid(uint32_t address) { return word_in(address, kRamEnd - 4u, 0x3FCu); }

void od_render_runtime_capture_shadow_projection(const PsxCpuContext* ctx, GuestShadowProjection* out) {
  if (!ctx || !out) return;
  const uint32_t* c = ctx->gte_ctrl;
  for (int i = 0; i < 4; ++i) out->rotation[i] = c[i];
  // Register 4 holds R33 in its low half; the high half is kept so that the capture preserves the
  // whole register.
  out->r33 = od_render_runtime_low_s16(c[4]);
  out->r33_high = od_render_runtime_low_s16(c[4] >> 16);
  for (int i = 0; i < 3; ++i) out->translation[i] = static_cast<int32_t>(c[5 + i]);
  out->screen_offset_x = static_cast<int32_t>(c[24]);
  out->screen_offset_y = static_cast<int32_t>(c[25]);
  out->projection_distance = static_cast<uint16_t>(c[26]);
  out->depth_cue_slope = od_render_runtime_low_s16(c[27]);
  out->depth_cue_base = static_cast<int32_t>(c[28]);
  // Register 29 is skipped: it holds ZSF3, which the capture has no field for.
  out->average_z_scale = c[30];
}

void od_render_runtime_capture_host_3d_state(const PsxCpuContext* ctx, Host3dState* out) {
  if (!ctx || !out) return;
  // Clearing first leaves the fields past the capture at zero, among them the native transform
  // switch.
  std::memset(out, 0, sizeof *out);
  GuestShadowProjection projection;
  od_render_runtime_capture_shadow_projection(ctx, &projection);
  std::memcpy(out, &projection, sizeof projection);
}

bool od_render_runtime_capture_matrix(const PsxCpuContext* ctx, uint32_t address, uint32_t out[8]) {
  // Above 0xFFFFFFE3, address + 28 would wrap around to a low address and could pass the check of
  // the last word.
  if (!ctx || !out || !ctx->load32 || address > 0xFFFFFFE3u) return false;
  // Checking the two ends is enough, since RAM and scratchpad are too far apart for 32 bytes to
  // span both. 0x801FFFE0 passes with its last word at 0x801FFFFC; 0x801FFFE4 is refused.
  if (!od_render_runtime_word_address_is_valid(address) || !od_render_runtime_word_address_is_valid(address + 28u))
    return false;
  for (uint32_t i = 0; i < 8; ++i) out[i] = ctx->load32(address + 4u * i);
  return true;
}

void od_render_runtime_store_matrix_rotation(const PsxCpuContext* ctx, uint32_t address, const uint32_t matrix[8]) {
  if (!ctx || !matrix || !ctx->store32) return;
  // Stops after the word with R33 and the pad, so the translation at address + 20 and beyond keeps
  // its guest values.
  for (uint32_t i = 0; i < 5; ++i) ctx->store32(address + 4u * i, matrix[i]);
}
