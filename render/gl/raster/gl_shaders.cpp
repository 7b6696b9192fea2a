// GLSL sources of the renderer's programs (see gl_shaders.h).
//
// Geometry arrives in VRAM pixels. The vertex stages map x through u_xoff
// and u_xhalf (0 and 512 for the 1024-pixel target) and y through 512 rows,
// both shifted by u_shift = 0.5/S - 1/64: a fragment centre then lands
// 1/64 of a pixel past the console's integer sample point, so interpolated
// texture coordinates floor to the texel the console would step to.
//
// Colours leave the raster programs as 5-bit channels stored c << 3, with
// the console's 4 x 4 dither applied before the 8-to-5-bit quantisation.
#include "render/gl/raster/gl_shaders.h"

#include <array>
#include <initializer_list>
#include <string>

namespace {

// Holds the GLSL text as shared pieces and stage bodies, and glues them into complete sources
// while the program's static objects are initialised. The definitions run from pieces to joined
// strings to exported pointers, and that order matters because each layer reads the one before it.
// Variants of one body, such as the texel paths and the post stages, differ by the preprocessor
// lines placed between the version line and the body. In the raster programs the vertex stage
// prepares window position, console pixel and flat state, and the fragment stage turns them into a
// stored colour whose alpha carries the mask bit. The pointers stay valid for the life of the
// process, since the strings behind them are constant.
const char* const kVersion = "#version 330\n";

// x of the wide targets: a piecewise edge stretch for negative u_xscale, a
// uniform stretch about u_xcenter otherwise.
//
// target_pixel is where a VRAM position lands in the target, in console
// pixels: the window position over the scale (every target's viewport is
// 2 u_xhalf by 512 console pixels).
const char* const kMapPosition = R"(
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
vec2 target_pixel(vec2 p) {
  float xb = p.x;
  if (u_xscale < 0.0) {
    float s = -u_xscale;
    float h = u_xhalf / s;
    float l = u_xcenter - h;
    float r = u_xcenter + h;
    if (xb < l) xb = l + (xb - l) * s;
    else if (xb > r) xb = r + (xb - r) * s;
  } else {
    xb = (xb - u_xcenter) * u_xscale + u_xcenter;
  }
  return vec2(xb + u_shift + u_xoff, p.y + u_shift);
}
vec2 map_position(vec2 p) {
  vec2 t = target_pixel(p);
  return vec2(t.x / u_xhalf - 1.0, t.y / 256.0 - 1.0);
}
)";

// Example: at console pixel (5, 1) the first word applies, the field index is 4 | 1 = 5 and the
// field there is 2, so the offset is -2. An 8-bit channel of 129 then becomes 127 >> 3 = 15, where
// it would be 16 without dither. The clamp catches both ends: 2 - 4 shifts to -1 and is raised to
// 0, while 255 + 3 gives 32 and is lowered to 31. channels() stores 31 as 248, which the pack
// stage shifts back to 31.
const char* const kQuantise = R"(
// The 4 x 4 dither table as 3-bit fields of value + 4, eight to a word:
// rows 0 and 1 in the first word, rows 2 and 3 in the second (an indexed
// constant array costs a gather per fragment in a software driver).
const int kDitherRows01 = 0x7D6A60;
const int kDitherRows23 = 0x59F829;
// `pixel` is the fragment's console pixel, interpolated from the vertices'
// target_pixel: a fragment centre sits at (q S + r + 0.5) / S for r < S, at
// least 0.5 / S from a whole number, far more than the interpolation's
// rounding, so it floors to q as gl_FragCoord / S would, without a division
// per fragment.
ivec3 quantise(ivec3 c8, bool dither, vec2 pixel) {
  int d = 0;
  if (dither) {
    ivec2 p = ivec2(pixel);
    int word = (p.y & 2) != 0 ? kDitherRows23 : kDitherRows01;
    d = ((word >> ((((p.y & 1) << 2) | (p.x & 3)) * 3)) & 7) - 4;
  }
  return clamp((c8 + d) >> 3, 0, 31);
}
vec3 channels(ivec3 c5) { return vec3(c5 << 3) / 255.0; }
)";

// The fragment stages read the draw's integer state from flat varyings the
// vertex stage copies from the uniforms: a software driver reloads a uniform
// for every block of fragments, a flat input once per triangle.
const char* const kFlatVertexBody = R"(
uniform int u_dither;
uniform int u_scale;  // set per draw; the console pixel comes interpolated
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_color;
out vec4 v_color;
noperspective out vec2 v_pixel;
flat out int v_dither;
void main() {
  gl_Position = vec4(map_position(a_pos), 0.0, 1.0);
  v_color = a_color;
  v_pixel = target_pixel(a_pos);
  v_dither = u_dither;
}
)";

// The added 0.5 rounds before the conversion to integer truncates, so 0.5 becomes 128 and then 16
// in 5 bits. Alpha bypasses quantisation: the vertex colour's alpha goes straight to the target,
// where the pack and stencil stages read 0.5 or more as a set mask bit.
const char* const kFlatFragmentBody = R"(
in vec4 v_color;
noperspective in vec2 v_pixel;
flat in int v_dither;
out vec4 frag;
void main() {
  ivec3 c8 = ivec3(clamp(v_color.rgb * 255.0 + 0.5, 0.0, 255.0));
  frag = vec4(channels(quantise(c8, v_dither != 0, v_pixel)), v_color.a);
}
)";

// With a_q above 0 the position is multiplied by w = 1 / a_q, which the hardware's divide takes
// out again: at a_q 0.25, x is scaled by 4 and divided by 4. The point stays put while v_uv_persp
// gains perspective correction. The flat outputs come from one vertex of the primitive, so its
// vertices should agree on page, CLUT, depth and the like. For the window, a mask and offset of 1
// in x turn texel 5 into (5 & ~8) | 8 = 13; a mask of 0 gives an and-mask of -1, which window_on()
// reads as off.
const char* const kTexturedVertexBody = R"(
uniform int u_semipass;
uniform int u_semimode;
uniform ivec4 u_twin;
uniform int u_maskset;
uniform int u_dither;
uniform int u_scale;  // set per draw; the console pixel comes interpolated
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec2 a_page;
layout(location = 4) in vec2 a_clut;
layout(location = 5) in float a_depth;
layout(location = 6) in float a_raw;
layout(location = 7) in vec4 a_limits;
layout(location = 8) in float a_semi;
layout(location = 9) in float a_q;
smooth out vec2 v_uv_persp;
noperspective out vec2 v_uv;
noperspective out vec4 v_color;
noperspective out vec2 v_pixel;
flat out ivec2 v_page;
flat out ivec2 v_clut;
flat out int v_depth;
flat out int v_raw;
flat out int v_semi;
flat out ivec4 v_limits;
flat out int v_persp;
flat out ivec4 v_window;  // and-mask x, y; or-bits x, y
flat out ivec4 v_state;   // u_semipass, u_semimode, u_maskset, u_dither
void main() {
  float w = a_q > 0.0 ? 1.0 / a_q : 1.0;
  gl_Position = vec4(map_position(a_pos) * w, 0.0, w);
  v_uv_persp = a_uv;
  v_uv = a_uv;
  v_color = a_color;
  v_pixel = target_pixel(a_pos);
  v_page = ivec2(a_page + 0.5);
  v_clut = ivec2(a_clut + 0.5);
  v_depth = int(a_depth + 0.5);
  v_raw = int(a_raw + 0.5);
  v_semi = int(a_semi + 0.5);
  // An active window (mask x or y non-zero) replaces the limits; its masks
  // leave a texel as it is while the window is off.
  bool window = u_twin.x != 0 || u_twin.y != 0;
  v_limits = window ? ivec4(0, 0, 255, 255) : ivec4(floor(a_limits + 0.5));
  v_window = ivec4(~(u_twin.xy * 8), (u_twin.zw & u_twin.xy) * 8);
  v_persp = a_q > 0.0 ? 1 : 0;
  v_state = ivec4(u_semipass, u_semimode, u_maskset, u_dither);
}
)";

// Texels: 0 is transparent, bit 15 the semi-transparency (STP) bit. Pass
// 1 keeps texels without STP, pass 2 those with it, pass 0 all. Mode 4 is
// the single-pass semi-transparency: the second output carries the
// destination factor for STP texels. TEXEL_PATH picks the sampling the
// program is linked for: 0 nearest (u_filter 0), 1 bilinear (u_filter 1),
// 2 the HD replacement (u_hd_on).
const char* const kTexturedFragmentBody = R"(
uniform float u_shift;
uniform usampler2D u_vram;
uniform int u_filter;
uniform sampler2D u_hd;
uniform int u_hd_on;
uniform ivec4 u_hd_map;
smooth in vec2 v_uv_persp;
noperspective in vec2 v_uv;
noperspective in vec4 v_color;
noperspective in vec2 v_pixel;
flat in ivec2 v_page;
flat in ivec2 v_clut;
flat in int v_depth;
flat in int v_raw;
flat in int v_semi;
flat in ivec4 v_limits;
flat in int v_persp;
flat in ivec4 v_window;
flat in ivec4 v_state;
out vec4 frag;
out vec4 blend_factor;

bool window_on() { return v_window.x != -1 || v_window.y != -1; }

ivec2 g_vram_size;  // the bound word texture's size, read once per fragment

int vram(int x, int y) {
  x &= 1023;
  y &= 511;
  if (x >= g_vram_size.x || y >= g_vram_size.y) return 0;
  return int(texelFetch(u_vram, ivec2(x, y), 0).r);
}

ivec2 windowed(ivec2 t) { return (t & v_window.xy) | v_window.zw; }

int texel(int u, int v) {
  // Windowed texels stay in 0..255, the limits of an active window.
  ivec2 t = clamp(windowed(ivec2(u & 255, v & 255)), v_limits.xy, v_limits.zw);
  // 4, 2 or 1 texels per word; an index of 4 or 8 bits into the CLUT.
  int shift = 2 - v_depth;
  int bits = 4 << v_depth;
  // The word, then for 4 and 8 bits its CLUT entry. A loop, not an if: a
  // software driver runs both sides of an if for every fragment but leaves
  // a loop once no fragment goes round again, so a 15-bit texel costs one
  // fetch.
  ivec2 at = ivec2(v_page.x + (t.x >> shift), v_page.y + t.y);
  int w;
  int fetches = v_depth == 2 ? 1 : 2;
  do {
    w = vram(at.x, at.y);
    at = ivec2(v_clut.x + ((w >> ((t.x & ((1 << shift) - 1)) * bits)) & ((1 << bits) - 1)), v_clut.y);
  } while (--fetches > 0);
  return w;
}

ivec3 colour5(int w) { return ivec3(w & 31, (w >> 5) & 31, (w >> 10) & 31); }

// STP of an HD texel: the native texel's, else its first non-zero
// neighbour's, else the primitive's semi-transparency.
int hd_stp(ivec2 i) {
  int w = texel(i.x, i.y);
  if (w != 0) return (w >> 15) & 1;
  const ivec2 n[8] = ivec2[8](ivec2(1, 0), ivec2(-1, 0), ivec2(0, 1), ivec2(0, -1), ivec2(1, 1), ivec2(-1, 1),
                              ivec2(1, -1), ivec2(-1, -1));
  for (int k = 0; k < 8; ++k) {
    w = texel(i.x + n[k].x, i.y + n[k].y);
    if (w != 0) return (w >> 15) & 1;
  }
  return v_semi != 0 ? 1 : 0;
}

void main() {
  g_vram_size = textureSize(u_vram, 0);
  vec2 uv = v_persp != 0 ? v_uv_persp : v_uv;
  int stp;
  vec3 rgb;
#if TEXEL_PATH == 2
  {
    vec2 hp = uv + u_shift;
    vec2 f = floor(hp);
    ivec2 q = ivec2(f) & 255;
    vec2 size = vec2(u_hd_map.zw);
    vec2 origin = vec2(u_hd_map.xy);
    vec2 k = vec2(textureSize(u_hd, 0)) / size;
    vec2 lo = 0.5 / k;
    vec2 hi = size - 0.5 / k;
    if (window_on()) {
      q = windowed(q);
    } else {
      lo = vec2(v_limits.xy) + origin + 0.5 / k;
      hi = vec2(v_limits.zw) + origin + 1.0 - 0.5 / k;
    }
    vec2 at = clamp(vec2(q) + origin + (hp - f), lo, hi) / size;
    vec4 s = textureGrad(u_hd, at, dFdx(hp) / size, dFdy(hp) / size);
    if (s.a < 0.5) discard;
    stp = hd_stp(ivec2(floor(uv)));
    rgb = s.rgb / s.a;
    if (v_raw == 0) rgb = clamp(rgb * v_color.rgb * 2.0, 0.0, 1.0);
  }
#elif TEXEL_PATH == 0
  {
    int w = texel(int(floor(uv.x)), int(floor(uv.y)));
    if (w == 0) discard;
    stp = (w >> 15) & 1;
    ivec3 c5 = colour5(w);
    if (v_raw == 0) {
      ivec3 c8 = ivec3(clamp(v_color.rgb * 255.0 + 0.5, 0.0, 255.0));
      c5 = quantise((c5 * c8) >> 4, v_state.w != 0, v_pixel);
    }
    rgb = channels(c5);
  }
#else
  {
    vec2 p = uv + u_shift;
    ivec2 i = ivec2(floor(p));
    vec2 f = p - vec2(i) - 0.5;
    ivec2 s = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
    f = abs(f);
    int c00 = texel(i.x, i.y);
    if (c00 == 0) discard;
    int c10 = texel(i.x + s.x, i.y);
    int c01 = texel(i.x, i.y + s.y);
    int c11 = texel(i.x + s.x, i.y + s.y);
    vec4 w = vec4((1.0 - f.x) * (1.0 - f.y), f.x * (1.0 - f.y), (1.0 - f.x) * f.y, f.x * f.y);
    w *= vec4(c00 != 0, c10 != 0, c01 != 0, c11 != 0);
    float total = w.x + w.y + w.z + w.w;
    vec3 sum = vec3(colour5(c00)) * w.x + vec3(colour5(c10)) * w.y + vec3(colour5(c01)) * w.z +
               vec3(colour5(c11)) * w.w;
    float stp_sum = float((c00 >> 15) & 1) * w.x + float((c10 >> 15) & 1) * w.y + float((c01 >> 15) & 1) * w.z +
                    float((c11 >> 15) & 1) * w.w;
    stp = stp_sum / total >= 0.5 ? 1 : 0;
    rgb = sum / 31.0 / total;
    if (v_raw == 0) rgb = clamp(rgb * v_color.rgb * 2.0, 0.0, 1.0);
    ivec3 c8 = ivec3(rgb * 255.0 + 0.5);
    rgb = channels(quantise(c8, v_raw == 0 && v_state.w != 0, v_pixel));
  }
#endif
  if (v_state.x == 1 && stp == 1) discard;
  if (v_state.x == 2 && stp == 0) discard;
  float dst = 0.0;
  if (v_state.y == 4 && v_semi != 0 && stp == 1) {
    dst = v_semi == 1 ? 0.5 : 1.0;
    if (v_semi == 1) rgb *= 0.5;
    else if (v_semi == 4) rgb *= 0.25;
  }
  frag = vec4(rgb, (stp == 1 || v_state.z != 0) ? 1.0 : 0.0);
  blend_factor = vec4(0.0, 0.0, 0.0, dst);
}
)";

const char* const kCopyVertexBody = R"(
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
uniform vec2 u_target_size;
void main() { gl_Position = vec4((a_pos + u_shift) / (u_target_size * 0.5) - 1.0, 0.0, 1.0); }
)";

// u_src_div is S for a native-resolution source, 1 for a scaled one.
const char* const kCopyFragmentBody = R"(
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform int u_src_div;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
  vec4 s = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_src_div + u_src_off, 0);
  bool stp = s.a >= 0.5;
  if (u_stp_pass == 1 && stp) discard;
  if (u_stp_pass == 2 && !stp) discard;
  frag = vec4(s.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// Vertices 0, 1 and 2 give p = (0, 0), (2, 0) and (0, 2), so the corners land at (-1, -1), (3, -1)
// and (-1, 3). That one triangle covers the whole viewport without a diagonal seam. It needs a
// draw of three vertices and no buffer.
const char* const kFullscreenVertexBody = R"(
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The top-left sample of each S x S block, no averaging.
const char* const kPackFragmentBody = R"(
uniform sampler2D u_hr;
uniform int u_scale;
out uvec4 word;
void main() {
  vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
  uvec3 c5 = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
  word = uvec4(c5.r | (c5.g << 5u) | (c5.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u), 0u, 0u, 0u);
}
)";

// Drawn with colour writes off: only mask-bit pixels reach the stencil.
const char* const kStencilFragmentBody = R"(
uniform sampler2D u_src;
out vec4 frag;
void main() {
  if (texelFetch(u_src, ivec2(gl_FragCoord.xy), 0).a < 0.5) discard;
  frag = vec4(0.0);
}
)";

// One triangle over the viewport; u_uv_rect.y maps to its top.
const char* const kPostVertexBody = R"(
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
  v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
)";

// The post program's fragment stage, in the order protection, jitter,
// anti-aliasing, screen colour table, scanlines, gamma, temporal blend.
// POST_AA 0 leaves the anti-aliasing stage out: the main context's passes
// always run it as mode 0, and a software rasteriser such as llvmpipe pays
// for every branch of a stage that is off.
const char* const kPostFragmentBody = R"(
#ifndef POST_AA
#define POST_AA 1
#endif
// The colour stages compiled in (1 table, 2 scanlines, 4 gamma): a stage
// left out costs nothing, where a uniform switch still runs it on a
// software rasteriser.
#ifndef POST_STAGES
#define POST_STAGES 7
#endif
uniform sampler2D u_tex;
uniform sampler2D u_screenlut;
uniform int u_screenlut_on;
uniform float u_gamma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
in vec2 v_uv;
out vec4 frag;
#if POST_AA
// One mode compiled in (the native presenter's forms): a software
// rasteriser runs every mode's taps under a uniform switch.
#ifdef POST_AA_MODE
const int aa_mode = POST_AA_MODE;
#else
uniform int u_aa_mode;
#define aa_mode u_aa_mode
#endif
uniform int u_aa_factor;
uniform sampler2D u_aa_history;
uniform int u_aa_history_valid;
uniform sampler2D u_aa_mask;
uniform int u_aa_mask_valid;
uniform vec2 u_aa_drawable;
uniform vec2 u_aa_jitter;

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
float luma_at(vec2 p) { return luma(texture(u_tex, p).rgb); }

bool exempt(vec2 p) {
  float a = texture(u_aa_mask, p).a;
  return (a > 0.16 && a < 0.5) || a > 0.83;
}

vec4 supersample(vec2 uv, vec2 fw) {
  int count = u_aa_factor;
  int grid = count >= 16 ? 4 : count >= 8 ? (aa_mode == 5 ? 3 : 4) : count >= 2 ? 2 : 1;
  int columns = grid;
  int rows = count == 2 ? 2 : (count + grid - 1) / grid;
  vec4 sum = vec4(0.0);
  for (int i = 0; i < count; ++i) {
    int j = i;
    if (count == 2 && i == 1) j = 3;
    if (count == 8 && aa_mode == 5 && i >= 4) j = i + 1;
    vec2 cell = vec2(float(j % columns), float(j / columns));
    vec2 offset = (cell + 0.5) / vec2(float(columns), float(rows)) - 0.5;
    sum += texture(u_tex, uv + offset * fw);
  }
  return sum / float(count);
}

vec4 edge_blur(vec2 uv, vec2 px, vec4 c, float l, float n, float s, float e, float w) {
  float nw = luma_at(uv + vec2(-px.x, px.y));
  float ne = luma_at(uv + vec2(px.x, px.y));
  float sw = luma_at(uv + vec2(-px.x, -px.y));
  float se = luma_at(uv + vec2(px.x, -px.y));
  vec2 dir = vec2(-((nw + ne) - (sw + se)), (nw + sw) - (ne + se));
  float reduce = max((nw + ne + sw + se) * 0.0078125, 0.0078125);
  float span = 2.0 * float(u_aa_factor);
  dir = clamp(dir / (min(abs(dir.x), abs(dir.y)) + reduce), -span, span) * px;
  vec4 a = 0.5 * (texture(u_tex, uv + dir / 6.0) + texture(u_tex, uv - dir / 6.0));
  vec4 b = 0.5 * a + 0.25 * (texture(u_tex, uv + dir * 0.5) + texture(u_tex, uv - dir * 0.5));
  float lo = min(l, min(min(n, s), min(e, w)));
  float hi = max(l, max(max(n, s), max(e, w)));
  float lb = luma(b.rgb);
  return (lb < lo || lb > hi) ? a : b;
}

vec4 edge_search(vec2 uv, vec2 px, vec4 c, float l, float n, float s, float e, float w) {
  bool horizontal = abs(n - s) > abs(e - w);
  vec2 axis = horizontal ? vec2(px.x, 0.0) : vec2(0.0, px.y);
  vec2 across = horizontal ? vec2(0.0, px.y) : vec2(px.x, 0.0);
  float edge = horizontal ? max(abs(l - n), abs(l - s)) : max(abs(l - w), abs(l - e));
  int limit = 2 * u_aa_factor;
  float left = 0.0, right = 0.0;
  for (int i = 1; i <= 32 && i <= limit; ++i) {
    vec2 p = uv - axis * float(i);
    if (abs(luma_at(p + across) - luma_at(p - across)) < edge * 0.5) break;
    left = float(i);
  }
  for (int i = 1; i <= 32 && i <= limit; ++i) {
    vec2 p = uv + axis * float(i);
    if (abs(luma_at(p + across) - luma_at(p - across)) < edge * 0.5) break;
    right = float(i);
  }
  float weight = clamp(0.5 * min(left, right) / (left + right + 1.0), 0.0, 0.45);
  bool towards = horizontal ? abs(l - n) > abs(l - s) : abs(l - e) > abs(l - w);
  vec4 partner = texture(u_tex, uv + (towards ? across : -across));
  return mix(c, partner, weight);
}

vec4 antialias(vec2 uv, vec2 fw) {
  if (aa_mode == 4 || aa_mode == 5) return supersample(uv, fw);
  vec4 c = texture(u_tex, uv);
  if (aa_mode != 1 && aa_mode != 2) return c;
  vec2 px = 1.0 / vec2(textureSize(u_tex, 0));
  float l = luma(c.rgb);
  float n = luma_at(uv + vec2(0.0, px.y));
  float s = luma_at(uv - vec2(0.0, px.y));
  float e = luma_at(uv + vec2(px.x, 0.0));
  float w = luma_at(uv - vec2(px.x, 0.0));
  float contrast = max(max(abs(l - n), abs(l - s)), max(abs(l - e), abs(l - w)));
  vec4 result = c;
  if (contrast >= max(0.025, 0.125 * max(max(n, s), max(e, w))))
    result = aa_mode == 1 ? edge_blur(uv, px, c, l, n, s, e, w) : edge_search(uv, px, c, l, n, s, e, w);
  return vec4(result.rgb, 1.0);
}

#endif

void main() {
#if POST_AA
  vec2 fw = fwidth(v_uv);
  bool protected_pixel = false;
  if (aa_mode != 0 && u_aa_mask_valid != 0)
    protected_pixel = exempt(v_uv) || exempt(v_uv - vec2(fw.x, 0.0)) || exempt(v_uv + vec2(fw.x, 0.0)) ||
                      exempt(v_uv + vec2(0.0, fw.y)) || exempt(v_uv - vec2(0.0, fw.y));
  vec4 c;
  if (protected_pixel) {
    c = texelFetch(u_tex, ivec2(clamp(v_uv, 0.0, 0.999999) * vec2(textureSize(u_tex, 0))), 0);
  } else {
    vec2 uv = v_uv;
    if (aa_mode == 3) uv += u_aa_jitter * fw;
    c = antialias(uv, fw);
  }
#else
  vec4 c = textureLod(u_tex, v_uv, 0.0);
#endif
  vec3 rgb = c.rgb;
  if ((POST_STAGES & 1) != 0 && u_screenlut_on == 1) {
    ivec3 q = ivec3(clamp(rgb, 0.0, 1.0) * 255.0 + 0.5) >> 3;
    int index = q.b << 10 | q.g << 5 | q.r;
    rgb = texelFetch(u_screenlut, ivec2(index & 255, index >> 8), 0).rgb;
  }
  if ((POST_STAGES & 2) != 0 && u_scanline != 0) {
    float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
    if (gate > 0.0) {
      float beam = sin(3.14159265 * fract(v_uv.y * u_scanline_lines));
      rgb *= 1.0 - u_scanline_strength * gate * (1.0 - beam);
    }
  }
  if ((POST_STAGES & 4) != 0 && u_gamma > 0.0 && u_gamma != 1.0) rgb = pow(max(rgb, vec3(0.0)), vec3(1.0 / u_gamma));
#if POST_AA
  if (aa_mode == 3 && !protected_pixel && u_aa_history_valid != 0) {
    vec3 old = texture(u_aa_history, gl_FragCoord.xy / u_aa_drawable).rgb;
    vec3 d = abs(old - rgb);
    float change = max(d.r, max(d.g, d.b));
    float keep = 1.0 - 1.0 / float(u_aa_factor);
    rgb = mix(rgb, old, keep * (1.0 - smoothstep(0.025, 0.15, change)));
  }
#endif
  frag = vec4(rgb, c.a);
}
)";

// The interpolation blend: the previous and latest captures cross-faded at
// u_alpha. In change-adaptive mode a pixel that changes a lot switches at
// the half-way point instead of ghosting; then scanlines and gamma as in
// the post pass.
const char* const kBlendFragmentBody = R"(
uniform sampler2D u_prev;
uniform sampler2D u_curr;
uniform float u_alpha;
uniform int u_blend_mode;
uniform float u_gamma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
in vec2 v_uv;
out vec4 frag;
void main() {
  vec4 prev = texture(u_prev, v_uv);
  vec4 curr = texture(u_curr, v_uv);
  float alpha = u_alpha;
  if (u_blend_mode == 1) {
    vec3 d = abs(prev.rgb - curr.rgb);
    float change = max(d.r, max(d.g, d.b));
    float safe = 1.0 - smoothstep(0.08, 0.20, change);
    alpha = mix(step(0.5, u_alpha), u_alpha, safe);
  }
  vec4 c = mix(prev, curr, alpha);
  float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
  if (u_scanline != 0 && gate > 0.0) {
    float p = fract(v_uv.y * u_scanline_lines);
    float beam = sin(3.14159265 * p);
    c.rgb *= 1.0 - u_scanline_strength * gate * (1.0 - beam);
  }
  if (u_gamma > 0.0 && u_gamma != 1.0) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
  frag = c;
}
)";

// The full sources: version line, shared pieces, then each stage's own.
std::string join(std::initializer_list<const char*> parts) {
  // Pieces are glued without separators, so one that precedes a preprocessor line has to end in a
  // newline itself, as the version line and the define strings do.
  std::string out;
  for (const char* p : parts) out += p;
  return out;
}

// The version line must come first in GLSL, and the mapping functions must precede the body that
// calls them. Example of the edge stretch, with u_xscale -2, u_xcenter 160 and u_xhalf 256: the
// untouched middle runs from 32 to 288, x = 100 stays where it is, and x = 20 moves to 32 - 12 * 2
// = 8.
const std::string s_flat_vertex_source = join({kVersion, kMapPosition, kFlatVertexBody});
const std::string s_flat_fragment_source = join({kVersion, kQuantise, kFlatFragmentBody});
// Uses the same mapping piece as the flat program, so flat and textured primitives with shared
// corners land on the same samples when their map uniforms agree.
const std::string s_textured_vertex_source = join({kVersion, kMapPosition, kTexturedVertexBody});
// The index is the TEXEL_PATH value and has to match GlTexelPath. In the bilinear path, a 1:1 draw
// at S = 1 has uv = t + 1/64; adding the shift of 0.484375 gives t + 0.5, so the fraction is 0 and
// the texel comes out unblended. Transparent neighbours get weight 0 and the sum is divided by
// what remains. That total is at least 0.25, because the centre texel is known to be non-zero and
// both fractions are at most 0.5.
const std::string s_textured_fragment_source[3] = {
    join({kVersion, "#define TEXEL_PATH 0\n", kQuantise, kTexturedFragmentBody}),
    join({kVersion, "#define TEXEL_PATH 1\n", kQuantise, kTexturedFragmentBody}),
    join({kVersion, "#define TEXEL_PATH 2\n", kQuantise, kTexturedFragmentBody})};
// Declares its own u_shift and leaves out the mapping piece, so the stretch uniforms have no
// effect on copies.
const std::string s_copy_vertex_source = join({kVersion, kCopyVertexBody});
// With u_src_div 4 for a native source at S = 4, window pixels 40 to 43 all read source texel 10,
// before u_src_off is added. Passes 1 and 2 split the source by its mask bit, so running both
// writes each texel once; pass 0 takes them all. u_maskset forces the written mask bit on but
// doesn't change which texels a pass keeps.
const std::string s_copy_fragment_source = join({kVersion, kCopyFragmentBody});
// Shared by the pack and stencil programs, whose fragment stages address their source through
// gl_FragCoord and so need no coordinates from here.
const std::string s_fullscreen_vertex_source = join({kVersion, kFullscreenVertexBody});
// At S = 4, word (10, 3) is read from scaled pixel (40, 12). A stored channel of 248 shifts back
// to 31, so white without the mask bit packs to 0x7FFF and with it to 0xFFFF. The unsigned output
// type has to match the R16UI target, which keeps the red component alone.
const std::string s_pack_fragment_source = join({kVersion, kPackFragmentBody});
// Source and target must have the same scale, because the fragment position is used directly as
// the texel address. Discarded pixels never reach the stencil operation, so their old stencil
// value stays.
const std::string s_stencil_fragment_source = join({kVersion, kStencilFragmentBody});
// Also supplies the v_uv that the interpolation blend's fragment stage takes as input. p runs from
// 0 to 1 across the viewport and to 2 outside it, so the coordinates there are plain linear
// extrapolation.
const std::string s_post_vertex_source = join({kVersion, kPostVertexBody});
// No defines are added, so anti-aliasing and all three colour stages are compiled in and u_aa_mode
// picks the mode at run time.
const std::string s_post_fragment_source = join({kVersion, kPostFragmentBody});
// The index equals the POST_STAGES bits, so entry 5 has the colour table and gamma but no
// scanlines. The last entry leaves the define out and gets the default of 7. The order can't
// change, because gl_post_stage_fragment_source uses its argument as the index.
const std::string s_post_stage_sources[8] = {
    join({kVersion, "#define POST_AA 0\n#define POST_STAGES 0\n", kPostFragmentBody}),
    join({kVersion, "#define POST_AA 0\n#define POST_STAGES 1\n", kPostFragmentBody}),
    join({kVersion, "#define POST_AA 0\n#define POST_STAGES 2\n", kPostFragmentBody}),
    join({kVersion, "#define POST_AA 0\n#define POST_STAGES 3\n", kPostFragmentBody}),
    join({kVersion, "#define POST_AA 0\n#define POST_STAGES 4\n", kPostFragmentBody}),
    join({kVersion, "#define POST_AA 0\n#define POST_STAGES 5\n", kPostFragmentBody}),
    join({kVersion, "#define POST_AA 0\n#define POST_STAGES 6\n", kPostFragmentBody}),
    join({kVersion, "#define POST_AA 0\n", kPostFragmentBody})};
// A reference to the entry with all colour stages, not a second copy of the text; it must follow
// the array it refers to.
const std::string& s_post_main_fragment_source = s_post_stage_sources[7];
// In adaptive mode a change of 0.3 gives safe = 0, so the pixel shows the previous capture while
// u_alpha is below 0.5 and the latest one from there on. A change of 0.14 lies midway: at u_alpha
// 0.4 the result is halfway between 0 and 0.4, so 0.2.
const std::string s_blend_fragment_source = join({kVersion, kBlendFragmentBody});

}  // namespace

// From here on the exported pointers borrow the strings' own storage. They are set during static
// initialisation, so another file's static initialiser can't count on them being filled in yet.
const char* const kGlFlatVertexSource = s_flat_vertex_source.c_str();
const char* const kGlFlatFragmentSource = s_flat_fragment_source.c_str();
const char* const kGlTexturedVertexSource = s_textured_vertex_source.c_str();
// Texel addressing, for u = 37 on a page at x 640: at 4 bits the word is 640 + 9 and the index is
// its second nibble; at 8 bits it is 640 + 18 and the high byte; at 15 bits it is 640 + 37, taken
// as the colour. Reads beyond the bound word texture give 0, which counts as transparent. In mode
// 4, a texel with STP and v_semi 1 outputs half its colour with a destination factor of 0.5, while
// v_semi 4 outputs a quarter with a factor of 1. Texels without STP keep factor 0.
const char* const kGlTexturedFragmentSource[3] = {
    s_textured_fragment_source[0].c_str(), s_textured_fragment_source[1].c_str(), s_textured_fragment_source[2].c_str()};
const char* const kGlCopyVertexSource = s_copy_vertex_source.c_str();
const char* const kGlCopyFragmentSource = s_copy_fragment_source.c_str();
const char* const kGlFullscreenVertexSource = s_fullscreen_vertex_source.c_str();
// Needs u_scale equal to the scale the source was built at, otherwise the sample positions no
// longer line up with the console pixels.
const char* const kGlPackFragmentSource = s_pack_fragment_source.c_str();
const char* const kGlStencilFragmentSource = s_stencil_fragment_source.c_str();
const char* const kGlPostVertexSource = s_post_vertex_source.c_str();
// Supersampling with 2 taps uses the diagonal cells of a 2 x 2 grid, and 8 taps in mode 5 take a 3
// x 3 grid without its centre. In the temporal mode, a factor of 4 keeps 0.75 of the history for a
// pixel that barely changed, and nothing once a channel differs by 0.15 or more. Pixels the mask
// exempts skip both the filtering and the history, but still get the colour stages.
const char* const kGlPostFragmentSource = s_post_fragment_source.c_str();
// Reads mip level 0 directly and needs no derivatives. Scanlines fade in with the output scale: at
// u_scanline_scale 1.5 and strength 0.4, the edge of a line is multiplied by 0.8 and its middle is
// left alone, while at scale 1 or less nothing is darkened.
const char* const kGlPostMainFragmentSource = s_post_main_fragment_source.c_str();

// The mask keeps the index within the eight entries, so 9 selects the same source as 1. In sources
// with the table stage, 5-bit red 1, green 2 and blue 3 form index 3137, which is texel (65, 12)
// of the table texture.
const char* gl_post_stage_fragment_source(int stages) { return s_post_stage_sources[stages & 7].c_str(); }

// Here POST_AA stays on and the mode becomes a constant, so u_aa_mode isn't declared. A non-zero
// table compiles in the colour table stage; scanlines and gamma are left out in both forms.
const char* gl_post_aa_fragment_source(int mode, int table) {
  // Built on the first call and kept until exit, so later calls return pointers into the same
  // strings. C++ makes this first initialisation happen once even if calls overlap.
  static const auto sources = [] {
    std::array<std::array<std::string, 2>, kGlPostAaModes> out;
    // The temporary from std::to_string lives until the whole join expression has finished, so its
    // c_str() is still valid while the pieces are copied.
    for (int m = 0; m < kGlPostAaModes; ++m)
      for (int t = 0; t < 2; ++t)
        out[m][t] = join({kVersion, "#define POST_AA_MODE ", std::to_string(m).c_str(), "\n#define POST_STAGES ",
                          t ? "1" : "0", "\n", kPostFragmentBody});
    return out;
  }();
  // A mode outside the table gets the general source, which reads u_aa_mode and has all the colour
  // stages compiled in, whatever table says. A caller that falls back to it must therefore set
  // those uniforms too.
  return mode >= 0 && mode < kGlPostAaModes ? sources[mode][table ? 1 : 0].c_str() : kGlPostFragmentSource;
}

// To be linked with the post vertex source, whose v_uv output matches this stage's input. Its
// scanline and gamma steps work on the mixed colour, so the captures should come in without them,
// or they would be applied twice.
const char* const kGlBlendFragmentSource = s_blend_fragment_source.c_str();
