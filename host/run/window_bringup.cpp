// Window bring-up (see device_bringup.h): SDL's hints and subsystems, the
// players' gamepads, audio, the window with its icon, then the presentation
// road: the OpenGL renderer's context (with the bezel artwork a mod chose)
// on an OpenGL window when that renderer was chosen, else (or when its
// context cannot be had) the SDL renderer with its streaming texture. Both
// roads keep the CPU frame buffer.
#include <SDL3/SDL.h>

#include <cstdio>

#include "host/audio/audio_pump.h"
#include "host/frame/present.h"
#include "host/run/bezel_artwork.h"
#include "host/run/device_bringup.h"
#include "host/run/pad_capture.h"
#include "host/run/replay_frame.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/images/window_icon.h"
#include "runtime/core/trace/latency_ring.h"
#include "runtime/devices/spu/audio_trace.h"
#include "host/frame/present_cadence.h"
#include "host/run/native/native_gate.h"
#include "host/run/native/native_present.h"
#include "host/run/presenter_cadence.h"
#include "render/gl/native_view/gl_native_settings.h"
#include "launcher/core/menu/runtime_menu.h"
#include "state/rewind/rewind.h"
#include "host/osd/osd.h"
#include "host/runtime/screenshot_handshake.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/presentation/gl_present.h"
#include "runtime/gpu/render/gr_backend.h"
#include "host/frame/pacing_state.h"
#include "host/runtime/mod_policy.h"

namespace {

// The aspect the window and the logical presentation follow: the stretch
// pair when set, else the display aspect.
void present_aspect(int32_t* a, int32_t* b) {
  // The stretch pair counts only when both halves are positive; a pair such as 16 and 0 is passed
  // over. Both results are above zero on either path, so create_software_road can divide by b.
  const HostRuntimeSettings& rt = host_runtime_settings();
  if (rt.display_stretch_num > 0 && rt.display_stretch_den > 0) {
    *a = rt.display_stretch_num;
    *b = rt.display_stretch_den;
  } else {
    *a = g_host_presentation.display_aspect_num > 0 ? g_host_presentation.display_aspect_num : 4;
    *b = g_host_presentation.display_aspect_den > 0 ? g_host_presentation.display_aspect_den : 3;
  }
}

// Runs before SDL_Init because the joystick hints are read as the gamepad subsystem starts.
// SDL_SetHint gives way to an environment variable of the same name; the enhanced-reports hint is
// set with override priority, so it holds regardless.
void set_hints() {
  SDL_SetHint("SDL_RENDER_SCALE_QUALITY", g_host_presentation.antialiasing_mode ? "1" : "0");
  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  SDL_SetHint("SDL_JOYSTICK_HIDAPI", "1");
  SDL_SetHint("SDL_JOYSTICK_RAWINPUT", "0");
  SDL_SetHintWithPriority("SDL_JOYSTICK_ENHANCED_REPORTS", "1", SDL_HINT_OVERRIDE);
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_XBOX", "1");
}

SDL_Window* create_window(const HostStartupState& state, bool opengl) {
  const HostRuntimeSettings& rt = host_runtime_settings();
  SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE;
  if (opengl) {
    // The context attributes have to be set before SDL_CreateWindow, since the window's pixel
    // format is picked from them. They ask for a 3.3 core context with a double buffer and 8
    // stencil bits.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    flags |= SDL_WINDOW_OPENGL;
  }
  if (rt.fullscreen == 1 || rt.fullscreen == 2) flags |= SDL_WINDOW_FULLSCREEN;
  int32_t a = 4, b = 3;
  present_aspect(&a, &b);
  SDL_Rect usable = {0, 0, 0, 0};
  // When the bounds cannot be read the rectangle is cleared again, so host_window_size gets a
  // usable size of 0 by 0 rather than leftovers.
  if (!SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable)) usable = {0, 0, 0, 0};
  int32_t w = 0, h = 0;
  host_window_size(rt.window_width, usable.w, usable.h, a, b, &w, &h);
  SDL_Window* window = SDL_CreateWindow(state.game.window_title.c_str(), w, h, flags);
  if (!window) {
    std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
    return nullptr;
  }
  return window;
}

// The CPU frame buffer: -1, or the failure status with a message.
int create_staging() {
  HostPresentTarget& t = g_host_present_target;
  HostPresentationSettings& p = g_host_presentation;
  // The scale is 1 under netplay and otherwise the supersampling factor, at least 1.
  // bring_up_opengl may rewrite that factor, so on the OpenGL road this runs after it.
  const int32_t f = host_present_netplay_flagged() ? 1 : (p.supersampling > 0 ? p.supersampling : 1);
  const size_t bytes = host_present_staging_bytes(f);
  t.staging = static_cast<uint32_t*>(SDL_malloc(bytes));
  if (!t.staging) {
    std::fprintf(stderr, "failed to allocate %dx staging buffer\n", f);
    return HOST_EXIT_FAILURE;
  }
  // The size is recorded only once the allocation has succeeded. The buffer comes from SDL_malloc
  // and is given back with SDL_free in host_finish_run.
  t.staging_bytes = bytes;
  return -1;
}

int menu_needs_present() { return psx_runtime_menu_needs_present() ? 1 : 0; }

// What the OpenGL presents ask of the host: the on-screen display, the
// screenshot handshake and whether driver vsync paces the frames.
void install_gl_present_hooks() {
  // The table is filled by position, so its order must match the fields of GlPresentHostHooks. It
  // is static because its address is handed over and must stay valid after this function returns.
  static const GlPresentHostHooks hooks = {host_osd_needs_present,         host_osd_image_fit,
                                           host_osd_volume_image,          host_osd_present_done,
                                           present_shot_take,              present_shot_done,
                                           psx_present_vsync_owns_cadence, menu_needs_present,
                                           psx_runtime_menu_pre_swap_target, psx_rewind_overlay_image,
                                           psx_rewind_slide};
  gl_present_set_host_hooks(&hooks);
}

// The OpenGL context on the window; false (with the backend back on
// software) when it cannot be had.
bool bring_up_opengl() {
  HostPresentTarget& t = g_host_present_target;
  HostPresentRoads& roads = g_host_present_roads;
  const HostRuntimeSettings& rt = host_runtime_settings();
  gl_renderer_set_swap_interval(choose_swap_interval());
  roads.gl_ready = gl_renderer_init_context(t.window) ? 1 : 0;
  if (!roads.gl_ready) {
    // The OpenGL choice is undone in full: software backend, no dual raster. The window stays, and
    // create_software_road puts its renderer on that same window.
    gr_set_backend(0);
    gl_renderer_set_cpu_auth_dual(0);
    roads.netplay_dual_raster = 0;
    return false;
  }
  if (!rt.bezel_artwork_path.empty()) host_load_bezel_artwork(rt.bezel_artwork_path);
  install_gl_present_hooks();
  psx_runtime_menu_init(t.window);
  if (roads.netplay_dual_raster) gl_renderer_set_cpu_auth_dual(1);
  HostPresentationSettings& p = g_host_presentation;
  // Outside native rendering and netplay the factor follows the scale the backend reports, so
  // create_staging sizes the CPU buffer to match.
  if (!rt.native_render_mode && !host_present_netplay_flagged()) p.supersampling = gr_scale();
  const int blend = host_mod_policy().frame_interpolation_blend == 1 ? 1 : 0;
  // The period is in milliseconds: 20 gives 50 frames a second. With no period set yet, 59.94
  // stands in and the division by zero is avoided.
  const double guest_fps = pacing_period_ms > 0 ? 1000.0 / pacing_period_ms : 59.94;
  gl_renderer_set_interpolation(rt.frame_interpolation && !rt.native_render_mode, blend, host_panel_refresh_hz(),
                                double(rt.frame_interpolation_fps), guest_fps);
  return true;
}

int create_software_road() {
  HostPresentTarget& t = g_host_present_target;
  HostPresentationSettings& p = g_host_presentation;
  // Must give the same factor as create_staging, because the texture below and the CPU buffer are
  // both sized from it.
  const int32_t f = host_present_netplay_flagged() ? 1 : (p.supersampling > 0 ? p.supersampling : 1);
  // Renderer creation gets a second try; the loop stops as soon as one succeeds.
  for (int attempt = 0; attempt < 2 && !t.renderer; ++attempt) t.renderer = SDL_CreateRenderer(t.window, nullptr);
  if (!t.renderer) {
    std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", SDL_GetError());
    return HOST_EXIT_FAILURE;
  }
  if (t.want_vsync) SDL_SetRenderVSync(t.renderer, 1);
  int32_t a = 4, b = 3;
  present_aspect(&a, &b);
  // Multiplying before dividing keeps the integer result close: 4:3 at factor 1 gives 4 * 480 / 3
  // = 640, at factor 2 it gives 1280 by 960, and 16:9 gives 853 with the fraction dropped.
  p.sdl_logical_width = a * f * 480 / b;
  SDL_SetRenderLogicalPresentation(t.renderer, p.sdl_logical_width, f * 480, SDL_LOGICAL_PRESENTATION_LETTERBOX);
  // Success is -1 here, so any status of 0 or more ends the bring-up.
  if (create_staging() >= 0) return HOST_EXIT_FAILURE;
  // The texture is made once for the largest picture, scaled by the factor, so a change of picture
  // size needs no new texture.
  t.texture = SDL_CreateTexture(t.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                HOST_PRESENT_WIDEST_PICTURE * f, 576 * f);
  if (!t.texture) {
    std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", SDL_GetError());
    return HOST_EXIT_FAILURE;
  }
  SDL_SetTextureScaleMode(t.texture, p.antialiasing_mode ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
  return -1;
}

}  // namespace

// A negative result means the run goes on; 0 or more is the status to leave with. Headless runs
// skip SDL, pads, audio and the window and return what their gate says.
int host_bring_up_window(HostStartupState* state, const char* program_path) {
  if (state->headless) return host_native_gate_headless();
  HostRuntimeSettings& rt = host_runtime_settings();
  set_hints();
  const SDL_InitFlags want = SDL_INIT_VIDEO | SDL_INIT_GAMEPAD;
  // SDL_WasInit returns the subsystems already running, so SDL_Init is called only when video or
  // gamepad support is still absent.
  if (SDL_WasInit(want) != want && !SDL_Init(want)) {
    std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
    std::fputs("corvane: no display to open the window on; --headless runs without a window\n", stderr);
    return HOST_EXIT_FAILURE;
  }
  // The mapping is loaded before the gamepads are opened, so they open with it in place.
  host_pads_load_mapping(*state, program_path);
  host_pads_open_gamepads();
  // Here 0 means go on and any other value is returned, unlike the -1 used by the steps further
  // down.
  if (const int status = host_replay_attach()) return status;
  audio_trace_init();
  // The run goes on without sound when there is no audio device.
  if (!psx_audio_open(rt.audio_frequency))
    std::fprintf(stderr, "corvane: audio could not be opened (%s); running without sound\n", SDL_GetError());

  HostPresentTarget& t = g_host_present_target;
  // The backend is read before the window exists because the OpenGL flag has to be given at
  // creation.
  const bool opengl = gr_backend() == GR_BACKEND_OPENGL;
  t.window = create_window(*state, opengl);
  if (!t.window) return HOST_EXIT_FAILURE;
  psx_apply_window_icon(t.window, program_path);
  // Only a windowed run with no width chosen or set is maximized; a chosen size or fullscreen is
  // left alone.
  if (!(rt.fullscreen == 1 || rt.fullscreen == 2) && !rt.window_width_chosen && rt.window_width <= 0)
    SDL_MaximizeWindow(t.window);
  track_display_refresh(true, true);
  t.want_vsync = choose_swap_interval() != 0 ? 1 : 0;

  // Without an OpenGL context the software road presents: the backend the
  // GPU draws with goes back to software.
  const bool gl = opengl && bring_up_opengl();
  // bring_up_opengl resets the backend when it fails; this also covers a backend that is neither
  // software nor OpenGL.
  if (!gl && gr_backend() != 0) gr_set_backend(0);
  if (gl && !gl_renderer_set_native_interpolation_fps(rt.native_presenter_fps)) {
    std::fprintf(stderr, "corvane: Native interpolation target initialization failed\n");
    return HOST_EXIT_FAILURE;
  }
  // Recorded after the fallback is settled, so the trace names the road in use and not the one
  // asked for.
  latency_ring_set_backend(gl ? "opengl" : "software");
  latency_ring_set_present_mode(choose_swap_interval());
  if (int status = host_native_gate(gl); status >= 0) return status;
  return gl ? create_staging() : create_software_road();
}
