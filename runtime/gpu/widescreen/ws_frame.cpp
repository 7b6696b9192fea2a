// The per-frame decisions of the widescreen layer: whether the treatment
// applies to this frame at all (the gameplay gate, frame suppression with the
// retained-scene hold and the movie test), the cull margin M that every cull
// hook adds, the native-wide half extra width H and the display width W, and
// the GTE projection counter that tells 3D frames apart.
//
// M is computed on every call from a handful of integers; only the movie
// test and the two scene predicates' answers are cached, per frame, because
// the hooks run thousands of times a frame. The markers of the last frames
// (sprite tag, game-mode 3D, 48 projections, run continuation) start at
// kNever. A GPU state restore resets the retained-scene hold. Emulation
// thread only.
#include <stdlib.h>
#include <string.h>

#include "runtime/devices/mdec/mdec.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_internal.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace gpu_ws {
namespace {

struct Cached {
  uint32_t frame;
  int valid;
  int value;
};

struct FrameState {
  WsScenePredicate world_scene;
  WsScenePredicate retained_scene;
  Cached world_answer, retained_answer, movie;
  // Retained-scene hold: armed with the display origin it was armed on, and
  // the decision it keeps.
  int hold_armed;
  uint32_t hold_key;
  int held_valid, held_value;
  // GTE projection counter.
  uint32_t projection_frame, projections, projections_last_frame;
  uint32_t game_3d_frame, busy_frame, run_frame;
  uint32_t sprite_tag_frame;
  int force_2d;  // -1 until PSX_WS_FORCE_2D is read
};

constexpr FrameState kFrameStart = {nullptr, nullptr, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 1,
                                    kNever,  0,       0,         kNever,    kNever,    kNever, kNever, -1};
FrameState s_frame = kFrameStart;

int cached(Cached& c, int (*compute)(void)) {
  const uint32_t now = frame();
  if (!c.valid || c.frame != now) {
    c.value = compute();
    c.frame = now;
    c.valid = 1;
  }
  return c.value;
}

// The slow halves stay out of line, so that the margin's common road is short.
__attribute__((noinline)) int world_scene_now() { return s_frame.world_scene() ? 1 : 0; }
__attribute__((noinline)) int retained_scene_now() { return s_frame.retained_scene(); }
__attribute__((noinline)) int movie_now() {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  return d.is_24bit || mdec_recently_active(30) ? 1 : 0;
}

bool movie() { return cached(s_frame.movie, movie_now) != 0; }

__attribute__((noinline)) void read_force_2d() {
  const char* v = getenv("PSX_WS_FORCE_2D");
  s_frame.force_2d = v && v[0] == '1';
}

bool forced_2d() {
  if (PSX_UNLIKELY(s_frame.force_2d < 0)) read_force_2d();
  return s_frame.force_2d != 0;
}

// The gate's guest word: straight from RAM when it lies there (the hooks ask
// it on every call), else through the bus.
inline uint32_t gate_word(uint32_t address) {
  const uint32_t p = address & kPhysicalMask;
  if (PSX_LIKELY(!(p & 3) && p < g_psx_ram_size && g_psx_ram)) {
    uint32_t v;
    memcpy(&v, g_psx_ram + p, 4);
    return v;
  }
  return psx_read_word(address);
}

// The gameplay gate; *world tells that its first step opened it.
bool gate_open(bool* world) {
  const Config& c = config();
  *world = false;
  if (g_aspect.mode == 2 && s_frame.world_scene && cached(s_frame.world_answer, world_scene_now)) {
    *world = true;
    return true;
  }
  if (c.gate_address && c.gate_count > 0) {
    const uint32_t v = gate_word(c.gate_address);
    for (int32_t i = 0; i < c.gate_count; ++i)
      if (v == c.gate_values[i]) return true;
    return false;
  }
  if (forced_2d() || c.full_2d) return true;
  if (c.gte_game_mode && within(s_frame.game_3d_frame, 45)) return true;
  return frame() - s_frame.sprite_tag_frame < 3;
}

uint32_t display_key() {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  return uint32_t(d.vram_x) | uint32_t(d.vram_y) << 10;
}

// The retained-scene hold around a decision (1 suppressed).
__attribute__((noinline)) bool hold(bool decision) {
  FrameState& f = s_frame;
  const bool is_movie = movie();
  const int p = cached(f.retained_answer, retained_scene_now);
  const uint32_t key = display_key();
  if (is_movie) {
    f.hold_armed = 0;
    f.held_valid = 1;
    f.held_value = 1;
    return true;
  }
  if (p == 1) {
    f.hold_armed = 1;
    f.hold_key = key;
  } else if (!(p == 2 && f.hold_armed && key == f.hold_key)) {
    f.hold_armed = 0;
    f.held_valid = 1;
    f.held_value = decision;
    return decision;
  }
  if (!f.held_valid) {
    f.held_valid = 1;
    f.held_value = decision;
  }
  return f.held_value != 0;
}

// Frame suppression (1: the treatment is off for this frame), inlined into
// the margin, which every cull hook asks.
inline bool suppressed_now() {
  bool world;
  const Config& c = config();
  const bool open = gate_open(&world);
  const bool candidate = open && (world || c.gte_game_mode || c.full_2d || forced_2d() ||
                                  within(uint32_t(gpu_offscreen_geometry_frame()), 6));
  const bool retained = g_aspect.mode == 2 && s_frame.retained_scene;
  if (candidate) return retained ? hold(false) : movie();
  return retained ? hold(true) : true;
}

}  // namespace

bool local_viewport(LocalViewport* out) {
  const Config& c = config();
  if (!c.netplay_viewport_on || g_aspect.mode != 2 || !wider_than_4_3() || !gpu_last_frame_vertical_split_screen())
    return false;
  LocalViewport v;
  if (!gpu_ws_netplay_viewport_geometry(&v.left, &v.half, &v.width, &v.extra)) return false;
  if (out) *out = v;
  return true;
}

int32_t viewport_left() {
  LocalViewport v;
  return local_viewport(&v) ? v.left : 0;
}

int32_t display_height() {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  return d.height ? d.height : 240;
}


bool suppressed() { return suppressed_now(); }

int32_t margin() {
  const Config& c = config();
  if (g_aspect.margin_override >= 0) return g_aspect.margin_override;
  const int32_t temporal = c.temporal_cull_guard_pixels;
  if (g_aspect.native_cull) return g_aspect.native_half_extra + c.cull_guard_pixels + temporal;
  if (g_aspect.mode == 2) {
    if (wider_than_4_3()) return ws_native_half_extra() + c.cull_guard_pixels + temporal;
    if (!ratio_active()) return temporal;
  } else {
    if (!ratio_active()) return temporal;
    if (g_aspect.mode == 0) return g_aspect.ratio_margin + temporal;
  }
  return suppressed_now() ? temporal : g_aspect.ratio_margin + temporal;
}

void note_sprite_tag_frame() { s_frame.sprite_tag_frame = frame(); }

FrameMarkers frame_markers() {
  return FrameMarkers{s_frame.sprite_tag_frame, s_frame.projections_last_frame, s_frame.run_frame};
}

void reset_frame_state() { s_frame = kFrameStart; }

void reset_retained_hold() {
  s_frame.hold_armed = 0;
  s_frame.hold_key = 0;
  s_frame.held_valid = 0;
  s_frame.held_value = 1;
}

}  // namespace gpu_ws

using gpu_ws::g_aspect;
using gpu_ws::s_frame;

void psx_mod_set_world_scene_predicate(WsScenePredicate predicate) {
  s_frame.world_scene = predicate;
  s_frame.world_answer.valid = 0;
}

void psx_mod_set_retained_scene_predicate(WsScenePredicate predicate) {
  s_frame.retained_scene = predicate;
  s_frame.retained_answer.valid = 0;
  gpu_ws::reset_retained_hold();
}

void psx_ws_note_gte_project(uint32_t n) {
  gpu_ws::FrameState& f = s_frame;
  const uint32_t now = gpu_ws::frame();
  if (f.projection_frame != now) {
    f.projections_last_frame = f.projection_frame == now - 1 ? f.projections : 0;
    f.projections = 0;
    f.projection_frame = now;
  }
  f.projections += n;
  if (gpu_ws::config().gte_game_mode) {
    if (f.projections < 3) return;
    f.game_3d_frame = now;
  }
  if (f.projections < 48 || f.busy_frame == now) return;
  if (f.busy_frame == now - 1) f.run_frame = now;
  f.busy_frame = now;
}

int32_t psx_ws_x_margin(void) { return gpu_ws::margin(); }

int32_t psx_ws_activation_margin(void) {
  const int32_t guard = gpu_ws::config().activation_guard_pixels;
  if (g_aspect.margin_override >= 0) return g_aspect.margin_override > 0 ? g_aspect.margin_override + guard : 0;
  const int32_t m = gpu_ws::margin();
  return m > 0 ? m + guard : 0;
}

int gpu_ws_precise_nclip_enabled(void) {
  return gpu_ws::config().precise_nclip && gpu_ws::ratio_active() && gpu_ws::treatment_on();
}

int psx_ws_backdrop_preload(void) {
  return gpu_ws::config().auto_backdrop && g_aspect.mode == 2 && !gpu_ws::suppressed();
}

int psx_ws_auto_cull_on(void) { return gpu_ws::config().auto_cull; }
int gpu_ws_nw_backdrop_enabled(void) { return gpu_ws::config().nw_backdrop; }
int gpu_ws_nw_flat_backdrop_enabled(void) { return gpu_ws::config().nw_flat_backdrop; }

int ws_gameplay_gate_open(void) {
  bool world;
  return gpu_ws::gate_open(&world);
}

int ws_frame_suppressed(void) { return gpu_ws::suppressed(); }
int ws_frame_wide(void) { return !gpu_ws::suppressed(); }

int32_t ws_display_width(void) {
  gpu_ws::LocalViewport v;
  if (gpu_ws::local_viewport(&v)) return v.half;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  return d.width ? d.width : 320;
}

int32_t ws_native_half_extra(void) {
  if (g_aspect.mode != 2 || !gpu_ws::wider_than_4_3()) return 0;
  gpu_ws::LocalViewport v;
  if (gpu_ws::local_viewport(&v)) return v.extra;
  // The hooks ask for it on every call: the division is made once per width.
  const int32_t w = ws_display_width();
  if (w != g_aspect.extra_width) {
    const int64_t aw = g_aspect.aw, ah = g_aspect.ah;
    g_aspect.extra = int32_t((4 * ah + (3 * aw - 4 * ah) * w) / (8 * ah));
    g_aspect.extra_width = w;
  }
  return g_aspect.extra;
}
