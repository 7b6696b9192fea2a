// An offscreen window with the renderer's OpenGL 3.3 core context for the
// native GPU benchmarks (SDL's offscreen driver on llvmpipe, two llvmpipe
// threads unless the environment says otherwise).
#pragma once

#include <SDL3/SDL.h>
#include <stdlib.h>

#include "render/gl/context/gl_context.h"

// The window with the context current, or null.
inline SDL_Window* bench_gl_window(int width, int height) {
  setenv("LP_NUM_THREADS", "2", 0);
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) return nullptr;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_Window* window = SDL_CreateWindow("bench", width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window || !gl_renderer_init_context(window)) return nullptr;
  return window;
}
