// Frame interpolation (see gl_interpolation.h): the settings with their
// printed lines, the history of captured frames, and the blend presents
// of one guest frame interval.
//
// Captures alternate between two of the context's history textures: the
// first while the history is empty, the one that is not the latest while
// it holds one frame, the previous one after that. Any change of state,
// rates or capture size empties the history; blending resumes once a new
// frame has been captured.
#include "render/gl/presentation/gl_interpolation.h"

#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>

#include "host/runtime/frame_interpolation_schedule.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/gl_state.h"
#include "runtime/core/trace/latency_ring.h"

// The native GPU services' mutex, in programs that carry the services: null
// until they start and after they stop.
extern "C" SDL_Mutex* gl_renderer_native_services_mutex(void) __attribute__((weak));

// Apart from the kind, zero is the right start for these fields: no captures, no size, no totals.
// Kind -1 stands for no capture, because 0 is already a real kind.
GlInterpCapture g_glinterp = [] {
  GlInterpCapture c{};
  c.capture_kind = -1;
  return c;
}();

namespace {

// The flags are kept as 0 or 1, so a new value can be compared directly with the stored one.
// host_hz is kept for the diagnostics call and takes no part in pacing once the output rate has
// been chosen. Both rates are 0 while the blend is inactive. fence[i] belongs to history texture i
// and is null when no copy into it is outstanding; schedule carries the pacing from one guest
// interval to the next.
struct Interpolation {
  int32_t active, suspended, change_adaptive;
  double host_hz, output_rate, guest_rate;
  int32_t diag;  // PSX_GL_INTERP_DIAG
  int32_t disabled_noted;
  GLsync fence[3];
  FrameInterpolationSchedule schedule;
};

Interpolation s_in;

// Held while the settings or the history count change and while the render
// transactions' guard and the stream barrier read them: the services mutex
// while the services exist, nothing otherwise.
class ServicesLock {
 public:
  // The weak function has to be tested by address before the call, since it is null in a program
  // that does not link the services. The mutex is remembered in the object, so the destructor
  // unlocks exactly what was locked even if the services start or stop in between.
  ServicesLock() : mutex_(gl_renderer_native_services_mutex ? gl_renderer_native_services_mutex() : nullptr) {
    if (mutex_) SDL_LockMutex(mutex_);
  }
  ~ServicesLock() {
    if (mutex_) SDL_UnlockMutex(mutex_);
  }
  ServicesLock(const ServicesLock&) = delete;
  ServicesLock& operator=(const ServicesLock&) = delete;

 private:
  SDL_Mutex* mutex_;
};

// Uniform locations belong to one linked program, so that program's name is stored beside them and
// serves as the cache key.
struct BlendUniforms {
  uint32_t program;
  int32_t prev, curr, alpha, mode, gamma, uv_rect;
  int32_t scanline, strength, lines, scale;
};
BlendUniforms s_bu;

uint64_t sdl_now() { return SDL_GetPerformanceCounter(); }
uint64_t sdl_frequency() { return SDL_GetPerformanceFrequency(); }

// Whole milliseconds asleep while more than one remains, then a spin on the
// counter.
void sdl_wait_until(uint64_t target) {
  const uint64_t f = SDL_GetPerformanceFrequency(), ms = f / 1000 ? f / 1000 : 1;
  for (uint64_t now = SDL_GetPerformanceCounter(); now < target; now = SDL_GetPerformanceCounter()) {
    // The loop is entered here with more than one millisecond left, so the quotient is at least 1
    // and the unsigned subtraction cannot wrap. With 3.5 ms left it sleeps 2 ms, with 1.5 ms left
    // it sleeps 1 ms, and the rest is spun away. One millisecond is held back because SDL_Delay
    // may oversleep.
    if (target - now > ms) SDL_Delay(uint32_t((target - now) / ms - 1 > 0 ? (target - now) / ms - 1 : 1));
  }
}

GlInterpClock s_clock = {sdl_now, sdl_frequency, sdl_wait_until};

// Takes no lock itself; callers that can race with the services thread hold ServicesLock around
// it. Zeroing the capture size makes the next capture take its reallocation path, which also
// deletes the fences left behind here. The running totals are kept, so the cadence figures carry
// on.
void invalidate_history() {
  GlInterpCapture& c = g_glinterp;
  c.capture_count = 0;
  c.capture_current = c.capture_previous = 0;
  c.capture_w = c.capture_h = 0;
  c.capture_kind = -1;
  frame_interpolation_schedule_reset(&s_in.schedule);
}

const BlendUniforms& blend_uniforms() {
  const uint32_t p = g_glctx.blend_program;
  // A different program name means the blend program was replaced, and the old locations would
  // then address the wrong uniforms.
  if (s_bu.program != p) {
    auto at = [p](const char* name) { return g_gl.GetUniformLocation(p, name); };
    s_bu = BlendUniforms{p,
                         at("u_prev"),
                         at("u_curr"),
                         at("u_alpha"),
                         at("u_blend_mode"),
                         at("u_gamma"),
                         at("u_uv_rect"),
                         at("u_scanline"),
                         at("u_scanline_strength"),
                         at("u_scanline_lines"),
                         at("u_scanline_scale")};
  }
  return s_bu;
}

void wait_fence(int i) {
  if (!s_in.fence[i]) return;
  // The flush bit submits the fence if it is still queued, as otherwise the wait might not end by
  // itself. The wait is limited to one second (the timeout is in nanoseconds), and the fence is
  // then dropped whatever the result, so a stalled GPU delays a present but does not hang it.
  g_gl.ClientWaitSync(s_in.fence[i], GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
  g_gl.DeleteSync(s_in.fence[i]);
  s_in.fence[i] = nullptr;
}

// One blend of the previous and latest capture at factor t into the window.
void blend_present(double t) {
  const GlInterpCapture& c = g_glinterp;
  int W, H;
  gl_window_size(&W, &H);
  if (W <= 0 || H <= 0) return;
  int x, y, w, h;
  (c.capture_pillarbox ? gl_fit_present_viewport : gl_fit_display_aspect)(W, H, &x, &y, &w, &h);
  // The bars are cleared first, the bezel goes over them and the picture comes last, because the
  // bezel covers the whole window.
  gl_begin_window_picture(x, y, w, h, W, H);
  gl_draw_bezel_behind(x, y, w, h, W, H);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  // Set again after the bezel, which leaves the viewport at the full window size.
  g_gl.Viewport(x, y, w, h);
  // Both copies must have finished before they are sampled. With one frame in the history the two
  // indices are equal, and the second call returns at once because the first cleared the fence.
  wait_fence(c.capture_previous);
  wait_fence(c.capture_current);
  const int filter = c.capture_linear ? GL_LINEAR : GL_NEAREST;
  const uint32_t textures[2] = {g_glctx.history_texture[c.capture_previous], g_glctx.history_texture[c.capture_current]};
  for (int unit = 0; unit < 2; ++unit) {
    g_gl.ActiveTexture(GL_TEXTURE0 + unit);
    g_gl.BindTexture(GL_TEXTURE_2D, textures[unit]);
    // The filter is set here rather than at capture, so both frames use the latest capture's
    // choice even if it changed between them.
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  }
  g_gl.ActiveTexture(GL_TEXTURE0);
  const BlendUniforms& u = blend_uniforms();
  g_gl.UseProgram(u.program);
  g_gl.Uniform1i(u.prev, 0);
  g_gl.Uniform1i(u.curr, 1);
  g_gl.Uniform1f(u.alpha, float(t));
  g_gl.Uniform1i(u.mode, s_in.change_adaptive);
  g_gl.Uniform1f(u.gamma, g_glsettings.post_gamma);
  g_gl.Uniform4f(u.uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
  // The capture height is at internal scale, so a 480-row capture shown 960 pixels high gives a
  // scanline scale of 2.
  gl_set_scanline_uniforms(u.scanline, u.strength, u.lines, u.scale, c.capture_h, c.capture_h, h);
  g_gl.BindVertexArray(g_glctx.empty_vao);
  g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
  g_gl.BindVertexArray(0);
  g_gl.UseProgram(0);
  const uint64_t record = gl_present_probe_note(kPresInterp, 0, 0, c.capture_w, c.capture_h, x, y, w, h);
  gl_present_menu_pre_swap();
  // A present that did not finish is left out of the counts, and its record is not marked as
  // swapped.
  if (!gl_finish_present()) return;
  if (GlPresEvent* e = gl_present_record(record)) e->swapped = 1;
  ++g_glpresent.presented_count;
  ++g_glinterp.blend_presents_total;
}

// Captures and blend presents per second, at most every 5 seconds.
void cadence_report(uint64_t now, uint64_t frequency) {
  GlInterpCapture& c = g_glinterp;
  if (!c.report_time) {
    // Zero marks a report that has not started, so a clock that reads 0 is stored as 1.
    c.report_time = now ? now : 1;
    c.report_captures = c.captures_total;
    c.report_presents = c.blend_presents_total;
    return;
  }
  const double seconds = double(now - c.report_time) / double(frequency ? frequency : 1);
  // The starting point moves on only after a line is printed. Switching the diagnostics on late
  // therefore gives a first line averaged over the whole time since the start. 300 captures and
  // 600 presents in 5 seconds print as 60.00 and 120.00.
  if (!s_in.diag || seconds < 5.0) return;
  printf("corvane: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
         double(c.captures_total - c.report_captures) / seconds, double(c.blend_presents_total - c.report_presents) / seconds);
  fflush(stdout);
  c.report_time = now;
  c.report_captures = c.captures_total;
  c.report_presents = c.blend_presents_total;
}

}  // namespace

void gl_renderer_set_interpolation(int enabled, int mode, double host_hz, double output_fps, double guest_fps) {
  const ServicesLock lock;
  // The output rate is raised to the guest rate if it is lower. With guest 60, an output of 0 on a
  // 144 Hz host gives 144, and an output of 30 gives 60.
  double out = output_fps > 0 ? output_fps : host_hz;
  out = out > guest_fps ? out : guest_fps;
  const bool active = !g_glr.native_services_active && enabled && guest_fps >= 1.0 && guest_fps <= 1000.0 &&
                      guest_fps <= out && out <= 1000.0;
  const char* diag = getenv("PSX_GL_INTERP_DIAG");
  s_in.diag = diag && diag[0] && diag[0] != '0';
  // Compared before the new values are stored below. A change of blend mode alone keeps the
  // history, since the same two frames serve either mode.
  if (int32_t(active) != s_in.active || (active && (guest_fps != s_in.guest_rate || out != s_in.output_rate)))
    invalidate_history();
  s_in.active = active;
  s_in.host_hz = host_hz;
  s_in.change_adaptive = mode == 1;
  if (active) {
    // Enabling rearms the notice, so the next switch to disabled prints one line and repeated
    // disabled calls stay silent.
    s_in.disabled_noted = 0;
    s_in.output_rate = out;
    s_in.guest_rate = guest_fps;
    printf("corvane: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the render "
           "thread (%s blend; no motion vectors)\n",
           out, guest_fps, s_in.change_adaptive ? "change-adaptive" : "linear");
    return;
  }
  s_in.output_rate = s_in.guest_rate = 0;
  if (!s_in.disabled_noted) {
    s_in.disabled_noted = 1;
    printf("corvane: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
  }
}

void gl_renderer_set_interpolation_suspended(int32_t suspended) {
  const ServicesLock lock;
  const int32_t s = suspended ? 1 : 0;
  // Repeating the current state leaves the history alone; a real change empties it, so frames from
  // before a suspension are not blended with frames after it.
  if (s != s_in.suspended) invalidate_history();
  s_in.suspended = s;
}

int gl_renderer_interpolation_owns_cadence(void) {
  return g_glctx.context && s_in.active && !s_in.suspended ? 1 : 0;
}

void gl_renderer_interpolation_diag(int32_t* active, int32_t* suspended, int32_t* history_count, double* host_hz,
                                    double* output_rate, uint64_t* presents) {
  if (active) *active = s_in.active;
  if (suspended) *suspended = s_in.suspended;
  if (history_count) *history_count = g_glinterp.capture_count;
  if (host_hz) *host_hz = s_in.host_hz;
  if (output_rate) *output_rate = s_in.output_rate;
  if (presents) *presents = g_glinterp.blend_presents_total;
}

int gl_interp_enabled_or_holding(void) {
  const ServicesLock lock;
  return s_in.active || g_glinterp.capture_count > 0 ? 1 : 0;
}

void gl_interp_reset_capture(void) {
  const ServicesLock lock;
  invalidate_history();
}

void gl_interp_delete_fences(void) {
  for (GLsync& f : s_in.fence) {
    // The loader entry is tested too, so this may run when the GL functions were not loaded. The
    // slots are cleared either way.
    if (f && g_gl.DeleteSync) g_gl.DeleteSync(f);
    f = nullptr;
  }
}

int gl_interp_capture(uint32_t framebuffer, int x, int y, int w, int h, int linear, int pillarbox, int kind) {
  const ServicesLock lock;  // nothing here waits on the GPU
  GlInterpCapture& c = g_glinterp;
  const int s = g_glr.scale, cw = w * s, ch = h * s;
  if (!g_glctx.context || !framebuffer || cw <= 0 || ch <= 0) return 0;
  // Frames of another size, kind or placement cannot be cross-faded with the stored ones. The
  // history restarts and the textures get storage of the new size, which the copy below relies on
  // because it does not allocate.
  if (cw != c.capture_w || ch != c.capture_h || kind != c.capture_kind || (pillarbox != 0) != c.capture_pillarbox) {
    c.capture_count = 0;
    c.capture_current = c.capture_previous = 0;
    for (int i = 0; i < 3; ++i) {
      if (s_in.fence[i]) g_gl.DeleteSync(s_in.fence[i]);
      s_in.fence[i] = nullptr;
      g_gl.BindTexture(GL_TEXTURE_2D, g_glctx.history_texture[i]);
      g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, cw, ch, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    c.capture_w = cw;
    c.capture_h = ch;
  }
  // The target is not the latest frame while the history holds something. From empty the targets
  // run 0, 1, 0, 1: the third capture overwrites frame 0, which is the previous one by then.
  const int target = c.capture_count == 0 ? 0 : c.capture_count == 1 ? 1 - c.capture_current : c.capture_previous;
  if (s_in.fence[target]) g_gl.DeleteSync(s_in.fence[target]);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  g_gl.BindTexture(GL_TEXTURE_2D, g_glctx.history_texture[target]);
  g_gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x * s, y * s, cw, ch);
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // Made after the copy, so that its signal covers the copy; blend_present waits on it before
  // sampling.
  s_in.fence[target] = g_gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Must come before capture_current is overwritten. On the first capture it is skipped, previous
  // and current are both 0, and the frame blends with itself, giving the same picture at every
  // factor.
  if (c.capture_count > 0) c.capture_previous = c.capture_current;
  c.capture_count = c.capture_count < 2 ? c.capture_count + 1 : 2;
  c.capture_current = target;
  c.capture_linear = linear != 0;
  c.capture_pillarbox = pillarbox != 0;
  c.capture_kind = kind;
  ++c.captures_total;
  return 1;
}

void gl_interp_present_loop(void) {
  const uint64_t frequency = s_clock.frequency();
  // When the schedule does not begin, the function returns without presenting or waiting.
  if (!frame_interpolation_schedule_begin(&s_in.schedule, s_clock.now(), frequency, s_in.guest_rate,
                                          s_in.output_rate))
    return;
  uint64_t at = 0;
  float t = 0;
  while (frame_interpolation_schedule_next(&s_in.schedule, s_clock.now(), &at, &t)) {
    s_clock.wait_until(at);
    latency_ring_mark(2);
    // Checked again after each wait, since a setter on the services thread may have suspended the
    // blend or emptied the history meanwhile. The remaining steps still wait out their times, so
    // the interval keeps its length.
    if (gl_renderer_interpolation_owns_cadence() && g_glinterp.capture_count > 0) blend_present(t);
    latency_ring_mark(3);
  }
  // Waits for the end of the interval even after the last blend, which holds the guest to its rate
  // while the host's pacer is not waiting.
  s_clock.wait_until(frame_interpolation_schedule_end(&s_in.schedule));
  cadence_report(s_clock.now(), frequency);
}

void gl_interp_set_clock(const GlInterpClock* clock) {
  // The struct is copied, so the caller's need not outlive the call; the functions it points to
  // must.
  s_clock = clock ? *clock : GlInterpClock{sdl_now, sdl_frequency, sdl_wait_until};
}
