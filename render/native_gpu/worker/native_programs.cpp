/*
 * Links the draw program in its interlock or plain form and creates the GL objects it works with,
 * all recorded in g_native_program. A build starts with a release, tries the interlock form where
 * the context offers it, then looks up uniform locations, assigns sampler units and makes the
 * buffers and textures. The helpers depend on that order: they share the record, and the parameter
 * buffer step counts on the program still being in use. A release also resets the draw batch, the
 * VRAM words state and the image write's scratch objects.
 */
#include "render/native_gpu/worker/native_programs.h"

#include <SDL3/SDL.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/native_gpu/worker/native_draw_batch.h"
#include "render/native_gpu/worker/native_gl.h"
#include "render/native_gpu/worker/native_image_write.h"
#include "render/native_gpu/worker/native_uniform_cache.h"
#include "render/native_gpu/worker/native_vram_mirror.h"

NativeDrawProgram g_native_program;

namespace {

NativeExtensionQuery s_extension_query = nullptr;

bool has_extension(const char* name) {
  return s_extension_query ? s_extension_query(name) : SDL_GL_ExtensionSupported(name);
}

std::string interlock_source(const char* plain) {
  // GLSL wants its #version line first, so the source's first line is cut away and the header
  // takes its place. Source without a line break would leave the header alone.
  const char* body = strchr(plain, '\n');
  return std::string(NATIVE_INTERLOCK_HEADER) + (body ? body + 1 : "");
}

// Looks a per-draw uniform up by its own name, or as "u_<name>" on the
// interlock path.
int32_t lookup(uint32_t program, const char* name, bool prefixed) {
  // The longest name built here, u_attribute_plane[4], takes 20 characters; snprintf would cut one
  // that does not fit, and its location would not be found.
  char full[64];
  snprintf(full, sizeof(full), prefixed ? "u_%s" : "%s", name);
  return g_gl.GetUniformLocation(program, full);
}

void look_up_uniforms(uint32_t p, bool il) {
  NativeDrawUniforms& u = g_native_program.u;
  u.aa_exempt = lookup(p, "aa_exempt", il);
  u.texture_filter = lookup(p, "texture_filter", il);
  u.filter_strength = lookup(p, "filter_strength", il);
  u.anisotropy = lookup(p, "anisotropy", il);
  u.uv_gradient = lookup(p, "uv_gradient", il);
  // These five keep their bare names in both variants, so the prefix is off whatever il says.
  u.mip_on = lookup(p, "mip_on", false);
  u.mip_rect = lookup(p, "mip_rect", false);
  u.hd_on = lookup(p, "hd_on", false);
  u.hd_map = lookup(p, "hd_map", false);
  u.hd_lim = lookup(p, "hd_lim", false);
  u.sample_lim = lookup(p, "sample_lim", il);
  u.depth_state = lookup(p, "depth_state", il);
  u.depth_plane = lookup(p, "depth_plane", il);
  u.depth_origin = lookup(p, "depth_origin", il);
  u.depth_view = lookup(p, "depth_view", il);
  u.size = lookup(p, "size", il);
  u.state = lookup(p, "state", il);
  u.flags = lookup(p, "flags", il);
  u.page = lookup(p, "page", il);
  u.window = lookup(p, "window", il);
  u.depth = lookup(p, "depth", il);
  u.origin = lookup(p, "origin", il);
  u.constant_color = lookup(p, "constant_color", il);
  u.attribute_origin = lookup(p, "attribute_origin", il);
  char name[32];
  for (unsigned i = 0; i < 5; ++i) {
    snprintf(name, sizeof(name), "attribute_plane[%u]", i);
    u.attribute_plane[i] = lookup(p, name, il);
    snprintf(name, sizeof(name), "attribute_dda[%u]", i);
    u.attribute_dda[i] = lookup(p, name, il);
  }
  // GL ignores a uniform call on location -1, which suits the plain variant. make_parameter_buffer
  // fills these in for the interlock one, so it has to run after this function.
  u.parameters_on = u.parameter_base = u.parameter_shared = -1;
}

void set_sampler_units(uint32_t p) {
  static const struct {
    const char* name;
    int unit;
  } kUnits[] = {{"words", NATIVE_UNIT_WORDS},
                {"destination", NATIVE_UNIT_DESTINATION},
                {"source_image", NATIVE_UNIT_SOURCE_IMAGE},
                {"destination_depth", NATIVE_UNIT_DESTINATION_DEPTH},
                {"source_depth", NATIVE_UNIT_SOURCE_DEPTH},
                {"hd_image", NATIVE_UNIT_HD_IMAGE},
                {"mip_image", NATIVE_UNIT_MIP_IMAGE}};
  // Uniform1i acts on the program in use, so this comes first. The program stays in use for the
  // parameter sampler that make_parameter_buffer sets.
  g_gl.UseProgram(p);
  for (const auto& s : kUnits) {
    const int32_t loc = g_gl.GetUniformLocation(p, s.name);
    if (loc >= 0) g_gl.Uniform1i(loc, s.unit);
  }
}

void make_vertex_array(void) {
  NativeDrawProgram& n = g_native_program;
  g_gl.GenVertexArrays(1, &n.vertex_array);
  g_gl.GenBuffers(1, &n.vertex_buffer);
  g_gl.BindVertexArray(n.vertex_array);
  // An attribute pointer records the buffer bound at the time of the call, so the buffer is bound
  // before the loop.
  g_gl.BindBuffer(GL_ARRAY_BUFFER, n.vertex_buffer);
  // Float count and byte offset inside NativeDrawVertex for position, texel, colour and q. The
  // 48-byte stride steps over the three unused floats that follow q; a change to the struct must
  // be repeated here.
  static const struct {
    int size;
    uintptr_t offset;
  } kAttributes[] = {{2, 0}, {2, 8}, {4, 16}, {1, 32}};
  for (unsigned i = 0; i < 4; ++i) {
    g_gl.EnableVertexAttribArray(i);
    g_gl.VertexAttribPointer(i, kAttributes[i].size, GL_FLOAT, GL_FALSE, sizeof(NativeDrawVertex),
                             reinterpret_cast<const void*>(kAttributes[i].offset));
  }
}

void make_parameter_buffer(uint32_t p) {
  NativeDrawProgram& n = g_native_program;
  g_gl.GenBuffers(1, &n.parameter_buffer);
  g_gl.GenTextures(1, &n.parameter_texture);
  g_gl.BindBuffer(GL_TEXTURE_BUFFER, n.parameter_buffer);
  // 16 bytes are one GL_RGBA32UI texel, enough to give the buffer storage. The texture refers to
  // the buffer object, so a later BufferData with more data shows through it without another
  // TexBuffer.
  g_gl.BufferData(GL_TEXTURE_BUFFER, 16, nullptr, GL_STREAM_DRAW);
  g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_PARAMETERS);
  g_gl.BindTexture(GL_TEXTURE_BUFFER, n.parameter_texture);
  g_gl.TexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32UI, n.parameter_buffer);
  g_gl.BindBuffer(GL_TEXTURE_BUFFER, 0);
  n.u.parameters_on = g_gl.GetUniformLocation(p, "parameters_on");
  n.u.parameter_base = g_gl.GetUniformLocation(p, "parameter_base");
  n.u.parameter_shared = g_gl.GetUniformLocation(p, "parameter_shared");
  const int32_t loc = g_gl.GetUniformLocation(p, "parameters");
  if (loc >= 0) g_gl.Uniform1i(loc, NATIVE_UNIT_PARAMETERS);
  SDL_LogInfo(SDL_LOG_CATEGORY_RENDER, "Native GPU: ordered image blending and batched geometry enabled");
}

void make_textures(void) {
  NativeDrawProgram& n = g_native_program;
  g_gl.GenTextures(1, &n.words_texture);
  // Reserves the name; the operation texture gets no storage here.
  g_gl.GenTextures(1, &n.operation_texture);
  g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_WORDS);
  g_gl.BindTexture(GL_TEXTURE_2D, n.words_texture);
  g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, 1024, 512, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
  // An integer texture is incomplete under linear filtering, so nearest is required for the shader
  // to read it.
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // The new storage holds undefined words, so the upload state is reset along with it.
  native_vram_words_invalidate();
}

}  // namespace

// Takes effect at the next native_programs_build, which is where the query is asked.
void native_programs_set_extension_query(NativeExtensionQuery query) { s_extension_query = query; }

int native_programs_build(void) {
  native_programs_release();
  NativeDrawProgram& n = g_native_program;
  // The entry points are tested besides the extension: a loader that lacks one of them leads to
  // the plain variant.
  if (g_gl.BindImageTexture && g_gl.MemoryBarrier && g_gl.TexBuffer && g_gl.MultiDrawArrays &&
      has_extension("GL_ARB_fragment_shader_interlock")) {
    const std::string vs = interlock_source(kNativeDrawVertexSource);
    const std::string fs = interlock_source(kNativeDrawFragmentSource);
    n.program = gl_link_program(vs.c_str(), fs.c_str(), 0);
    n.interlock = n.program != 0;
  }
  // Also the fallback when the interlock sources fail to link, since n.program is then still 0.
  if (!n.program) n.program = gl_link_program(kNativeDrawVertexSource, kNativeDrawFragmentSource, 0);
  if (!n.program) return 0;

  look_up_uniforms(n.program, n.interlock != 0);
  set_sampler_units(n.program);
  // Counted after the release above, which carries the number over. A newly linked program starts
  // from default uniform values, so values remembered for the old one no longer hold.
  ++n.uniform_cache_resets;
  native_uniforms_reset();
  make_vertex_array();
  if (n.interlock) make_parameter_buffer(n.program);
  make_textures();
  // On 0 the objects already made stay in the record, and the next build or release deletes them.
  const bool objects = n.vertex_array && n.vertex_buffer && n.words_texture && n.operation_texture &&
                       (!n.interlock || (n.parameter_buffer && n.parameter_texture));
  return objects && !native_gl_error_drain();
}

void native_programs_release(void) {
  NativeDrawProgram& n = g_native_program;
  if (n.program) g_gl.DeleteProgram(n.program);
  if (n.vertex_array) g_gl.DeleteVertexArrays(1, &n.vertex_array);
  if (n.vertex_buffer) g_gl.DeleteBuffers(1, &n.vertex_buffer);
  if (n.parameter_buffer) g_gl.DeleteBuffers(1, &n.parameter_buffer);
  uint32_t textures[3] = {n.words_texture, n.operation_texture, n.parameter_texture};
  for (uint32_t t : textures)
    if (t) g_gl.DeleteTextures(1, &t);
  // Saved around the memset so the count runs on across builds. The zeroed names let a second
  // release find nothing to delete.
  const uint32_t resets = n.uniform_cache_resets;
  memset(&n, 0, sizeof(n));
  n.uniform_cache_resets = resets;
  native_draw_batch_clear();
  native_vram_words_invalidate();
  native_image_write_release();
}
