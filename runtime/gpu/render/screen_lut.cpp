// Screen colour tables (see screen_lut.h) and the GPU's current table.
//
// A television table is computed once per change of the screen kind, in
// double precision: c = channel / 31, linear E = min(c^gamma * gain, 1),
// RGB = M * E with M the set's primaries converted to the target's (with a
// Bradford adaptation when the white points differ), then clamp, black lift
// and the sRGB encoding to a byte. Emulation thread only.
#include "runtime/gpu/render/screen_lut.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Builds 32768-entry colour tables and keeps one of them as the GPU's current table.
// color_lut_create picks either the plain expansion or the television model, which chains the
// matrix helpers, a 32-step gamma ramp and encode. The current table lives in s_screen:
// gpu_set_screen_kind only marks it stale, and the next current_table or gpu_screen_lut_snapshot
// call rebuilds it through refresh. A rebuild frees the old table, so entry pointers handed out
// earlier must not be used after it.
struct Primaries {
  double rx, ry, gx, gy, bx, by, wx, wy;
};

struct Model {
  Primaries p;
  double gamma_default, gamma_min, gamma_span, gamma_max;  // gamma(s) = min + span * s for 0 <= s <= 1
  double gain, lift;
};

// Indexed by screen kind. Entry 0 is a placeholder for raw, which color_lut_create sends to
// fill_passthrough instead.
const Model kModels[4] = {
    {},
    {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329}, 2.4, 2.4, 0.4, 2.8, 0.92, 0.004},
    {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329}, 2.5, 2.4, 0.4, 2.8, 0.9, 0.012},
    {{0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329}, 2.35, 2.35, 0.0, 2.35, 0.95, 0.002},
};
const Primaries kSrgb = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
const Primaries kDisplayP3 = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};

struct Mat {
  double m[3][3];
};

// The product applies b first and then a. The result must start at zero because the loop
// accumulates into it.
Mat mul(const Mat& a, const Mat& b) {
  Mat r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// out must not be the same array as v, since v is read again for each row.
void apply(const Mat& a, const double v[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a.m[i][0] * v[0] + a.m[i][1] * v[1] + a.m[i][2] * v[2];
}

// Divides the cofactors by the determinant, which must not be zero; for a matrix of primaries that
// means the three do not lie on one line.
Mat inverse(const Mat& a) {
  const double(*m)[3] = a.m;
  double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat r;
  r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

// Scales to Y = 1, so y must not be zero. The white 0.3127, 0.329 gives about 0.950, 1, 1.089.
void xyz_of(double x, double y, double out[3]) {
  out[0] = x / y;
  out[1] = 1.0;
  out[2] = (1.0 - x - y) / y;
}

// RGB to XYZ: the primaries' XYZ at Y = 1 as columns, each scaled so that
// RGB (1, 1, 1) gives the white point.
Mat rgb_to_xyz(const Primaries& p) {
  double r[3], g[3], b[3], w[3];
  xyz_of(p.rx, p.ry, r);
  xyz_of(p.gx, p.gy, g);
  xyz_of(p.bx, p.by, b);
  xyz_of(p.wx, p.wy, w);
  Mat cols{{{r[0], g[0], b[0]}, {r[1], g[1], b[1]}, {r[2], g[2], b[2]}}};
  double s[3];
  // Solves cols * s = w for the amount of each primary that adds up to white.
  apply(inverse(cols), w, s);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cols.m[i][j] *= s[j];
  return cols;
}

// Moves both whites into the cone space of B, scales each cone response by the ratio target to
// source, and converts back, so the source white lands exactly on the target white apart from
// rounding.
Mat bradford(const Primaries& from, const Primaries& to) {
  const Mat B{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  double ws[3], wt[3], cs[3], ct[3];
  xyz_of(from.wx, from.wy, ws);
  xyz_of(to.wx, to.wy, wt);
  apply(B, ws, cs);
  apply(B, wt, ct);
  Mat d{{{ct[0] / cs[0], 0, 0}, {0, ct[1] / cs[1], 0}, {0, 0, ct[2] / cs[2]}}};
  return mul(inverse(B), mul(d, B));
}

uint8_t encode(double x, double lift) {
  // Gamut conversion can leave values below 0 or above 1, so they are clamped before the lift,
  // which then maps 0 to lift and keeps 1 at 1.
  x = x < 0 ? 0 : x > 1 ? 1 : x;
  x = x * (1.0 - lift) + lift;
  x = x <= 0.0031308 ? 12.92 * x : 1.055 * pow(x, 1.0 / 2.4) - 0.055;
  if (x < 0) return 0;
  if (x > 1) return 255;
  // Adding 0.5 rounds to nearest. Black with a lift of 0.002 becomes 0.02584 on the linear branch,
  // then 6.59, and is stored as 7.
  return uint8_t(int(x * 255.0 + 0.5));
}

void fill_passthrough(ColorLut* lut) {
  for (uint32_t i = 0; i < COLOR_LUT_ENTRIES; ++i) {
    uint32_t c[3] = {i & 31, (i >> 5) & 31, (i >> 10) & 31};
    // Repeating the top bits in the low ones reaches the full range: 31 becomes 248 + 7 = 255 and
    // 16 becomes 128 + 4 = 132.
    for (int k = 0; k < 3; ++k) lut->rgb[i * 3 + k] = uint8_t((c[k] << 3) | (c[k] >> 2));
  }
  lut->passthrough = 1;
}

void fill_television(ColorLut* lut, const ColorLutParams& params) {
  // Relies on color_lut_create having checked that kind is 1 to 3.
  const Model& model = kModels[params.kind];
  const Primaries& target = params.target_gamut == COLOR_LUT_GAMUT_DISPLAY_P3 ? kDisplayP3 : kSrgb;
  double s = params.strength;
  // For the CRT kind, a strength of 0.5 gives 2.4 + 0.4 * 0.5 = 2.6, and 3 gives the maximum of
  // 2.8.
  double gamma = s < 0 ? model.gamma_default : s <= 1 ? model.gamma_min + model.gamma_span * s : model.gamma_max;
  Mat source = rgb_to_xyz(model.p), to = inverse(rgb_to_xyz(target));
  bool same_white = model.p.wx == target.wx && model.p.wy == target.wy;
  Mat m = same_white ? mul(to, source) : mul(to, mul(bradford(model.p, target), source));
  // A channel has only 32 levels, so pow runs 32 times here instead of three times per entry.
  double linear[32];
  for (int c = 0; c < 32; ++c) {
    double e = pow(c / 31.0, gamma) * model.gain;
    linear[c] = e > 1 ? 1 : e;
  }
  for (uint32_t i = 0; i < COLOR_LUT_ENTRIES; ++i) {
    double e[3] = {linear[i & 31], linear[(i >> 5) & 31], linear[(i >> 10) & 31]}, out[3];
    apply(m, e, out);
    for (int k = 0; k < 3; ++k) lut->rgb[i * 3 + k] = encode(out[k], model.lift);
  }
  lut->passthrough = 0;
}

// The GPU's screen kind and its lazily built table.
struct ScreenState {
  int kind;
  // Cleared at the start of refresh, so a failed allocation is not retried until the kind changes
  // again.
  bool stale;
  ColorLut* table;
  // Counts changes of the requested kind, not rebuilds, so it also advances while PSX_SCREEN keeps
  // the table's contents the same.
  uint32_t generation;
};
ScreenState s_screen = {0, true, nullptr, 0};

void refresh() {
  s_screen.stale = false;
  color_lut_destroy(s_screen.table);
  s_screen.table = nullptr;
  int kind = s_screen.kind;
  int named;
  // The environment is read only during a refresh; a later change to it shows after the next
  // change of kind.
  if (screen_kind_from_name(getenv("PSX_SCREEN"), &named)) kind = named;
  if (kind == SCREEN_KIND_RAW) return;
  ColorLutParams params = {kind, -1.0, COLOR_LUT_GAMUT_SRGB};
  s_screen.table = color_lut_create(&params);
  if (s_screen.table && s_screen.table->passthrough) {
    color_lut_destroy(s_screen.table);
    s_screen.table = nullptr;
  }
}

}  // namespace

int screen_kind_from_name(const char* name, int* kind) {
  static const char* const kNames[4] = {"raw", "crt", "composite", "trinitron"};
  if (!name) return 0;
  for (int i = 0; i < 4; ++i) {
    if (strcmp(name, kNames[i]) != 0) continue;
    if (kind) *kind = i;
    return 1;
  }
  return 0;
}

ColorLut* color_lut_create(const ColorLutParams* params) {
  ColorLut* lut = static_cast<ColorLut*>(malloc(sizeof(ColorLut)));
  if (!lut) return nullptr;
  if (!params || params->kind <= SCREEN_KIND_RAW || params->kind > SCREEN_KIND_TRINITRON) fill_passthrough(lut);
  else fill_television(lut, *params);
  return lut;
}

void color_lut_destroy(ColorLut* lut) { free(lut); }

int color_lut_is_passthrough(const ColorLut* lut) { return lut ? lut->passthrough : 0; }

void color_lut_map555(const ColorLut* lut, uint16_t color, uint8_t* r, uint8_t* g, uint8_t* b) {
  if (!lut) return;
  // Bit 15 is masked off, which also keeps the index inside the table: 0xFFFF reads entry 32767.
  const uint8_t* e = lut->rgb + size_t(color & 0x7FFF) * 3;
  if (r) *r = e[0];
  if (g) *g = e[1];
  if (b) *b = e[2];
}

const uint8_t* color_lut_table_rgb(const ColorLut* lut) { return lut ? lut->rgb : nullptr; }

void gpu_set_screen_kind(int kind) {
  if (kind < 0 || kind >= 4) kind = SCREEN_KIND_RAW;
  // Setting the same kind again keeps the generation, which spares renderers an upload.
  if (kind == s_screen.kind) return;
  ++s_screen.generation;
  s_screen.kind = kind;
  s_screen.stale = true;
}

uint32_t gpu_screen_lut_snapshot(const uint8_t** table) {
  const ColorLut* lut = psx_screen::current_table();
  if (table) *table = lut ? lut->rgb : nullptr;
  return s_screen.generation;
}

namespace psx_screen {
const ColorLut* current_table() {
  if (s_screen.stale) refresh();
  return s_screen.table;
}
}  // namespace psx_screen
