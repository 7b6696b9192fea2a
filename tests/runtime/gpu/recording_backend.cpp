// The recording backend (see recording_backend.h).
#include "recording_backend.h"

#include <stdio.h>
#include <string.h>

#include <type_traits>

namespace gpu_test {
namespace {

// Holds the copy that use() makes. Because s_gl points here, the table passed to use() may be a
// temporary or change afterwards.
GrBackendOps s_table;
// What __wrap_gl_backend_get hands out: null until use() is called and again after use_software(),
// otherwise the address of s_table.
const GrBackendOps* s_gl = nullptr;

// Turns one logged argument into text by its type. Integers become upper-case hex without a
// prefix, and a signed negative is a minus and its magnitude, so -16 gives "-10" and 0x7FFF gives
// "7FFF". Floating-point values use %g.
template <typename T>
std::string text(T v) {
  // Large enough for the longest integer: a sign, 16 hex digits and the terminator take 18 bytes.
  char b[32];
  // Addresses differ from run to run, so a pointer is logged only as present or null and expected
  // logs stay stable. The test must be constexpr, since the branches below would not compile for a
  // pointer.
  if constexpr (std::is_pointer_v<T>) return v ? "p" : "null";
  else if constexpr (std::is_floating_point_v<T>) snprintf(b, sizeof b, "%g", double(v));
  else if constexpr (std::is_signed_v<T>) snprintf(b, sizeof b, v < 0 ? "-%llX" : "%llX",
                                                   (unsigned long long)(v < 0 ? -(long long)v : (long long)v));
  else snprintf(b, sizeof b, "%llX", (unsigned long long)v);
  return b;
}

// Appends one entry to the log. The fold below runs left to right and puts a comma before each
// argument except the first, so note("set_mask_bits", 1, 0) logs "set_mask_bits(1,0)" and a call
// without arguments logs "scale()".
template <typename... A>
void note(const char* name, A... args) {
  std::string s = std::string(name) + "(";
  bool first = true;
  ((s += (first ? "" : ",") + text(args), first = false), ...);
  recorder().calls.push_back(s + ")");
}

// The key is the slot's name exactly as it is logged. Looking it up with find keeps a missing name
// from being inserted into the map.
int answer(const char* name) {
  auto it = recorder().answers.find(name);
  return it == recorder().answers.end() ? 0 : it->second;
}

// Wraps x at 1024 and y at 512, so (-1, 0) is column 1023 and (1024, 512) is word 0. The image
// given to init must therefore hold 1024 * 512 words. Before init, each coordinate shares one
// dummy word, so accesses stay valid but a read returns whatever was last written to it.
uint16_t* at(int x, int y) {
  static uint16_t none;
  return recorder().vram ? recorder().vram + ((y & 511) << 10) + (x & 1023) : &none;
}

}  // namespace

// The single state shared by the slots and the tests, built on first use. Its vram pointer is
// borrowed, and neither use() nor clear() resets it.
Recorder& recorder() {
  static Recorder r;
  return r;
}

std::string calls() {
  std::string s;
  for (const auto& c : recorder().calls) s += (s.empty() ? "" : " ") + c;
  return s;
}

// Leaves answers and the VRAM pointer alone, so a test can clear the log halfway and keep its
// set-up.
void clear() {
  recorder().calls.clear();
  recorder().semantic_draws.clear();
}

// The slots are lambdas without captures, as plain function pointers require, so their state goes
// through recorder(). The table is returned by value: a test can replace single slots before
// passing it to use(). In slots that return answer(), the name must match the one given to note().
GrBackendOps recording_table() {
  GrBackendOps t{};
  t.name = "recording";
  t.init = [](uint16_t* v) { recorder().vram = v; note("init", v); };
  t.set_scale = [](int s) { note("set_scale", s); };
  // Fixed at 1: an entry for "scale" in answers has no effect, and set_scale does not change it.
  t.scale = [] { note("scale"); return 1; };
  t.set_texture_filter = [](int f) { note("set_texture_filter", f); };
  t.texture_filter = [] { note("texture_filter"); return answer("texture_filter"); };
  t.set_semi_transparency = [](int e, int m) { note("set_semi_transparency", e, m); };
  t.set_mask_bits = [](int s, int c) { note("set_mask_bits", s, c); };
  t.set_texture_window = [](uint32_t v) { note("set_texture_window", v); };
  t.set_color_modulation = [](int r, int g, int b, int raw) { note("set_color_modulation", r, g, b, raw); };
  t.set_dither = [](int e) { note("set_dither", e); return answer("set_dither"); };
  t.set_precise_triangle = [](int e, int32_t a, int32_t b, int32_t c, int32_t d, int32_t f, int32_t g) {
    note("set_precise_triangle", e, a, b, c, d, f, g);
    return answer("set_precise_triangle");
  };
  t.set_perspective_triangle = [](int e, float a, float b, float c) {
    note("set_perspective_triangle", e, a, b, c);
    return answer("set_perspective_triangle");
  };
  // Fills, copies and draws are only logged. They leave the VRAM image unchanged, so a later
  // vram_read does not show them.
  t.fill_rect = [](int x, int y, int w, int h, uint16_t c) { note("fill_rect", x, y, w, h, c); };
  t.copy_rect = [](int a, int b, int c, int d, int w, int h) { note("copy_rect", a, b, c, d, w, h); };
  t.draw_flat_triangle = [](int a, int b, int c, int d, int e, int f, uint16_t col) {
    note("draw_flat_triangle", a, b, c, d, e, f, col);
  };
  t.draw_gouraud_triangle = [](int a, int b, uint16_t c0, int c, int d, uint16_t c1, int e, int f, uint16_t c2) {
    note("draw_gouraud_triangle", a, b, c0, c, d, c1, e, f, c2);
  };
  t.draw_flat_triangle_rgb888 = [](int a, int b, int c, int d, int e, int f, uint32_t col) {
    note("draw_flat_triangle_rgb888", a, b, c, d, e, f, col);
  };
  t.draw_gouraud_triangle_rgb888 = [](int a, int b, uint32_t c0, int c, int d, uint32_t c1, int e, int f,
                                      uint32_t c2) { note("draw_gouraud_triangle_rgb888", a, b, c0, c, d, c1, e, f, c2); };
  t.draw_textured_triangle = [](int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k, int l,
                                uint16_t cx, uint16_t cy, uint16_t tp) {
    note("draw_textured_triangle", a, b, c, d, e, f, g, h, i, j, k, l, cx, cy, tp);
  };
  t.draw_shaded_textured_triangle = [](int a, int b, int c, int d, uint32_t c0, int e, int f, int g, int h,
                                       uint32_t c1, int i, int j, int k, int l, uint32_t c2, uint16_t cx, uint16_t cy,
                                       uint16_t tp, int raw) {
    note("draw_shaded_textured_triangle", a, b, c, d, c0, e, f, g, h, c1, i, j, k, l, c2, cx, cy, tp, raw);
  };
  t.draw_flat_rect = [](int x, int y, int w, int h, uint16_t c) { note("draw_flat_rect", x, y, w, h, c); };
  t.draw_textured_rect = [](int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp) {
    note("draw_textured_rect", x, y, w, h, u, v, cx, cy, tp);
  };
  t.draw_textured_rect_scaled = [](int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx,
                                   uint16_t cy, uint16_t tp) {
    note("draw_textured_rect_scaled", x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
  };
  t.draw_line = [](int a, int b, int c, int d, uint16_t col) { note("draw_line", a, b, c, d, col); };
  t.draw_shaded_line = [](int a, int b, uint16_t c0, int c, int d, uint16_t c1) {
    note("draw_shaded_line", a, b, c0, c, d, c1);
  };
  t.native_fill_rect = [](int x, int y, int w, int h, uint16_t c) { note("native_fill_rect", x, y, w, h, c); };
  t.native_copy_rect = [](int a, int b, int c, int d, int w, int h) { note("native_copy_rect", a, b, c, d, w, h); };
  t.stream_barrier = [] { note("stream_barrier"); return answer("stream_barrier"); };
  // The log holds only "p" for the draw, so its contents are copied for tests to inspect after the
  // call. A null draw is logged as "null" and adds no copy.
  t.draw_semantic_immediate = [](const GpuSemanticDraw* d) {
    note("draw_semantic_immediate", d);
    if (d) recorder().semantic_draws.push_back(*d);
    return answer("draw_semantic_immediate");
  };
  // Shares the semantic_draws list with the immediate slot, in call order. The candidate itself is
  // not kept.
  t.draw_semantic_temporal_candidate = [](const GpuSemanticDraw* d, const GlSemanticTemporalCandidate* c) {
    note("draw_semantic_temporal_candidate", d, c);
    if (d) recorder().semantic_draws.push_back(*d);
    return answer("draw_semantic_temporal_candidate");
  };
  t.record_interpolation_anchors = [](const GpuSemanticAnchor* a, uint32_t n) {
    note("record_interpolation_anchors", a, n);
    return answer("record_interpolation_anchors");
  };
  // The readout slots do not write to the pixel buffer; a test gets only the logged call and the
  // chosen result.
  t.render_display = [](uint32_t* d, int p, int x, int y, int w, int h) {
    note("render_display", d, p, x, y, w, h);
    return answer("render_display");
  };
  t.render_display_hires = [](uint32_t* d, int p, int x, int y, int w, int h) {
    note("render_display_hires", d, p, x, y, w, h);
    return answer("render_display_hires");
  };
  t.present_vram = [](int x, int y, int w, int h, int aa, int fit) {
    note("present_vram", x, y, w, h, aa, fit);
    return answer("present_vram");
  };
  t.present_cpu_frame = [](const uint32_t* p, int w, int h, int pitch, int a, int b) {
    note("present_cpu_frame", p, w, h, pitch, a, b);
    return answer("present_cpu_frame");
  };
  t.present_native_cpu_frame = [](const uint32_t* p, int w, int h, int pitch, int a, int b) {
    note("present_native_cpu_frame", p, w, h, pitch, a, b);
    return answer("present_native_cpu_frame");
  };
  // The digest behind out is left untouched, even when answers supplies a non-zero result.
  t.canonical_framebuffer_digest = [](int x, int y, int w, int h, uint64_t* out) {
    note("canonical_framebuffer_digest", x, y, w, h, out);
    return answer("canonical_framebuffer_digest");
  };
  t.vram_write = [](int x, int y, uint16_t v) {
    note("vram_write", x, y, v);
    *at(x, y) = v;
  };
  t.vram_prepare_read = [](int x, int y, int w, int h) { note("vram_prepare_read", x, y, w, h); };
  t.vram_read = [](int x, int y) { return *at(x, y); };
  // The words are packed row by row with no padding: with w 2, words[2] lands at (x, y + 1). Each
  // pixel wraps on its own, so a transfer may cross the image's edges. The source pointer is not
  // part of the log entry.
  t.vram_transfer_in = [](int x, int y, int w, int h, const uint16_t* words) {
    note("vram_transfer_in", x, y, w, h);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) *at(x + c, y + r) = words[r * w + c];
  };
  t.vram_transfer_out = [](int x, int y, int w, int h, uint16_t* words) {
    note("vram_transfer_out", x, y, w, h);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) words[r * w + c] = *at(x + c, y + r);
  };
  t.set_draw_area = [](int l, int t2, int r, int b) { note("set_draw_area", l, t2, r, b); };
  // Reports zeros whatever set_draw_area was given, and needs four valid pointers.
  t.get_draw_area = [](int* l, int* t2, int* r, int* b) {
    note("get_draw_area");
    *l = *t2 = *r = *b = 0;
  };
  t.set_draw_offset = [](int x, int y) { note("set_draw_offset", x, y); };
  t.wide_configure = [](int w, int m) { note("wide_configure", w, m); };
  t.wide_set_target = [](int k) { note("wide_set_target", k); return answer("wide_set_target"); };
  t.wide_disable_target = [] { note("wide_disable_target"); return answer("wide_disable_target"); };
  t.wide_clear = [](int k, int y, int h, uint16_t c) { note("wide_clear", k, y, h, c); };
  t.wide_clear_margins = [](int k, int y, int h, uint16_t c, int s) {
    note("wide_clear_margins", k, y, h, c, s);
    return answer("wide_clear_margins");
  };
  t.native_view_clear_margins = [](int k, int y, int h, uint16_t c) { note("native_view_clear_margins", k, y, h, c); };
  t.render_wide_display = [](uint32_t* d, int p, int k, int y, int h) {
    note("render_wide_display", d, p, k, y, h);
    return answer("render_wide_display");
  };
  // Neither the pixels nor the sizes behind w and h are written.
  t.wide_dump_full = [](uint32_t* d, size_t cap, int* w, int* h, int k) {
    note("wide_dump_full", d, cap, w, h, k);
    return answer("wide_dump_full");
  };
  t.transaction_begin = [](uint64_t a, uint64_t b, uint64_t s) {
    note("transaction_begin", a, b, s);
    return answer("transaction_begin");
  };
  t.ordering_barrier = [](uint64_t a, uint64_t b) {
    note("ordering_barrier", a, b);
    return answer("ordering_barrier");
  };
  // Unlike the immediate and temporal-candidate slots, this one logs the draw without copying it
  // to semantic_draws.
  t.draw_semantic = [](uint64_t a, uint64_t b, const GpuSemanticDraw* d) {
    note("draw_semantic", a, b, d);
    return answer("draw_semantic");
  };
  t.commit_validate = [](uint64_t a, uint64_t b, uint64_t s, const GrPresentRequest* r) {
    note("commit_validate", a, b, s, r);
    return answer("commit_validate");
  };
  t.rollback = [](uint64_t a, uint64_t b) {
    note("rollback", a, b);
    return answer("rollback");
  };
  // Writes a fixed handle whatever result is returned, so out must not be null. A later call that
  // passes the handle on is recognisable in the log, as in "deferred_candidate_discard(77)".
  t.deferred_candidate_capture = [](uint64_t a, uint64_t b, uint64_t* out) {
    note("deferred_candidate_capture", a, b, out);
    *out = 0x77;
    return answer("deferred_candidate_capture");
  };
  t.deferred_candidate_discard = [](uint64_t h) {
    note("deferred_candidate_discard", h);
    return answer("deferred_candidate_discard");
  };
  t.deferred_transaction_begin = [](uint64_t a, uint64_t b, uint64_t s, uint64_t h) {
    note("deferred_transaction_begin", a, b, s, h);
    return answer("deferred_transaction_begin");
  };
  return t;
}

// The table must be in place before gr_set_backend, so that a lookup made during selection finds
// it. The log is cleared last, which drops anything the selection itself logged. Answers are
// emptied too, so a test sets them after this call.
void use(const GrBackendOps& table) {
  s_table = table;
  s_gl = &s_table;
  gr_set_backend(GR_BACKEND_OPENGL);
  recorder().answers.clear();
  clear();
}

// Keeps the log and the answers, so calls() can still be examined after switching.
void use_software() {
  s_gl = nullptr;
  gr_set_backend(GR_BACKEND_SOFTWARE);
}

}  // namespace gpu_test

// Linked with the linker's wrap option, references to gl_backend_get resolve to this function. C
// linkage keeps the symbol name unmangled, which the option needs to match it.
extern "C" const GrBackendOps* __wrap_gl_backend_get(void) { return gpu_test::s_gl; }
