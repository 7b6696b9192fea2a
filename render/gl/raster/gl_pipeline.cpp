// Building and releasing the raster objects (see gl_pipeline.h), and the
// shader, program and framebuffer helpers every OpenGL part uses.
//
// The build runs at context creation and after every scale change; it
// leaves the raster GL-authoritative with the whole CPU copy queued for
// upload, so nothing drawn before survives except through the CPU copy.
#include "render/gl/raster/gl_pipeline.h"

#include <stdio.h>
#include <stdlib.h>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/raster/gl_shaders.h"
#include "render/gl/gl_state.h"
#include "render/gl/targets/gl_wide_layers.h"

// Builds, tests and releases the GL objects that the VRAM raster draws with, keeping their names
// in one shared struct. The build links the programs first, then allocates staging memory,
// textures and depth-stencil buffers, joins them into framebuffers, stores uniform locations and
// defaults, lays out the vertex arrays, clears the targets and resets the coherence state. The
// raster counts as ready once the last step is done, so an early failure return leaves partly
// filled names for the delete path to collect. Deletion zeroes names as it goes and ends by
// forgetting the struct, which also frees the staging memory.
GlRaster g_glraster;

namespace {

// 2,097,152 bytes: one RGBA8 texel for each of the 1024 x 512 console pixels, whatever the scale.
constexpr size_t kStagingBytes = 1024 * 512 * 4;

// Builds still to be failed on request; the build counts it down by one for each failure it fakes.
int s_fail_builds = 0;

// The initialiser is positional, so the names must stay in the field order of GlMapUniforms. GL
// reports -1 for a uniform the linker dropped and ignores writes to location -1, so the callers
// need no test for it.
GlMapUniforms map_uniforms(uint32_t program) {
  auto at = [program](const char* name) { return g_gl.GetUniformLocation(program, name); };
  return GlMapUniforms{at("u_shift"), at("u_xoff"),   at("u_xhalf"), at("u_xscale"),
                       at("u_xcenter"), at("u_dither"), at("u_scale")};
}

// Uniform calls write to the program in use, hence UseProgram first; the program is left bound. A
// scale of 1 about centre 0 keeps x as it is, and offset 0 with half-width 512 spans the
// 1024-pixel target. The shift is 0.484375 at scale 1 and 0.109375 at scale 4.
void set_map_defaults(uint32_t program, const GlMapUniforms& u, int scale) {
  g_gl.UseProgram(program);
  g_gl.Uniform1f(u.xscale, 1.0f);
  g_gl.Uniform1f(u.xcenter, 0.0f);
  g_gl.Uniform1i(u.dither, 0);
  g_gl.Uniform1i(u.scale, scale);
  g_gl.Uniform1f(u.xoff, 0.0f);
  g_gl.Uniform1f(u.xhalf, 512.0f);
  g_gl.Uniform1f(u.shift, 0.5f / float(scale) - 0.015625f);
}

// Records one float attribute in the bound vertex array, reading from the buffer bound at this
// moment, so vertex_layout must have run first. With a buffer bound, GL takes the pointer argument
// as a byte offset.
void attribute(uint32_t location, int components, int stride, int offset) {
  g_gl.EnableVertexAttribArray(location);
  g_gl.VertexAttribPointer(location, components, GL_FLOAT, GL_FALSE, stride,
                           reinterpret_cast<const void*>(uintptr_t(offset)));
}

// Leaves both new objects bound, which the attribute calls that follow depend on.
void vertex_layout(uint32_t* vao, uint32_t* vbo) {
  g_gl.GenVertexArrays(1, vao);
  g_gl.GenBuffers(1, vbo);
  g_gl.BindVertexArray(*vao);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, *vbo);
}

void build_vertex_arrays(GlRaster& r) {
  // A flat vertex is 24 bytes: two floats of position, then four of colour from byte 8.
  vertex_layout(&r.flat_vao, &r.flat_vbo);
  attribute(0, 2, 24, 0);
  attribute(1, 4, 24, 8);
  vertex_layout(&r.textured_vao, &r.textured_vbo);
  // Pairs of component count and byte offset, indexed by the locations the textured vertex stage
  // declares: position, uv, colour, page, CLUT, depth, raw, limits, semi, q. The counts add up to
  // 20 floats, which gives the 80-byte stride. A change here has to be matched in that shader and
  // in whatever fills the buffer.
  const int layout[10][2] = {{2, 0}, {2, 8}, {4, 16}, {2, 32}, {2, 40}, {1, 48}, {1, 52}, {4, 56}, {1, 72}, {1, 76}};
  for (uint32_t i = 0; i < 10; ++i) attribute(i, layout[i][0], 80, layout[i][1]);
  vertex_layout(&r.copy_vao, &r.copy_vbo);
  attribute(0, 2, 8, 0);
  // Has no attributes: the fullscreen stages make their corners from gl_VertexID, but a core
  // context still wants a vertex array bound to draw.
  g_gl.GenVertexArrays(1, &r.empty_vao);
  g_gl.BindVertexArray(0);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

// Clears with the clear values, scissor and stencil mask in force, so the caller sets those
// beforehand. The framebuffer stays bound.
void clear_target(uint32_t fbo) {
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  g_gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Like the helpers below, this takes the name by reference and zeroes it, so a second release of
// the same field does nothing.
void delete_program(uint32_t& p) {
  if (p) g_gl.DeleteProgram(p);
  p = 0;
}
void delete_texture(uint32_t& t) {
  if (t) g_gl.DeleteTextures(1, &t);
  t = 0;
}
void delete_renderbuffer(uint32_t& b) {
  if (b) g_gl.DeleteRenderbuffers(1, &b);
  b = 0;
}
void delete_framebuffer(uint32_t& f) {
  if (f) g_gl.DeleteFramebuffers(1, &f);
  f = 0;
}
void delete_buffer(uint32_t& b) {
  if (b) g_gl.DeleteBuffers(1, &b);
  b = 0;
}
void delete_vertex_array(uint32_t& a) {
  if (a) g_gl.DeleteVertexArrays(1, &a);
  a = 0;
}

void release_phase_target(int i) {
  GlRaster& r = g_glraster;
  // Must come before the framebuffer is deleted: the deletion zeroes the name passed here, and GL
  // may hand the same number out again for a new framebuffer.
  gl_batch_forget_target(r.phase_fbo[i]);
  delete_framebuffer(r.phase_fbo[i]);
  delete_texture(r.phase_texture[i]);
  delete_renderbuffer(r.phase_depth_stencil[i]);
}

}  // namespace

uint32_t gl_compile_shader(uint32_t stage, const char* source) {
  uint32_t shader = g_gl.CreateShader(stage);
  if (!shader) return 0;
  // The null length array tells GL that the source ends at its terminating zero.
  g_gl.ShaderSource(shader, 1, &source, nullptr);
  g_gl.CompileShader(shader);
  int ok = 0;
  g_gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  char log[1024] = {0};
  g_gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
  printf("corvane: GL shader compile failed: %s\n", log);
  g_gl.DeleteShader(shader);
  return 0;
}

uint32_t gl_link_program(const char* vertex_source, const char* fragment_source, int dual_source) {
  uint32_t vs = gl_compile_shader(GL_VERTEX_SHADER, vertex_source);
  // The fragment stage isn't compiled when the vertex stage failed, so the branch below has at
  // most the vertex shader to delete.
  uint32_t fs = vs ? gl_compile_shader(GL_FRAGMENT_SHADER, fragment_source) : 0;
  if (!vs || !fs) {
    if (vs) g_gl.DeleteShader(vs);
    return 0;
  }
  uint32_t program = g_gl.CreateProgram();
  g_gl.AttachShader(program, vs);
  g_gl.AttachShader(program, fs);
  if (dual_source) {
    // Output locations take effect at the next link, so they have to be bound before LinkProgram.
    g_gl.BindFragDataLocationIndexed(program, 0, 0, "frag");
    g_gl.BindFragDataLocationIndexed(program, 0, 1, "blend_factor");
  }
  g_gl.LinkProgram(program);
  // A shader still attached is merely flagged for deletion here; GL keeps it until the program
  // lets go of it.
  g_gl.DeleteShader(vs);
  g_gl.DeleteShader(fs);
  int ok = 0;
  g_gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok) return program;
  char log[1024] = {0};
  g_gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
  printf("corvane: GL program link failed: %s\n", log);
  return 0;
}

int gl_fbo_create(uint32_t* out_fbo, uint32_t color_texture, uint32_t depth_stencil) {
  uint32_t fbo = 0;
  g_gl.GenFramebuffers(1, &fbo);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_texture, 0);
  if (depth_stencil)
    g_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil);
  const uint32_t status = g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  // Framebuffer 0 is bound on both outcomes, so callers lose whatever binding they had.
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    *out_fbo = fbo;
    return 1;
  }
  printf("corvane: GL FBO incomplete (0x%X)\n", status);
  g_gl.DeleteFramebuffers(1, &fbo);
  *out_fbo = 0;
  return 0;
}

uint32_t gl_texture_name(void) {
  uint32_t t = 0;
  g_gl.GenTextures(1, &t);
  g_gl.BindTexture(GL_TEXTURE_2D, t);
  // GL's default minifying filter expects mipmaps and would leave a single-level texture
  // incomplete. Integer textures such as the word texture also need nearest filtering to be
  // sampled.
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
  return t;
}

uint32_t gl_texture_create(int32_t internal_format, int width, int height, uint32_t format, uint32_t type) {
  // Drains errors left by earlier calls; otherwise the check after TexImage2D would blame this
  // allocation for them.
  while (g_gl.GetError() != GL_NO_ERROR) {
  }
  uint32_t t = gl_texture_name();
  g_gl.BindTexture(GL_TEXTURE_2D, t);
  g_gl.TexImage2D(GL_TEXTURE_2D, 0, internal_format, width, height, 0, format, type, nullptr);
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
  if (g_gl.GetError() == GL_NO_ERROR) return t;
  g_gl.DeleteTextures(1, &t);
  return 0;
}

// Storage errors aren't checked here. A renderbuffer left without storage shows up later as an
// incomplete framebuffer in gl_fbo_create.
uint32_t gl_depth_stencil_create(int width, int height) {
  uint32_t b = 0;
  g_gl.GenRenderbuffers(1, &b);
  g_gl.BindRenderbuffer(GL_RENDERBUFFER, b);
  g_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  g_gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  return b;
}

// A negative count is taken as 0, which also cancels failures still pending.
void gl_pipeline_fail_next_builds(int count) { s_fail_builds = count > 0 ? count : 0; }

// Names are overwritten without being deleted, so a previous raster has to be released before this
// runs.
int gl_build_raster_pipeline(void) {
  GlRendererState& st = g_glr;
  GlRaster& r = g_glraster;
  // 1-2. The scale, and all five programs (the textured one for each texel
  // path) before any result counts.
  st.scale = st.requested_scale;
  // At scale 4 the scaled targets are 4096 x 2048.
  const int s = st.scale, w = 1024 * s, h = 512 * s;
  r.flat_program = gl_link_program(kGlFlatVertexSource, kGlFlatFragmentSource, 0);
  for (int i = 0; i < kTexelPaths; ++i)
    r.textured_program[i] = gl_link_program(kGlTexturedVertexSource, kGlTexturedFragmentSource[i], 1);
  r.copy_program = gl_link_program(kGlCopyVertexSource, kGlCopyFragmentSource, 0);
  r.pack_program = gl_link_program(kGlFullscreenVertexSource, kGlPackFragmentSource, 0);
  r.stencil_program = gl_link_program(kGlFullscreenVertexSource, kGlStencilFragmentSource, 0);
  for (uint32_t p : r.textured_program)
    if (!p) return 0;
  if (!r.flat_program || !r.copy_program || !r.pack_program || !r.stencil_program) return 0;
  // 3. Host staging of uploads.
  if (s_fail_builds > 0) {
    // The faked failure comes after the programs were linked, so it leaves a partly built raster
    // behind, as a real allocation failure would.
    --s_fail_builds;
    return 0;
  }
  r.staging = static_cast<uint8_t*>(malloc(kStagingBytes));
  if (!r.staging) return 0;
  // 4-5. Textures and depth-stencil buffers.
  r.vram_texture = gl_texture_create(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  r.phase_texture[0] = gl_texture_create(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  if (!r.vram_texture || !r.phase_texture[0]) return 0;
  // Allocates as many phase targets as the current phase count needs, never more than the arrays
  // hold; phase 0 was made above.
  for (int i = 1; i < st.phase_count && i < kGlPhaseTargets; ++i)
    if (!gl_phase_target_create(i, w, h)) return 0;
  r.scratch_texture = gl_texture_create(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  r.staging_texture = gl_texture_create(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
  // An integer format: shaders read whole 16-bit words through a usampler2D, and uploads must use
  // GL_RED_INTEGER.
  r.word_texture = gl_texture_create(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
  if (!r.scratch_texture || !r.staging_texture || !r.word_texture) return 0;
  const uint32_t zero = 0;
  g_gl.BindTexture(GL_TEXTURE_2D, r.staging_texture);
  g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero);
  g_gl.BindTexture(GL_TEXTURE_2D, r.word_texture);
  g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero);
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
  g_gl.Finish();
  r.vram_depth_stencil = gl_depth_stencil_create(w, h);
  r.phase_depth_stencil[0] = gl_depth_stencil_create(w, h);
  // 6. Framebuffers.
  if (!gl_fbo_create(&r.vram_fbo, r.vram_texture, r.vram_depth_stencil) ||
      !gl_fbo_create(&r.phase_fbo[0], r.phase_texture[0], r.phase_depth_stencil[0]) ||
      !gl_fbo_create(&r.word_fbo, r.word_texture, 0) || !gl_fbo_create(&r.scratch_fbo, r.scratch_texture, 0))
    return 0;
  // 7. Uniforms.
  auto at = [](uint32_t p, const char* name) { return g_gl.GetUniformLocation(p, name); };
  r.flat_u = map_uniforms(r.flat_program);
  // Locations belong to one linked program, so each texel path needs its own set. A path that
  // never reads u_hd, for instance, may get -1 for it.
  for (int i = 0; i < kTexelPaths; ++i) {
    const uint32_t p = r.textured_program[i];
    GlTexturedUniforms& u = r.textured_u[i];
    u.map = map_uniforms(p);
    u.vram = at(p, "u_vram");
    u.semipass = at(p, "u_semipass");
    u.semimode = at(p, "u_semimode");
    u.twin = at(p, "u_twin");
    u.maskset = at(p, "u_maskset");
    u.filter = at(p, "u_filter");
    u.hd = at(p, "u_hd");
    u.hd_on = at(p, "u_hd_on");
    u.hd_map = at(p, "u_hd_map");
  }
  r.copy_shift = at(r.copy_program, "u_shift");
  r.copy_target_size = at(r.copy_program, "u_target_size");
  r.copy_src = at(r.copy_program, "u_src");
  r.copy_stp_pass = at(r.copy_program, "u_stp_pass");
  r.copy_maskset = at(r.copy_program, "u_maskset");
  r.copy_src_div = at(r.copy_program, "u_src_div");
  r.copy_src_off = at(r.copy_program, "u_src_off");
  r.pack_hr = at(r.pack_program, "u_hr");
  r.pack_scale = at(r.pack_program, "u_scale");
  r.stencil_src = at(r.stencil_program, "u_src");
  set_map_defaults(r.flat_program, r.flat_u, s);
  for (int i = 0; i < kTexelPaths; ++i) set_map_defaults(r.textured_program[i], r.textured_u[i].map, s);
  // The copy program has its own u_shift outside the map uniforms and needs the same value, so
  // that copies land on the same samples as the triangles.
  g_gl.UseProgram(r.copy_program);
  g_gl.Uniform1f(r.copy_shift, 0.5f / float(s) - 0.015625f);
  g_gl.UseProgram(0);
  // 8. Vertex layouts.
  build_vertex_arrays(r);
  // 9. Every target cleared: colour, mask bits and stencil 0.
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.ClearColor(0, 0, 0, 0);
  g_gl.ClearStencil(0);
  // Clear obeys the stencil write mask, so all eight bits are opened first.
  g_gl.StencilMask(0xFF);
  clear_target(r.vram_fbo);
  for (int i = 0; i < st.phase_count && i < kGlPhaseTargets; ++i)
    if (r.phase_fbo[i]) clear_target(r.phase_fbo[i]);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  // 10. Coherence: the GL image is empty, the CPU copy holds everything.
  st.pack_dirty_rect.valid = 0;
  // Rectangles queued earlier are dropped before the full one is added; the other way round would
  // lose the full upload. Its bounds are inclusive.
  st.upload_count = 0;
  gl_queue_upload_rect(0, 0, 1023, 511);
  gl_ahead_clear_all();
  // The stencil mirrors the mask bits, and both were just cleared to 0, so they agree.
  st.stencil_valid = 1;
  gl_mark_all_present_tiles();
  g_glpresent.last_present_kind = -1;
  gl_wide_reset();
  // Set last, so no earlier failure return can leave the raster marked ready.
  st.raster_ready = 1;
  printf("corvane: GL GPU pipeline ready (internal scale %dx, mask-bit stencil, texture window, GPU copy/upload)\n",
         s);
  return 1;
}

void gl_phase_target_release(int index) {
  // Index 0 is refused because phase 0 lives as long as the raster itself.
  if (index >= 1 && index < kGlPhaseTargets) release_phase_target(index);
}

int gl_phase_target_create(int index, int width, int height) {
  if (index < 1 || index >= kGlPhaseTargets) return 0;
  GlRaster& r = g_glraster;
  // A complete target is accepted without comparing its size, so a change of size needs a release
  // first. A partial one is released and made anew.
  if (r.phase_texture[index] && r.phase_depth_stencil[index] && r.phase_fbo[index]) return 1;
  release_phase_target(index);
  r.phase_texture[index] = gl_texture_create(GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE);
  r.phase_depth_stencil[index] = gl_depth_stencil_create(width, height);
  if (r.phase_texture[index] && gl_fbo_create(&r.phase_fbo[index], r.phase_texture[index], r.phase_depth_stencil[index]))
    return 1;
  release_phase_target(index);
  return 0;
}

void gl_raster_delete_objects(void) {
  GlRaster& r = g_glraster;
  // Without a loaded function table there is nothing to call, and the names are simply forgotten
  // below.
  if (g_gl.DeleteProgram) {
    delete_program(r.flat_program);
    for (uint32_t& p : r.textured_program) delete_program(p);
    delete_program(r.copy_program);
    delete_program(r.pack_program);
    delete_program(r.stencil_program);
    delete_texture(r.vram_texture);
    delete_texture(r.phase_texture[0]);
    for (int i = 1; i < kGlPhaseTargets; ++i) release_phase_target(i);
    delete_texture(r.scratch_texture);
    delete_texture(r.staging_texture);
    delete_texture(r.word_texture);
    delete_renderbuffer(r.vram_depth_stencil);
    delete_renderbuffer(r.phase_depth_stencil[0]);
    delete_framebuffer(r.vram_fbo);
    // Phase 0 is taken apart by hand, but keeps the rule of release_phase_target: forget first,
    // then delete.
    gl_batch_forget_target(r.phase_fbo[0]);
    delete_framebuffer(r.phase_fbo[0]);
    delete_framebuffer(r.word_fbo);
    delete_framebuffer(r.scratch_fbo);
    delete_buffer(r.flat_vbo);
    delete_buffer(r.textured_vbo);
    delete_buffer(r.copy_vbo);
    delete_vertex_array(r.flat_vao);
    delete_vertex_array(r.textured_vao);
    delete_vertex_array(r.copy_vao);
    delete_vertex_array(r.empty_vao);
  }
  gl_raster_forget();
}

void gl_raster_forget(void) {
  GlRaster& r = g_glraster;
  // Freed before the reset below wipes the pointer. After the reset it is null, so a second call
  // frees nothing.
  free(r.staging);
  r = GlRaster{};
  gl_batch_release_streams();
  g_glr.raster_ready = 0;
}
