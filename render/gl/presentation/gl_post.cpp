// The presentation pass, placement, bezel, overlays and presentation
// settings (see gl_post.h).
//
// The screen colour table texture (256 x 128 RGB8, entry i at row i >> 8,
// column i & 255) is uploaded only when the GPU layer's table generation
// changes; the generation starts unseen, so the first pass always asks.
#include "render/gl/presentation/gl_post.h"

#include <math.h>

#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/raster/gl_shaders.h"
#include "render/gl/gl_state.h"
#include "runtime/gpu/render/screen_lut.h"

// The initialiser is positional, so its values must stay in the field order of GlPresentSettings.
GlPresentSettings g_glsettings = {4, 3, 0, 0, 1.0f, 0, 0.5f, kAaEdgeBlur, 4, 0, 0, 0, 0};

namespace {

// The textures are created on first use and freed by gl_post_release. table_valid is separate from
// table_texture because a later generation may carry no table, in which case the texture is kept
// for reuse but must not be applied. overlay_w and overlay_h give the size of the storage the
// overlay texture has now.
struct PostResources {
  uint32_t table_texture;
  int64_t table_generation;  // -1 until the first pass asks
  int32_t table_valid;
  uint32_t overlay_texture;
  int32_t overlay_w, overlay_h;
};

PostResources s_post = {0, -1, 0, 0, 0, 0};

// The post program set for a plain picture: unit 0, no table, gamma 1, no
// scanlines, the whole texture top row first.
void use_plain_post(const GlPostUniforms& u) {
  // Uniform values stay with their program, so the gamma, table switch or sub-rectangle of an
  // earlier pass would carry over if they were not set here. The locations passed in must be those
  // of present_program.
  g_gl.UseProgram(g_glctx.present_program);
  g_gl.Uniform1i(u.tex, 0);
  g_gl.Uniform1i(u.screenlut_on, 0);
  g_gl.Uniform1f(u.gamma, 1.0f);
  if (u.scanline >= 0) g_gl.Uniform1i(u.scanline, 0);
  g_gl.Uniform4f(u.uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
}

// Draws three vertices without attributes, but a core profile still needs a vertex array bound,
// hence the empty one. It leaves no program in use, so the caller must have set its uniforms
// before this call.
void draw_triangle() {
  g_gl.BindVertexArray(g_glctx.empty_vao);
  g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
  g_gl.BindVertexArray(0);
  g_gl.UseProgram(0);
}

// Everything a plain window draw must not inherit from the raster.
void plain_window_state() {
  // Changes the draw binding and leaves the read framebuffer as it was.
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.Disable(GL_BLEND);
  g_gl.Disable(GL_STENCIL_TEST);
  g_gl.Disable(GL_DEPTH_TEST);
}

void refresh_screen_table() {
  const uint8_t* table = nullptr;
  const int64_t generation = int64_t(gpu_screen_lut_snapshot(&table));
  if (generation == s_post.table_generation) return;
  // Stored before the table is looked at, so a generation without a table is also handled once and
  // not on each pass.
  s_post.table_generation = generation;
  if (!table) {
    s_post.table_valid = 0;
    return;
  }
  if (!s_post.table_texture) s_post.table_texture = gl_texture_name();
  g_gl.BindTexture(GL_TEXTURE_2D, s_post.table_texture);
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 256, 128, 0, GL_RGB, GL_UNSIGNED_BYTE, table);
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
  s_post.table_valid = 1;
}

void delete_texture(uint32_t& t) {
  // The function pointer is tested so that a release is possible without loaded GL functions. The
  // name is zeroed through the reference, which makes a second call do nothing.
  if (t && g_gl.DeleteTextures) g_gl.DeleteTextures(1, &t);
  t = 0;
}

}  // namespace

// ---- Settings --------------------------------------------------------------

void gl_renderer_set_display_aspect(int w, int h) {
  // The pair is taken or refused as a whole: 16 by 0 gives 4 by 3, not 16 by 3.
  const bool ok = w > 0 && h > 0;
  g_glsettings.display_aspect_w = ok ? w : 4;
  g_glsettings.display_aspect_h = ok ? h : 3;
}

void gl_renderer_set_display_stretch(int w, int h) {
  // An invalid pair stores 0 by 0, the same values the settings start with.
  const bool ok = w > 0 && h > 0;
  g_glsettings.display_stretch_w = ok ? w : 0;
  g_glsettings.display_stretch_h = ok ? h : 0;
}

void gl_renderer_set_scanlines(int on, float strength) {
  g_glsettings.scanlines_on = on != 0;
  g_glsettings.scanline_strength = strength < 0.0f ? 0.0f : strength > 1.0f ? 1.0f : strength;
}

int gl_renderer_get_scanlines(float* out_strength) {
  // The strength is reported even while scanlines are off, since switching them off does not clear
  // it.
  if (out_strength) *out_strength = g_glsettings.scanline_strength;
  return g_glsettings.scanlines_on;
}

void gl_renderer_set_post_gamma(float gamma) {
  // Infinities and NaN become 1, then the value is clamped to 0.5 to 3. Values within 0.005 of 1
  // become exactly 1, because post_pass leaves its gamma stage out on an exact comparison: 1.004
  // counts as no gamma, 1.01 does not.
  float g = isfinite(gamma) ? gamma : 1.0f;
  g = g < 0.5f ? 0.5f : g > 3.0f ? 3.0f : g;
  if (fabsf(g - 1.0f) <= 0.005f) g = 1.0f;
  // Compared after the clamping, so a repeated 5.0, already stored as 3.0, does not force new
  // presents.
  if (g == g_glsettings.post_gamma) return;
  g_glsettings.post_gamma = g;
  // Every picture on screen was drawn with the old gamma.
  GlPresentState& p = g_glpresent;
  p.last_present_kind = -1;
  p.forced_presents = 2;
  p.hold_state = 0;
  gl_mark_all_present_tiles();
}

float gl_renderer_get_post_gamma(void) { return g_glsettings.post_gamma; }

void gl_renderer_set_antialiasing(int mode) {
  GlPresentSettings& s = g_glsettings;
  // A mode outside the known range selects none. The history is dropped only if that changes the
  // mode.
  if (mode < 0 || mode > kAaGridRing) {
    if (s.aa_mode != kAaNone) {
      s.aa_mode = kAaNone;
      s.aa_history_valid = 0;
    }
    return;
  }
  if (mode != s.aa_mode) s.aa_history_valid = 0;
  s.aa_mode = mode;
  // Temporal mode takes a factor of at most 4. Coming from 16 the factor becomes 4 and stays 4
  // after leaving the mode, because the old value is not kept. The factor setter applies the same
  // limit, so the order of the two calls does not matter.
  if (mode == kAaTemporal && s.aa_factor > 4) {
    s.aa_factor = 4;
    s.aa_jitter_index = 0;
    s.aa_history_valid = 0;
  }
}

void gl_renderer_set_antialiasing_factor(int factor) {
  GlPresentSettings& s = g_glsettings;
  // Factors other than these powers of two fall back to 4, so 3 becomes 4. In temporal mode 8 and
  // 16 are lowered to 4 as well.
  int f = factor == 1 || factor == 2 || factor == 4 || factor == 8 || factor == 16 ? factor : 4;
  if (s.aa_mode == kAaTemporal && f > 4) f = 4;
  if (f == s.aa_factor) return;
  s.aa_factor = f;
  // Accumulated frames and the jitter position belong to the old factor, so both start over.
  s.aa_history_valid = 0;
  s.aa_jitter_index = 0;
}

void gl_renderer_set_sprite_filter(int on) { g_glr.sprite_filter = on != 0; }
int gl_renderer_sprite_filter(void) { return g_glr.sprite_filter; }

void gl_renderer_set_ws_ablate(int level) { g_glsettings.ws_ablate = level >= 0 && level <= 3 ? level : 0; }
int gl_renderer_get_ws_ablate(void) { return g_glsettings.ws_ablate; }

int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h) {
  GlPresentSettings& s = g_glsettings;
  // The old bezel goes before the new one is checked, so a call that returns 0 leaves no bezel. A
  // null or empty image is the way to remove it and counts as success, with or without a context.
  if (s.bezel_texture) delete_texture(s.bezel_texture);
  if (!rgba || w <= 0 || h <= 0) return 1;
  if (!g_glctx.context || !g_glr.raster_ready) return 0;
  const uint32_t t = gl_texture_name();
  if (!t) return 0;
  g_gl.BindTexture(GL_TEXTURE_2D, t);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL copies the pixels during the call, so the caller may free them afterwards. They must be w *
  // h * 4 bytes without row padding.
  g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
  s.bezel_texture = t;
  return 1;
}

int gl_renderer_has_bezel(void) { return g_glsettings.bezel_texture != 0; }

// ---- Drawing ---------------------------------------------------------------

void gl_set_scanline_uniforms(int32_t loc_on, int32_t loc_strength, int32_t loc_lines, int32_t loc_scale, int lines,
                              int source_lines, int target_height) {
  // A negative location means the program has no scanline switch, so there is nothing to set.
  if (loc_on < 0) return;
  // Zero or negative heights switch the effect off, which also keeps the division below from
  // dividing by zero. post_pass uses this by passing 0 for a bottom-up picture.
  if (!g_glsettings.scanlines_on || lines <= 0 || source_lines <= 0 || target_height <= 0) {
    g_gl.Uniform1i(loc_on, 0);
    return;
  }
  g_gl.Uniform1i(loc_on, 1);
  if (loc_strength >= 0) g_gl.Uniform1f(loc_strength, g_glsettings.scanline_strength);
  if (loc_lines >= 0) g_gl.Uniform1f(loc_lines, float(lines));
  // Target rows for one source row: 240 rows shown 960 high give 4. source_lines counts the rows
  // shown, while lines may be the height of a larger texture holding them.
  if (loc_scale >= 0) g_gl.Uniform1f(loc_scale, float(target_height) / float(source_lines));
}

namespace {

// The program for the pass: the present program, or while it is the
// context's own, its form with only the colour stages the pass uses.
uint32_t pass_program(int stages, const GlPostUniforms** u) {
  GlContextRecord& c = g_glctx;
  *u = &c.present_u;
  // Entry 7 is the form with all three stage bits set. If the present program is something else,
  // it serves every pass with its own locations.
  if (c.present_program != c.post_stage_program[7]) return c.present_program;
  uint32_t& p = c.post_stage_program[stages];
  // Programs are linked on first use. After a failed link the entry stays 0, so the present
  // program draws this pass, matching the locations already put in *u, and the next pass tries
  // again.
  if (!p) {
    p = gl_link_program(kGlPostVertexSource, gl_post_stage_fragment_source(stages), 0);
    if (!p) return c.present_program;
    c.post_stage_u[stages] = gl_post_uniforms(p);
    g_gl.UseProgram(p);
    // The sampler's unit is set once, since the program keeps it; Uniform1i acts on the program in
    // use, hence the UseProgram before it. Unit 1 is where post_pass binds the table.
    if (c.post_stage_u[stages].screenlut >= 0) g_gl.Uniform1i(c.post_stage_u[stages].screenlut, 1);
  }
  *u = &c.post_stage_u[stages];
  return p;
}

// One pass with the table and gamma as given (the table only when valid).
void post_pass(int target_fbo, int source_texture, int source_w, int source_h, int src_x, int src_y, int src_w,
               int src_h, int linear, int vp_x, int vp_y, int vp_w, int vp_h, int top_down, int table, float gamma) {
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, uint32_t(target_fbo));
  g_gl.Viewport(vp_x, vp_y, vp_w, vp_h);
  // Must run before the textures are bound: an upload binds the table on whichever unit is active
  // and leaves that unit empty.
  refresh_screen_table();
  if (table) {
    g_gl.ActiveTexture(GL_TEXTURE1);
    g_gl.BindTexture(GL_TEXTURE_2D, s_post.table_texture);
  }
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, uint32_t(source_texture));
  const int filter = linear ? GL_LINEAR : GL_NEAREST;
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  const int table_on = table ? s_post.table_valid : 0;
  // Scanlines as gl_set_scanline_uniforms turns them on.
  const bool scan_on = g_glsettings.scanlines_on && top_down && source_h > 0 && src_h > 0 && vp_h > 0;
  // One bit for each stage: table 1, scanlines 2, gamma 4. A table with gamma 2.2 gives 5. The
  // conditions must agree with the uniforms set below, or a pass would switch on a stage its
  // program lacks.
  const int stages = (table_on ? 1 : 0) | (scan_on ? 2 : 0) | (gamma > 0.0f && gamma != 1.0f ? 4 : 0);
  const GlPostUniforms* pu = nullptr;
  g_gl.UseProgram(pass_program(stages, &pu));
  const GlPostUniforms& u = *pu;
  g_gl.Uniform1i(u.tex, 0);
  g_gl.Uniform1i(u.screenlut_on, table_on);
  g_gl.Uniform1f(u.gamma, gamma);
  gl_set_scanline_uniforms(u.scanline, u.scanline_strength, u.scanline_lines, u.scanline_scale,
                           top_down ? source_h : 0, top_down ? src_h : 0, vp_h);
  const float sw = float(source_w), sh = float(source_h);
  // The edges are moved in by half a texel to the centres of the outer rows, so linear filtering
  // does not pull in neighbours from outside the rectangle. Rows 0 to 239 of a 512-row texture run
  // from 0.5/512 to 239.5/512.
  float top = (float(src_y) + 0.5f) / sh, bottom = (float(src_y + src_h) - 0.5f) / sh;
  if (!top_down) {
    const float t = top;
    top = bottom;
    bottom = t;
  }
  g_gl.Uniform4f(u.uv_rect, (float(src_x) + 0.5f) / sw, top, (float(src_x + src_w) - 0.5f) / sw, bottom);
  draw_triangle();
}

}  // namespace

void gl_draw_post_pass(int target_fbo, int source_texture, int source_w, int source_h, int src_x, int src_y,
                       int src_w, int src_h, int linear, int vp_x, int vp_y, int vp_w, int vp_h, int top_down,
                       int colour) {
  // Without colour the table is off and gamma is 1. Scanlines do not depend on colour: they follow
  // the setting and top_down.
  post_pass(target_fbo, source_texture, source_w, source_h, src_x, src_y, src_w, src_h, linear, vp_x, vp_y, vp_w,
            vp_h, top_down, colour, colour ? g_glsettings.post_gamma : 1.0f);
}

void gl_draw_frame_pass(int texture, int w, int h, int visible_w, int vp_x, int vp_y, int vp_w, int vp_h) {
  // Draws the leftmost visible_w columns into the window at full height, unfiltered and top row
  // first. The table stays off, but gamma and scanlines still apply.
  post_pass(0, texture, w, h, 0, 0, visible_w, h, 0, vp_x, vp_y, vp_w, vp_h, 1, 0, g_glsettings.post_gamma);
}

void gl_draw_bezel(int window_w, int window_h) {
  const uint32_t t = g_glsettings.bezel_texture;
  if (!t || !g_glctx.present_program) return;
  // Blending is off, so the bezel replaces the whole window and has to be drawn before the
  // picture.
  plain_window_state();
  g_gl.Viewport(0, 0, window_w, window_h);
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, t);
  use_plain_post(g_glctx.present_u);
  draw_triangle();
}

int gl_draw_bezel_behind(int x, int y, int w, int h, int window_w, int window_h) {
  // A picture that covers the window leaves no margin to fill, so the bezel is skipped and 0 is
  // returned.
  if (!g_glsettings.bezel_texture || !(x > 0 || y > 0 || w < window_w || h < window_h)) return 0;
  gl_draw_bezel(window_w, window_h);
  return 1;
}

void gl_begin_window_picture(int x, int y, int w, int h, int window_w, int window_h) {
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.Disable(GL_BLEND);
  g_gl.Disable(GL_STENCIL_TEST);
  g_gl.Viewport(0, 0, window_w, window_h);
  gl_clear_outside(x, y, w, h, window_w, window_h);
}

void gl_clear_outside(int x, int y, int w, int h, int window_w, int window_h) {
  // The picture's edges are clamped to the window, with the far edges kept at or beyond the near
  // ones, so a picture partly or fully outside does not give strips that overlap. For 1440 by 1080
  // at x 240 in a 1920 by 1080 window, the strips are 240 wide on either side and the other two
  // are empty.
  const int x0 = x < 0 ? 0 : x > window_w ? window_w : x, y0 = y < 0 ? 0 : y > window_h ? window_h : y;
  const int x1 = x + w > window_w ? window_w : x + w < x0 ? x0 : x + w;
  const int y1 = y + h > window_h ? window_h : y + h < y0 ? y0 : y + h;
  if (x0 == 0 && y0 == 0 && x1 == window_w && y1 == window_h) return;
  // The strips left and right of the picture, then below and above it.
  const int strips[4][4] = {{0, 0, x0, window_h},
                            {x1, 0, window_w - x1, window_h},
                            {x0, 0, x1 - x0, y0},
                            {x0, y1, x1 - x0, window_h - y1}};
  g_gl.ClearColor(0, 0, 0, 1);
  // Clear ignores the viewport, so the scissor is what keeps it off the picture.
  g_gl.Enable(GL_SCISSOR_TEST);
  for (const auto& s : strips) {
    if (s[2] <= 0 || s[3] <= 0) continue;
    g_gl.Scissor(s[0], s[1], s[2], s[3]);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
  }
  g_gl.Disable(GL_SCISSOR_TEST);
}

void gl_draw_overlay_image(const uint32_t* argb, int image_w, int image_h, int dst_w, int dst_h, int dst_x, int dst_y,
                           int window_w, int window_h) {
  if (!argb || image_w <= 0 || image_h <= 0 || dst_w <= 0 || dst_h <= 0 || window_w <= 0 || window_h <= 0 ||
      !g_glctx.present_program)
    return;
  // The size is cut at the right and bottom edges: 100 wide at x 1900 in a 1920 window becomes 20.
  // A destination that starts past either edge ends up at zero or less and is dropped.
  if (dst_x + dst_w > window_w) dst_w = window_w - dst_x;
  if (dst_y + dst_h > window_h) dst_h = window_h - dst_y;
  if (dst_w <= 0 || dst_h <= 0) return;
  PostResources& p = s_post;
  if (!p.overlay_texture) p.overlay_texture = gl_texture_name();
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, p.overlay_texture);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  if (image_w != p.overlay_w || image_h != p.overlay_h) {
    // On a little-endian host an ARGB word lies in memory as B, G, R, A, which is what GL_BGRA
    // with bytes reads. Storage is reallocated on a change of size; otherwise the pixels are
    // replaced in place.
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image_w, image_h, 0, GL_BGRA, GL_UNSIGNED_BYTE, argb);
    p.overlay_w = image_w;
    p.overlay_h = image_h;
  } else {
    g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image_w, image_h, GL_BGRA, GL_UNSIGNED_BYTE, argb);
  }
  plain_window_state();
  g_gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  // dst_y counts from the top and GL from the bottom: at dst_y 10, 100 high in a 1080 window, the
  // viewport starts at 970.
  g_gl.Viewport(dst_x, window_h - dst_y - dst_h, dst_w, dst_h);
  use_plain_post(g_glctx.present_u);
  draw_triangle();
}

// ---- Placement -------------------------------------------------------------

void gl_fit_aspect(int out_w, int out_h, int aw, int ah, int* x, int* y, int* w, int* h) {
  *x = *y = 0;
  *w = out_w;
  *h = out_h;
  // With a size or ratio that cannot be used, the result stays the whole output as set above.
  if (aw <= 0 || ah <= 0 || out_w <= 0 || out_h <= 0) return;
  // Tries full width first. 1920 by 1080 at 4:3 would need 1440 rows, so height limits it: 1440
  // wide at x 240. 1080 by 1920 needs 810 rows and is centred at y 555. The 64-bit products avoid
  // overflow.
  const int64_t full_width_h = int64_t(out_w) * ah / aw;
  if (full_width_h <= out_h) {
    *h = int(full_width_h);
    *y = (out_h - *h) / 2;
  } else {
    *w = int(int64_t(aw) * out_h / ah);
    *x = (out_w - *w) / 2;
  }
}

void gl_fit_display_aspect(int out_w, int out_h, int* x, int* y, int* w, int* h) {
  gl_fit_aspect(out_w, out_h, g_glsettings.display_aspect_w, g_glsettings.display_aspect_h, x, y, w, h);
}

void gl_fit_present_viewport(int out_w, int out_h, int* x, int* y, int* w, int* h) {
  int x0, y0, w0, h0;
  gl_fit_display_aspect(out_w, out_h, &x0, &y0, &w0, &h0);
  // Fits 4:3 inside the display-aspect box. A 1920 by 1080 box would need 1440 rows, so the
  // picture becomes 1440 wide and is centred across. A 1080 by 1080 box needs 810, leaving 135
  // rows below and above.
  const int h43 = w0 * 3 / 4;
  if (h43 > h0) {
    *w = h0 * 4 / 3;
    *x = x0 + (w0 - *w) / 2;
    *y = y0;
    *h = h0;
  } else {
    *x = x0;
    *w = w0;
    *h = h43;
    *y = y0 + ((h0 - h43) >> 1);
  }
}

void gl_post_release(void) {
  delete_texture(s_post.table_texture);
  delete_texture(s_post.overlay_texture);
  delete_texture(g_glsettings.bezel_texture);
  // Back to the unseen state, so the next pass uploads the table into a new texture. Zeroing the
  // overlay size matters in the same way: a new overlay texture has no storage, and a kept size
  // would send its first image down the in-place update.
  s_post.table_generation = -1;
  s_post.table_valid = 0;
  s_post.overlay_w = s_post.overlay_h = 0;
}
