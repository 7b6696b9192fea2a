// The run-time video, aspect and audio settings (see video_settings.h).
//
// A fixed aspect applied at run time turns any stretch off, reaches both
// renderers and the SDL 2D renderer's logical size, and re-applies the
// widescreen layer; in the native render mode it also reconfigures the
// native view on its 320 x 240 base. A stretch is a 4:3 picture widened to
// the window's shape, so it first resets the aspect to 4:3.
#include "host/runtime/video_settings.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>

#include "host/frame/present.h"
#include "host/run/native/native_present.h"
#include "host/run/native/native_services.h"
#include "host/run/presenter_cadence.h"
#include "host/runtime/native_mode_control.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/runtime_settings.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/native_view/gl_native_settings.h"
#include "render/gl/presentation/gl_post.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/spu/spu_shadow.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/screen_lut.h"
#include "runtime/gpu/render/vk_backend.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"

namespace {

// Applies video, aspect and audio changes while the program runs. A setter normally brings the
// value into range, stores it in the run-time or presentation record, then passes it to the
// renderer, SDL or the sound unit, so the getters report what was actually taken. Aspect changes
// share the helpers below, which keep the stored aspect, both renderers, the logical size and the
// widescreen layer in step. Vsync and native frame rate changes end by applying the presenter
// cadence again.
constexpr int32_t kNativeBaseW = 320, kNativeBaseH = 240;

HostRuntimeSettings& rt() { return host_runtime_settings(); }
HostPresentationSettings& pres() { return g_host_presentation; }

// Compares the ratio rather than the numbers, so 640:480 counts as 4:3 too.
bool is_4_3(int64_t n, int64_t d) { return 3 * n == 4 * d; }

// Strictly wider than 4:3, since 4:3 itself would stretch nothing, and up to 32:9. Unlike the
// aspect rule it does not limit the numbers to 99, so a window size such as 2560:1080 passes.
bool stretch_valid(int64_t n, int64_t d) { return n > 0 && d > 0 && 3 * n > 4 * d && 9 * n <= 32 * d; }

void set_logical_presentation(int32_t width) {
  SDL_Renderer* r = g_host_present_target.renderer;
  if (!r) return;
  // The logical height is 480 lines for each supersampling step, and callers scale the width to
  // match: 16:9 at factor 2 gives 1706 x 960. Without an SDL renderer the function has already
  // returned and the stored width stays as it was.
  const int32_t height = pres().supersampling * 480;
  pres().sdl_logical_width = width;
  SDL_SetRenderLogicalPresentation(r, width, height, SDL_LOGICAL_PRESENTATION_LETTERBOX);
}

void reapply_widescreen() {
  host_present_forget_widescreen();
  psx_widescreen_reapply();
}

void configure_native_view(bool wide, int32_t n, int32_t d) {
  const HostNativeServices& native = host_native_services();
  // Only the cull setup depends on wide. The two view hooks get 1 in either case, with the aspect
  // carrying the shape, so a return to 4:3 reaches them as well.
  gpu_ws_configure_native_cull(wide ? 1 : 0, n, d, kNativeBaseW, kNativeBaseH);
  native.auth_configure_native_view(1, n, d, kNativeBaseW, kNativeBaseH);
  native.configure_native_view(1, n, d, kNativeBaseW, kNativeBaseH);
}

void set_renderer_aspect(int32_t n, int32_t d) {
  gl_renderer_set_display_aspect(n, d);
  vk_renderer_set_display_aspect(n, d);
}

void store_fixed_aspect(int32_t n, int32_t d) {
  pres().display_aspect_num = n;
  pres().display_aspect_den = d;
  pres().adaptive_aspect = 0;
  std::printf("corvane: mod selected fixed display aspect %u:%u\n", unsigned(n), unsigned(d));
}

// A fixed aspect at run time, after the rule has passed.
void apply_fixed_aspect(int32_t n, int32_t d) {
  store_fixed_aspect(n, d);
  // The stored stretch has to go too, because the window size setter prefers a stretch over the
  // aspect.
  rt().display_stretch_num = rt().display_stretch_den = 0;
  gl_renderer_set_display_stretch(0, 0);
  set_renderer_aspect(n, d);
  // Multiplies before dividing to keep precision. With n at most 99 and a factor of at most 8 the
  // product is at most 380,160, well within 32 bits.
  set_logical_presentation(n * pres().supersampling * 480 / d);
  reapply_widescreen();
}

}  // namespace

void host_native_temporal_guard_apply(bool smooth) {
  // Both conditions are needed, so a call outside the native render mode clears the guard and the
  // terrain coverage.
  const bool on = rt().native_render_mode && smooth;
  gpu_ws_set_temporal_cull_guard_pixels(on ? 8 : 0);
  host_native_services().auth_set_terrain_temporal_coverage(on ? 1 : 0);
}

int32_t psx_video_get_supersampling(void) { return pres().supersampling; }
int32_t psx_video_get_antialiasing(void) { return pres().antialiasing_mode; }
int32_t psx_video_get_antialiasing_factor(void) { return rt().antialiasing_factor; }
int32_t psx_video_get_screen_model(void) { return rt().screen_model; }
int32_t psx_video_get_window_width(void) { return rt().window_width; }
int32_t psx_video_get_vsync(void) { return rt().vsync_mode; }
int32_t psx_audio_get_spu_hq(void) { return rt().spu_hq ? 1 : 0; }
int32_t psx_ws_get_native_wide(void) { return pres().native_wide; }
int32_t psx_frame_interpolation_enabled(void) { return rt().frame_interpolation; }

int32_t psx_video_get_scanlines(float* strength) {
  // The strength is reported even while scanlines are off, so a menu can show the value that would
  // apply.
  if (strength) *strength = rt().scanline_strength;
  return rt().scanlines ? 1 : 0;
}

void psx_video_get_aspect(int32_t* num, int32_t* den) {
  if (num) *num = pres().display_aspect_num;
  if (den) *den = pres().display_aspect_den;
}

int32_t psx_video_get_display_stretch(int32_t* num, int32_t* den) {
  const HostRuntimeSettings& s = rt();
  // With no stretch the outputs are left untouched, so callers must check the result before using
  // them.
  if (s.display_stretch_num <= 0 || s.display_stretch_den <= 0) return 0;
  if (num) *num = s.display_stretch_num;
  if (den) *den = s.display_stretch_den;
  return 1;
}

int32_t psx_video_get_native_depth_test(void) { return gl_renderer_native_depth_test(); }
void psx_video_set_native_depth_test(int32_t on) { gl_renderer_set_native_depth_test(on); }

void psx_video_set_scanlines(int32_t on, float strength) {
  HostRuntimeSettings& s = rt();
  s.scanlines = on != 0;
  // A strength outside 0 to 1 keeps the previous one; NaN fails both comparisons and is ignored in
  // the same way.
  if (strength >= 0.0f && strength <= 1.0f) s.scanline_strength = strength;
  gl_renderer_set_scanlines(s.scanlines ? 1 : 0, s.scanline_strength);
}

void psx_video_set_supersampling(int32_t factor) {
  pres().supersampling = std::clamp(factor, 1, 8);
  // The native layer renders at its own resolution.
  if (!rt().native_render_mode) gr_set_scale(pres().supersampling);
}

void psx_video_set_antialiasing(uint32_t mode) {
  // Modes above 5 turn anti-aliasing off instead of being clamped to the highest mode.
  pres().antialiasing_mode = mode > 5 ? 0 : int32_t(mode);
  // The temporal mode takes at most four samples.
  if (pres().antialiasing_mode == 3 && rt().antialiasing_factor > 4) rt().antialiasing_factor = 4;
  gl_renderer_set_antialiasing(pres().antialiasing_mode);
  // Sent again because the change of mode may just have lowered it. The earlier factor is not
  // remembered: 8 cut to 4 here stays 4 after leaving mode 3.
  gl_renderer_set_antialiasing_factor(rt().antialiasing_factor);
}

void psx_video_set_antialiasing_factor(uint32_t factor) {
  // Other counts fall back to 4, so 3 becomes 4; in mode 3 a request for 8 or 16 is then cut to 4
  // as well.
  int32_t f = (factor == 1 || factor == 2 || factor == 4 || factor == 8 || factor == 16) ? int32_t(factor) : 4;
  if (pres().antialiasing_mode == 3) f = std::min(f, 4);
  rt().antialiasing_factor = f;
  gl_renderer_set_antialiasing_factor(f);
}

void psx_video_set_screen_model(int32_t model) {
  rt().screen_model = std::clamp(model, 0, 3);
  gpu_set_screen_kind(rt().screen_model);
}

// Shrinks the wanted width until the window fits the usable area, and never widens it. For 1920 at
// 16:9 in 1366 x 728, the width drops to 1366, whose height of 768 is too tall, so the height
// limit gives 1294 x 727. num and den must be above zero because both are divided by; a usable
// size of 0 means no limit is known.
void host_window_fit(int32_t width, int32_t num, int32_t den, int32_t usable_w, int32_t usable_h, int32_t* out_w,
                     int32_t* out_h) {
  int64_t w = width;
  if (usable_w > 0 && usable_h > 0) {
    w = std::min<int64_t>(w, usable_w);
    if (int64_t(den) * w / num > usable_h) w = int64_t(num) * usable_h / den;
  }
  *out_w = int32_t(w);
  *out_h = int32_t(int64_t(den) * w / num);
}

void psx_video_set_window_width(int32_t width) {
  HostRuntimeSettings& s = rt();
  // The width is stored before the window check, so a choice made without a window is still kept.
  s.window_width = std::clamp(width, 640, 7680);
  SDL_Window* window = g_host_present_target.window;
  if (!window) return;
  int32_t n = pres().display_aspect_num, d = pres().display_aspect_den;
  // An active stretch decides the window's shape, because the stored aspect is 4:3 while one is
  // on.
  if (s.display_stretch_num > 0 && s.display_stretch_den > 0) {
    n = s.display_stretch_num;
    d = s.display_stretch_den;
  }
  // Guards the divisions in host_window_fit.
  if (n <= 0 || d <= 0) n = 4, d = 3;
  SDL_Rect usable = {0, 0, 0, 0};
  // If SDL cannot report the bounds, the zero size makes host_window_fit skip the limits.
  if (!SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable)) usable = {0, 0, 0, 0};
  int32_t w = 0, h = 0;
  host_window_fit(s.window_width, n, d, usable.w, usable.h, &w, &h);
  SDL_SetWindowSize(window, w, h);
}

void psx_video_set_vsync(int32_t mode) {
  // Reduces the request to its sign: any negative value is adaptive, any positive one is on.
  rt().vsync_mode = mode < 0 ? -1 : mode > 0 ? 1 : 0;
  apply_presenter_cadence();
}

void psx_audio_set_spu_hq(int32_t on) {
  rt().spu_hq = on != 0;
  spu_shadow_set_enabled(on);
}

void psx_frame_interpolation_set(int32_t on) {
  rt().frame_interpolation = on != 0 ? 1 : 0;
  native_render_mode_control_set_interpolation(&host_native_mode_control(), on != 0);
}

void psx_frame_interpolation_set_suspended(int32_t suspended) {
  if (!g_host_present_roads.gl_ready) return;
  // While the mode control holds native presentation, interpolation stays
  // suspended whatever the player asks.
  NativeRenderModeControlState held{};
  // The held flag counts only when the snapshot succeeded; otherwise the caller's request alone
  // decides.
  const bool native_held =
      native_render_mode_control_snapshot(&host_native_mode_control(), &held) && held.native_held;
  gl_renderer_set_interpolation_suspended(suspended != 0 || native_held ? 1 : 0);
}

int32_t psx_native_semantic_fps_set(int32_t fps) {
  // Answers 0 before any setting changes here, whether the rate is out of range or the native hook
  // refuses it. The range is tested first, so the hook sees only 30 to 240.
  if (fps < 30 || fps > 240 || !host_native_services().set_native_interpolation_fps(fps)) return 0;
  HostRuntimeSettings& s = rt();
  s.native_presenter_fps = fps;
  // Smoothing follows the rate: 60 and above turns it on, 59 and below turns it off.
  pres().smooth_60fps = fps >= 60 ? 1 : 0;
  host_native_temporal_guard_apply(fps >= 60);
  // The native render mode control takes the request when it starts.
  s.smooth_60fps_request = pres().smooth_60fps;
  const HostNativeServices& native = host_native_services();
  // Outside the native render mode host is null and no period is sent; the stored rate is all that
  // changes.
  if (void* host = s.native_render_mode ? host_native_presentation_host() : nullptr) {
    const HostCadenceInputs in = host_cadence_inputs();
    const HostNativePeriod p = host_native_present_period(fps, in.presenter_thread, s.vsync_mode, in.panel_hz);
    // -1 differs from 0: the new rate and the smoothing are already stored by now, but the running
    // presenter did not take the period.
    if (!native.host_set_period(host, p.period_ns)) return -1;
  }
  apply_presenter_cadence();
  return 1;
}

void psx_ws_set_native_wide(int32_t on) {
  HostPresentationSettings& p = pres();
  p.native_wide = on != 0 ? 1 : 0;
  // While the native view is configured wide, only the choice is recorded and the GTE and the
  // widescreen layer are left alone.
  if (p.native_view_wide) return;
  const int32_t n = p.display_aspect_num, d = p.display_aspect_den;
  if (rt().ws_configured && !is_4_3(n, d)) {
    // When the game draws wide by itself the GTE must stay at 4:3, or the picture would be widened
    // twice.
    if (p.native_wide) gte_set_display_aspect_ex(4, 3);
    else gte_set_display_aspect_ex(n, d);
    gpu_ws_configure(n, d, uint32_t(p.ws_margin), p.ws_flag, p.native_wide ? 2 : 1);
  }
  reapply_widescreen();
}

int32_t psx_video_set_aspect_runtime(int32_t num, int32_t den, int32_t native_wide) {
  if (num <= 0 || den <= 0) return 0;
  // The native-wide choice stands even when the aspect is refused.
  pres().native_wide = native_wide != 0 ? 1 : 0;
  if (!host_display_aspect_valid(num, den)) {
    std::fprintf(stderr, "corvane: mod rejected invalid display aspect %u:%u\n", unsigned(num), unsigned(den));
    return 0;
  }
  apply_fixed_aspect(num, den);
  const bool wide = !is_4_3(num, den);
  const bool native = rt().native_render_mode;
  // A native view counts as wide only in the native render mode and for a shape other than 4:3.
  pres().native_view_wide = wide && native ? 1 : 0;
  if (native) {
    configure_native_view(wide, num, den);
    // apply_fixed_aspect has already done this once, but before the native view took its new
    // shape, so it is repeated.
    reapply_widescreen();
  }
  return 1;
}

int32_t psx_debug_display_aspect(uint32_t num, uint32_t den, int32_t adaptive) {
  // The adaptive form only stores the maximum. The fixed form below is applied at once, but unlike
  // psx_video_set_aspect_runtime it leaves the native-wide choice and the native view as they are.
  if (adaptive) return psx_mod_set_adaptive_display_aspect(num, den);
  if (!host_display_aspect_valid(num, den)) {
    std::fprintf(stderr, "corvane: mod rejected invalid display aspect %u:%u\n", num, den);
    return 0;
  }
  apply_fixed_aspect(int32_t(num), int32_t(den));
  return 1;
}

int32_t psx_video_set_display_stretch(int32_t num, int32_t den) {
  if (!stretch_valid(num, den)) return 0;
  HostPresentationSettings& p = pres();
  HostRuntimeSettings& s = rt();
  // A plain 4:3 picture first, then widened to the stretch.
  p.native_wide = 0;
  store_fixed_aspect(4, 3);
  // Cleared while the 4:3 state is being applied, so nothing called in between finds the old
  // stretch; the new one is stored once that is done.
  s.display_stretch_num = s.display_stretch_den = 0;
  gl_renderer_set_display_stretch(0, 0);
  set_renderer_aspect(4, 3);
  // 1920 / 3 is 4 * 480 / 3, the 4:3 width for one supersampling step, so factor 1 gives 640.
  set_logical_presentation(p.supersampling * 1920 / 3);
  reapply_widescreen();
  p.native_view_wide = 0;
  if (s.native_render_mode) configure_native_view(false, 4, 3);
  reapply_widescreen();
  s.display_stretch_num = num;
  s.display_stretch_den = den;
  // The renderers take the stretch as their display aspect, while the stored aspect stays 4:3;
  // psx_video_get_aspect therefore still reports 4:3 under a stretch.
  gl_renderer_set_display_aspect(num, den);
  gl_renderer_set_display_stretch(num, den);
  vk_renderer_set_display_aspect(num, den);
  // The stretch rule limits only the ratio, not the size of the numbers, so the product is formed
  // in 64 bits. At factor 1, 2560:1080 gives a width of 1137.
  set_logical_presentation(int32_t(int64_t(num) * p.supersampling * 480 / den));
  return 1;
}
