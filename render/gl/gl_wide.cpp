// Wide layer targets (see gl_wide.h). Only the state the batches read,
// the fast-path switch and the stencil-from-alpha pass live here for now;
// the target operations answer as a backend without wide targets does.
#include "render/gl/gl_wide.h"

#include "render/gl/gl_loader.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"

// Sets up the wide layer record, derives a target's mask stencil from its alpha, and tears the
// layer targets down. Keys start at -1 and return to it on release, while a zero GL name means
// there is no object. Releasing needs a current context; resetting touches only the record.
GlWideTargets g_glwide = [] {
  GlWideTargets w{};
  for (int32_t& k : w.key) k = -1;
  w.current_key = -1;
  w.wide_fast = 1;
  return w;
}();

void gl_renderer_set_wide_fast(int on) { g_glwide.wide_fast = on ? 1 : 0; }
int gl_renderer_get_wide_fast(void) { return g_glwide.wide_fast; }

void gl_wide_configure(int, int) {}
int gl_wide_set_target(int) { return 0; }
int gl_wide_disable_target(void) { return 0; }
void gl_wide_clear(int, int, int, uint16_t) {}
int gl_wide_clear_margins(int, int, int, uint16_t, int) { return 0; }
void gl_native_view_clear_margins(int, int, int, uint16_t) {}
int gl_render_wide_display(uint32_t*, int, int, int, int) { return 0; }
int gl_wide_dump_full(uint32_t*, size_t, int*, int*, int) { return 0; }

void gl_stencil_from_alpha(uint32_t framebuffer, int width, int height) {
  const GlRaster& r = g_glraster;
  const int s = g_glr.scale, w = width * s, h = height * s;
  // The colour goes to the scratch target first: no program samples the
  // target it draws into.
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, r.scratch_fbo);
  // The scissor would clip the blit, the clear and the draw alike.
  g_gl.Disable(GL_SCISSOR_TEST);
  // A 1:1 copy, so the scratch target must be at least w by h.
  g_gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  g_gl.Viewport(0, 0, w, h);
  g_gl.StencilMask(0xFF);
  g_gl.ClearStencil(0);
  g_gl.Clear(GL_STENCIL_BUFFER_BIT);
  g_gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  g_gl.Disable(GL_BLEND);
  g_gl.Enable(GL_STENCIL_TEST);
  g_gl.StencilMask(1);
  g_gl.StencilFunc(GL_ALWAYS, 1, 1);
  // Fragments that survive the program write 1; the others leave the cleared 0. Colour writes are
  // off, so the image stays intact.
  g_gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  g_gl.UseProgram(r.stencil_program);
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, r.scratch_texture);
  g_gl.Uniform1i(r.stencil_src, 0);
  g_gl.BindVertexArray(r.empty_vao);
  // The three vertices take no attributes, but a core profile still needs a vertex array bound.
  g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
  g_gl.BindVertexArray(0);
  g_gl.UseProgram(0);
  // Blending and the scissor test stay off and the stencil write mask stays 1, so later passes
  // must set what they need.
  g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  g_gl.Disable(GL_STENCIL_TEST);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_wide_release_layer_targets(void) {
  GlWideTargets& w = g_glwide;
  for (int i = 0; i < kGlWideTargets; ++i) {
    if (w.fbo[i]) g_gl.DeleteFramebuffers(1, &w.fbo[i]);
    if (w.texture[i]) g_gl.DeleteTextures(1, &w.texture[i]);
    if (w.depth_stencil[i]) g_gl.DeleteRenderbuffers(1, &w.depth_stencil[i]);
    // Zeroed names make a second release harmless and make gl_rebuild_mask_stencil skip the entry.
    w.fbo[i] = w.texture[i] = w.depth_stencil[i] = 0;
    w.key[i] = -1;
  }
  w.current_fbo = 0;
  w.current_key = -1;
}

// Deletes nothing: the names and keys of the targets stay, so a later release can still free them.
void gl_wide_reset(void) {
  GlWideTargets& w = g_glwide;
  w.current_fbo = 0;
  w.current_key = -1;
  w.width = 0;
  w.margin = 0;
}
