// The gr_ front layer: backend selection with its software fallback, draw
// suppression, the VRAM observer and one forwarder per backend slot, with
// the answers for slots a backend leaves null.
//
// Invariants: the current table is never null after the first call; while
// suppression is active no drawing forwarder reaches the backend or the
// observer; the render-transaction functions live in gr_transaction.cpp.
#include <stdio.h>

#include "render/gl/gl_backend.h"
#include "runtime/gpu/render/gr_front_state.h"
#include "runtime/gpu/render/sw_backend.h"
#include "runtime/gpu/render/vk_backend.h"

namespace psx_gr {
// Routes each call through one table of function pointers held in g_front, which the files sharing
// the state header read and write too. ops() fetches the table and installs the software one if
// none is set, so a call made before gr_set_backend still has a backend. Draws test suppression
// first, then call their slot; fills, copies and block uploads afterwards report to the observer.
// Static storage starts all of this at zero: null table, depth 0, no callbacks, no transaction.
GrFront g_front;

// Sets table and kind together so gr_backend cannot disagree with the table in use. Returns the
// table because ops() uses this call as the other arm of its conditional. Suppression, observer
// and transaction state are left alone.
const GrBackendOps* select_default() {
  g_front.ops = sw_backend_get();
  g_front.kind = GR_BACKEND_SOFTWARE;
  return g_front.ops;
}
}  // namespace psx_gr

using namespace psx_gr;

namespace {

// The 64th nested begin still succeeds; the 65th is refused and sets the sticky fault.
constexpr uint32_t kMaxSuppressDepth = 64;

// While suppressed a drawing forwarder returns this instead of drawing.
inline int suppressed() { return int(g_front.suppress_depth | g_front.suppress_fault); }

// 24-bit colour to a VRAM colour, bit 15 clear.
inline uint16_t rgb888_to_15(uint32_t c) {
  // Keeps the top five bits of each byte, red lowest, and ignores bits 24 to 31. For 0xFF8040, red
  // 0x40 gives 8, green 0x80 gives 16 and blue 0xFF gives 31, so the result is 8 | 512 | 31744 =
  // 0x7E08.
  return uint16_t(((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10));
}

// On a null table g_front stays as it was and false tells gr_set_backend to install the software
// table.
bool select(const GrBackendOps* table, int kind, const char* label) {
  if (!table) {
    printf("corvane: renderer = %s requested but unavailable \u2014 falling back to software\n", label);
    return false;
  }
  g_front.ops = table;
  g_front.kind = kind;
  // The name may be null in a table, and printf must not be given a null for %s.
  printf("corvane: renderer = %s (%s)\n", label, table->name ? table->name : "");
  return true;
}

}  // namespace

// Returns 0 even when the requested backend was unavailable and software took its place, so ask
// gr_backend which one is in use. Only the table is swapped: init is not called on the new
// backend, and settings given to the former one are not replayed.
int gr_set_backend(int kind) {
  // An open or poisoned transaction pins the table, so its begin and end cannot land on different
  // backends. The refusal is the state itself: 1 for open, 2 for poisoned.
  if (g_front.tx.state != kTxNone) return int(g_front.tx.state);
  bool chosen = false;
  if (kind == GR_BACKEND_OPENGL) chosen = select(gl_backend_get(), GR_BACKEND_OPENGL, "opengl");
  else if (kind == GR_BACKEND_VULKAN) chosen = select(vk_backend_get(), GR_BACKEND_VULKAN, "vulkan");
  // Also reached for GR_BACKEND_SOFTWARE and for unknown kinds, which print nothing.
  if (!chosen) select_default();
  return 0;
}

int gr_backend(void) {
  // Called for its side effect: before any selection it installs the software table, so that kind
  // describes a real choice.
  ops();
  return g_front.kind;
}

// Suppression nests: each successful begin needs its own end. Returns 0 on success, 2 when the
// depth limit is hit and 3 once the fault is set.
int gr_draw_suppression_begin(void) {
  if (g_front.suppress_fault) return 3;
  if (g_front.suppress_depth >= kMaxSuppressDepth) {
    // The refused begin is not counted, so its matching end would leave the depth one short. The
    // fault keeps drawing suppressed instead of letting it resume too early, and no function in
    // this file clears it.
    g_front.suppress_fault = 1;
    return 2;
  }
  ++g_front.suppress_depth;
  return 0;
}

// Returns 0 when a level was closed, 1 for an end without a begin and 3 once the fault is set.
// After a fault the depth no longer moves.
int gr_draw_suppression_end(void) {
  if (g_front.suppress_fault) return 3;
  if (g_front.suppress_depth > 0) {
    --g_front.suppress_depth;
    return 0;
  }
  // Depth is unsigned, so decrementing at 0 would wrap to 4294967295. Setting the fault instead
  // suppresses drawing from here on.
  g_front.suppress_fault = 1;
  return 1;
}

int gr_draw_suppression_active(void) { return suppression_active(); }

// The struct is copied, so the caller's may go away after the call, but whatever its callbacks use
// must stay valid. Null installs an empty observer, which turns reporting off.
void gr_set_vram_observer(const GrVramObserver* observer) {
  g_front.observer = observer ? *observer : GrVramObserver{};
}

// State setters and queries: never suppressed.
void gr_init(uint16_t* vram) { ops()->init(vram); }
// Slots called without a null test, as here, are mandatory: a backend with nothing to do must
// still supply an empty function.
void gr_set_scale(int scale) { ops()->set_scale(scale); }
int gr_scale(void) { return ops()->scale(); }
void gr_set_texture_filter(int filter) { ops()->set_texture_filter(filter); }
int gr_texture_filter(void) { return ops()->texture_filter(); }
void gr_set_semi_transparency(int enabled, int mode) { ops()->set_semi_transparency(enabled, mode); }
void gr_set_mask_bits(int set_mask, int check_mask) { ops()->set_mask_bits(set_mask, check_mask); }
void gr_set_texture_window(uint32_t e2_value) { ops()->set_texture_window(e2_value); }
void gr_set_color_modulation(int r, int g, int b, int raw_texture) {
  ops()->set_color_modulation(r, g, b, raw_texture);
}
// The slot is optional, so 0 is also the answer of a backend without dithering control.
int gr_set_dither(int enabled) {
  const GrBackendOps* t = ops();
  return t->set_dither ? t->set_dither(enabled) : 0;
}

// Unlike the setters above, this one and the perspective set-up are withheld under suppression,
// and then return the nonzero suppression value. Otherwise the result is the backend's own, or 0
// if the slot is null.
int gr_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (gr_draw_suppression_active()) return suppressed();
  const GrBackendOps* t = ops();
  return t->set_precise_triangle ? t->set_precise_triangle(enabled, x0, y0, x1, y1, x2, y2) : 0;
}

int gr_set_perspective_triangle(int enabled, float w0, float w1, float w2) {
  if (gr_draw_suppression_active()) return suppressed();
  const GrBackendOps* t = ops();
  return t->set_perspective_triangle ? t->set_perspective_triangle(enabled, w0, w1, w2) : 0;
}

// Fills and copies, with the observer told after the backend ran.
static int observe_fill(int x, int y, int w, int h) {
  // The casts wrap negative values: x = -1 reaches the callback as 4294967295. Without a callback
  // the answer is 0.
  return g_front.observer.on_fill ? g_front.observer.on_fill(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h))
                                  : 0;
}
static int observe_copy(int sx, int sy, int dx, int dy, int w, int h) {
  return g_front.observer.on_copy ? g_front.observer.on_copy(uint32_t(sx), uint32_t(sy), uint32_t(dx),
                                                             uint32_t(dy), uint32_t(w), uint32_t(h))
                                  : 0;
}

// A nonzero result has two sources: suppression, where nothing was drawn, or the observer's
// answer, where the fill has already been done.
int gr_fill_rect(int x, int y, int w, int h, uint16_t color) {
  if (gr_draw_suppression_active()) return suppressed();
  ops()->fill_rect(x, y, w, h, color);
  return observe_fill(x, y, w, h);
}

int gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
  if (gr_draw_suppression_active()) return suppressed();
  // The backend runs first, so a callback that reads VRAM back sees the copied pixels.
  ops()->copy_rect(sx, sy, dx, dy, w, h);
  return observe_copy(sx, sy, dx, dy, w, h);
}

// Has no suppression test, so it reaches backend and observer even while gr_fill_rect is being
// held back. A backend without a native slot gets the call through its ordinary fill.
int gr_native_fill_rect(int x, int y, int w, int h, uint16_t color) {
  const GrBackendOps* t = ops();
  (t->native_fill_rect ? t->native_fill_rect : t->fill_rect)(x, y, w, h, color);
  return observe_fill(x, y, w, h);
}

// Same scheme as gr_native_fill_rect: no suppression test, the ordinary copy as substitute, and
// the observer's answer as result.
int gr_native_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
  const GrBackendOps* t = ops();
  (t->native_copy_rect ? t->native_copy_rect : t->copy_rect)(sx, sy, dx, dy, w, h);
  return observe_copy(sx, sy, dx, dy, w, h);
}

// Drawing operations: 0 when handed to the backend.
#define GR_DRAW(call)                                        \
  do {                                                       \
    if (gr_draw_suppression_active()) return suppressed();   \
    ops()->call;                                             \
    return 0;                                                \
  } while (0)

// GR_DRAW contains the return statements, so nothing placed after it in a function would run.
int gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color) {
  GR_DRAW(draw_flat_triangle(x0, y0, x1, y1, x2, y2, color));
}

int gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                             uint16_t c2) {
  GR_DRAW(draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2));
}

int gr_draw_flat_triangle_rgb888(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t color) {
  if (gr_draw_suppression_active()) return suppressed();
  const GrBackendOps* t = ops();
  // Backends without a 24-bit slot get the colour cut to five bits per channel, so 0x07 and 0x00
  // in a channel draw alike.
  if (t->draw_flat_triangle_rgb888) t->draw_flat_triangle_rgb888(x0, y0, x1, y1, x2, y2, color);
  else t->draw_flat_triangle(x0, y0, x1, y1, x2, y2, rgb888_to_15(color));
  return 0;
}

int gr_draw_gouraud_triangle_rgb888(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                                    uint32_t c2) {
  // Tested by hand because GR_DRAW can call only one fixed slot, while this function chooses
  // between two.
  if (gr_draw_suppression_active()) return suppressed();
  const GrBackendOps* t = ops();
  if (t->draw_gouraud_triangle_rgb888) t->draw_gouraud_triangle_rgb888(x0, y0, c0, x1, y1, c1, x2, y2, c2);
  else
    t->draw_gouraud_triangle(x0, y0, rgb888_to_15(c0), x1, y1, rgb888_to_15(c1), x2, y2, rgb888_to_15(c2));
  return 0;
}

int gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                              int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
  GR_DRAW(draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage));
}

// The vertex colours are passed on in 32 bits with no reduction, so each backend must accept that
// form.
int gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                     uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                     uint16_t clut_y, uint16_t texpage, int raw_texture) {
  GR_DRAW(draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                        clut_y, texpage, raw_texture));
}

int gr_draw_flat_rect(int x, int y, int w, int h, uint16_t color) { GR_DRAW(draw_flat_rect(x, y, w, h, color)); }

int gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                          uint16_t texpage) {
  GR_DRAW(draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage));
}

int gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                 uint16_t clut_y, uint16_t texpage) {
  GR_DRAW(draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage));
}

int gr_draw_line(int x0, int y0, int x1, int y1, uint16_t color) { GR_DRAW(draw_line(x0, y0, x1, y1, color)); }

int gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  GR_DRAW(draw_shaded_line(x0, y0, c0, x1, y1, c1));
}

#undef GR_DRAW

// Shares the draw_line slot with gr_draw_line but skips the suppression test and reports nothing.
void gr_native_draw_line(int x0, int y0, int x1, int y1, uint16_t color) {
  ops()->draw_line(x0, y0, x1, y1, color);
}
void gr_native_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  ops()->draw_shaded_line(x0, y0, c0, x1, y1, c1);
}

// Display readout and presentation.
int gr_render_display(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h) {
  return ops()->render_display(dst, pitch_bytes, x, y, w, h);
}
int gr_render_display_hires(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h) {
  return ops()->render_display_hires(dst, pitch_bytes, x, y, w, h);
}
// The present slots are optional; 0 comes back when the backend has none, with nothing shown by
// this call.
int gr_present_vram(int x, int y, int w, int h, int antialias, int fit_4_3) {
  const GrBackendOps* t = ops();
  return t->present_vram ? t->present_vram(x, y, w, h, antialias, fit_4_3) : 0;
}
int gr_present_cpu_frame(const uint32_t* pixels, int w, int h, int pitch_bytes, int a, int b) {
  const GrBackendOps* t = ops();
  return t->present_cpu_frame ? t->present_cpu_frame(pixels, w, h, pitch_bytes, a, b) : 0;
}
int gr_present_native_cpu_frame(const uint32_t* pixels, int w, int h, int pitch_bytes, int a, int b) {
  const GrBackendOps* t = ops();
  return t->present_native_cpu_frame ? t->present_native_cpu_frame(pixels, w, h, pitch_bytes, a, b) : 0;
}
int gr_canonical_framebuffer_digest(int x, int y, int w, int h, uint64_t* out_digest) {
  const GrBackendOps* t = ops();
  // With a null pointer or an empty slot the result is 0 and *out_digest is not written, so check
  // the result before using the digest.
  if (!out_digest || !t->canonical_framebuffer_digest) return 0;
  return t->canonical_framebuffer_digest(x, y, w, h, out_digest);
}

// VRAM access: never suppressed.
void gr_vram_write(int x, int y, uint16_t value) { ops()->vram_write(x, y, value); }
// Optional step: where the slot is null the call does nothing and gr_vram_read can follow
// directly.
void gr_vram_prepare_read(int x, int y, int w, int h) {
  const GrBackendOps* t = ops();
  if (t->vram_prepare_read) t->vram_prepare_read(x, y, w, h);
}
uint16_t gr_vram_read(int x, int y) { return ops()->vram_read(x, y); }
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* words) {
  ops()->vram_transfer_in(x, y, w, h, words);
  // Reported after the transfer, with the caller's own buffer, so words must stay valid until this
  // function returns. The single-pixel gr_vram_write makes no such report.
  if (g_front.observer.on_upload)
    g_front.observer.on_upload(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), words);
}
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* words) {
  ops()->vram_transfer_out(x, y, w, h, words);
}
void gr_set_draw_area(int left, int top, int right, int bottom) { ops()->set_draw_area(left, top, right, bottom); }
void gr_get_draw_area(int* left, int* top, int* right, int* bottom) {
  ops()->get_draw_area(left, top, right, bottom);
}
void gr_set_draw_offset(int x, int y) { ops()->set_draw_offset(x, y); }

// Wide render targets.
void gr_wide_configure(int wide_width, int margin) {
  const GrBackendOps* t = ops();
  if (t->wide_configure) t->wide_configure(wide_width, margin);
}
// Each wide slot is tested separately, so a backend may fill only some of them; those returning
// int answer 0 when null.
int gr_wide_set_target(int key) {
  const GrBackendOps* t = ops();
  return t->wide_set_target ? t->wide_set_target(key) : 0;
}
int gr_wide_disable_target(void) {
  const GrBackendOps* t = ops();
  return t->wide_disable_target ? t->wide_disable_target() : 0;
}
void gr_wide_clear(int key, int y, int h, uint16_t color) {
  const GrBackendOps* t = ops();
  if (t->wide_clear) t->wide_clear(key, y, h, color);
}
int gr_wide_clear_margins(int key, int y, int h, uint16_t color, int sides) {
  const GrBackendOps* t = ops();
  return t->wide_clear_margins ? t->wide_clear_margins(key, y, h, color, sides) : 0;
}
void gr_native_view_clear_margins(int key, int y, int h, uint16_t color) {
  const GrBackendOps* t = ops();
  if (t->native_view_clear_margins) t->native_view_clear_margins(key, y, h, color);
}
int gr_render_wide_display(uint32_t* dst, int pitch_bytes, int key, int y, int h) {
  const GrBackendOps* t = ops();
  return t->render_wide_display ? t->render_wide_display(dst, pitch_bytes, key, y, h) : 0;
}
// When the slot is null, dst, out_w and out_h are left unwritten.
int gr_wide_dump_full(uint32_t* dst, size_t capacity, int* out_w, int* out_h, int key) {
  const GrBackendOps* t = ops();
  return t->wide_dump_full ? t->wide_dump_full(dst, capacity, out_w, out_h, key) : 0;
}
// The render_wide_display slot alone stands for wide support, so a backend that leaves it null
// reports 0 whatever other wide slots it fills.
int gr_wide_supported(void) { return ops()->render_wide_display ? 1 : 0; }
