// Creation of the main OpenGL context and the objects that live as long as
// it (see gl_context.h). Every message goes to standard output; a failure
// after the context exists ends in the one fallback line, so the host's
// switch to software is visible in the log.
#include "render/gl/context/gl_context.h"

#include <SDL3/SDL.h>
#include <stdio.h>

#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/raster/gl_shaders.h"
#include "render/gl/gl_state.h"

GlContextRecord g_glctx = [] {
  GlContextRecord r{};
  r.swap_interval = 1;
  return r;
}();

namespace {

// Steps 8 and 9: the context's own objects, then the raster.
bool build_context_objects() {
  GlContextRecord& c = g_glctx;
  c.cpu_frame_texture = gl_texture_name();
  c.native_cpu_frame_texture = gl_texture_name();
  c.present_program = gl_link_program(kGlPostVertexSource, kGlPostMainFragmentSource, 0);
  c.blend_program = gl_link_program(kGlPostVertexSource, kGlBlendFragmentSource, 0);
  if (!c.present_program || !c.blend_program) return false;
  g_gl.GenVertexArrays(1, &c.empty_vao);
  c.present_u = gl_post_uniforms(c.present_program);
  c.post_stage_program[7] = c.present_program;
  c.post_stage_u[7] = c.present_u;
  c.blend_u = gl_post_uniforms(c.blend_program);
  g_gl.UseProgram(c.present_program);
  g_gl.Uniform1i(c.present_u.screenlut, 1);
  g_gl.Uniform1i(c.present_u.screenlut_on, 0);
  g_gl.UseProgram(0);
  for (uint32_t& t : c.history_texture) t = gl_texture_name();
  if (gl_build_raster_pipeline()) return true;
  gl_raster_release();
  return false;
}

}  // namespace

void gl_context_forget(void) {
  GlContextRecord& c = g_glctx;
  const int interval = c.swap_interval;
  c = GlContextRecord{};
  c.swap_interval = interval;
  g_glr.raster_ready = 0;
  gl_loader_clear();
}

int gl_renderer_init_context(SDL_Window* window) {
  GlContextRecord& c = g_glctx;
  // 1. The window, the mutex and the owner.
  c.window = window;
  c.present_mutex = SDL_CreateMutex();
  if (!c.present_mutex) return 0;
  c.owner_thread = SDL_GetCurrentThreadID();
  c.presenter_thread = 0;
  g_glr.native_services_active = 0;
  c.cpu_frame_w = c.cpu_frame_h = c.native_cpu_frame_w = c.native_cpu_frame_h = 0;
  // 2-3. The context, current on the window.
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  c.context = SDL_GL_CreateContext(window);
  if (!c.context) {
    printf("corvane: GL context creation failed (%s)\n", SDL_GetError());
    SDL_DestroyMutex(c.present_mutex);
    gl_context_forget();
    return 0;
  }
  if (!SDL_GL_MakeCurrent(window, c.context)) {
    printf("corvane: MakeCurrent failed (%s)\n", SDL_GetError());
    SDL_GL_DestroyContext(c.context);
    SDL_DestroyMutex(c.present_mutex);
    gl_context_forget();
    return 0;
  }
  // 4. Adaptive vsync falls back to plain vsync when the driver refuses it.
  if (!SDL_GL_SetSwapInterval(c.swap_interval) && c.swap_interval < 0) {
    c.swap_interval = 1;
    SDL_GL_SetSwapInterval(1);
  }
  // 5. Fixed state and the version line.
  auto disable = reinterpret_cast<decltype(&glDisable)>(gl_loader_resolve_one("glDisable"));
  auto get_string = reinterpret_cast<decltype(&glGetString)>(gl_loader_resolve_one("glGetString"));
  if (disable) {
    disable(GL_DEPTH_TEST);
    disable(GL_CULL_FACE);
  }
  const char* version = get_string ? reinterpret_cast<const char*>(get_string(GL_VERSION)) : nullptr;
  printf("corvane: OpenGL context created (%s)\n", version ? version : "?");
  // 6-9. Entry points, the context's objects and the raster.
  if (gl_loader_resolve() && build_context_objects()) return 1;
  // 10. Everything made so far goes with the context.
  printf("corvane: GL pipeline init failed \u2014 falling back to software renderer\n");
  SDL_GL_MakeCurrent(window, nullptr);
  SDL_GL_DestroyContext(c.context);
  SDL_DestroyMutex(c.present_mutex);
  gl_context_forget();
  return 0;
}

GlPostUniforms gl_post_uniforms(uint32_t program) {
  auto at = [program](const char* name) { return g_gl.GetUniformLocation(program, name); };
  return GlPostUniforms{at("u_tex"),      at("u_uv_rect"),          at("u_screenlut"),
                        at("u_screenlut_on"), at("u_gamma"),        at("u_scanline"),
                        at("u_scanline_strength"), at("u_scanline_lines"), at("u_scanline_scale")};
}

void gl_renderer_set_swap_interval(int interval) {
  GlContextRecord& c = g_glctx;
  c.swap_interval = interval;
  if (!c.context) return;
  if (!SDL_GL_SetSwapInterval(interval) && interval < 0) {
    c.swap_interval = 1;
    SDL_GL_SetSwapInterval(1);
  }
}
int gl_renderer_swap_interval(void) { return g_glctx.swap_interval; }

int gl_context_current(void) {
  const GlContextRecord& c = g_glctx;
  return c.context && SDL_GL_GetCurrentContext() == c.context && SDL_GL_GetCurrentWindow() == c.window &&
         SDL_GetCurrentThreadID() == c.owner_thread;
}

int gl_context_current_or_detached(void) {
  const GlContextRecord& c = g_glctx;
  if (!c.context || SDL_GL_GetCurrentContext() != c.context || SDL_GetCurrentThreadID() != c.owner_thread) return 0;
  SDL_Window* current = SDL_GL_GetCurrentWindow();
  return current == c.window || (c.detached_window && current == c.detached_window);
}
