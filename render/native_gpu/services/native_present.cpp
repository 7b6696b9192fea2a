// Present and swap (see native_present.h): the endpoint's base or phase
// image drawn into the window through the post-filter program, fenced, and
// its completion published; the swap composes the UI layer over it.
//
// The services mutex is never held while GL waits or draws; the
// presenting-context lock is taken first.
#include "render/native_gpu/services/native_present.h"

#include <SDL3/SDL.h>
#include <stdlib.h>

#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/raster/gl_shaders.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/gl_state.h"
#include "render/native_gpu/diagnostics/native_pipeline_diag.h"
#include "render/native_gpu/services/native_endpoints.h"
#include "render/native_gpu/services/native_handover.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/worker/native_gl.h"
#include "runtime/core/trace/latency_ring.h"
#include "runtime/gpu/render/screen_lut.h"

// The in-game menu draws itself into the window before a swap on the main
// thread; the program links it above this library.
extern "C" void psx_runtime_menu_pre_swap_target(uint32_t framebuffer) __attribute__((weak));

namespace {

// One triangle without vertex data: ids 0, 1 and 2 give p = (0,0), (2,0) and (0,2), hence the
// corners (-1,-1), (3,-1) and (-1,3), which cover the whole viewport.
const char* const kComposeVertexSource =
    "#version 330\nvoid main(){ vec2 p = vec2((gl_VertexID<<1)&2, gl_VertexID&2);\n  gl_Position = "
    "vec4(p*2.0-1.0,0.0,1.0); }\n";
// Each window pixel fetches the layer texel of the same coordinates, so nothing is scaled or
// filtered. Pixels beyond the layer become transparent, because a fetch outside the texture has no
// defined result.
const char* const kComposeFragmentSource =
    "#version 330\nuniform sampler2D u_tex; out vec4 frag;\nvoid main(){ ivec2 size = textureSize(u_tex, 0);\n  "
    "ivec2 p = ivec2(gl_FragCoord.xy);\n  frag = (p.x < size.x && p.y < size.y) ? texelFetch(u_tex, p, 0) : "
    "vec4(0.0); }\n";

// Holds the services mutex to the end of the enclosing block, early returns included; the bare
// braces in the functions below mark how long it is held.
struct Lock {
  Lock() { SDL_LockMutex(g_nsv.mutex); }
  ~Lock() { SDL_UnlockMutex(g_nsv.mutex); }
};

uint32_t s_compose_program = 0, s_compose_vao = 0;
// A negative first element means no override, and the window's real size is used.
int s_drawable_override[2] = {-1, -1};
// Keeps a failed link from being tried again at every swap, until native_present_release_gl clears
// it.
bool s_compose_tried = false;
bool s_forms_on = true;

// The Halton sequence's radical inverse of i in `base`.
float radical_inverse(uint32_t i, uint32_t base) {
  // Mirrors the digits of i behind the point: 6 in base 2 is 110, which gives 0.011 or 0.375,
  // summed as 0 + 0.25 + 0.125. Zero gives 0, and results stay below 1.
  float f = 1.0f, r = 0.0f;
  while (i) {
    f /= float(base);
    r += f * float(i % base);
    i /= base;
  }
  return r;
}

void fail_count(uint32_t blocker) {
  // Does not lock; callers hold the services mutex.
  NativePresentBook& b = g_nsv.book;
  ++b.failures;
  b.last_blocker = blocker;
}

// The mismatch flags of a compile result against the endpoint's retained
// copy (services mutex held).
uint32_t mismatch(const GlNativeCompileResult& r, const NativeEndpointSlot& e) {
  // The retained copy of a slot that is free, released or reused says nothing about this result,
  // so the comparison ends here with the one flag.
  if (!e.in_use || e.released || e.generation != uint32_t(r.endpoint >> 32)) return 0x4;
  const NativeEndpointRetained& k = e.retained;
  const NativeEndpointDisplay& d = k.display;
  // Differences are gathered instead of stopping at the first, so the book shows all of them for
  // one refused present.
  uint32_t f = 0;
  if (r.epoch != k.epoch) f |= 0x8;
  if (r.source_sequence != k.sequence) f |= 0x10;
  if (r.guest_vblank != k.vblank) f |= 0x20;
  if (r.guest_cycle != k.cycle) f |= 0x40;
  if (r.scene_generation != k.scene_generation) f |= 0x80;
  if (r.semantic_digest != k.source_word[0]) f |= 0x100;
  if (r.backend_generation != k.services_generation) f |= 0x1000;
  if (r.phase_count != d.phase_count || r.phase_interval_ns != d.phase_interval_ns ||
      r.temporal_id != d.content_key || r.predecessor_temporal_id != d.history_key)
    f |= 0x1;
  const bool formats = r.format == 1 && d.format == 1;
  // A zero size is a mismatch even when both sides agree on it. With both formats 1, a height of
  // 240 against 224 gives 0x400.
  if (!r.width || r.width != d.width) f |= 0x200;
  if (!r.height || r.height != d.height) f |= formats ? 0x400 : 0xC00;
  if (!formats) f |= 0x800;
  return f;
}

// A texture of w x h RGBA8, nearest, clamped, without data.
uint32_t make_texture(int w, int h) {
  uint32_t t = gl_texture_name();
  g_gl.BindTexture(GL_TEXTURE_2D, t);
  g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The default minifying filter expects mipmaps, and a texture with level 0 alone would be
  // incomplete under it. The texture stays bound on the active unit.
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return t;
}

// The image's framebuffer made (or re-attached) and complete.
bool complete_framebuffer(NativeEndpointImage& im) {
  if (!im.framebuffer) return gl_fbo_create(&im.framebuffer, im.color, 0) != 0;
  // Attached again although the framebuffer exists: OpenGL promises to show another context's
  // changes to a shared texture only after it is bound or attached anew.
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, im.framebuffer);
  g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, im.color, 0);
  const bool ok = g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  return ok;
}

// The screen colour table on unit 1 when its version changed; 1 when the
// table texture exists.
int screen_table() {
  NativePresentProgram& p = g_nsv.present;
  const uint8_t* table = nullptr;
  const int32_t version = int32_t(gpu_screen_lut_snapshot(&table));
  if (version != p.screenlut_version) {
    // Noted even when there is no table, so an unchanged version costs no upload or deletion on
    // later frames.
    p.screenlut_version = version;
    if (table) {
      if (!p.screenlut_texture) {
        p.screenlut_texture = gl_texture_name();
        g_gl.BindTexture(GL_TEXTURE_2D, p.screenlut_texture);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      }
      g_gl.BindTexture(GL_TEXTURE_2D, p.screenlut_texture);
      // The table's rows are read as tightly packed, 256 x 3 = 768 bytes each and 98304 in all;
      // the default alignment is put back afterwards.
      g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
      g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 256, 128, 0, GL_RGB, GL_UNSIGNED_BYTE, table);
      g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
      g_gl.BindTexture(GL_TEXTURE_2D, 0);
    } else if (p.screenlut_texture) {
      // A new version without a table switches the stage off: the name becomes 0 and the function
      // returns 0.
      g_gl.DeleteTextures(1, &p.screenlut_texture);
      p.screenlut_texture = 0;
    }
  }
  return p.screenlut_texture ? 1 : 0;
}

// The form that draws an image in `mode` with or without the screen
// colour table: one linked with that mode and stage alone, or the full
// program when the form would not link. Uniforms the form leaves out have
// no location, and their setters do nothing.
const NativePresentForm& present_form(int mode, int table) {
  NativePresentProgram& p = g_nsv.present;
  // A mode outside the array goes to the full program, which takes its mode from a uniform.
  if (!s_forms_on || mode < 0 || mode >= kGlPostAaModes) return p.full;
  NativePresentForm& f = p.forms[mode][table];
  uint8_t& failed = p.form_failed[mode][table];
  if (!f.program && !failed) {
    f = native_present_form(gl_post_aa_fragment_source(mode, table));
    // Remembered per mode and table, so a form that does not link costs one attempt and not one
    // per frame.
    failed = f.program ? 0 : 1;
  }
  return f.program ? f : p.full;
}

struct Fit {
  // In pixels from the lower-left corner, as glViewport takes them.
  int x, y, w, h;
};

// The picture fitted into the drawable at its aspect, centred.
Fit fit_picture(int dw, int dh, const NativeEndpointDisplay& d) {
  // An aspect side of zero is replaced by the picture's own size on that side.
  int aw = d.aspect_w ? d.aspect_w : int(d.width), ah = d.aspect_h ? d.aspect_h : int(d.height);
  // The configured stretch replaces the picture's aspect only when both sides are set, and never
  // for a 24-bit picture.
  if (g_glsettings.display_stretch_w > 0 && g_glsettings.display_stretch_h > 0 && !d.depth24)
    aw = g_glsettings.display_stretch_w, ah = g_glsettings.display_stretch_h;
  // With no usable aspect the picture fills the drawable; this also keeps the division below from
  // dividing by zero.
  if (aw < 1 || ah < 1) aw = dw, ah = dh;
  // Full width is tried first, then full height if that is too tall. A 4:3 picture in 1920 x 1080
  // would need 1440 lines, so it becomes 1440 x 1080 at x = 240, y = 0. The products are 64 bits
  // wide so that they cannot overflow.
  int64_t w = dw, h = int64_t(dw) * ah / aw;
  if (h > dh) h = dh, w = int64_t(dh) * aw / ah;
  return Fit{int((dw - w) / 2), int((dh - h) / 2), int(w), int(h)};
}

// Step 8: the image drawn into the window's back buffer. False when the
// drawable has no area (blocker 6).
bool draw_image(const NativeEndpointImage& im, const NativeEndpointDisplay& d, Fit* out, int* dw_out, int* dh_out) {
  NativePresentProgram& p = g_nsv.present;
  GlPresentSettings& ps = g_glsettings;
  int dw = 0, dh = 0;
  // Asked in pixels because GL viewports count pixels, which differ from window units on
  // high-density displays.
  SDL_GetWindowSizeInPixels(g_glctx.window, &dw, &dh);
  if (s_drawable_override[0] >= 0) dw = s_drawable_override[0], dh = s_drawable_override[1];
  *dw_out = dw, *dh_out = dh;
  if (dw < 1 || dh < 1) return false;
  const Fit f = fit_picture(dw, dh, d);
  *out = f;
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  // State that earlier drawing left on this context would clip or blend the picture.
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.Disable(GL_BLEND);
  g_gl.Disable(GL_DEPTH_TEST);
  g_gl.Disable(GL_STENCIL_TEST);
  g_gl.Viewport(0, 0, dw, dh);
  // Opaque black around the picture; the picture covers the rest.
  gl_clear_outside(f.x, f.y, f.w, f.h, dw, dh);
  g_gl.Viewport(f.x, f.y, f.w, f.h);
  // A 24-bit picture, or an image not marked for the post filter, is drawn without anti-aliasing
  // whatever the setting says.
  const bool plain = d.depth24 || !im.post_filter;
  const int mode = plain ? 0 : ps.aa_mode;
  // The table first: its upload binds and unbinds a texture on the active
  // unit.
  int table = 0;
  if (!d.depth24 && !d.display_off) table = screen_table();
  const NativePresentForm& u = present_form(mode, table);
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, im.color);
  // Filters are stored in the texture, and the same image may be drawn again under another mode,
  // so they are set at each draw.
  const GLint filter = mode ? GL_LINEAR : GL_NEAREST;
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  if (mode == kAaTemporal) {
    if (!p.aa_history_texture || p.aa_history_w != dw || p.aa_history_h != dh) {
      // Made on unit 2: making a name binds and unbinds it on the active
      // unit, and unit 0 holds the image.
      g_gl.ActiveTexture(GL_TEXTURE2);
      if (!p.aa_history_texture) p.aa_history_texture = gl_texture_name();
      g_gl.BindTexture(GL_TEXTURE_2D, p.aa_history_texture);
      g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, dw, dh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      p.aa_history_w = dw, p.aa_history_h = dh;
      // New storage has undefined content, so this frame must not blend with it.
      ps.aa_history_valid = 0;
    }
    int32_t* v = g_nsv.book.viewport;
    // The viewport still holds the previous frame's rectangle here. If the picture moved or
    // changed size, the history no longer lines up with it, so the comparison has to come before
    // the new values are stored.
    if (v[0] != f.x || v[1] != f.y || v[2] != f.w || v[3] != f.h) ps.aa_history_valid = 0;
    g_gl.ActiveTexture(GL_TEXTURE2);
    g_gl.BindTexture(GL_TEXTURE_2D, p.aa_history_texture);
  } else {
    // A frame in another mode breaks the sequence; without this a return to temporal mode would
    // blend in an old picture.
    ps.aa_history_valid = 0;
  }
  int32_t* v = g_nsv.book.viewport;
  v[0] = f.x, v[1] = f.y, v[2] = f.w, v[3] = f.h;
  g_gl.UseProgram(u.program);
  g_gl.Uniform1i(u.tex, 0);
  g_gl.Uniform1i(u.aa_mode, mode);
  g_gl.Uniform1i(u.aa_factor, ps.aa_factor);
  g_gl.Uniform1i(u.aa_mask, 3);
  // Without a mask texture unit 3 holds whatever was bound last.
  g_gl.Uniform1i(u.aa_mask_valid, int(im.post_filter && im.mask));
  g_gl.Uniform1i(u.aa_history, 2);
  g_gl.Uniform1i(u.aa_history_valid, mode == kAaTemporal ? ps.aa_history_valid : 0);
  g_gl.Uniform2f(u.aa_drawable, float(dw), float(dh));
  const uint32_t factor = ps.aa_factor > 0 ? uint32_t(ps.aa_factor) : 1u;
  // Cycles through 1 to factor, leaving out 0, whose offset would be the same corner in both
  // bases. With factor 4 and index 5, i is 2: the inverses 0.25 and 0.667 give a jitter of -0.25
  // and 0.167 pixels.
  const uint32_t i = uint32_t(ps.aa_jitter_index) % factor + 1;
  // Looked up at each draw, as NativePresentForm keeps no location for it; a form without the
  // uniform gives -1, which GL ignores.
  g_gl.Uniform2f(g_gl.GetUniformLocation(u.program, "u_aa_jitter"), radical_inverse(i, 2) - 0.5f,
                 radical_inverse(i, 3) - 0.5f);
  ++ps.aa_jitter_index;
  if (im.post_filter && im.mask) {
    g_gl.ActiveTexture(GL_TEXTURE3);
    g_gl.BindTexture(GL_TEXTURE_2D, im.mask);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  if (table) {
    g_gl.ActiveTexture(GL_TEXTURE1);
    g_gl.BindTexture(GL_TEXTURE_2D, p.screenlut_texture);
  }
  g_gl.Uniform1i(u.screenlut, 1);
  g_gl.Uniform1i(u.screenlut_on, table);
  g_gl.Uniform4f(u.uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
  g_gl.BindVertexArray(p.vao);
  g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
  g_gl.BindVertexArray(0);
  g_gl.UseProgram(0);
  // Runs from unit 3 down to 0 so that unit 0 is the active one afterwards.
  for (GLenum unit : {GL_TEXTURE3, GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
    g_gl.ActiveTexture(unit);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
  }
  if (mode == kAaTemporal) {
    g_gl.ActiveTexture(GL_TEXTURE2);
    g_gl.BindTexture(GL_TEXTURE_2D, p.aa_history_texture);
    // Copies the whole back buffer for the next frame. It happens before the swap composes the UI
    // layer or the menu, so neither gets into the history.
    g_gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, dw, dh);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.ActiveTexture(GL_TEXTURE0);
    ps.aa_history_valid = 1;
  }
  return true;
}

// Step 9's present fields of the record.
void fill_record(uint64_t record, const GlNativeCompileResult& r, const NativeEndpointRetained& k, int phase,
                 uint32_t phases, bool uploaded, int completion) {
  // Called twice for a successful present: with completion 0 once the picture is drawn, and with 1
  // when the completion handle is published. A record that cannot be found is passed over.
  GlPresEvent* e = gl_present_record(record);
  if (!e) return;
  // The base image leaves both phase fields as they are.
  if (phase) e->phase = uint8_t(phase), e->phase_count = uint8_t(phases + 1);
  e->native_x = int16_t(k.display.origin_x), e->native_y = int16_t(k.display.origin_y);
  e->native_w = int16_t(k.display.width), e->native_h = int16_t(k.display.height);
  GlPresNativeEndpoint& n = e->endpoint;
  n.native_present = 1;
  n.identity[0] = r.epoch, n.identity[1] = r.source_sequence, n.identity[2] = r.guest_vblank;
  n.identity[3] = r.guest_cycle;
  n.scene = r.scene_generation;
  n.result_source = r.semantic_digest;
  n.endpoint_source = k.source_word[0], n.endpoint_key = k.display.content_key;
  n.handle = uint32_t(r.endpoint), n.generation = uint32_t(r.endpoint >> 32);
  n.format = k.display.format;
  n.reserved = 0;
  n.uploaded = uploaded ? 1 : 0;
  n.result = 1;
  n.completion = uint8_t(completion);
  n.endpoint = 1;
}

}  // namespace

// Checks the request and marks the endpoint busy under the mutex, uploads and draws without it,
// then publishes the fence as a completion handle. Returns 1 with a non-zero handle, or 0 with the
// handle zeroed and the reason in the book. Success leaves one frame pending for
// gl_renderer_native_swap.
int gl_renderer_native_present(const GlNativeCompileResult* result, uint64_t numerator, uint64_t denominator,
                               GlNativeHandle* completion) {
  NativeServicesState& s = g_nsv;
  if (completion) *completion = 0;
  // 1-2.
  const bool args = result && completion && numerator && denominator && numerator <= denominator &&
                    native_presenting_thread_is_current();
  // Bad arguments, the wrong thread and an unusable handle all end as index -1 and are counted as
  // one kind of failure.
  const int index = args ? native_handle_slot(result->endpoint, kNativeEndpointSlots) : -1;
  if (index < 0) {
    // Without running services there is no mutex to count under, and the call just returns 0.
    if (s.mutex) {
      Lock l;
      ++s.book.attempts;
      fail_count(kNativePresentInvalidArgument);
    }
    return 0;
  }
  const uint32_t generation = uint32_t(result->endpoint >> 32);
  NativeEndpointSlot& e = s.endpoints[index];
  NativePresentBook& b = s.book;
  uint32_t* pixels = nullptr;
  NativeEndpointImage image;
  NativeEndpointRetained retained;
  int phase = 0;
  uint32_t phases = 0;
  bool staged = false;
  // 3-5.
  {
    Lock l;
    ++b.attempts;
    b.last_handle = result->endpoint;
    const uint32_t flags = mismatch(*result, e);
    // A busy endpoint is refused with the same blocker; a mismatch value of 0 beside it tells the
    // two cases apart.
    if (flags || e.busy) {
      b.mismatch = flags;
      fail_count(kNativePresentMismatch);
      return 0;
    }
    phases = e.retained.display.phase_count;
    if (numerator != denominator) {
      const uint64_t p1 = uint64_t(phases) + 1;
      // The fraction must fall exactly on a phase. With 3 phases 2/4 gives 2 x 4 / 4 = 2, the
      // second phase image; with 2 phases 1/2 gives 3 / 2 and is refused. The division of
      // UINT64_MAX is tested before the product is formed, so it cannot wrap.
      if (phases < 1 || phases > kNativePhaseImages || numerator > UINT64_MAX / p1 ||
          numerator * p1 % denominator) {
        fail_count(kNativePresentInvalidArgument);
        return 0;
      }
      const uint64_t k = numerator * p1 / denominator;
      // The numerator is below the denominator here, so k is at most the phase count and the index
      // k - 1 stays inside the array. A phase of an outdated epoch is not an error: the base image
      // is shown in its place.
      if (e.epoch == s.phase_epoch && k >= 1) phase = int(k);
    }
    NativeEndpointImage& im = phase ? e.phases[phase - 1] : e.base;
    if (im.state != kNativeImageStaged && im.state != kNativeImageResident) {
      fail_count(kNativePresentPixelsMissing);
      return 0;
    }
    if (im.state == kNativeImageResident && !im.color) {
      fail_count(kNativePresentUploadFailed);
      return 0;
    }
    // Reserves the endpoint while the mutex is free; both the success and the failure end clear it
    // again.
    e.busy = 1;
    b.mismatch = 0;
    staged = im.state == kNativeImageStaged;
    if (staged) {
      im.state = kNativeImageUploading;
      // The staging buffer belongs to this call from here on. It is freed after a good upload, or
      // handed back to the slot if the present fails.
      pixels = im.staging;
      im.staging = nullptr;
      ++b.uploads;
    }
    // Working copies, so the GL steps can run without the mutex; results are written back to the
    // slot under it.
    image = im;
    retained = e.retained;
  }
  NativeEndpointImage& slot_image = phase ? e.phases[phase - 1] : e.base;
  bool entered = false;
  uint32_t blocker = 0;
  // Notes the reason and returns 0, which callers use as false; the common failure end counts it.
  auto fail = [&](uint32_t code) {
    blocker = code;
    return 0;
  };
  // 6-7. The image resident with a complete framebuffer.
  auto prepare = [&]() -> bool {
    if (staged && !pixels) return fail(kNativePresentPixelsMissing);
    if (!native_present_context_enter()) return fail(kNativePresentNoContext);
    entered = true;
    // Old errors are emptied out first, or the checks after upload and draw would blame this
    // present for them.
    native_gl_error_drain();
    if (staged) {
      const int w = int(retained.display.target_w), h = int(retained.display.target_h);
      bool ok = w >= 1 && h >= 1;
      if (ok && !image.color) image.color = make_texture(w, h);
      if (ok) {
        g_gl.BindTexture(GL_TEXTURE_2D, image.color);
        g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        g_gl.BindTexture(GL_TEXTURE_2D, 0);
        ok = complete_framebuffer(image) && !native_gl_error_drain();
      }
      // Freed only when the upload went well; otherwise the pixels are kept for another attempt.
      if (ok) free(pixels), pixels = nullptr;
      Lock l;
      // The slot may have been released and reused while the mutex was free. The new names are
      // stored only if it is still the same endpoint.
      const bool same = e.in_use && e.generation == generation && e.busy;
      if (same) {
        slot_image.color = image.color, slot_image.framebuffer = image.framebuffer;
        slot_image.state = ok ? kNativeImageResident : kNativeImageFailed;
      }
      if (ok && same) {
        ++b.upload_successes;
        return true;
      }
      ++b.upload_failures;
      g_gl.Finish();
      return fail(kNativePresentUploadFailed);
    }
    // A resident image needs no upload, but its framebuffer may not exist yet or may have to see
    // the texture's current state.
    if (!complete_framebuffer(image)) return fail(kNativePresentUploadFailed);
    Lock l;
    if (e.in_use && e.generation == generation) slot_image.framebuffer = image.framebuffer;
    return true;
  };
  Fit fit{};
  int dw = 0, dh = 0;
  uint64_t record = 0;
  void* fence = nullptr;
  bool drawn = prepare();
  if (drawn && !draw_image(image, retained.display, &fit, &dw, &dh)) {
    g_gl.Finish();
    drawn = fail(kNativePresentBadDrawable);
  }
  if (drawn) {
    // 9.
    record = gl_present_probe_note(phase ? 6 : 5, retained.display.origin_x, retained.display.origin_y,
                                   int(retained.display.width), int(retained.display.height), fit.x, fit.y, fit.w,
                                   fit.h);
    fill_record(record, *result, retained, phase, phases, staged, 0);
    // Source image and window are both noted before the swap, after which the back buffer's
    // content is no longer defined.
    gl_present_hash_note(record, image.framebuffer, 0, 0, int(retained.display.target_w),
                         int(retained.display.target_h), kHashSource);
    gl_present_hash_note(record, 0, 0, 0, dw, dh, kHashPresent);
    // 10.
    fence = g_gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Sends the fence to the GPU; a wait from another context might otherwise never end.
    g_gl.Flush();
    if (!fence || native_gl_error_drain()) {
      // The history was copied by the draw that has just failed, so the next frame must not use
      // it.
      g_glsettings.aa_history_valid = 0;
      if (fence) g_gl.DeleteSync(static_cast<GLsync>(fence));
      fence = nullptr;
      g_gl.Finish();
      drawn = fail(kNativePresentDrawFailed);
    }
  }
  if (drawn) {
    // 11.
    GlNativeHandle handle = 0;
    {
      Lock l;
      // A negative slot means none is free; the handle then stays 0 and the present fails below.
      const int slot = native_compiled_slot_claim();
      if (slot >= 0) {
        handle = native_compiled_slot_publish(slot, 2, 1, fence, uint32_t(index), generation);
        // The completion slot names this endpoint, so it is counted as one of its users.
        ++e.references;
      }
    }
    if (!handle) {
      // With no handle to carry the fence nobody else could wait for it or delete it, so both are
      // done here.
      native_gl_wait_fence(fence, 1);
      g_gl.DeleteSync(static_cast<GLsync>(fence));
      g_gl.Finish();
      drawn = fail(kNativePresentNoFence);
    } else {
      *completion = handle;
      // 12.
      {
        Lock l;
        e.busy = 0;
        native_endpoint_slot_free(index, generation);
        ++b.presents;
        // Leaves the swap what it needs: the record to mark, and the endpoint and phase by which
        // it can tell that the frame has gone stale.
        b.pending_swap = 1;
        b.pending_record = record;
        b.pending_endpoint = result->endpoint;
        b.pending_phase = uint32_t(phase);
        b.last_blocker = 0;
        native_pipeline_note_present(*result, record);
      }
      fill_record(record, *result, retained, phase, phases, staged, 1);
      // A presenter thread gives the context back at once. On the owner thread it stays held, and
      // gl_renderer_native_context_settle ends that hold.
      if (g_glctx.presenter_thread) native_present_context_leave();
      else s.deferred_release = 1;
      return 1;
    }
  }
  // Failure after the image was taken: it goes back to the endpoint.
  if (entered) native_present_context_leave();
  {
    Lock l;
    if (e.in_use && e.generation == generation) {
      // Pixels still in hand make the image staged again, replacing the failed state a bad upload
      // may have set, so a later present can retry. A resident image stays resident.
      if (pixels) {
        slot_image.staging = pixels, slot_image.state = kNativeImageStaged;
        pixels = nullptr;
      } else if (slot_image.state != kNativeImageResident) {
        slot_image.state = kNativeImageFailed;
      }
      e.busy = 0;
      native_endpoint_slot_free(index, generation);
    }
    fail_count(blocker);
    // A swap after this failure finds no frame to show, even if an earlier present had left one.
    b.pending_swap = 0;
  }
  // Frees something only when the slot was reused meanwhile and could not take its pixels back; in
  // other cases the pointer is null.
  free(pixels);
  return 0;
}

// Shows the frame the last successful present left in the back buffer, once: the pending flag is
// cleared whether the swap succeeds, fails or is dropped.
void gl_renderer_native_swap(void) {
  NativeServicesState& s = g_nsv;
  NativePresentBook& b = s.book;
  if (!s.mutex) return;
  uint64_t record;
  {
    Lock l;
    if (!b.pending_swap) {
      ++b.swap_attempts;
      fail_count(kNativePresentInvalidArgument);
      return;
    }
    record = b.pending_record;
    const int index = native_handle_slot(b.pending_endpoint, kNativeEndpointSlots);
    if (b.pending_phase && index >= 0) {
      const NativeEndpointSlot& e = s.endpoints[index];
      // A phase image whose epoch has passed since the present is dropped without a swap and
      // counted as discarded, not as a failure. A base image is not subject to this test.
      if (e.in_use && e.generation == uint32_t(b.pending_endpoint >> 32) && e.epoch != s.phase_epoch) {
        if (GlPresEvent* ev = gl_present_record(record)) ev->endpoint.discarded = 1;
        ++b.discarded;
        b.pending_swap = 0;
        return;
      }
    }
    ++b.swap_attempts;
  }
  GlPresEvent* ev = gl_present_record(record);
  if (ev) ev->endpoint.swap_attempted = 1, ev->endpoint.swap_failed = 0;
  if (!native_present_context_enter()) {
    if ((ev = gl_present_record(record))) ev->endpoint.swap_attempted = 1, ev->endpoint.swap_failed = 1;
    Lock l;
    // The frame is given up here and is not kept for another try.
    fail_count(kNativeSwapNoContext);
    b.pending_swap = 0;
    return;
  }
  // 4. The UI layer over the frame, or the menu drawing itself.
  if (g_glctx.presenter_thread) {
    const int interval = g_glctx.swap_interval;
    if (interval != b.swap_interval) {
      if (!SDL_GL_SetSwapInterval(interval) && interval < 0) SDL_GL_SetSwapInterval(1);
      // Stores the interval asked for, not the one obtained. If -1 is refused and 1 is set
      // instead, later swaps still compare equal and do not ask again.
      b.swap_interval = interval;
    }
    native_ui_layer_compose();
  } else if (psx_runtime_menu_pre_swap_target) {
    // A weak symbol has a null address in a program that does not link the menu, so the call
    // depends on the test above. Framebuffer 0 is the window.
    psx_runtime_menu_pre_swap_target(0);
  }
  // 5.
  latency_ring_mark(2);
  // No services mutex is held here, as a swap can block until the display's next refresh.
  const int swapped = gl_swap_window_owned(1);
  latency_ring_mark(3);
  // 6.
  if ((ev = gl_present_record(record))) {
    if (swapped) ev->swapped = 1;
    else ev->endpoint.swap_failed = 1;
  }
  {
    Lock l;
    if (swapped) {
      ++b.renderer_swaps, ++b.swaps;
      b.last_blocker = 0;
    } else {
      fail_count(kNativeSwapFailed);
    }
    b.pending_swap = 0;
  }
  // 7.
  native_present_context_leave();
}

NativePresentForm native_present_form(const char* fragment_source) {
  NativePresentForm f{};
  f.program = gl_link_program(kGlPostVertexSource, fragment_source, 0);
  // Without a program each location is -1, the value GL also gives for a uniform the program
  // lacks, so callers can test both cases alike.
  auto at = [&](const char* name) { return f.program ? g_gl.GetUniformLocation(f.program, name) : -1; };
  f.tex = at("u_tex"), f.uv_rect = at("u_uv_rect"), f.screenlut = at("u_screenlut");
  f.screenlut_on = at("u_screenlut_on"), f.aa_mode = at("u_aa_mode"), f.aa_history = at("u_aa_history");
  f.aa_history_valid = at("u_aa_history_valid"), f.aa_drawable = at("u_aa_drawable");
  f.aa_factor = at("u_aa_factor"), f.aa_mask = at("u_aa_mask"), f.aa_mask_valid = at("u_aa_mask_valid");
  return f;
}

void native_present_set_forms(int on) { s_forms_on = on != 0; }

void native_present_override_drawable(int width, int height) {
  // A negative width lifts the override; a width or height of 0 makes presents fail with the
  // bad-drawable blocker.
  s_drawable_override[0] = width, s_drawable_override[1] = height;
}

void native_present_note_released_before_swap(uint64_t record) {
  if (GlPresEvent* e = gl_present_record(record)) e->endpoint.discarded = 1;
}

// Takes the published buffer under the mutex, draws it without the mutex and leaves a fence behind
// it. The same buffer may be composed at several swaps until another one is published.
void native_ui_layer_compose(void) {
  NativeServicesState& s = g_nsv;
  if (!s_compose_tried) {
    s_compose_tried = true;
    s_compose_program = gl_link_program(kComposeVertexSource, kComposeFragmentSource, 0);
    if (s_compose_program) g_gl.GenVertexArrays(1, &s_compose_vao);
  }
  // If the program did not link, frames are still shown, only without the layer.
  if (!s_compose_program || !s_compose_vao) return;
  // The buffer is taken under the services mutex and marked, so that begin
  // leaves it alone; the wait and the draw run without the mutex.
  int index = -1;
  uint32_t texture = 0;
  int32_t width = 0, height = 0, drawn[4] = {};
  void* ready = nullptr;
  {
    Lock l;
    if (s.ui.published < 0 || !s.ui.buffers[s.ui.published].texture) return;
    index = s.ui.published;
    NativeUiLayerBuffer& layer = s.ui.buffers[index];
    texture = layer.texture;
    width = layer.width, height = layer.height;
    for (int i = 0; i < 4; ++i) drawn[i] = layer.drawn[i];
    ready = layer.ready_fence;
    // Taken out of the buffer so that it is waited for and deleted once; later compositions of the
    // same buffer find null and skip the wait.
    layer.ready_fence = nullptr;
    s.ui.composing = index;
  }
  if (ready) {
    // The GPU waits here, not this thread, until the layer's drawing is finished. GL keeps a
    // deleted sync object until waits on it have ended.
    g_gl.WaitSync(static_cast<GLsync>(ready), 0, GL_TIMEOUT_IGNORED);
    g_gl.DeleteSync(static_cast<GLsync>(ready));
  }
  // Outside the drawn rectangle the layer is transparent and the blend
  // leaves the window as it is.
  if (drawn[0] < drawn[2] && drawn[1] < drawn[3]) {
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl.Enable(GL_SCISSOR_TEST);
    // The rectangle holds its left, bottom, right and top edges: {10, 20, 110, 70} becomes 100 x
    // 50 pixels at (10, 20).
    g_gl.Scissor(drawn[0], drawn[1], drawn[2] - drawn[0], drawn[3] - drawn[1]);
    // The viewport has the layer's size, not the window's, which keeps the layer in the lower-left
    // corner.
    g_gl.Viewport(0, 0, width, height);
    g_gl.Enable(GL_BLEND);
    // The layer's colours already contain their alpha, so they are added unscaled: 0.25 at alpha
    // 0.5 over 0.8 gives 0.25 + 0.5 x 0.8 = 0.65.
    g_gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    g_gl.UseProgram(s_compose_program);
    g_gl.Uniform1i(g_gl.GetUniformLocation(s_compose_program, "u_tex"), 0);
    g_gl.ActiveTexture(GL_TEXTURE0);
    g_gl.BindTexture(GL_TEXTURE_2D, texture);
    g_gl.BindVertexArray(s_compose_vao);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
    g_gl.BindVertexArray(0);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.UseProgram(0);
    g_gl.Disable(GL_BLEND);
    g_gl.Disable(GL_SCISSOR_TEST);
  }
  // Signals when the GPU has finished reading the layer. It is made even when nothing was drawn,
  // so the buffer's fence stands for the latest composition.
  void* consumed = g_gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  void* old = nullptr;
  {
    Lock l;
    NativeUiLayerBuffer& layer = s.ui.buffers[index];
    // The new fence comes later in the same command stream, so it covers the older one, which is
    // deleted once the mutex is free.
    old = layer.consumed_fence;
    layer.consumed_fence = consumed;
    s.ui.composing = -1;
  }
  if (old) g_gl.DeleteSync(static_cast<GLsync>(old));
}

void native_present_release_gl(void) {
  if (s_compose_program) g_gl.DeleteProgram(s_compose_program);
  if (s_compose_vao) g_gl.DeleteVertexArrays(1, &s_compose_vao);
  s_compose_program = s_compose_vao = 0;
  // Lets the next start link the program again, in its new presenting context.
  s_compose_tried = false;
}
