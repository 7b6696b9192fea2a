// The display aspect and the widescreen layer: the adaptive aspect that
// follows the window, the widescreen start at the game's entry and the
// re-application whenever the aspect or the mode changed.
#include <SDL3/SDL.h>

#include <numeric>

#include "host/frame/present.h"
#include "host/frame/present_state.h"
#include "host/runtime/presentation_settings.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/gpu/render/vk_backend.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "state/netplay/netplay.h"

namespace host_present {
// The one present state, created on the first call; the present code in present_frame.cpp works on
// the same object.
PresentState& state() {
  static PresentState s;
  return s;
}
}  // namespace host_present

using host_present::state;

namespace {

// Cross-multiplied in 64 bits, so unreduced shapes match without rounding: 640:480 gives 1920 on
// both sides.
bool is_4_3(int32_t n, int32_t d) { return 3 * int64_t(n) == 4 * int64_t(d); }

// The GTE and the widescreen layer for the display aspect, as the
// widescreen start applies them.
void apply_display_aspect() {
  const HostPresentationSettings& s = g_host_presentation;
  int32_t n = s.display_aspect_num, d = s.display_aspect_den;
  // The last argument is the mode, numbered as in psx_widescreen_reapply. In mode 0 both sides get
  // 4:3, in mode 1 both get the display aspect, and in mode 2 only the widescreen layer does while
  // the GTE stays at 4:3.
  if (is_4_3(n, d) || s.native_view_wide) {
    gte_set_display_aspect_ex(4, 3);
    gpu_ws_configure(4, 3, s.ws_margin, s.ws_flag, 0);
  } else if (!s.native_wide) {
    gte_set_display_aspect_ex(n, d);
    gpu_ws_configure(n, d, s.ws_margin, s.ws_flag, 1);
  } else {
    gte_set_display_aspect_ex(4, 3);
    gpu_ws_configure(n, d, s.ws_margin, s.ws_flag, 2);
  }
}

}  // namespace

void host_adaptive_aspect(int32_t w, int32_t h, int32_t max_num, int32_t max_den, int32_t* num, int32_t* den) {
  int32_t n = 4, d = 3;
  // One pixel of slack: 641x480 still counts as 4:3 (1920 is not above 1920), 642x480 does not.
  if (w > 0 && h > 0 && int64_t(w - 1) * 3 > int64_t(h) * 4) {
    // With a 21:9 maximum, 1920x1080 gives 17280 < 22680 and reduces by 120 to 16:9; 3440x1440
    // gives 30960 against 30240 and takes the maximum.
    if (int64_t(w) * max_den < int64_t(max_num) * h) {
      int32_t g = std::gcd(w, h);
      n = w / g;
      d = h / g;
    } else {
      n = max_num;
      d = max_den;
    }
  }
  *num = n;
  *den = d;
}

void host_present_adaptive_aspect(void) {
  HostPresentationSettings& s = g_host_presentation;
  SDL_Window* window = g_host_present_target.window;
  if (!s.adaptive_aspect || !window) return;
  int w = 0, h = 0;
  if (!SDL_GetWindowSize(window, &w, &h) || w <= 0 || h <= 0) return;
  int32_t n, d;
  host_adaptive_aspect(w, h, s.adaptive_aspect_max_num, s.adaptive_aspect_max_den, &n, &d);
  // An unchanged shape stops here, so the renderers are only touched when the aspect really moves.
  if (n == s.display_aspect_num && d == s.display_aspect_den) return;
  s.display_aspect_num = n;
  s.display_aspect_den = d;
  vk_renderer_set_display_aspect(n, d);
  if (SDL_Renderer* r = g_host_present_target.renderer) {
    // Multiplied before dividing to keep precision: 16:9 at factor 1 gives 853 by 480.
    s.sdl_logical_width = n * s.supersampling * 480 / d;
    SDL_SetRenderLogicalPresentation(r, s.sdl_logical_width, s.supersampling * 480,
                                     SDL_LOGICAL_PRESENTATION_LETTERBOX);
  }
  // Must be cleared before the aspect is applied, or apply_display_aspect would take its 4:3
  // branch.
  s.native_view_wide = 0;
  if (state().widescreen_live) apply_display_aspect();
  psx_widescreen_reapply();
}

void host_present_widescreen_step(void) {
  if (!state().widescreen_live && fntrace_is_game_started()) {
    const HostPresentationSettings& s = g_host_presentation;
    state().widescreen_live = 1;
    apply_display_aspect();
    bool wide = !is_4_3(s.display_aspect_num, s.display_aspect_den);
    gpu_ws_configure_native_cull(wide && s.native_view_wide, s.display_aspect_num, s.display_aspect_den, 320, 240);
    // -1 equals none of the modes 0 to 2, so the reapply below cannot skip its work.
    state().applied_mode = -1;
  }
  psx_widescreen_reapply();
}

void psx_widescreen_reapply(void) {
  if (!state().widescreen_live) return;
  const HostPresentationSettings& s = g_host_presentation;
  int32_t n = s.display_aspect_num, d = s.display_aspect_den;
  int mode;
  if (is_4_3(n, d)) {
    mode = 0;
  } else if (s.netplay_split_layout) {
    // The split layout goes native-wide only in active netplay, after a vertically split frame and
    // on a display wider than 4:3. This can change with the game's picture, which is why the step
    // runs every frame.
    bool wider = 3 * int64_t(n) > 4 * int64_t(d);
    mode = psx_netplay_active() && gpu_last_frame_vertical_split_screen() && wider ? 2 : 1;
  } else {
    mode = s.native_wide ? 2 : 1;
  }
  // Remembering what was applied makes the per-frame call cheap.
  if (mode == state().applied_mode && n == state().applied_num && d == state().applied_den) return;
  state().applied_mode = mode;
  state().applied_num = n;
  state().applied_den = d;
  // In mode 2 the GTE keeps 4:3 and the extra width is left to the widescreen layer.
  if (mode == 1) gte_set_display_aspect_ex(n, d);
  else gte_set_display_aspect_ex(4, 3);
  gpu_ws_configure(n, d, s.ws_margin, s.ws_flag, mode);
}

void host_present_forget_widescreen(void) { state().applied_mode = -1; }
void host_present_set_widescreen_live(int live) { state().widescreen_live = live ? 1 : 0; }
int host_present_widescreen_live(void) { return state().widescreen_live; }
