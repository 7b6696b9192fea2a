// The OpenGL entry points the renderer calls, resolved by name at context
// creation into one table of pointers (g_gl). Nothing links the driver's
// library: every call goes through the table, so a missing entry point is
// found at start-up rather than when it is first used.
//
// Three lists: the base functions of OpenGL 1.x every driver exports, the
// required functions of the 3.3 core profile the raster needs (a null one
// fails the init), and the optional functions only the native GPU services
// use. The resolver is one replaceable function, so a test can withhold a
// name; the default asks SDL.
//
// Main thread only: the table is filled by gl_renderer_init_context while
// the main context is current.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <SDL3/SDL_opengl.h>

// Base functions, present in every OpenGL library.
#define GL_BASE_FUNCTIONS(X)                                                                           \
  X(Viewport) X(PolygonMode) X(Scissor) X(Enable) X(Disable) X(Clear) X(ClearColor) X(ClearStencil) X(ColorMask)      \
  X(StencilMask) X(StencilFunc) X(StencilOp) X(GetError) X(GetString) X(GetIntegerv) X(Flush) X(Finish) \
  X(PixelStorei) X(ReadPixels) X(GenTextures) X(DeleteTextures) X(BindTexture) X(TexImage2D)           \
  X(TexSubImage2D) X(TexParameteri) X(DrawArrays) X(LineWidth) X(ReadBuffer) X(CopyTexSubImage2D)

// Required functions of the raster (a null one fails the init), in order.
#define GL_REQUIRED_FUNCTIONS(X)                                                                        \
  X(CreateShader) X(ShaderSource) X(CompileShader) X(GetShaderiv) X(GetShaderInfoLog) X(DeleteShader)  \
  X(CreateProgram) X(AttachShader) X(LinkProgram) X(GetProgramiv) X(GetProgramInfoLog) X(UseProgram)    \
  X(DeleteProgram) X(DeleteBuffers) X(DeleteVertexArrays) X(GetUniformLocation) X(Uniform1i)          \
  X(Uniform1f) X(Uniform2i) X(Uniform4i) X(Uniform2f) X(Uniform4f) X(Uniform4iv) X(Uniform4fv)         \
  X(BlendColor) X(BlendFuncSeparate) X(BlendEquationSeparate) X(GenVertexArrays) X(BindVertexArray)    \
  X(ActiveTexture) X(GenBuffers) X(GenerateMipmap) X(BindBuffer) X(BufferData) X(MapBufferRange)       \
  X(UnmapBuffer) X(VertexAttribPointer) X(EnableVertexAttribArray) X(BindFragDataLocationIndexed)      \
  X(FenceSync) X(ClientWaitSync) X(WaitSync) X(DeleteSync) X(GenFramebuffers) X(BindFramebuffer)       \
  X(DeleteFramebuffers) X(FramebufferTexture2D) X(CheckFramebufferStatus) X(BlitFramebuffer)           \
  X(GenRenderbuffers) X(DeleteRenderbuffers) X(BindRenderbuffer) X(RenderbufferStorage)                \
  X(FramebufferRenderbuffer)

// Optional functions (may stay null). TextureBarrier is resolved only when
// the driver reports GL_ARB_texture_barrier.
#define GL_OPTIONAL_FUNCTIONS(X)                                                                        \
  X(DrawBuffers) X(ColorMaski) X(ClearBufferuiv) X(TextureBarrier) X(BindImageTexture) X(MemoryBarrier) \
  X(TexBuffer) X(MultiDrawArrays) X(GenQueries) X(DeleteQueries) X(BeginQuery) X(EndQuery)            \
  X(GetQueryObjectui64v) X(QueryCounter)

struct GlApi {
#define GL_API_MEMBER(name) decltype(&gl##name) name;
  GL_BASE_FUNCTIONS(GL_API_MEMBER)
  GL_REQUIRED_FUNCTIONS(GL_API_MEMBER)
  GL_OPTIONAL_FUNCTIONS(GL_API_MEMBER)
#undef GL_API_MEMBER
};

extern GlApi g_gl;

// Looks up one entry point by its GL name; null when the driver lacks it.
typedef void* (*GlProcResolver)(const char* name);
// Replaces the resolver (null restores SDL's).
void gl_loader_set_resolver(GlProcResolver resolver);
void* gl_loader_resolve_one(const char* name);

// Fills g_gl from the current context, base and required lists first, then
// the optional list; PSX_GL_TEXTURE_BARRIER exactly "0" keeps the texture
// barrier null. Returns 1 when every base and required pointer is set.
int gl_loader_resolve(void);
// Empties the table.
void gl_loader_clear(void);
