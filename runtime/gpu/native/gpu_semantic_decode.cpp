// Packet decoding into semantic draws: GP0 polygon and rectangle packets
// decoded under a private drawing environment into a GpuSemanticDraw, their
// classification, line and polyline packets (at most two segments a
// record), and the rectangle test of quads that the polygon handlers use.
//
// Decoding never changes the GPU's state. The native-layer vertex fields
// (projective payload, native values, corner identities) stay zero here;
// the native layer fills them.
#include <algorithm>
#include <cstring>

#include "game/native_render/guest_render.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/render/gr_backend.h"

namespace {

// Native-stream diagnostic events of a decode.
constexpr uint32_t kDiagDecoded = 11;
constexpr uint32_t kDiagDecodeStarted = 12;

struct Row {
  int words;        // at least
  int vertices;     // 3 or 4; 0 for rectangles
  int vertex[4];    // word index of each vertex
  int colour[4];    // word index of each vertex's colour
  int texture[4];   // word index of each texture word; -1 none
  bool gouraud, textured;
};

// Polygons by the command's bits 2-4 (0x20-0x3F).
const Row kPolygons[8] = {
    {4, 3, {1, 2, 3}, {0, 0, 0}, {-1, -1, -1}, false, false},                 // 0x20 flat triangle
    {7, 3, {1, 3, 5}, {0, 0, 0}, {2, 4, 6}, false, true},                     // 0x24 textured triangle
    {5, 4, {1, 2, 3, 4}, {0, 0, 0, 0}, {-1, -1, -1, -1}, false, false},       // 0x28 flat quad
    {9, 4, {1, 3, 5, 7}, {0, 0, 0, 0}, {2, 4, 6, 8}, false, true},            // 0x2C textured quad
    {6, 3, {1, 3, 5}, {0, 2, 4}, {-1, -1, -1}, true, false},                  // 0x30 shaded triangle
    {9, 3, {1, 4, 7}, {0, 3, 6}, {2, 5, 8}, true, true},                      // 0x34 shaded textured triangle
    {8, 4, {1, 3, 5, 7}, {0, 2, 4, 6}, {-1, -1, -1, -1}, true, false},        // 0x38 shaded quad
    {12, 4, {1, 4, 7, 10}, {0, 3, 6, 9}, {2, 5, 8, 11}, true, true},          // 0x3C shaded textured quad
};

int32_t sign11(uint32_t v) { return int32_t(v << 21) >> 21; }

void set_position(GpuSemanticVertex& v, uint32_t word, int32_t dx = 0, int32_t dy = 0) {
  v.x = int32_t(uint32_t(sign11(word) + dx) << 16);
  v.y = int32_t(uint32_t(sign11(word >> 16) + dy) << 16);
}

void set_colour(GpuSemanticVertex& v, uint32_t word) {
  v.r = uint8_t(word);
  v.g = uint8_t(word >> 8);
  v.b = uint8_t(word >> 16);
}

// The header from the environment and the texture page in force; false for
// the reserved depth 3.
bool set_header(GpuSemanticDraw& d, const GpuNativeEnvironment& env, uint16_t texpage) {
  d.texpage = texpage & 0x1FF;
  d.page_x = int16_t(d.texpage & 0xF);
  d.page_y = int16_t((d.texpage >> 4) & 1);
  d.semi_mode = (d.texpage >> 5) & 3;
  d.depth = (d.texpage >> 7) & 3;
  d.draw_left = env.draw_left & 0x3FF;
  d.draw_top = env.draw_top & 0x1FF;
  d.draw_right = env.draw_right & 0x3FF;
  d.draw_bottom = env.draw_bottom & 0x1FF;
  d.offset_x = env.offset_x;
  d.offset_y = env.offset_y;
  d.window_mask_x = env.window_mask_x;
  d.window_mask_y = env.window_mask_y;
  d.window_offset_x = env.window_offset_x;
  d.window_offset_y = env.window_offset_y;
  d.dither = env.dither;
  d.set_mask = env.set_mask;
  d.check_mask = env.check_mask;
  return d.depth != 3;
}

void set_clut(GpuSemanticDraw& d, uint32_t texture_word) {
  const uint32_t clut = texture_word >> 16;
  d.clut_x = int16_t((clut & 0x3F) * 16);
  d.clut_y = int16_t((clut >> 6) & 0x1FF);
}

// Four points into the two triangles (v0, v1, v2) and (v2, v1, v3), or
// three into one.
void store(GpuSemanticDraw& d, const GpuSemanticVertex* v, int n) {
  static const int kSplit[2][3] = {{0, 1, 2}, {2, 1, 3}};
  const uint8_t count = n == 4 ? 2 : 1;
  d.triangle_count = count;
  for (uint8_t t = 0; t < count; ++t) {
    d.triangles[t].index = t;
    d.triangles[t].count = count;
    for (int k = 0; k < 3; ++k) d.triangles[t].v[k] = v[kSplit[t][k]];
  }
}

int decode_polygon(const uint32_t* w, int count, uint8_t cmd, const GpuNativeEnvironment& env, GpuSemanticDraw& d) {
  const Row& row = kPolygons[(cmd >> 2) & 7];
  if (count < row.words) return -1;
  const uint16_t texpage = row.textured ? uint16_t(w[row.texture[1]] >> 16) : env.texpage;
  if (!set_header(d, env, texpage)) return -1;
  if (row.textured) set_clut(d, w[row.texture[0]]);
  d.gouraud = row.gouraud;
  d.textured = row.textured;
  d.raw_texture = row.textured ? cmd & 1 : 0;
  d.semi_transparent = (cmd >> 1) & 1;
  GpuSemanticVertex v[4] = {};
  for (int i = 0; i < row.vertices; ++i) {
    set_position(v[i], w[row.vertex[i]]);
    set_colour(v[i], w[row.colour[i]]);
    if (row.textured) {
      v[i].u = int32_t(w[row.texture[i]] & 0xFF) << 16;
      v[i].v = int32_t((w[row.texture[i]] >> 8) & 0xFF) << 16;
    }
  }
  store(d, v, row.vertices);
  return 1;
}

int decode_rectangle(const uint32_t* w, int count, uint8_t cmd, const GpuNativeEnvironment& env, GpuSemanticDraw& d) {
  const bool textured = cmd & 4;
  const int size_kind = (cmd >> 3) & 3;  // 0 variable, 1 dot, 2 8 x 8, 3 16 x 16
  const int words = 2 + (textured ? 1 : 0) + (size_kind == 0 ? 1 : 0);
  if (count < words) return -1;
  if (!set_header(d, env, env.texpage)) return -1;
  int32_t width = 1, height = 1;
  if (size_kind == 0) {
    const uint32_t s = w[textured ? 3 : 2];
    width = int32_t(s & 0x3FF);
    height = int32_t((s >> 16) & 0x1FF);
  } else if (size_kind == 2) {
    width = height = 8;
  } else if (size_kind == 3) {
    width = height = 16;
  }
  int32_t u0 = 0, v0 = 0;
  if (textured) {
    set_clut(d, w[2]);
    u0 = int32_t(w[2] & 0xFF);
    v0 = int32_t((w[2] >> 8) & 0xFF);
  }
  d.textured = textured;
  d.raw_texture = textured ? cmd & 1 : 0;
  d.semi_transparent = (cmd >> 1) & 1;
  d.sprite = textured;
  // Top-left, top-right, bottom-left, bottom-right; the sprite's texture
  // corners without wrap (backwards along an axis the environment flips),
  // so the mirrored corners draw the sprite as the renderers draw it.
  const GrSpriteTexture t = gr_sprite_texture(u0, v0, width, height, env.texpage);
  GpuSemanticVertex v[4] = {};
  const int32_t dx[4] = {0, width, 0, width}, dy[4] = {0, 0, height, height};
  const int32_t us[4] = {t.u0, t.u1, t.u0, t.u1}, vs[4] = {t.v0, t.v0, t.v1, t.v1};
  for (int i = 0; i < 4; ++i) {
    set_position(v[i], w[1], dx[i], dy[i]);
    set_colour(v[i], w[0]);
    if (textured) {
      v[i].u = int32_t(uint32_t(us[i]) << 16);
      v[i].v = int32_t(uint32_t(vs[i]) << 16);
    }
  }
  store(d, v, 4);
  return 1;
}

bool any_projective(const GpuSemanticDraw& d, int triangles) {
  for (int t = 0; t < triangles && t < d.triangle_count; ++t)
    for (const GpuSemanticVertex& v : d.triangles[t].v)
      if (v.projective) return true;
  return false;
}

// The extent in whole pixels of the first n triangles' vertices.
void extent(const GpuSemanticDraw& d, int triangles, int32_t axis_offset, int32_t* out) {
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (int t = 0; t < triangles && t < d.triangle_count; ++t)
    for (const GpuSemanticVertex& v : d.triangles[t].v) {
      const int32_t c = (axis_offset ? v.y : v.x) >> 16;
      lo = std::min(lo, c);
      hi = std::max(hi, c);
    }
  *out = hi >= lo ? hi - lo : 0;
}

bool glyph_shape(const GpuSemanticDraw& d) {
  int32_t w = 0, h = 0;
  if (d.texpage >= 28 && d.texpage <= 31 && !any_projective(d, 1)) {
    if (d.triangle_count == 1) {
      extent(d, 1, 1, &h);
      if (h == 13) return true;
    } else if (d.triangle_count == 2 && !any_projective(d, 2)) {
      extent(d, 2, 1, &h);
      if (h == 13) return true;
    }
  }
  if (d.texpage == 0x1A && d.clut_x == 256 && d.clut_y == 246 && !any_projective(d, 2)) {
    extent(d, 2, 0, &w);
    extent(d, 2, 1, &h);
    if (w == 12 && h == 8) return true;
  }
  if (d.texpage == 0x5A && d.clut_x == 256 && d.clut_y == 244) return d.triangle_count == 0 || !any_projective(d, 2);
  return false;
}

uint8_t classify_0x62(const GpuSemanticDraw& d, const GpuGp0Source* source) {
  if (d.textured || !d.semi_transparent || any_projective(d, 2)) return 1;
  int32_t w = 0, h = 0;
  extent(d, 2, 0, &w);
  extent(d, 2, 1, &h);
  bool black = true;
  for (int t = 0; t < d.triangle_count; ++t)
    for (const GpuSemanticVertex& v : d.triangles[t].v) black = black && !v.r && !v.g && !v.b;
  if (black && w >= 17 && w % 8 == 1 && h >= 24 && h % 14 == 10) return 0;
  if (w >= 16 && w % 4 == 0 && h >= 14 && h % 14 == 0) return 0;
  if (source && source->kind == GPU_GP0_SOURCE_DMA_LIST) {
    const uint32_t a = source->guest_address & 0x1FFFFC;
    if (a >= 0xC2778 && a < 0xC2778 + 4700) {
      const uint32_t r = (a - 0xC2778) % 1176;
      return r == 0 || r == 16 ? 0 : 1;
    }
  }
  return 1;
}

// A two-triangle untextured quad covering the displayed width of its
// drawing area and most of its height, exactly on the corners of its box.
bool full_screen_fill(const GpuSemanticDraw& d) {
  if (d.kind != GPU_SEMANTIC_POLYGON || d.triangle_count != 2 || d.line_count || d.textured) return false;
  GpuDisplayInfo display{};
  gpu_get_display_info(&display);
  if (display.width <= 0 || display.height <= 0) return false;
  if (int32_t(d.draw_right) - d.draw_left + 1 != display.width) return false;
  if (int32_t(d.draw_bottom) - d.draw_top + 1 < std::min(display.height, 224)) return false;
  int32_t x[6], y[6];
  int n = 0;
  for (int t = 0; t < 2; ++t)
    for (const GpuSemanticVertex& v : d.triangles[t].v) {
      if (v.projective || v.in_range) return false;
      x[n] = (v.x >> 16) + d.offset_x;
      y[n] = (v.y >> 16) + d.offset_y;
      ++n;
    }
  const int32_t xl = *std::min_element(x, x + 6), xh = *std::max_element(x, x + 6);
  const int32_t yl = *std::min_element(y, y + 6), yh = *std::max_element(y, y + 6);
  if (xl > d.draw_left || xh < d.draw_left + display.width || yh == yl) return false;
  unsigned used[2] = {0, 0};
  for (int i = 0; i < 6; ++i) {
    const int cx = x[i] == xl ? 0 : x[i] == xh ? 1 : -1, cy = y[i] == yl ? 0 : y[i] == yh ? 1 : -1;
    if (cx < 0 || cy < 0) return false;
    const unsigned bit = 1u << (cy * 2 + cx);
    if (used[i / 3] & bit) return false;  // a triangle names three different corners
    used[i / 3] |= bit;
  }
  // Together all four corners, sharing exactly one diagonal (two corners).
  const unsigned shared = used[0] & used[1];
  return (used[0] | used[1]) == 15 && (shared == 0x6 || shared == 0x9);
}

// A polyline's end marker.
bool is_terminator(uint32_t word) { return (word & 0xF000F000u) == 0x50005000u; }

// A decode counted as the native stream's diagnostic events (started, then
// decoded) while the stream is on; false when the stream refuses a count.
bool count_decode(uint8_t cmd) {
  if (!guest_render_native_stream_enabled()) return true;
  GuestRenderDiagnosticRecord record{};
  record.code = 64;
  record.command = cmd;
  return !guest_render_native_stream_note_diagnostic_event(kDiagDecodeStarted, &record) &&
         !guest_render_native_stream_note_diagnostic_event(kDiagDecoded, &record);
}

}  // namespace

int gpu_native_semantic_from_gp0(const uint32_t* words, int count, const GpuNativeEnvironment* env,
                                 GpuSemanticDraw* out) {
  if (!words || !env || !out || count < 1) return -1;
  const uint8_t cmd = uint8_t(words[0] >> 24);
  if (cmd < 0x20 || cmd >= 0x80) return 0;
  std::memset(out, 0, sizeof *out);
  if (cmd >= 0x40 && cmd < 0x60) return -1;
  const int r = cmd < 0x40 ? decode_polygon(words, count, cmd, *env, *out) : decode_rectangle(words, count, cmd, *env, *out);
  if (r != 1) return r;
  out->classification = gpu_native_semantic_classify(cmd, out, nullptr);
  return count_decode(cmd) ? 1 : -1;
}

int gpu_native_line_packet_complete(const uint32_t* words, uint64_t count) {
  if (!words || count == 0) return 0;
  const uint8_t cmd = uint8_t(words[0] >> 24);
  if (cmd < 0x40 || cmd > 0x5F) return 0;
  const bool shaded = cmd & 0x10, poly = cmd & 0x08;
  if (!poly) return count == (shaded ? 4u : 3u);
  if (!is_terminator(words[count - 1])) return 0;
  return shaded ? count >= 5 && (count & 1) : count >= 4;
}

int gpu_native_line_semantic_from_gp0(const uint32_t* words, uint64_t count, const GpuNativeEnvironment* env,
                                      GpuSemanticDraw* out) {
  if (!env || !out || !gpu_native_line_packet_complete(words, count)) return -1;
  const uint8_t cmd = uint8_t(words[0] >> 24);
  std::memset(out, 0, sizeof *out);
  out->kind = GPU_SEMANTIC_LINE;
  if (!set_header(*out, *env, env->texpage)) return -1;
  out->semi_transparent = (cmd >> 1) & 1;
  out->gouraud = (cmd >> 4) & 1;
  const bool shaded = cmd & 0x10, poly = cmd & 0x08;
  // Ends as (colour word, vertex word) index pairs; a mono line's ends all
  // take word 0's colour.
  const auto end = [&](uint64_t colour, uint64_t vertex) {
    GpuSemanticVertex v{};
    set_position(v, words[vertex]);
    set_colour(v, words[colour] & 0xF8F8F8);  // lines draw in 15-bit colour
    return v;
  };
  const auto add = [&](const GpuSemanticVertex& a, const GpuSemanticVertex& b) {
    if (out->line_count == 2) return false;
    out->lines[out->line_count++] = GpuSemanticLine{{a, b}};
    return true;
  };
  if (!poly) {
    if (!add(end(0, 1), shaded ? end(2, 3) : end(0, 2))) return -1;
  } else if (!shaded) {
    for (uint64_t i = 2; i < count && !is_terminator(words[i]); ++i)
      if (!add(end(0, i - 1), end(0, i))) return -1;
  } else {
    for (uint64_t i = 2; i + 1 < count && !is_terminator(words[i]); i += 2)
      if (!add(end(i - 2, i - 1), end(i, i + 1))) return -1;
  }
  if (out->line_count == 0) return 0;
  return count_decode(cmd) ? 1 : -1;
}

uint8_t gpu_native_semantic_classify(uint8_t cmd, const GpuSemanticDraw* d, const GpuGp0Source* source) {
  if (!d) return 0;
  if (cmd >= 0x68 || cmd == 0x60 || cmd == 0x61 || cmd == 0x63) return 1;
  if (cmd >= 0x64 && cmd <= 0x67) return glyph_shape(*d) ? 0 : 1;
  if (cmd == 0x62) return classify_0x62(*d, source);
  return full_screen_fill(*d) ? 1 : 0;
}

int gpu_quad_is_axis_rect(const int32_t x[4], const int32_t y[4]) {
  int32_t xl = x[0], xh = x[0], yl = y[0], yh = y[0];
  for (int i = 1; i < 4; ++i) {
    xl = x[i] < xl ? x[i] : xl;
    xh = x[i] > xh ? x[i] : xh;
    yl = y[i] < yl ? y[i] : yl;
    yh = y[i] > yh ? y[i] : yh;
  }
  unsigned corners = 0;
  for (int i = 0; i < 4; ++i) {
    // The minimum is tried first, so a set of zero width or height names
    // only two corners.
    int cx = x[i] == xl ? 0 : x[i] == xh ? 1 : -1, cy = y[i] == yl ? 0 : y[i] == yh ? 1 : -1;
    if (cx < 0 || cy < 0) return 0;
    corners |= 1u << (cy * 2 + cx);
  }
  return corners == 15 ? 1 : 0;
}
