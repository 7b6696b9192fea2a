// The drawing environment: GP0 E1-E6, which set the drawing state and
// forward it to the renderer; the two getters through which renderers and
// the native layer read it; the vertical split-screen detection that runs on
// every drawing-area change; and the netplay split-screen viewport geometry.
//
// Every field is masked to its width before it is stored. The top and bottom
// of the drawing area keep 10 bits although VRAM has 512 lines.
#include <stddef.h>
#include <string.h>

#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace psx_gpu {

// Each field is stored first and the stored value is then passed to the renderer, so both sides
// see the same masked number. An opcode outside E1 to E6 matches no case and changes nothing.
void execute_environment(uint8_t op, uint32_t w) {
  GpuState& s = g_gpu.st;
  switch (op) {
    case 0xE1:  // drawing mode
      s.texpage_x = w & 0xF;
      s.texpage_y = (w >> 4) & 1;
      s.semi_transparency = (w >> 5) & 3;
      s.texpage_colors = (w >> 7) & 3;
      s.dither_enabled = (w >> 9) & 1;
      gr_set_dither(int(s.dither_enabled));
      s.draw_to_display = (w >> 10) & 1;
      s.texture_disable = (w >> 11) & 1;
      s.texture_flip_x = (w >> 12) & 1;
      s.texture_flip_y = (w >> 13) & 1;
      break;
    case 0xE2:
      s.texture_window_value = w & 0xFFFFF;
      gr_set_texture_window(s.texture_window_value);
      break;
    case 0xE3:
    case 0xE4:
      if (op == 0xE3) {
        s.draw_area_left = w & 0x3FF;
        s.draw_area_top = (w >> 10) & 0x3FF;
      } else {
        s.draw_area_right = w & 0x3FF;
        s.draw_area_bottom = (w >> 10) & 0x3FF;
      }
      // Runs after the store because it reads the area back from the state. E3 and E4 arrive
      // separately, so between the two it sees one new corner and one old one.
      gpu_note_draw_area_split();
      gr_set_draw_area(int(s.draw_area_left), int(s.draw_area_top), int(s.draw_area_right),
                       int(s.draw_area_bottom));
      ws_sync_wide_target();
      break;
    case 0xE5:
      s.draw_offset_x = sign_extend11(w);
      s.draw_offset_y = sign_extend11(w >> 11);
      if (s.draw_offset_y < g_doff_min_this) g_doff_min_this = s.draw_offset_y;
      if (s.draw_offset_y > g_doff_max_this) g_doff_max_this = s.draw_offset_y;
      ++g_doff_cnt_this;
      gr_set_draw_offset(s.draw_offset_x, s.draw_offset_y);
      break;
    case 0xE6:
      s.set_mask_bit = w & 1;
      s.check_mask_bit = (w >> 1) & 1;
      gr_set_mask_bits(int(s.set_mask_bit), int(s.check_mask_bit));
      break;
  }
}

GpuOracleState oracle_state() {
  const GpuState& s = g_gpu.st;
  GpuDrawState d;
  gpu_get_draw_state(&d);
  GpuOracleState o{};
  // The assertion only proves that 16 bytes fit before data and end at dither. The order of the
  // fields inside those bytes must be kept equal in both structs by hand.
  static_assert(offsetof(GpuOracleState, data) >= 16 && offsetof(GpuDrawState, dither) == 16,
                "the oracle state begins with the draw state's area, offset and window");
  memcpy(&o, &d, 16);
  // Bits 10 and 11 carry the mask flags here, unlike in the E1 word. Dithering plus the mask check
  // gives 0x200 | 0x800 = 0xA00 on top of the texture page bits.
  o.mode_bits = texpage_bits(s) | uint32_t(d.dither) << 9 | uint32_t(d.set_mask) << 10 | uint32_t(d.check_mask) << 11;
  return o;
}

}  // namespace psx_gpu

using namespace psx_gpu;

void gpu_get_draw_state(GpuDrawState* out) {
  if (!out) return;
  *out = draw_state_of(g_gpu.st);
}

void gpu_get_draw_area(GpuDrawArea* out) {
  if (!out) return;
  const GpuState& s = g_gpu.st;
  *out = GpuDrawArea{int32_t(s.draw_area_left), int32_t(s.draw_area_top), int32_t(s.draw_area_right),
                     int32_t(s.draw_area_bottom), s.draw_offset_x, s.draw_offset_y};
}

// The flags are sticky: the left and right halves are recognised from different drawing areas, and
// here only a change of display size clears them.
void gpu_note_draw_area_split(void) {
  const GpuState& s = g_gpu.st;
  GpuSplit& p = g_gpu.split;
  int32_t left = int32_t(s.draw_area_left), right = int32_t(s.draw_area_right);
  if (left >= right || s.draw_area_top >= s.draw_area_bottom) return;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  int32_t W = d.width, H = d.height;
  if (W < 256 || H < 128 || d.is_24bit || d.display_disabled || (W & 1) || d.vram_x + W > 1024 ||
      d.vram_y + H > 512)
    return;
  if ((p.width || p.height) && (p.width != W || p.height != H)) p.left_flag = p.right_flag = 0;
  p.width = uint16_t(W);
  p.height = uint16_t(H);
  // The tolerance t grows with the width. For a 320-wide display at x 0, t is 10 and the middle m
  // is 160: a left half starts at 10 or less and ends at 149 to 169, a right half starts at 150 to
  // 170 and ends at 309 or more. A full-width area sets neither flag.
  int32_t t = W >= 288 ? W / 32 : 8, m = d.vram_x + W / 2;
  if (left <= d.vram_x + t && right >= m - t - 1 && right <= m + t - 1) p.left_flag = 1;
  if (left >= m - t && left <= m + t && right >= d.vram_x + W - t - 1) p.right_flag = 1;
}

int gpu_ws_netplay_viewport_geometry(int32_t* local_left_x, int32_t* half_width, int32_t* widened_width,
                                     int32_t* extra_per_side) {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  int32_t W = d.width, D = d.height;
  if (W < 2 || D == 0 || d.display_disabled || d.is_24bit || (W & 1)) return 0;
  int32_t aw, ah;
  gpu_ws_aspect(&aw, &ah);
  // The width one half needs at the wanted aspect, rounded to nearest and never below the half
  // itself. With 320x240 and 16:9, E is 3844 / 9 = 427, less F = 160 leaves 267.
  int32_t E = (D * aw + ah / 2) / ah, F = W / 2;
  E = (E > F ? E : F) - F;
  // Both sides get the same whole number of pixels, so an odd excess loses one: 267 gives 133 per
  // side and a widened width of 426.
  int32_t G = E / 2, widened = F + 2 * G;
  if (local_left_x) *local_left_x = d.vram_x + (gpu_ws_netplay_local_viewport_side() == 1 ? F : 0);
  if (half_width) *half_width = F;
  if (widened_width) *widened_width = widened;
  if (extra_per_side) *extra_per_side = G;
  return E > 1 && F < widened;
}
