// The few OpenGL entry points the launcher itself calls (textures, the
// clear and the screenshot read-back), resolved through SDL once a context
// is current.
#pragma once

#include <SDL3/SDL_opengl.h>

struct LauncherGl {
  void(APIENTRY* GenTextures)(GLsizei n, GLuint* textures);
  void(APIENTRY* DeleteTextures)(GLsizei n, const GLuint* textures);
  void(APIENTRY* BindTexture)(GLenum target, GLuint texture);
  void(APIENTRY* TexParameteri)(GLenum target, GLenum name, GLint value);
  void(APIENTRY* TexImage2D)(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                             GLint border, GLenum format, GLenum type, const void* pixels);
  void(APIENTRY* PixelStorei)(GLenum name, GLint value);
  void(APIENTRY* ReadPixels)(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                             void* pixels);
  void(APIENTRY* Viewport)(GLint x, GLint y, GLsizei width, GLsizei height);
  void(APIENTRY* ClearColor)(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
  void(APIENTRY* Clear)(GLbitfield mask);
};

// The entry points of the current context; null when none is current or
// one is missing.
const LauncherGl* launcher_gl(void);
