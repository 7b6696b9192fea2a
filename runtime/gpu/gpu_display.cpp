// Display geometry: the picture the GP1 display registers describe, in VRAM
// pixels and lines, for renderers, the widescreen layer and the VBlank.
//
// Width: the horizontal display range (GP1(06), in video clock units)
// divided by the dot clock divider of the resolution, rounded down to a
// multiple of 4, at most 640; an empty range gives the mode's base width.
// Lines: the vertical range (GP1(07)) clamped to the visible lines of the
// video standard; doubled in 480-line mode.
#include "runtime/gpu/gpu_state.h"

using namespace psx_gpu;

void gpu_get_display_info(GpuDisplayInfo* out) {
  if (!out) return;
  const GpuState& s = g_gpu.st;
  GpuDisplayInfo d{};
  d.vram_x = int32_t(s.display_area_x);
  d.vram_y = int32_t(s.display_area_y);
  d.is_24bit = int32_t(s.display_depth & 1);
  d.interlaced = int32_t(s.vertical_interlace & 1);
  d.display_disabled = int32_t(s.display_disabled);

  static const int32_t kBase[4] = {256, 320, 512, 640}, kDivider[4] = {10, 8, 5, 4};
  int32_t base = s.hres2 ? 368 : kBase[s.hres1 & 3], divider = s.hres2 ? 7 : kDivider[s.hres1 & 3];
  if (s.h_display_x2 > s.h_display_x1) {
    int32_t w = (int32_t(s.h_display_x2 - s.h_display_x1) / divider + 2) & ~3;
    d.width = w > 640 ? 640 : w == 0 ? 4 : w;
  } else {
    d.width = base;
  }

  bool pal = s.video_mode & 1;
  int32_t lo = pal ? 20 : 16, hi = pal ? 308 : 256, centre = pal ? 326 : 272, frame = pal ? 288 : 240;
  int32_t y1 = int32_t(s.v_display_y1), y2 = int32_t(s.v_display_y2);
  bool empty_range = y2 <= y1;
  if (empty_range) {
    d.height = 240;
    frame = 240;
  } else {
    int32_t cy1 = y1 < lo ? lo : y1 > hi ? hi : y1, cy2 = y2 < lo ? lo : y2 > hi ? hi : y2;
    if (cy1 < cy2) {
      d.height = cy2 - cy1;
      d.top = cy1 - lo;
      d.skipped_lines = y1 < lo ? lo - y1 : 0;
      d.center_offset = (cy1 + cy2 - centre) / 2;
    }
  }
  d.frame_height = frame;

  if (s.vres) {
    d.height *= 2;
    d.center_offset *= 2;
    if (d.is_24bit) {
      d.top *= 2;
      d.skipped_lines *= 2;
      d.frame_height = (pal && !empty_range) ? 576 : 480;
    }
  }
  if (!d.is_24bit) {
    if (s.vres && d.height > 512) d.height = 512;
    d.frame_height = d.height;
    d.top = 0;
    d.skipped_lines = 0;
  } else {
    if (d.top > d.frame_height) d.top = d.frame_height;
    if (d.height > d.frame_height - d.top) d.height = d.frame_height - d.top;
  }
  *out = d;
}

void gpu_get_crtc_debug(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* hres1, uint32_t* hres2) {
  const GpuState& s = g_gpu.st;
  if (x1) *x1 = s.h_display_x1;
  if (x2) *x2 = s.h_display_x2;
  if (y1) *y1 = s.v_display_y1;
  if (y2) *y2 = s.v_display_y2;
  if (hres1) *hres1 = s.hres1;
  if (hres2) *hres2 = s.hres2;
}
