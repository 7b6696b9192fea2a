// The native draw program: one GLSL program that reproduces the console's
// pixel pipeline at host resolution, with the vertex array, the vertex
// buffer and the textures it samples. Two variants come from one pair of
// sources: the plain one (GLSL 330, reads the destination as a texture) and
// the interlock one (GLSL 420 with ordered fragment interlock, image load
// and store, per-primitive state in a buffer texture).
//
// Worker thread only, with the worker's context current.
#pragma once

#include <stdint.h>

// Vertex of the worker's vertex buffer: 48 bytes, floats.
struct NativeDrawVertex {
  float x, y;        // unscaled target pixels
  float u, v;        // texels
  float r, g, b, a;  // 0..255
  float q;           // reciprocal depth weight; 0 = affine
  float unused[3];
};
static_assert(sizeof(NativeDrawVertex) == 48, "the draw vertex is 48 bytes");

// Fixed texture units.
#define NATIVE_UNIT_WORDS 0
#define NATIVE_UNIT_DESTINATION 1
#define NATIVE_UNIT_SOURCE_IMAGE 2
#define NATIVE_UNIT_DESTINATION_DEPTH 3
#define NATIVE_UNIT_SOURCE_DEPTH 4
#define NATIVE_UNIT_HD_IMAGE 5
#define NATIVE_UNIT_MIP_IMAGE 6
#define NATIVE_UNIT_PARAMETERS 7

// Uniform locations (-1 where the driver dropped one).
struct NativeDrawUniforms {
  int32_t aa_exempt, texture_filter, filter_strength, anisotropy, uv_gradient;
  int32_t mip_on, mip_rect, hd_on, hd_map, hd_lim;
  int32_t sample_lim, depth_state, depth_plane, depth_origin, depth_view;
  int32_t size, state, flags, page, window, depth, origin, constant_color;
  int32_t attribute_origin, attribute_plane[5], attribute_dda[5];
  int32_t parameters_on, parameter_base, parameter_shared;  // interlock only
};

struct NativeDrawProgram {
  uint32_t program;
  uint32_t interlock;  // 1: image stores, "u_" names, batching, image barriers
  NativeDrawUniforms u;
  uint32_t vertex_array, vertex_buffer;
  uint32_t words_texture;      // GL_R16UI 1024 x 512, unit 0
  uint32_t operation_texture;  // image writes load it
  uint32_t parameter_buffer, parameter_texture;
  uint32_t uniform_cache_resets;  // the per-primitive uniform cache is cleared at each build
};

extern NativeDrawProgram g_native_program;

// The two stages (native_draw_source.cpp); both begin with "#version 330\n".
extern const char* const kNativeDrawVertexSource;
extern const char* const kNativeDrawFragmentSource;

// The three lines the interlock variant puts in place of the first line.
#define NATIVE_INTERLOCK_HEADER \
  "#version 420\n#extension GL_ARB_fragment_shader_interlock : require\n#define NATIVE_GPU_INTERLOCK 1\n"

// Builds the program and its objects on the current context; 1 when all
// exist and no GL error is pending, else 0 (the caller then does not draw).
int native_programs_build(void);
// Deletes what the build made and zeroes the record.
void native_programs_release(void);

// Asks whether the current context reports an extension (SDL by default);
// a test replaces it, null restores SDL's.
typedef bool (*NativeExtensionQuery)(const char* name);
void native_programs_set_extension_query(NativeExtensionQuery query);
