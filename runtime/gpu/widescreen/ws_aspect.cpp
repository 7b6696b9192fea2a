// The widescreen mode, display aspect, squash ratio and native cull (see
// ws_aspect.h), and the reset of the whole layer.
#include "runtime/gpu/widescreen/ws_aspect.h"

#include <numeric>

#include "runtime/gpu/widescreen/ws_internal.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace gpu_ws {

// The values fill the fields by position, so they must follow the order in Aspect. gpu_ws_init
// assigns this constant again, so a reset equals start-up.
constexpr Aspect kAspectStart = {0, 4, 3, 1, 1, 0, -1, 0, 0, 0, -1, 0, 4, 3, 0};
Aspect g_aspect = kAspectStart;

// While native cull is on, its own aspect wins, whatever the mode.
void scale_aspect(int32_t* aw, int32_t* ah) {
  *aw = g_aspect.native_cull ? g_aspect.native_aw : g_aspect.aw;
  *ah = g_aspect.native_cull ? g_aspect.native_ah : g_aspect.ah;
}

}  // namespace gpu_ws

using gpu_ws::g_aspect;

// Native cull and the margin override are left alone here; they have their own setters.
void gpu_ws_configure(int32_t aspect_w, int32_t aspect_h, uint32_t sprite_anchor, int32_t sprite_anchoring,
                      int32_t mode) {
  if (aspect_w <= 0 || aspect_h <= 0) aspect_w = 4, aspect_h = 3;
  g_aspect.mode = mode;
  g_aspect.aw = aspect_w;
  g_aspect.ah = aspect_h;
  g_aspect.num = g_aspect.den = 1;
  if (mode == 1) {
    // At 16:9 this is 48/36, and the divisor 12 reduces it to 4/3. The products are 64-bit because
    // a large term times 3 or 4 can pass 32 bits.
    const int64_t n = 3 * int64_t(aspect_w), d = 4 * int64_t(aspect_h), g = std::gcd(n, d);
    g_aspect.num = int32_t(n / g);
    g_aspect.den = int32_t(d / g);
  }
  const int64_t num = g_aspect.num, den = g_aspect.den;
  // Widening of half a 320-pixel frame, rounded: a ratio of 4/3 gives (160 + 1) / 3 = 53. At 1/1
  // it is 0.
  g_aspect.ratio_margin = int32_t(((num - den) * 160 + den / 2) / den);
  g_aspect.extra_width = -1;
  g_aspect.sprite_anchor = sprite_anchor;
  g_aspect.sprite_anchoring = sprite_anchoring ? 1 : 0;
  ws_sync_wide_target();
}

void gpu_ws_configure_native_cull(int32_t enable, int32_t aw, int32_t ah, int32_t bw, int32_t bh) {
  // The off state is stored first, so each early return below leaves culling off, with 4:3 and no
  // extra width.
  g_aspect.native_cull = 0;
  g_aspect.native_aw = 4;
  g_aspect.native_ah = 3;
  g_aspect.native_half_extra = 0;
  if (!enable || aw <= 0 || ah <= 0 || bw <= 0 || bh <= 0) return;
  if (int64_t(bw) * ah >= int64_t(bh) * aw) return;  // not wider than the base
  // Width at the base height, rounded: 16:9 over 320 x 240 gives 3844 / 9 = 427. The excess of 107
  // is odd, so 426 is kept and each side gets 53.
  uint64_t e = (uint64_t(bh) * uint64_t(aw) + uint64_t(ah) / 2) / uint64_t(ah);
  if ((e - uint64_t(bw)) & 1) --e;
  if (e <= uint64_t(bw) || e > 0xFFFFFFFFull || e - uint64_t(bw) < 2) return;
  g_aspect.native_half_extra = int32_t((e - uint64_t(bw)) / 2);
  g_aspect.native_aw = aw;
  g_aspect.native_ah = ah;
  g_aspect.native_cull = 1;
}

void gpu_ws_set_margin_override(int32_t pixels) { g_aspect.margin_override = pixels; }

void gpu_ws_configured(int32_t* aspect_w, int32_t* aspect_h, int32_t* sprite_anchor, int32_t* sprite_anchoring,
                       int32_t* mode) {
  if (aspect_w) *aspect_w = g_aspect.aw;
  if (aspect_h) *aspect_h = g_aspect.ah;
  if (sprite_anchor) *sprite_anchor = int32_t(g_aspect.sprite_anchor);
  if (sprite_anchoring) *sprite_anchoring = g_aspect.sprite_anchoring;
  if (mode) *mode = g_aspect.mode;
}

int32_t gpu_ws_native_cull_extra(void) { return g_aspect.native_half_extra; }

int gpu_ws_mode(void) { return g_aspect.mode; }

void gpu_ws_aspect(int32_t* width, int32_t* height) {
  if (width) *width = g_aspect.aw;
  if (height) *height = g_aspect.ah;
}

// Returns 0 with both outputs unwritten when no ratio is active, so test the result before reading
// n and d.
int ws_squash_ratio(int32_t* n, int32_t* d) {
  if (!gpu_ws::ratio_active()) return 0;
  if (n) *n = g_aspect.num;
  if (d) *d = g_aspect.den;
  return 1;
}

int gpu_ws_present_native_43(void) { return g_aspect.mode != 0 && ws_frame_suppressed(); }
int ws_native_wide_active(void) { return g_aspect.mode == 2 && !ws_frame_suppressed(); }
int32_t ws_nw_extra(void) { return ws_native_wide_active() ? 2 * ws_native_half_extra() : 0; }

void gpu_ws_init(void) {
  g_aspect = gpu_ws::kAspectStart;
  gpu_ws::reset_config();
  gpu_ws::reset_frame_state();
  gpu_ws::reset_tags();
  gpu_ws::reset_prepass();
  gpu_ws::reset_cone_state();
  gpu_ws::reset_angle_stats();
  gpu_ws::reset_backdrop();
  gpu_ws::reset_bg2d();
}
