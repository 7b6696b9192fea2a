// The null backend (see gr_null_backend.h). Pixel access and transfers work
// on the VRAM image given to init, with coordinates wrapped to 1024 x 512;
// before init there is no image and reads answer 0.
#include "runtime/gpu/render/gr_null_backend.h"

#include <string.h>

namespace {

// Supplies a backend table whose drawing slots do nothing, while pixel reads, writes and block
// transfers act on a caller's image. One static instance holds the image pointer, the filter and
// the draw area, so all users of the table share them. Transfers out go through vram_read and
// inherit its answer for a missing image, whereas writes and transfers in test the pointer
// themselves.
struct NullBackend {
  uint16_t* vram;
  int filter;
  int left, top, right, bottom;
};
// The draw area starts as the whole image with inclusive corners, so it can be queried before
// init.
NullBackend s_null = {nullptr, 0, 0, 0, 1023, 511};

// A row is 1024 pixels, hence the shift by 10. The masks wrap negatives too: (1025, -1) becomes
// column 1 of row 511, index 523265. Callers must have checked vram for null.
inline uint16_t* at(int x, int y) { return s_null.vram + (size_t(y & 511) << 10) + size_t(x & 1023); }

// Also resets filter and draw area. The image is borrowed, must hold 1024 x 512 pixels and must
// outlive its use here.
void init(uint16_t* vram) {
  s_null = NullBackend{vram, 0, 0, 0, 1023, 511};
}
void set_scale(int) {}
int scale() { return 1; }
// Stored only so that texture_filter returns what was set.
void set_texture_filter(int filter) { s_null.filter = filter; }
int texture_filter() { return s_null.filter; }
void set_semi_transparency(int, int) {}
void set_mask_bits(int, int) {}
void set_texture_window(uint32_t) {}
void set_color_modulation(int, int, int, int) {}
// Empty but present, because the front layer calls this slot without a null test.
void fill_rect(int, int, int, int, uint16_t) {}
void copy_rect(int, int, int, int, int, int) {}
void flat_triangle(int, int, int, int, int, int, uint16_t) {}
void gouraud_triangle(int, int, uint16_t, int, int, uint16_t, int, int, uint16_t) {}
void textured_triangle(int, int, int, int, int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void shaded_textured_triangle(int, int, int, int, uint32_t, int, int, int, int, uint32_t, int, int, int, int,
                              uint32_t, uint16_t, uint16_t, uint16_t, int) {}
void flat_rect(int, int, int, int, uint16_t) {}
void textured_rect(int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void textured_rect_scaled(int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void line(int, int, int, int, uint16_t) {}
void shaded_line(int, int, uint16_t, int, int, uint16_t) {}
// Answers 0 and leaves the destination buffer unwritten.
int render_display(uint32_t*, int, int, int, int, int) { return 0; }

void vram_write(int x, int y, uint16_t value) {
  if (s_null.vram) *at(x, y) = value;
}
uint16_t vram_read(int x, int y) { return s_null.vram ? *at(x, y) : 0; }

void vram_transfer_in(int x, int y, int w, int h, const uint16_t* words) {
  if (!s_null.vram || !words) return;
  if (x == 0 && y == 0 && w == 1024 && h == 512) {
    // Passing the image itself as source needs no copy, and memcpy must not be given overlapping
    // buffers.
    if (words != s_null.vram) memcpy(s_null.vram, words, size_t(1024) * 512 * 2);
    return;
  }
  // Each pixel wraps separately: with x = 1020 and w = 8, columns 4 to 7 land at x = 0 to 3 of the
  // same row.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) *at(x + c, y + r) = words[size_t(r) * size_t(w) + size_t(c)];
}

// Without an image the buffer is filled with zeros, not left untouched.
void vram_transfer_out(int x, int y, int w, int h, uint16_t* words) {
  if (!words) return;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) words[size_t(r) * size_t(w) + size_t(c)] = vram_read(x + c, y + r);
}

// Stored as given, with no clamping or ordering of the corners.
void set_draw_area(int left, int top, int right, int bottom) {
  s_null.left = left;
  s_null.top = top;
  s_null.right = right;
  s_null.bottom = bottom;
}
void get_draw_area(int* left, int* top, int* right, int* bottom) {
  if (left) *left = s_null.left;
  if (top) *top = s_null.top;
  if (right) *right = s_null.right;
  if (bottom) *bottom = s_null.bottom;
}
void set_draw_offset(int, int) {}

// Entries are matched by position, so they must follow the member order of GrBackendOps. A null is
// allowed only where the front layer tests the slot.
const GrBackendOps kNullOps = {
    "null",
    init, set_scale, scale, set_texture_filter, texture_filter, set_semi_transparency, set_mask_bits,
    set_texture_window, set_color_modulation,
    nullptr, nullptr, nullptr,  // dither, precise and perspective set-up
    fill_rect, copy_rect, flat_triangle, gouraud_triangle,
    nullptr, nullptr,  // 24-bit triangles: the front layer reduces the colours
    textured_triangle, shaded_textured_triangle, flat_rect, textured_rect, textured_rect_scaled, line,
    shaded_line,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // native fill/copy, stream and semantic slots
    render_display, render_display,
    nullptr, nullptr, nullptr, nullptr,  // presents and the framebuffer digest
    vram_write, nullptr, vram_read, vram_transfer_in, vram_transfer_out, set_draw_area, get_draw_area,
    set_draw_offset,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // wide targets
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // transactions
};

}  // namespace

const GrBackendOps* gr_null_backend_get(void) { return &kNullOps; }
