// The software rasteriser's module state and the pieces every primitive
// shares: render targets, the per-pixel write rule, blending, texel fetch
// and modulation.
//
// A primitive is drawn once per render target: the base target (the VRAM
// image, scale 1, clipped to the drawing area), the high-resolution copy of
// VRAM (present at scale 2..4) and the current wide target. Each target has
// its own pixel buffer, row stride, scale and inclusive clip rectangle; a
// primitive's coordinates are transformed per target (scaled, shifted by the
// wide target's margin) and then rasterised with the same rules.
//
// Internal to the software backend (sw_*.cpp). Emulation thread only.
#pragma once

#include <stdint.h>

#include "runtime/gpu/render/vram_dirty.h"

namespace psx_sw {

constexpr int kWideSlots = 4;

struct SwWideSlot {
  int32_t key;   // -1 empty
  uint16_t* buf; // (wide_width * scale) x (512 * scale)
};

struct SwState {
  uint16_t* vram;
  int32_t scale;
  uint16_t* hires;  // null at scale 1
  int32_t hires_w, hires_h;
  int32_t left, top, right, bottom;  // drawing area, inclusive
  uint32_t win_mask_x, win_mask_y, win_off_x, win_off_y;
  int32_t semi_enabled, semi_mode;
  int32_t set_mask, check_mask;
  int32_t mod_r, mod_g, mod_b, raw;  // 8-bit modulation (128 is neutral)
  int32_t filter;                    // 0 nearest, 1 bilinear
  int32_t precise_on;
  int32_t px[3], py[3];  // 16.16
  int32_t persp_on;
  float pw[3];
  uint32_t persp_count;
  int32_t box_u_min, box_v_min, box_u_max, box_v_max;  // bilinear sampling box
  int32_t wide_width, wide_margin;
  SwWideSlot slots[kWideSlots];
  uint16_t* wide_cur;
  int32_t wide_key;
};

extern SwState g_sw;

enum SwTargetKind : uint8_t { kTargetBase = 0, kTargetHires = 1, kTargetWide = 2 };

struct SwTarget {
  uint16_t* buf;
  int32_t stride, height, scale;
  int32_t clip_l, clip_t, clip_r, clip_b;  // inclusive, already inside the buffer
  SwTargetKind kind;
  bool mark_dirty;  // the VRAM image while dirty tracking is on
};

// The targets of the next primitive, base first; returns how many (0 before
// init).
int targets(SwTarget out[3]);

// x of a primitive coordinate in the wide target, before scaling.
inline int32_t wide_x(int32_t x) { return x + g_sw.wide_margin - g_sw.wide_key; }

// Backdrop stretch of the wide target: primitives the widescreen layer marks
// as backdrop are stretched about the display centre. Evaluated once per
// primitive.
struct SwStretch {
  bool on;
  double centre, factor;
};
SwStretch backdrop_stretch();
// (x - c) * f + c, rounded half away from zero.
int32_t stretch_x(const SwStretch& s, int32_t x);

// The 16.16 position p at scale s, rounded to nearest, halves away from zero.
inline int32_t precise_round(int32_t p, int32_t s) {
  int64_t product = int64_t(p) * s;
  return product >= 0 ? int32_t((product + 32768) >> 16) : -int32_t((32768 - product) >> 16);
}

// ---- Pixels ----------------------------------------------------------------

// Semi-transparency of source F over destination B, per 5-bit channel; the
// result has bit 15 clear. Mode 0 (B+F)/2, 1 B+F, 2 B-F, 3 B+F/4, saturating.
template <int Mode>
inline uint16_t blend(uint32_t b, uint32_t f) {
  b &= 0x7FFF;
  f &= 0x7FFF;
  if constexpr (Mode == 0) {
    // Per-channel floor((B + F) / 2): drop each channel's low bit before the
    // shift and add back the carry both low bits make together.
    return uint16_t((((b & 0x7BDE) + (f & 0x7BDE)) >> 1) + (b & f & 0x0421));
  } else if constexpr (Mode == 1 || Mode == 3) {
    if constexpr (Mode == 3) f = (f >> 2) & 0x1CE7;  // F/4 per channel
    // Add the low four bits of each channel apart (no carry can cross a
    // channel), then the top bits; a channel that overflows saturates.
    uint32_t low = (b & 0x3DEF) + (f & 0x3DEF);
    uint32_t sum = low ^ ((b ^ f) & 0x4210);
    uint32_t over = ((b & f) | ((b ^ f) & low)) & 0x4210;
    return uint16_t((sum | ((over << 1) - (over >> 4))) & 0x7FFF);
  } else {
    int32_t r = int32_t(b & 31) - int32_t(f & 31), g = int32_t((b >> 5) & 31) - int32_t((f >> 5) & 31),
            bl = int32_t(b >> 10) - int32_t(f >> 10);
    return uint16_t((r < 0 ? 0 : r) | (g < 0 ? 0 : g) << 5 | (bl < 0 ? 0 : bl) << 10);
  }
}

inline uint16_t blend_mode(int mode, uint32_t b, uint32_t f) {
  switch (mode & 3) {
    case 0: return blend<0>(b, f);
    case 1: return blend<1>(b, f);
    case 2: return blend<2>(b, f);
    default: return blend<3>(b, f);
  }
}

// 5-bit texel channel t times the 8-bit colour m: (t * m) / 128, with 128
// neutral and 31 at most. The whole colour counts, as on the console: cut
// to 5 bits first it would lose a level at many colours.
inline uint32_t modulate_channel(uint32_t t, uint32_t m) {
  uint32_t p = (t * m) >> 7;
  return p > 31 ? 31 : p;
}
inline uint16_t modulate(uint32_t texel, uint32_t r, uint32_t g, uint32_t b) {
  return uint16_t(modulate_channel(texel & 31, r) | modulate_channel((texel >> 5) & 31, g) << 5 |
                  modulate_channel((texel >> 10) & 31, b) << 10);
}

// ---- Textures --------------------------------------------------------------

// A texture page as one primitive samples it. The window is folded into an
// AND and an OR per axis (identity without a window).
struct SwTexture {
  const uint16_t* vram;
  uint32_t x_base;   // page x in pixels
  uint32_t y_base;   // 0 or 256
  uint32_t depth;    // 0 4-bit, 1 8-bit, 2 15-bit
  const uint16_t* clut;  // the CLUT row
  uint32_t clut_x;
  uint32_t and_u, or_u, and_v, or_v;
  bool window;
};

SwTexture texture(uint16_t clut_x, uint16_t clut_y, uint16_t texpage);

// The texel at (u, v), both 0..255.
template <int Depth>
inline uint16_t fetch(const SwTexture& t, uint32_t u, uint32_t v) {
  u = (u & t.and_u) | t.or_u;
  v = (v & t.and_v) | t.or_v;
  const uint16_t* row = t.vram + (((v + t.y_base) & 511) << 10);
  if constexpr (Depth == 0) {
    uint32_t word = row[(t.x_base + (u >> 2)) & 1023];
    return t.clut[(t.clut_x + ((word >> ((u & 3) * 4)) & 15)) & 1023];
  } else if constexpr (Depth == 1) {
    uint32_t word = row[(t.x_base + (u >> 1)) & 1023];
    return t.clut[(t.clut_x + ((word >> ((u & 1) * 8)) & 255)) & 1023];
  } else {
    return row[(t.x_base + u) & 1023];
  }
}

inline uint16_t fetch_any(const SwTexture& t, uint32_t u, uint32_t v) {
  switch (t.depth) {
    case 0: return fetch<0>(t, u, v);
    case 1: return fetch<1>(t, u, v);
    default: return fetch<2>(t, u, v);
  }
}

// Bilinear sample at (u, v) within the sampling box; false when transparent.
bool bilinear(const SwTexture& t, float u, float v, uint16_t* out);
// The offset bilinear samples are taken at, for a target of scale s.
inline float bilinear_offset(int32_t s) { return 0.5f / float(s) - 0.015625f; }
// One axis of the sampling box from the primitive's extent and its direction
// on screen (g > 0: increasing).
void sampling_box_axis(int32_t lo, int32_t hi, int g, int32_t* out_min, int32_t* out_max);

// ---- Rows -----------------------------------------------------------------

inline void mark_row(const SwTarget& t, int32_t y) {
  if (t.mark_dirty) gpu_vram_dirty_mark_row_impl(uint32_t(y));
}

}  // namespace psx_sw
