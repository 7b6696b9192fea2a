// The main OpenGL context on the game window and what lives beside it for
// the whole run: the presentation mutex, the owner and presenter threads,
// the CPU-frame textures, the history textures of the interpolated
// presents, the post (present) and blend programs and the swap interval.
//
// Created once by gl_renderer_init_context on the main thread, which owns
// the context from then on; a scale rebuild keeps everything here.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

struct SDL_Window;
struct SDL_Mutex;
struct SDL_GLContextState;

// Uniform locations of a program on the shared full-screen vertex stage
// (-1 for those it lacks).
struct GlPostUniforms {
  int32_t tex, uv_rect, screenlut, screenlut_on, gamma;
  int32_t scanline, scanline_strength, scanline_lines, scanline_scale;
};

struct GlContextRecord {
  SDL_Window* window;
  SDL_Mutex* present_mutex;  // serialises swaps with the native presenter
  SDL_GLContextState* context;
  uint64_t owner_thread, presenter_thread;
  // While the native presenter thread presents: its context, and the hidden
  // window the main context is current on meanwhile.
  int32_t presenter_owns;
  SDL_GLContextState* presenter_context;
  SDL_Window* detached_window;
  // The native services' presenting context while they run.
  SDL_GLContextState* native_context;
  uint32_t cpu_frame_texture, native_cpu_frame_texture;
  int32_t cpu_frame_w, cpu_frame_h, native_cpu_frame_w, native_cpu_frame_h;
  uint32_t history_texture[3];
  uint32_t empty_vao;
  uint32_t present_program, blend_program;
  GlPostUniforms present_u, blend_u;
  // The present program without some colour stages, linked on first use;
  // entry 7 is the present program itself.
  uint32_t post_stage_program[8];
  GlPostUniforms post_stage_u[8];
  int32_t swap_interval;  // negative asks for adaptive vsync
};

extern GlContextRecord g_glctx;

// The uniform locations of a program on the full-screen vertex stage.
GlPostUniforms gl_post_uniforms(uint32_t program);

// Creates the context on window (made with a 3.3 core request, double
// buffering and stencil 8), resolves the entry points and builds the
// programs and the raster; 1 when all are ready, else 0 with everything
// destroyed again and the software backend left to serve the run.
PSX_API int gl_renderer_init_context(SDL_Window* window);
// The swap interval (default 1; negative asks for adaptive vsync), applied
// at once when a context exists and by the context's creation; an adaptive
// interval the window system refuses becomes 1.
PSX_API void gl_renderer_set_swap_interval(int interval);
PSX_API int gl_renderer_swap_interval(void);
// Gives the GL side back: the CPU copy made complete, the raster released,
// the context and mutex destroyed. The renderer needs a new context after.
PSX_API void gl_renderer_shutdown(void);

// The record cleared (the swap interval kept), the raster not ready and the
// entry points forgotten; the caller has destroyed what it named.
void gl_context_forget(void);

// 1 when the main context is current on the game window of the main thread.
int gl_context_current(void);
// The same, also accepting the hidden window the main context moves to
// while the native presenter thread owns the game window.
int gl_context_current_or_detached(void);

// Swaps the game window under the presentation rule: mode 0 on the owner
// thread with the main context current while the main thread presents;
// mode 1 (the native services' swap) on the presenting thread with the
// services' presenting context current while they run; mode 2 on the
// presenter thread with its context current while it owns presentation.
// 1 when swapped.
int gl_swap_window_owned(int mode);
