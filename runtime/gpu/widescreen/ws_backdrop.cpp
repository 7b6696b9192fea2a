// Backdrops in the native-wide margins.
//
// When the target is wider than the 4:3 picture (mode 2), the margins must
// show something plausible: the game's 2D backdrops are stretched into them,
// full-screen background quads are stretched, the scroll limits of backdrops
// are opened (psx_ws_backdrop_value), backdrop x coordinates are mapped into
// the wider screen (psx_ws_backdrop_x), and tagged repeat rectangles are
// copied into the margins at their period. The rasterisers ask
// psx_ws_prim_in_backdrop for every textured or flat primitive; a debug gate
// set by the debug server's backdrop-stretch command can take that decision
// over. The ring of backdrop passes (512 entries) is diagnostics. The
// per-frame values renew at the first query of each frame. Emulation thread
// only.
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_internal.h"
#include "runtime/gpu/widescreen/ws_state.h"

// How far psx_ws_backdrop_value moves a scroll limit outward: 0 leaves it, and a negative value
// opens the limits to 0 and 0x7FFF.
PSX_DEFINE int32_t g_ws_bd_margin = 0;
// One-shot: when set, the next psx_ws_backdrop_value call that gets past its mode test skips its
// ring note and clears this.
PSX_DEFINE int32_t g_ws_bd_from_interp = 0;
PSX_DEFINE uint32_t g_ws_backdrop_lo = 0;
PSX_DEFINE uint32_t g_ws_backdrop_hi = 0;
PSX_DEFINE int32_t g_ws_bd_stretch_on = 1;
PSX_DEFINE int32_t g_ws_bd_stretch_pct = 0;
PSX_DEFINE int32_t g_ws_bd_phase_mode = 1;
PSX_DEFINE int32_t g_ws_bd_phase_thresh = 24;
// Lowest and highest packet source of the frame, both inclusive, gathered by
// psx_ws_prim_in_backdrop.
PSX_DEFINE uint32_t g_bdg_src_lo = 0;
PSX_DEFINE uint32_t g_bdg_src_hi = 0;
PSX_DEFINE int32_t g_dbg_mode = 0;
PSX_DEFINE uint32_t g_dbg_lo = 0;
PSX_DEFINE uint32_t g_dbg_hi = 0;
PSX_DEFINE uint32_t g_dbg_clut = 0;
PSX_DEFINE int32_t g_dbg_match_n = 0;
PSX_DEFINE int32_t g_dbg_match_tagged = 0;

namespace {

constexpr uint32_t kRing = 512;
constexpr int32_t kMaxSpans = 128;

struct RingEntry {
  uint32_t frame, pc;
  int32_t kind, wc, o, fin, ext, cam, cnt;
  uint32_t base, dl;
};

struct Backdrop {
  RingEntry ring[kRing];
  // Notes written since the reset, not an index; the slot is this modulo kRing.
  uint32_t sequence;
  uint32_t range_frame;  // frame of the source range
  uint32_t phase_frame;  // frame whose backdrop phase ended
  int32_t matches, tagged_matches;
};
Backdrop s_bd;

// Repeats the initialisers above, so a changed default must be changed in both places or a reset
// will differ from start-up.
void reset_globals() {
  g_ws_bd_margin = 0;
  g_ws_bd_from_interp = 0;
  g_ws_backdrop_lo = g_ws_backdrop_hi = 0;
  g_ws_bd_stretch_on = 1;
  g_ws_bd_stretch_pct = 0;
  g_ws_bd_phase_mode = 1;
  g_ws_bd_phase_thresh = 24;
  g_bdg_src_lo = g_bdg_src_hi = 0;
  g_dbg_mode = 0;
  g_dbg_lo = g_dbg_hi = g_dbg_clut = 0;
  g_dbg_match_n = g_dbg_match_tagged = 0;
}

// Polygons count when bit 2 of the command is set (0x2C does, 0x28 does not); rectangles count
// only as 0x64 to 0x67.
bool textured(const gpu_ws::Packet& p) {
  const uint8_t op = p.command();
  return (op >= 0x20 && op <= 0x3F && (op & 0x04)) || (op >= 0x64 && op <= 0x67);
}

// The debug gate's decision: accepted, and whether it counts as tagged.
bool gate_accepts(const gpu_ws::Packet& p, bool tagged, bool* counts_tagged) {
  *counts_tagged = false;
  switch (g_dbg_mode) {
    case 1: {
      const uint32_t s = p.source & gpu_ws::kPhysicalMask;
      *counts_tagged = tagged;
      // Both bounds are inclusive, yet equal bounds match nothing. The source is masked and the
      // bounds are not, so they must be physical addresses.
      return p.has_source() && g_dbg_lo < g_dbg_hi && s >= g_dbg_lo && s <= g_dbg_hi;
    }
    case 2:
      *counts_tagged = tagged;
      return textured(p) && (p.words[2] >> 16) == g_dbg_clut;
    case 3:
      *counts_tagged = tagged;
      return textured(p) && ((p.words[4] >> 16) & 0x1FF) == (g_dbg_clut & 0x1FF);
    case 4: *counts_tagged = tagged; return tagged;
    case 5: return !tagged && textured(p);
    case 6: *counts_tagged = tagged; return textured(p);
    case 7: *counts_tagged = tagged; return true;
    case 8: *counts_tagged = tagged; return !textured(p);
    // An unknown mode rejects every primitive; it does not fall back to the normal rule.
    default: return false;
  }
}

// Plain division rounds toward zero, which would miscount repeats when the numerator is negative:
// -5 / 4 is -1, but the floor is -2.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// The drawing area lies on the picture the host shows.
bool area_shown() {
  const psx_gpu::GpuState& s = psx_gpu::g_gpu.st;
  int32_t x;
  if (ws_draw_area_in_local_viewport(&x) || ws_draw_area_in_display(&x)) return true;
  uint32_t buffers[4];
  const uint32_t n = gpu_get_display_buffers(buffers, 4);
  for (uint32_t i = 0; i < n && i < 4; ++i)
    if (buffers[i] == s.draw_area_left) return true;
  return false;
}

}  // namespace

namespace gpu_ws {

void reset_backdrop() {
  s_bd = Backdrop{};
  // Zero would match frame 0: its backdrop phase would seem ended already, and its source range
  // would start from the cleared 0 instead of the first packet.
  s_bd.range_frame = s_bd.phase_frame = kNever;
  reset_globals();
}

uint32_t backdrop_phase_frame() { return s_bd.phase_frame; }
uint32_t backdrop_ring_sequence() { return s_bd.sequence; }

BackdropRingView backdrop_ring_entry(uint32_t k) {
  const uint32_t held = s_bd.sequence < kRing ? s_bd.sequence : kRing;
  // Entry 0 is the oldest one held. After 600 notes 512 are held, so k = 0 reads slot 88 and k =
  // 511 reads slot 87, the newest.
  const RingEntry& e = s_bd.ring[(s_bd.sequence - held + k) % kRing];
  return BackdropRingView{e.frame, e.pc, e.kind, e.wc, e.o, e.fin, e.ext, e.cam, e.cnt, e.base, e.dl};
}

}  // namespace gpu_ws

int psx_ws_is_backdrop_site(uint32_t address) {
  const gpu_ws::SiteList& l = gpu_ws::config().backdrop;
  const uint32_t a = address & gpu_ws::kPhysicalMask;
  for (int32_t i = 0; i < l.count; ++i)
    if (l.address[i] == a) return 1;
  return 0;
}

uint32_t psx_ws_backdrop_ring_note(uint32_t pc, int32_t kind, int32_t wc, int32_t o, int32_t fin, int32_t ext,
                                   int32_t cam, int32_t cnt, uint32_t base, uint32_t dl) {
  s_bd.ring[s_bd.sequence % kRing] = RingEntry{gpu_ws::frame(), pc, kind, wc, o, fin, ext, cam, cnt, base, dl};
  return ++s_bd.sequence;
}

uint32_t psx_ws_backdrop_value(uint32_t value, int is_upper, int32_t tag) {
  if (!gpu_ws::config().auto_backdrop || gpu_ws::g_aspect.mode != 2 || gpu_ws::suppressed()) return value;
  const int32_t b = g_ws_bd_margin;
  const bool from_interp = g_ws_bd_from_interp != 0;
  g_ws_bd_from_interp = 0;
  uint32_t result = value;
  // With a margin of 53, an upper limit of 100 becomes 153 and a lower one 47. A lower limit of 10
  // wraps to the 32-bit pattern of -43.
  if (b < 0) result = is_upper ? 0x7FFF : 0;
  else if (b > 0) result = is_upper ? value + uint32_t(b) : value - uint32_t(b);
  if (!from_interp)
    psx_ws_backdrop_ring_note(0, is_upper ? 2 : 1, tag < 0 ? -tag : tag, int32_t(value), int32_t(result), 0, 0, 0, 0,
                              0);
  return result;
}

int32_t psx_ws_backdrop_x(int32_t x16) {
  const int32_t x = int32_t(int16_t(uint16_t(x16)));
  const gpu_ws::Aspect& a = gpu_ws::g_aspect;
  if (a.mode == 2 && !gpu_ws::suppressed()) {
    // Scales about the centre of the picture. With b = 0, W = 320 and H = 53, x = 0 maps to 160 -
    // 213 = -53 and x = 320 to 373, the outer edges of the margins.
    const int32_t b = gpu_ws::viewport_left(), W = ws_display_width(), H = ws_native_half_extra(), c = b + W / 2;
    return c + gpu_ws::div_round(int64_t(x - c) * (W + 2 * H), W);
  }
  if (a.native_cull && a.native_aw > 0 && a.native_ah > 0) {
    // The base is fixed at 320 x 240 here, whatever base gpu_ws_configure_native_cull was given.
    // At 16:9, 427 is made even as 426, so e = 53 on both sides.
    int32_t d = (a.native_aw * 240 + a.native_ah / 2) / a.native_ah;
    if (d & 1) --d;
    const int32_t e = (d - 320) / 2;
    if (d > 320 && e > 0) return 160 + gpu_ws::div_round(int64_t(x - 160) * (320 + 2 * e), 320);
  }
  if (!gpu_ws::ratio_active() || !gpu_ws::treatment_on()) return x;
  const int32_t c = ws_display_width() / 2;
  return gpu_ws::squash_x(x, c);
}

void ws_bg_phase_note(int32_t value) {
  // A value in this range ends the backdrop phase for the rest of the frame;
  // psx_ws_prim_in_backdrop then stops returning 1 unless the debug gate is on.
  if (value >= 48 && value <= 63) s_bd.phase_frame = gpu_ws::frame();
}

int psx_ws_prim_in_backdrop(void) {
  const gpu_ws::Packet p = gpu_ws::current_packet();
  const uint32_t now = gpu_ws::frame();
  if (p.has_source()) {
    // The first sourced packet of a frame restarts the range at its own address; later ones can
    // only widen it.
    if (s_bd.range_frame != now) {
      s_bd.range_frame = now;
      g_bdg_src_lo = g_bdg_src_hi = p.source;
    } else {
      g_bdg_src_lo = p.source < g_bdg_src_lo ? p.source : g_bdg_src_lo;
      g_bdg_src_hi = p.source > g_bdg_src_hi ? p.source : g_bdg_src_hi;
    }
  }
  const bool tagged = gpu_ws::g_aspect.mode != 0 && gpu_ws::packet_sprite_tag(p, nullptr);
  if (g_dbg_mode) {
    bool counts_tagged;
    if (!gate_accepts(p, tagged, &counts_tagged)) return 0;
    ++s_bd.matches;
    if (counts_tagged) ++s_bd.tagged_matches;
    return 1;
  }
  const gpu_ws::Config& c = gpu_ws::config();
  const uint8_t op = p.command();
  // Tested before the phase check, so textured polygons still get 2 after the backdrop phase has
  // ended.
  if (c.nw_textured_edges && op >= 0x20 && op <= 0x3F && (op & 0x04)) return 2;
  if (s_bd.phase_frame == now) return 0;
  if (c.nw_phase_backdrop) return 1;
  return tagged ? 1 : 0;
}

int32_t psx_ws_dbg_gate_frame_snapshot(void) {
  // The counts cover the time since the previous call, so they are per frame only if this runs
  // once a frame.
  g_dbg_match_n = s_bd.matches;
  g_dbg_match_tagged = s_bd.tagged_matches;
  s_bd.matches = s_bd.tagged_matches = 0;
  return g_dbg_match_tagged;
}

void ws_stretch_backdrop_quad(int32_t x[4], const int32_t y[4]) {
  if (gpu_ws::g_aspect.mode != 2 || gpu_ws::suppressed()) return;
  const int32_t H = ws_native_half_extra();
  if (H < 1) return;
  const int32_t b = gpu_ws::viewport_left(), W = ws_display_width();
  const gpu_ws::Box box = gpu_ws::bounds_of(x, y, 4);
  // The quad must nearly fill the picture: for b = 0 and W = 320 it starts at 24 or less, reaches
  // 296 or more and is at least 64 high.
  if (box.x0 > b + 24 || box.x1 < b + W - 24 || box.y1 - box.y0 < 64) return;
  for (int i = 0; i < 4; ++i) {
    // Each corner must lie near a corner of the bounding box, so rotated or strongly skewed quads
    // stay as they are.
    const bool near_x = x[i] - box.x0 <= 24 || box.x1 - x[i] <= 24;
    const bool near_y = y[i] - box.y0 <= 24 || box.y1 - y[i] <= 24;
    if (!near_x || !near_y) return;
  }
  const int32_t c = b + W / 2;
  for (int i = 0; i < 4; ++i) x[i] = c + gpu_ws::div_round(int64_t(x[i] - c) * (W + 2 * H), W);
}

void ws_draw_repeat_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, uint16_t clut_x,
                         uint16_t clut_y, uint16_t texpage) {
  if (gpu_ws::g_aspect.mode != 2 || gpu_ws::suppressed() || !area_shown()) return;
  const int32_t H = ws_native_half_extra();
  gpu_ws::LocalViewport view;
  int32_t Wd;
  if (gpu_ws::local_viewport(&view)) {
    Wd = view.width;
  } else {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    Wd = d.width ? d.width : 320;
  }
  const psx_gpu::GpuState& s = psx_gpu::g_gpu.st;
  const gpu_ws::Packet p = gpu_ws::current_packet();
  int32_t P;
  // The tag lookup comes last because it fills P, which is read only after it succeeds. The right
  // edge of the drawing area is inclusive, hence the + 1.
  if (H <= 0 || !gpu_ws::packet_in_ram(p) || int32_t(s.draw_area_right) - int32_t(s.draw_area_left) + 1 != Wd ||
      !gpu_ws::packet_tag_live(gpu_ws::kRepeatTags, p.source, p.words, p.count, &P))
    return;
  const int32_t X = int32_t(s.draw_area_left);
  // A flipped rectangle's texture runs from u + 1 down to u - w + 2; a copy
  // cut at its left edge starts that many texels along, either way.
  const bool flip_x = (texpage & GR_TEXPAGE_FLIP_X) != 0;
  // The texels must stay within 0 to 255: flipped, the lowest is u - w + 2 and the highest u + 1;
  // otherwise the last is u + w - 1.
  const bool wraps = flip_x ? u + 2 < w || u > 254 : u + w > 256;
  if (P < 1 || P > 4096 || x < -8192 || x > 8192 || w < 1 || w > 256 || wraps || Wd < 1 || Wd > 1024 || X > 1023 ||
      H > 2048)
    return;
  // First and last repeat that touch the widened picture. For x = 0, w = P = 64, X = 0, Wd = 320
  // and H = 53, k runs from -floor(116 / 64) = -1 to floor(372 / 64) = 5.
  const int64_t k_lo = -floor_div(int64_t(x) + w + H - X - 1, P), k_hi = floor_div(int64_t(X) + Wd + H - x - 1, P);
  if (k_hi < k_lo || k_hi - k_lo + 1 > kMaxSpans) return;

  struct Span {
    int32_t x, w, u;
  };
  Span spans[kMaxSpans];
  int32_t n = 0;
  // Half-open ranges that leave out the picture itself, so repeats inside it are not drawn again.
  const int32_t margins[2][2] = {{X - H, X}, {X + Wd, X + Wd + H}};
  for (int64_t k = k_lo; k <= k_hi; ++k) {
    const int32_t cx = x + int32_t(k) * P;
    for (const auto& m : margins) {
      const int32_t lo = cx > m[0] ? cx : m[0], hi = cx + w < m[1] ? cx + w : m[1];
      if (hi <= lo) continue;
      // A copy wider than the picture can touch both margins, so the limit on k alone does not
      // bound n. Nothing has been drawn yet at this point.
      if (n == kMaxSpans) return;
      // In the example above, copy -1 starts at -64 and is cut at -53, so it begins 11 texels
      // along: u + 11, or u - 11 when flipped.
      spans[n++] = Span{lo, hi - lo, flip_x ? u - (lo - cx) : u + (lo - cx)};
    }
  }
  const int32_t wide_left = X - H, wide_right = int32_t(s.draw_area_right) > X + Wd + H - 1
                                                    ? int32_t(s.draw_area_right)
                                                    : X + Wd + H - 1;
  if (y > int32_t(s.draw_area_bottom) || y + h - 1 < int32_t(s.draw_area_top)) return;
  for (int32_t i = 0; i < n; ++i) {
    const Span& sp = spans[i];
    if (sp.x > wide_right || sp.x + sp.w - 1 < wide_left) continue;
    gr_draw_textured_rect(sp.x, y, sp.w, h, sp.u, v, clut_x, clut_y, texpage);
  }
}
