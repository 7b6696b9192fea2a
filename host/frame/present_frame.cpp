// The present: movie-start blanking, the blank display, the GPU road (the
// OpenGL renderer presents its own VRAM target or wide target), the CPU
// road's fill of the staging buffer (standard, hi-res, 24-bit copy; the
// wide route when the widescreen layer draws wide), the two picture
// filters, and then either the OpenGL renderer's CPU-frame present or the
// software road with its destination rectangle, the on-screen display,
// screenshots and the slow-present vsync fallback. On the OpenGL road the
// renderer draws the on-screen display and takes screenshots itself.
//
// The fill never writes past the staging buffer: a picture taller than the
// buffer holds is cut to the rows that fit, and the texture update to the
// texture's size.
#include <SDL3/SDL.h>
#include <stdio.h>

#include <vector>

#include "game/native_render/guest_render.h"
#include "host/frame/frame_smoothing.h"
#include "host/frame/pacing_state.h"
#include "host/frame/present.h"
#include "host/frame/present_state.h"
#include "host/frame/screenshot_png.h"
#include "host/osd/osd.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/screenshot_handshake.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/midpoint/gl_native_midpoint.h"
#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/presentation/gl_present.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/trace/latency_ring.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_readout.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/vk_backend.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "state/replay/render_baseline.h"
#include "render/gl/transactions/gl_transaction.h"
#include "host/frame/runtime_diag.h"

PSX_DEFINE HostPresentTarget g_host_present_target = {nullptr, nullptr, nullptr, nullptr, 0, 0};

using host_present::state;

namespace {

constexpr uint32_t kBlack = 0xFF000000u;

bool gl_road() { return g_host_present_roads.gl_ready != 0; }

int present_scale() { return host_present_netplay_flagged() ? 1 : g_host_presentation.supersampling; }

// The first two 24-bit pictures of a movie that starts after more than
// 305 ms of guest time without decoding are shown black.
void track_movie_start(const GpuDisplayInfo& d) {
  host_present::PresentState& st = state();
  if (!d.is_24bit) {
    st.movie_active_prev = 0;
    st.movie_blank_frames = 0;
    st.movie_rearm = 1;
    return;
  }
  int a = mdec_recently_active(3) ? 1 : 0;
  int b = a;
  if (mdec_recently_active(30)) b = a && st.movie_rearm;
  else st.movie_rearm = 1;
  if (b && !st.movie_active_prev) {
    st.movie_blank_frames = 2;
    st.movie_rearm = 0;
  }
  st.movie_active_prev = a;
}

void present_blank_software() {
  if (gl_road()) {
    gl_renderer_present_blank();
    return;
  }
  HostPresentTarget& t = g_host_present_target;
  if (!t.renderer && ensure_software_present() != 0) return;
  SDL_SetRenderDrawColor(t.renderer, 0, 0, 0, 255);
  SDL_RenderClear(t.renderer);
  host_osd_draw_sdl(t.renderer);
  SDL_RenderPresent(t.renderer);
}

// The 24-bit copy: rows from the first source line land from the first
// destination row on; the rest of the picture is black.
void copy_depth24(const GpuDisplayInfo& d, uint32_t* buf, int row_len, int rows_cap) {
  int rows = d.frame_height < rows_cap ? d.frame_height : rows_cap;
  for (int64_t i = 0; i < int64_t(rows) * row_len; ++i) buf[i] = kBlack;
  if (d.top >= rows) return;
  int n = rows - d.top < d.height ? rows - d.top : d.height;
  for (int i = 0; i < n; ++i) gpu_depth24_present_row(&d, d.skipped_lines + i, buf + int64_t(d.top + i) * row_len, row_len);
  host_present::PresentState& st = state();
  if (st.movie_blank_frames > 0) {
    st.movie_blank_frames -= 1;
    for (int64_t i = int64_t(d.top) * row_len; i < int64_t(d.top + n) * row_len; ++i) buf[i] = kBlack;
    return;
  }
  int limit = gpu_depth24_rgb_limit(d.vram_x, row_len);
  if (limit == 0 || limit >= row_len) return;
  for (int i = 0; i < n; ++i)
    for (int c = limit; c < row_len; ++c) buf[int64_t(d.top + i) * row_len + c] = kBlack;
}

void write_screenshot(SDL_Renderer* r) {
  char path[HOST_SHOT_PATH_MAX + 1];
  if (!present_shot_take(path, sizeof path)) return;
  int ok = 0;
  if (SDL_Surface* shot = SDL_RenderReadPixels(r, nullptr)) {
    if (SDL_Surface* rgb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGB24)) {
      std::vector<uint8_t> rows(size_t(rgb->w) * size_t(rgb->h) * 3);
      for (int y = 0; y < rgb->h; ++y)
        SDL_memcpy(rows.data() + size_t(y) * size_t(rgb->w) * 3,
                   static_cast<const uint8_t*>(rgb->pixels) + size_t(y) * size_t(rgb->pitch), size_t(rgb->w) * 3);
      ok = host_png_write_rgb(path, rows.data(), rgb->w, rgb->h);
      SDL_DestroySurface(rgb);
    }
    SDL_DestroySurface(shot);
  }
  present_shot_done(ok);
}

// The software road: the picture in the staging buffer to the window.
void present_software(int width, int height, int ph, int four_3, bool depth24) {
  HostPresentTarget& t = g_host_present_target;
  if ((!t.renderer || !t.texture) && ensure_software_present() != 0) return;
  const HostPresentationSettings& s = g_host_presentation;
  float tex_w = 0, tex_h = 0;
  SDL_GetTextureSize(t.texture, &tex_w, &tex_h);
  int uw = width < int(tex_w) ? width : int(tex_w), uh = height < int(tex_h) ? height : int(tex_h);
  SDL_Rect up = {0, 0, uw, uh};
  SDL_UpdateTexture(t.texture, &up, t.staging, width * 4);
  const int s2 = present_scale();
  if (height > 0 && height < s2 * 576 && width > 0 && height < int(tex_h)) {
    // A black row under the picture, so linear filtering at its lower edge
    // picks up no stale texels; kept as wide as the texture, whose width is
    // the widest picture's.
    static std::vector<uint32_t> black;
    if (black.size() < size_t(tex_w)) black.assign(size_t(tex_w), kBlack);
    SDL_Rect row = {0, height, uw, 1};
    SDL_UpdateTexture(t.texture, &row, black.data(), uw * 4);
  }
  SDL_FRect dst;
  if (four_3) {
    dst.w = float(s2 * 640);
    dst.x = float((s.sdl_logical_width - s2 * 640) / 2);
    if (ph < 240) {
      int h = ph * s2 * 480 / 240;
      dst.h = float(h > 1 ? h : 1);
      dst.y = float((s2 * 480 - int(dst.h)) / 2);
    } else {
      dst.y = 0;
      dst.h = float(s2 * 480);
    }
  } else {
    dst = {0, 0, float(s.sdl_logical_width), float(s2 * 480)};
  }
  int mode = depth24 || s.antialiasing_mode == 0 ? 0 : 1;
  if (mode != state().scale_mode || t.texture != state().scale_texture) {
    SDL_SetTextureScaleMode(t.texture, mode ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
    state().scale_mode = mode;
    state().scale_texture = t.texture;
  }
  SDL_FRect src = {0, 0, float(uw), float(uh)};
  SDL_SetRenderDrawColor(t.renderer, 0, 0, 0, 255);
  SDL_RenderClear(t.renderer);
  SDL_RenderTexture(t.renderer, t.texture, &src, &dst);
  host_osd_draw_sdl(t.renderer);
  write_screenshot(t.renderer);

  host_present::PresentState& st = state();
  st.src[0] = src.x, st.src[1] = src.y, st.src[2] = src.w, st.src[3] = src.h;
  st.dst[0] = dst.x, st.dst[1] = dst.y, st.dst[2] = dst.w, st.dst[3] = dst.h;
  st.rects_valid = 1;

  latency_ring_mark(2);
  uint64_t t0 = SDL_GetPerformanceCounter();
  SDL_RenderPresent(t.renderer);
  double ms = double(SDL_GetPerformanceCounter() - t0) * 1000.0 / double(SDL_GetPerformanceFrequency());
  latency_ring_mark(3);
  if (ms > 250.0 && !st.vsync_disabled) {
    st.slow_count += 1;
    if (st.slow_count > 2 && SDL_SetRenderVSync(t.renderer, 0)) st.vsync_disabled = 1;
  }
}

// Render transactions while the native stream is off (the host frame is
// where they present): whether one is open, and the bridge's key it
// presents under.
struct TransactionRoute {
  bool open;
  GuestRenderBridgeStateKey key;
};

bool transaction_open() {
  GuestRenderTransactionSnapshot snap;
  return guest_render_transaction_snapshot(&snap) == 0 && snap.state == GUEST_RENDER_TX_ACTIVE;
}

// The failure answer of every transaction step: the scene drops to the
// guest's own rendering.
void force_original() { guest_render_bridge_force_original(GUEST_RENDER_FALLBACK_BACKEND_FAILURE); }

// A deferred transaction resumes when the frame can present it on the GPU
// and the bridge has a key; an open one that cannot be presented is
// abandoned so the guest may observe.
TransactionRoute route_transactions(bool eligible) {
  TransactionRoute r{transaction_open(), {}};
  GuestRenderTransactionDeferred deferred;
  if (guest_render_transaction_deferred_snapshot(&deferred) == 0 && deferred.valid) {
    if (!gl_road() || !eligible || guest_render_bridge_present(&r.key) != 0) {
      guest_render_transaction_invalidate_deferred();
    } else if (guest_render_transaction_begin_deferred(r.key.scene_id, r.key.state_id,
                                                       gpu_render_vram_mutation_serial()) != 0) {
      force_original();
    } else {
      r.open = transaction_open();
    }
  }
  if (!r.open) return r;
  GuestRenderBridgeStateKey key{};
  if (guest_render_bridge_present(&key) == 0) r.key = key;
  if (!eligible) {
    guest_render_transaction_abort_before_observation(GUEST_RENDER_OBSERVE_CALLER_ABORT);
    force_original();
    r.open = false;
  }
  return r;
}

// The open transaction presented from the renderer's targets, then swapped
// and finished; false when it could not be presented (the standard present
// follows).
bool present_transaction(const TransactionRoute& route, const GpuDisplayInfo& d, int width, int aa, int fit) {
  uint64_t digest = 0;
  const bool capture = native_render_baseline_host_framebuffer_capture_due() &&
                       gr_canonical_framebuffer_digest(d.vram_x, d.vram_y, width, d.height, &digest) != 0;
  const int scale = gr_scale();
  GrPresentRequest request{};
  request.x = d.vram_x;
  request.y = d.vram_y;
  request.width = width;
  request.height = d.height;
  request.source_width = 1024 * scale;
  request.source_height = 512 * scale;
  request.scale = scale;
  request.filter = uint8_t(aa);
  request.fit = uint8_t(fit);
  if (guest_render_transaction_present(route.key.scene_id, route.key.state_id, gpu_render_vram_mutation_serial(),
                                       &request) != 1) {
    force_original();
    return false;
  }
  if (gl_renderer_swap_ready_transaction() == 1) {
    if (guest_render_transaction_post_swap_success() != 0) force_original();
    else if (capture) native_render_baseline_note_host_framebuffer_digest(digest);
  } else {
    gl_renderer_cancel_ready_transaction();
    guest_render_transaction_post_swap_failure(false);
    force_original();
  }
  return true;
}

}  // namespace

size_t host_present_staging_bytes(int32_t supersampling) {
  if (supersampling < 1) supersampling = 1;
  return size_t(supersampling) * size_t(supersampling) * size_t(HOST_PRESENT_WIDEST_PICTURE) * 576 * 4;
}

int ensure_software_present(void) {
  HostPresentTarget& t = g_host_present_target;
  HostPresentationSettings& s = g_host_presentation;
  if (!t.window) return -1;
  const int sc = present_scale();
  if (!t.renderer) {
    for (int attempt = 0; attempt < 2 && !t.renderer; ++attempt) t.renderer = SDL_CreateRenderer(t.window, nullptr);
    if (!t.renderer) {
      fprintf(stderr, "corvane: netplay SW present: SDL_CreateRenderer failed: %s\n", SDL_GetError());
      return -1;
    }
    if (t.want_vsync) SDL_SetRenderVSync(t.renderer, 1);
    int w = sc * s.display_aspect_num * 480 / (s.display_aspect_den > 0 ? s.display_aspect_den : 3);
    if (w <= 0) w = 640;
    SDL_SetRenderLogicalPresentation(t.renderer, w, sc * 480, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    s.sdl_logical_width = w;
  }
  if (!t.texture) {
    t.texture = SDL_CreateTexture(t.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  HOST_PRESENT_WIDEST_PICTURE * sc, 576 * sc);
    if (!t.texture) {
      fprintf(stderr, "corvane: netplay SW present: SDL_CreateTexture failed: %s\n", SDL_GetError());
      return -1;
    }
    if (s.antialiasing_mode != 0) SDL_SetTextureScaleMode(t.texture, SDL_SCALEMODE_LINEAR);
    state().scale_mode = -1;
  }
  if (!t.staging) {
    const size_t bytes = host_present_staging_bytes(sc);
    t.staging = static_cast<uint32_t*>(SDL_malloc(bytes));
    if (!t.staging) {
      fputs("corvane: netplay SW present: staging alloc failed\n", stderr);
      return -1;
    }
    t.staging_bytes = bytes;
  }
  return 0;
}

int host_present_frame(void) {
  host_present::PresentState& st = state();
  const HostPresentationSettings& s = g_host_presentation;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  track_movie_start(d);

  if (d.display_disabled || d.width == 0 || d.height == 0) {
    if (gl_road()) gl_renderer_native_midpoint_set_suspended(1);
    if (!guest_render_native_stream_enabled()) {
      guest_render_transaction_invalidate_deferred();
      if (transaction_open()) {
        guest_render_transaction_abort_before_observation(GUEST_RENDER_OBSERVE_CALLER_ABORT);
        force_original();
      }
    }
    apply_60fps_smoothing(nullptr, 0, 0, 0);
    present_ring_note(0, uint16_t(d.width), uint16_t(d.height), uint16_t(d.width));
    if (!st.blank_presented || st.after_load_present) {
      st.blank_presented = 1;
      st.after_load_present = 0;
      present_blank_software();
    }
    return 1;
  }
  st.blank_presented = 0;
  st.after_load_present = 0;

  const bool depth24 = d.is_24bit != 0;
  const int P = depth24 || !st.widescreen_live ? 1 : (gpu_ws_present_native_43() ? 1 : 0);
  const int ph = depth24 && d.frame_height ? d.frame_height : d.height;
  // Midpoint frames only while the scene is not a movie (a movie decoded in
  // the last 25 ms of guest time) and 60-frame smoothing is on.
  if (gl_road())
    gl_renderer_native_midpoint_set_suspended(s.smooth_60fps && !depth24 ? (mdec_recently_active(2) ? 1 : 0) : 1);
  const bool ns = guest_render_native_stream_enabled() != 0;
  bool wide = !ns && !P && !depth24 && st.widescreen_live && ws_native_wide_active() && gr_wide_supported();
  int wprime = wide ? d.width + ws_nw_extra() : d.width;
  const int N = st.widescreen_live && s.native_wide ? 1 : 0;
  PresentRingEntry* ring = present_ring_note(P ? 1 : wide ? 2 : 3, uint16_t(d.width), uint16_t(ph), uint16_t(wprime));

  const bool gpu_eligible = gl_road() && g_host_present_roads.netplay_dual_raster_allowed && !depth24 && !wide;
  const TransactionRoute transaction = ns ? TransactionRoute{} : route_transactions(gpu_eligible);

  // The GPU road: the renderer presents from its own targets; a refusal
  // falls back to the CPU road with the CPU copy brought up to date.
  const int aa = s.antialiasing_mode != 0 ? 1 : 0;
  // The midpoint frames follow only the native stream's own presents; the
  // other routes reset them with their reason.
  enum : int { kResetNonNativeWide = 17, kResetTransaction = 18, kResetNonNativeStream = 19, kResetCpuPresent = 20 };
  if (gl_road() && !depth24 && g_host_present_roads.netplay_dual_raster_allowed) {
    bool shown;
    if (wide) {
      gl_renderer_native_midpoint_reset_for_reason(kResetNonNativeWide);
      shown = gl_renderer_present_wide_fbo(d.vram_x, d.vram_y, d.height, aa) != 0;
    } else if (ns && s.native_view_wide && !P) {
      // The game's draws re-rendered wide by the native view: no 4:3
      // picture may stand in for it.
      if (!gl_renderer_present_native_view(d.vram_x, d.vram_y, d.height, aa))
        psx_fatal_halt("Native-wide gameplay surface present failed; refusing 4:3 fallback");
      guest_render_native_stream_note_independent_vram_present();
      shown = true;
    } else if (ns) {
      if (!gl_renderer_present_native_midpoint(d.vram_x, d.vram_y, wprime, d.height, aa, P || N))
        psx_fatal_halt("Native canonical midpoint present failed; refusing CPU fallback");
      guest_render_native_stream_note_independent_vram_present();
      shown = true;
    } else {
      shown = false;
      if (transaction.open) {
        gl_renderer_native_midpoint_reset_for_reason(kResetTransaction);
        shown = present_transaction(transaction, d, wprime, aa, P || N);
      }
      if (!shown) {
        gl_renderer_native_midpoint_reset_for_reason(kResetNonNativeStream);
        shown = gr_present_vram(d.vram_x, d.vram_y, wprime, d.height, aa, P || N) != 0;
      }
      if (shown) guest_render_native_stream_note_shared_vram_present();
    }
    if (shown) {
      st.picture_presented = 1;
      return 1;
    }
  }
  if (gl_road()) gl_renderer_native_midpoint_reset_for_reason(kResetCpuPresent);
  if (gl_road() && !depth24) gl_renderer_sync_cpu();

  HostPresentTarget& t = g_host_present_target;
  if (!t.staging && ensure_software_present() != 0) return 0;
  uint32_t* buf = t.staging;
  const int64_t cap = int64_t(t.staging_bytes / 4);
  const int c = s.supersampling > 1 && !depth24 && !host_present_netplay_flagged() ? s.supersampling : 1;

  int width = 0, height = 0, four_3 = P || N;
  bool standard = true;
  if (wide) {
    int scale = gr_scale();
    if (int64_t(scale) * wprime * scale * ph <= cap &&
        gr_render_wide_display(buf, scale * wprime * 4, d.vram_x, d.vram_y, d.height) >= 1) {
      width = scale * wprime;
      height = scale * ph;
      four_3 = 0;
      standard = false;
    } else {
      present_ring_fall_back(ring);
      wprime = d.width;
    }
  }
  if (standard) {
    width = c * wprime;
    height = c * ph;
    if (width <= 0 || cap / width < 1) return 0;
    if (int64_t(width) * height > cap) height = int(cap / width);
    if (c > 1) {
      gr_render_display_hires(buf, c * wprime * 4, d.vram_x, d.vram_y, wprime, height / c);
    } else if (depth24) {
      copy_depth24(d, buf, wprime, height);
    } else {
      int rows = d.height < height ? d.height : height;
      for (int r = 0; r < rows; ++r)
        for (int col = 0; col < wprime; ++col) buf[int64_t(r) * wprime + col] = gpu_display_pixel_argb(&d, col, r);
    }
  }

  const bool gpu_road = g_host_present_roads.gl_ready || g_host_present_roads.vk_ready;
  apply_60fps_smoothing(buf, uint32_t(width), uint32_t(height), !gpu_road && !depth24 && !P ? 1 : 0);
  host_frame_blend(buf, uint32_t(width), uint32_t(height),
                   !gpu_road && standard && !depth24 && c == 1 && !g_host_present_flag);
  if (gl_road())
    gl_renderer_present(buf, width, height, aa, four_3, 0);
  else
    present_software(width, height, ph, four_3, depth24);
  st.picture_presented = 1;
  return 1;
}

int host_present_picture_shown(void) { return state().picture_presented; }

namespace {

// The last software picture again, drawn through its rectangles when it has
// them, with the on-screen display on top.
void present_held_software(HostPresentTarget& t) {
  const host_present::PresentState& st = state();
  SDL_SetRenderDrawColor(t.renderer, 0, 0, 0, 255);
  SDL_RenderClear(t.renderer);
  if (st.rects_valid && t.texture) {
    SDL_FRect src = {st.src[0], st.src[1], st.src[2], st.src[3]};
    SDL_FRect dst = {st.dst[0], st.dst[1], st.dst[2], st.dst[3]};
    SDL_RenderTexture(t.renderer, t.texture, &src, &dst);
  }
  host_osd_draw_sdl(t.renderer);
  SDL_RenderPresent(t.renderer);
}

uint64_t s_netplay_hold_ms = 0;  // SDL ticks of the last netplay hold present, 0 = none

}  // namespace

void host_present_hold(void) {
  if (gl_road()) {
    gl_renderer_present_hold_last();
    return;
  }
  HostPresentTarget& t = g_host_present_target;
  if (t.renderer) present_held_software(t);
}

uint32_t netplay_hold_interval_ms(double period_ms) {
  const double ms = period_ms + 0.5;
  return ms < 8 ? 8u : ms > 33 ? 33u : uint32_t(ms);
}

void netplay_hold_present_at(uint64_t now_ms) {
  const bool recent = s_netplay_hold_ms && now_ms - s_netplay_hold_ms < netplay_hold_interval_ms(pacing_period_ms);
  if (gl_road()) {
    gl_renderer_set_interpolation_suspended(1);
    if (recent || !gl_renderer_present_hold_last()) return;
  } else {
    HostPresentTarget& t = g_host_present_target;
    if (recent || g_host_present_roads.vk_ready) return;
    if (!t.renderer || !t.texture || !state().rects_valid) return;
    present_held_software(t);
  }
  note_present_gap_at(now_ms);
  s_netplay_hold_ms = now_ms ? now_ms : 1;
}

void netplay_hold_present(void) { netplay_hold_present_at(SDL_GetTicks()); }

void host_present_arm_after_load(void) {
  state().after_load_present = 1;
  host_smoothing_forget();
  state().movie_active_prev = 0;
  state().movie_blank_frames = 0;
  state().movie_rearm = 0;
}

void host_present_forget_movie_shown(void) { state().movie_active_prev = 0; }

void host_present_restage_after_load(void) {
  if (gl_road()) {
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
  }
  vk_renderer_restage_vram_after_savestate();
}

void host_present_reset_for_boot(void) {
  host_present::PresentState& st = state();
  st.movie_active_prev = st.movie_blank_frames = st.movie_rearm = 0;
  st.after_load_present = 0;
  st.blank_presented = 0;
}

int host_present_vsync_disabled(void) { return state().vsync_disabled; }
