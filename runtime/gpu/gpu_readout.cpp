// Display pixel readout and the 24-bit display helpers (see gpu_readout.h).
//
// In 24-bit mode a VRAM row is read as 2,048 bytes (the words
// little-endian), three bytes per pixel: red, green, blue. Nothing here
// changes the GPU record except the two 24-bit bookkeeping fields.
#include "runtime/gpu/gpu_readout.h"

#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/render/screen_lut.h"
#include "runtime/gpu/render/vram_dirty.h"

using namespace psx_gpu;

namespace {

constexpr int kRowBytes = 2048;

// The row wraps modulo 512 and the shift by 10 steps over 1,024 words, so y may run past the
// bottom of VRAM.
inline const uint8_t* row_bytes(int32_t vram_y, int y) {
  return reinterpret_cast<const uint8_t*>(g_vram + (uint32_t((vram_y + y) & 511) << 10));
}

void pixel(const GpuDisplayInfo* d, int x, int y, uint8_t* rgb) {
  if (!d) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  if (d->is_24bit) {
    // vram_x counts 16-bit columns but x counts 3-byte pixels. With vram_x 0, x 681 reads bytes
    // 2043 to 2045, while x 682 would need byte 2048 and comes out black.
    int o = (d->vram_x & 1023) * 2 + 3 * x;
    const uint8_t* row = row_bytes(d->vram_y, y);
    if (o < 0 || o + 2 >= kRowBytes) {
      rgb[0] = rgb[1] = rgb[2] = 0;
      return;
    }
    rgb[0] = row[o], rgb[1] = row[o + 1], rgb[2] = row[o + 2];
    return;
  }
  uint16_t p = g_vram[vram_index(uint32_t(d->vram_x + x), uint32_t(d->vram_y + y))];
  if (const ColorLut* lut = psx_screen::current_table()) {
    color_lut_map555(lut, p, &rgb[0], &rgb[1], &rgb[2]);
    return;
  }
  // Without a colour table, each 5-bit channel is only shifted, so full intensity 31 gives 248,
  // not 255.
  rgb[0] = uint8_t((p & 31) << 3);
  rgb[1] = uint8_t(((p >> 5) & 31) << 3);
  rgb[2] = uint8_t(((p >> 10) & 31) << 3);
}

}  // namespace

uint16_t* gpu_get_vram(void) { return g_vram; }

int gpu_display_is_depth24(void) { return g_gpu.st.display_depth ? 1 : 0; }

void gpu_display_pixel_rgb(const GpuDisplayInfo* display, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b) {
  uint8_t rgb[3];
  pixel(display, x, y, rgb);
  if (r) *r = rgb[0];
  if (g) *g = rgb[1];
  if (b) *b = rgb[2];
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* display, int x, int y) {
  uint8_t rgb[3];
  pixel(display, x, y, rgb);
  return 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

void gpu_depth24_present_row(const GpuDisplayInfo* display, int y, uint32_t* out, int count) {
  if (!display || !out || count <= 0) return;
  int o = (display->vram_x & 1023) * 2;
  // Whole pixels left in the row: 682 from column 0, and 0 from column 1023, where two bytes
  // remain. The rest of out is filled with opaque black.
  int n = (kRowBytes - o) / 3;
  n = count < n ? count : n;
  const uint8_t* row = row_bytes(display->vram_y, y);
  for (int i = 0; i < n; ++i) {
    const uint8_t* p = row + o + 3 * i;
    out[i] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  for (int i = n; i < count; ++i) out[i] = 0xFF000000u;
}

int gpu_depth24_rgb_limit(int x, int n) {
  if (!g_gpu.st.display_depth || n == 0) return n;
  // The span and x are both 16-bit columns. With span 480 and x 0, 960 bytes are covered, which
  // gives 320 pixels; a partly covered pixel is not counted.
  int32_t span = int32_t(g_gpu.st.depth24_upload_span), c = x & 1023;
  if (c >= span) return 0;
  int32_t d = (span - c) * 2;
  if (d <= 3) return 0;
  return d / 3 < n ? d / 3 : n;
}

void gpu_depth24_upload_span_reset(void) { g_gpu.st.depth24_upload_span = 0; }

// A stored hold of 2 makes two calls return 1, then the count stays at 0.
int gpu_depth24_present_hold_tick(void) {
  if (g_gpu.st.depth24_present_hold < 1) return 0;
  --g_gpu.st.depth24_present_hold;
  return 1;
}

// The savestate section restores this field too, so the clearing has to come after the load.
void gpu_depth24_on_savestate_loaded(void) { g_gpu.st.depth24_present_hold = 0; }

void gpu_depth24_convert_region_to_15bit(int x, int y, int width, int height) {
  if (2 * width <= 3) return;
  int pixels = 2 * width / 3, o0 = (x & 1023) * 2;
  for (int r = 0; r < height; ++r) {
    uint16_t* row = g_vram + (uint32_t((y + r) & 511) << 10);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row);
    // Working in place is sound from left to right: pixel j is read at byte 3j and written at byte
    // 2j, so stores never overtake unread bytes. Columns that wrap to the row's start get 0, as
    // their source lies past its end.
    for (int j = 0; j < pixels; ++j) {
      int o = o0 + 3 * j;
      uint16_t p = 0;
      if (o + 2 <= kRowBytes - 1)
        p = uint16_t((bytes[o] >> 3) | (bytes[o + 1] >> 3) << 5 | (bytes[o + 2] >> 3) << 10);
      row[(x + j) & 1023] = p;
    }
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(uint32_t((y + r) & 511));
  }
}
