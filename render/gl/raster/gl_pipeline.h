// The GPU objects of the VRAM raster: the five raster programs with their
// uniform locations, the scaled VRAM target and its companions (phase
// targets, scratch, upload staging, VRAM word texture), the vertex layouts,
// and the helpers every OpenGL part uses to compile, link and attach.
//
// All objects are plain GL names, 0 for none. S is g_glr.scale. Built by
// gl_build_raster_pipeline at context creation and again by a scale rebuild;
// released by gl_raster_release. Main thread, main context current.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

constexpr int kGlPhaseTargets = 15;  // phase 0 and phases 1..14

// Uniform locations of the flat and textured programs' position mapping.
struct GlMapUniforms {
  int32_t shift, xoff, xhalf, xscale, xcenter, dither, scale;
};

// The textured program is linked once per texel path (nearest, bilinear,
// HD replacement): a software rasteriser such as llvmpipe runs every side
// of a branch on values it cannot prove uniform, so each variant carries
// only the path its batches take. u_filter and u_hd_on keep their meaning.
enum GlTexelPath : int { kTexelNearest = 0, kTexelBilinear = 1, kTexelHd = 2, kTexelPaths = 3 };

struct GlTexturedUniforms {
  GlMapUniforms map;
  int32_t vram, semipass, semimode, twin, maskset, filter, hd, hd_on, hd_map;
};

struct GlRaster {
  // Programs.
  uint32_t flat_program, copy_program, pack_program, stencil_program;
  uint32_t textured_program[kTexelPaths];
  GlMapUniforms flat_u;
  GlTexturedUniforms textured_u[kTexelPaths];
  int32_t copy_shift, copy_target_size, copy_src, copy_stp_pass, copy_maskset, copy_src_div, copy_src_off;
  int32_t pack_hr, pack_scale;
  int32_t stencil_src;
  // Targets, 1024 S x 512 S unless noted.
  uint32_t vram_texture, vram_depth_stencil, vram_fbo;
  uint32_t phase_texture[kGlPhaseTargets], phase_depth_stencil[kGlPhaseTargets], phase_fbo[kGlPhaseTargets];
  uint32_t scratch_texture, scratch_fbo;
  uint32_t staging_texture;          // RGBA8, 1024 x 512
  uint32_t word_texture, word_fbo;   // R16UI, 1024 x 512
  uint8_t* staging;                  // 1024 x 512 x 4 bytes of host memory
  // Vertex arrays and their buffers.
  uint32_t flat_vao, flat_vbo, textured_vao, textured_vbo, copy_vao, copy_vbo, empty_vao;
};

extern GlRaster g_glraster;

// A shader of the given stage from its source; 0 on failure (the log is
// printed).
PSX_API uint32_t gl_compile_shader(uint32_t stage, const char* source);
// Both stages compiled, attached and linked; with dual_source the outputs
// "frag" and "blend_factor" become colour 0 indices 0 and 1. 0 on failure.
PSX_API uint32_t gl_link_program(const char* vertex_source, const char* fragment_source, int dual_source);
// Attaches colour (and depth-stencil, when non-zero) to a new framebuffer;
// 1 when complete, else 0 with *out_fbo zeroed.
PSX_API int gl_fbo_create(uint32_t* out_fbo, uint32_t color_texture, uint32_t depth_stencil);

// Builds every raster object at requested_scale; 1 when all exist.
int gl_build_raster_pipeline(void);
// Phase target 1..14 of the given size; 1 when it exists afterwards.
int gl_phase_target_create(int index, int width, int height);
// Phase target 1..14 deleted (nothing for other indices).
void gl_phase_target_release(int index);
// Releases the raster with everything drawn from it (transaction, parked
// frame, wide layers, native view), then its own objects; the raster is
// not ready afterwards and can be built again.
void gl_raster_release(void);
// The raster's own objects deleted one by one, then gl_raster_forget.
void gl_raster_delete_objects(void);
// The raster's names forgotten without deleting them (their context is
// going), the staging memory freed, the raster not ready.
void gl_raster_forget(void);

// A texture name with nearest filtering and edge clamping, no storage yet.
uint32_t gl_texture_name(void);
// A texture of the given format and size with nearest filtering and edge
// clamping; 0 on failure.
uint32_t gl_texture_create(int32_t internal_format, int width, int height, uint32_t format, uint32_t type);
// A depth24-stencil8 renderbuffer.
uint32_t gl_depth_stencil_create(int width, int height);

// Test hook: makes the next allocations of the raster build fail (count of
// builds to fail; 0 none).
void gl_pipeline_fail_next_builds(int count);
