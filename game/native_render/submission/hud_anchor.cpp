/*
 * Decides whether a guest draw is a known HUD packet and, if so, gives its corners native x
 * positions for the widened view. od_render_hud_anchor first checks the display, then has class_of
 * look the command up in the constant tables, and finally shifts a copy of the draw by an amount
 * that depends on the class. The class values -1, 0 and 1 serve directly as factors of the side
 * margin. Nothing is kept between calls, and the output is written only on success.
 */
#include "game/native_render/submission/hud_anchor.h"

#include <climits>
#include <cstring>

#include "game/producers/battle/battling.h"

namespace {

// The game's HUD packet tables.
namespace hud {

// Stands for count ids starting at first and step apart: {0x9C5C4, 2, 40} matches 0x9C5C4 and
// 0x9C5EC.
struct Run {
  uint32_t first, count, step;
};

// Scene mode 1 and 2: command ids of right-anchored packets.
constexpr Run kField[] = {{0xB06E0, 25, 112}, {0xB0708, 25, 112}};
constexpr Run kBattle[] = {{0x9C5C4, 2, 40}, {0x9C668, 8, 28}, {0x9C89C, 64, 16}};

// Scene mode 3: offsets from a table base, [first, last] in steps.
struct Span {
  // The last offset is inclusive but need not fall on a step: 5920 to 9279 by 40 has its final
  // match at 9240.
  uint32_t first, last, step;
};
constexpr uint32_t kTableLow = 0x80010000;
constexpr uint32_t kFirstTableSize = 0x1EA25C, kSecondTableSize = 0x1E5D4C;
constexpr Span kFirstRight[] = {{5920, 9279, 40},    {9600, 10719, 40},  {15040, 15919, 40}, {19680, 20079, 40},
                                {20080, 20399, 40},  {20400, 20639, 40}, {20640, 20959, 40}, {20960, 21119, 40}};
constexpr Span kFirstLeft[] = {{16000, 17359, 40}, {17360, 18079, 40}, {21120, 21439, 40}, {21440, 21839, 40}};
constexpr Span kSecondLeft[] = {{1752, 1855, 52}, {2312, 2503, 16}, {14184, 14983, 40}, {25628, 29627, 40},
                                {29628, 33627, 40}};

}  // namespace hud

// Lies outside the three anchor classes, because 0 is already the stretched one.
constexpr int kNone = 2;

template <size_t N>
bool in_runs(const hud::Run (&runs)[N], uint32_t id) {
  // The lower bound is tested first because the unsigned subtraction would wrap for a smaller id.
  for (const hud::Run& r : runs)
    if (id >= r.first && (id - r.first) % r.step == 0 && (id - r.first) / r.step < r.count) return true;
  return false;
}

template <size_t N>
bool in_spans(const hud::Span (&spans)[N], uint32_t offset) {
  for (const hud::Span& s : spans)
    if (offset >= s.first && offset <= s.last && (offset - s.first) % s.step == 0) return true;
  return false;
}

// The packet's offset in a table, when the base is a table's.
bool table_offset(uint32_t base, uint32_t size, uint32_t a, uint32_t& offset) {
  // Takes an aligned base within the window from kTableLow, so a zero base fails. The offset is
  // not limited here; the spans do that.
  if (base < hud::kTableLow || base > hud::kTableLow + size || (base & 3)) return false;
  const uint32_t physical = base & 0x1FFFFFFFu;
  if (physical > a) return false;
  offset = a - physical;
  return true;
}

// Modes 1 and 2 look up the command id itself, modes 3 and 4 the address a four bytes below it. In
// mode 3 a packet that no span of the first table matches is still tried against the second.
int class_of(uint32_t mode, uint32_t id, uint32_t a, uint32_t base2, uint32_t base1) {
  switch (mode) {
    case 1: return in_runs(hud::kField, id) ? OD_RENDER_HUD_RIGHT : kNone;
    case 2: return in_runs(hud::kBattle, id) ? OD_RENDER_HUD_RIGHT : kNone;
    case 3: {
      uint32_t offset = 0;
      if (table_offset(base1, hud::kFirstTableSize, a, offset)) {
        if (in_spans(hud::kFirstRight, offset)) return OD_RENDER_HUD_RIGHT;
        if (in_spans(hud::kFirstLeft, offset)) return OD_RENDER_HUD_LEFT;
      }
      if (table_offset(base2, hud::kSecondTableSize, a, offset) && in_spans(hud::kSecondLeft, offset))
        return OD_RENDER_HUD_LEFT;
      return kNone;
    }
    case 4: return od_render_battling_hud_packet(a) ? OD_RENDER_HUD_STRETCHED : kNone;
    default: return kNone;
  }
}

bool widened(const NativeWorkDescription& d, int32_t& margin) {
  const SemanticDisplayDescriptor& v = d.display;
  margin = v.side_margin;
  // The aspect test is a cross-multiplied 4:3 comparison: 16:9 gives 48 > 36 and passes, 4:3 gives
  // 12 > 12 and fails. A margin of 53 needs a wide width of 426.
  return d.source_key.kind >= 1 && d.source_key.kind <= 4 && v.width == 320 &&
         3u * v.aspect_x > 4u * v.aspect_y && !v.interlaced && !v.display_disabled && margin != 0 &&
         v.wide_width == 320 + 2 * margin;
}

// Trusts the counts, so the caller has to refuse more than two shapes beforehand.
template <typename F>
void each_vertex(GpuSemanticDraw& d, F f) {
  if (d.kind == GPU_SEMANTIC_LINE) {
    for (uint32_t l = 0; l < d.line_count; ++l)
      for (auto& v : d.lines[l].v) f(v);
  } else {
    for (uint32_t t = 0; t < d.triangle_count; ++t)
      for (auto& v : d.triangles[t].v) f(v);
  }
}

}  // namespace

int32_t od_render_hud_anchor_shift(int32_t x, int32_t u, int32_t v, bool is_line, int32_t m) {
  // Lines are split by x alone: below pixel 32 they go left, from pixel 289 on they go right, and
  // between the two they stay.
  if (is_line) {
    if (x <= 0x1FFFFF) return -m;
    return x < 289 * 65536 ? 0 : m;
  }
  if (v <= 31) return -m;
  if (u > 288) return m;
  if (u >= 29 && u <= 31) {
    if (v > 100 || x > 99 * 65536) return 0;
    const int64_t from = x > 30 * 65536 ? x : 30 * 65536;
    // Ramps from -m at pixel 30 to 0 at pixel 99. With a margin of 60, pixel 53 gives 60 * (53 -
    // 99) / 69 = -40.
    return int32_t(int64_t(m) * (from - 99 * 65536) / (69 * 65536));
  }
  if (v >= 289 && v <= 292 && u > 219) {
    int64_t at = x > 222 * 65536 ? x : 222 * 65536;
    at = at < 290 * 65536 ? at : 290 * 65536;
    // Ramps from 0 at pixel 222 to m at pixel 290, clamped at both ends; pixel 256 gets half the
    // margin.
    return int32_t(uint64_t(m) * uint64_t(at - 222 * 65536) / (68 * 65536));
  }
  return 0;
}

bool od_render_hud_anchor(const NativeWorkDescription* d, uint32_t id, uint32_t base2, uint32_t base1,
                          const GpuSemanticDraw* g, GpuSemanticDraw* out) {
  if (!d || !g || !out || id < 4 || id - 4 > 0x1FFFF8 || (id & 3)) return false;
  int32_t margin = 0;
  if (!widened(*d, margin) || g->triangle_count > 2 || g->line_count > 2 || g->field_wave) return false;
  const int cls = class_of(d->source_key.kind, id, id - 4, base2, base1);
  if (cls == kNone) return false;
  const bool line = g->kind == GPU_SEMANTIC_LINE;
  if (line ? g->triangle_count != 0 : g->line_count != 0) return false;
  GpuSemanticDraw r = *g;
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  bool precise_stretched = false;
  each_vertex(r, [&](GpuSemanticVertex& v) {
    const int32_t px = v.x >> 16;
    lo = px < lo ? px : lo;
    hi = px > hi ? px : hi;
    precise_stretched |= cls == OD_RENDER_HUD_STRETCHED && v.projective;
  });
  // The stretch is worked out from guest x, so a stretched draw with native positions is refused.
  if (precise_stretched) return false;
  const int64_t m = int64_t(margin) * 65536;
  bool fits = true;
  each_vertex(r, [&](GpuSemanticVertex& v) {
    int64_t x;
    if (v.projective) {
      // A native x already includes the centring margin, so just the class's own shift is added.
      x = int64_t(v.projective_payload[0]) + cls * m;
    } else {
      // A guest x still needs the centring margin, hence cls + 1. With a margin of 53, left keeps
      // x 10 at 10 and right moves x 300 to 406.
      x = int64_t(v.x) + (cls + 1) * m;
      if (cls == OD_RENDER_HUD_STRETCHED) x += od_render_hud_anchor_shift(v.x, lo, hi, line, int32_t(m));
      v.projective_payload[1] = v.y;
    }
    if (x < INT32_MIN || x > INT32_MAX) fits = false;
    v.projective_payload[0] = int32_t(x);
    v.projective = 1;
    v.in_range = 0;
  });
  if (!fits) return false;
  r.classification = 0;
  r.interpolation_scene = 0;
  r.interpolation_id = r.interpolation_index = 0;
  r.interpolation_identity_set = 0;
  *out = r;
  return true;
}
