// Raster setup: every guest-style triangle or line is reduced once, on the
// CPU, to a self-contained raster primitive (reference corner, attribute
// planes in double precision and in exact 12-bit fixed point, texel clamp,
// inverse-depth plane, scissor and bounds) that both the GPU draw program
// and the CPU reference renderer evaluate per pixel, so the two cannot
// drift apart. The vertex builder lays out the 48-byte vertices the worker
// uploads as they are; the raster plan holds both for a whole work item.
//
// Pure functions over their inputs: no state, no locks, any thread.
#pragma once

#include <stdint.h>

#include "render/native_gpu/native_work.h"

struct NativeRasterVertex {
  float x, y;        // target pixels at scale 1
  float u, v;        // texels for draws, 0..1 for rectangles
  float r, g, b, a;  // the corner's byte values; alpha always 0
  float q;           // perspective weight; 0 affine
  uint32_t zero[3];
};
static_assert(sizeof(NativeRasterVertex) == 48, "native draw vertices are 48 bytes");

struct NativeDepthPlane {
  uint32_t test;    // 1: the plane is valid and the test applies
  uint32_t mode;    // 2 test and write, 1 test only
  uint32_t keep;    // a blended pixel keeps the stored key
  uint32_t bias;    // right shift of the key's bias term, 0..16
  uint32_t status;  // mode when valid; 0 no depth; 3 asked for but impossible
  int32_t key;      // 256 x inverse depth at the origin pixel
  int32_t step_x, step_y;
  int32_t origin_x, origin_y;
};
static_assert(sizeof(NativeDepthPlane) == 40, "the depth plane is ten words");

#define NATIVE_DEPTH_UNUSABLE 3u

struct NativeAttributePlane {
  double base, step_x, step_y;
};
struct NativeAttributeDda {
  uint32_t base, step_x, step_y;  // 12 fractional bits, each masked to 20 bits
};

// Attribute order in the planes.
enum { NATIVE_ATTR_U, NATIVE_ATTR_V, NATIVE_ATTR_R, NATIVE_ATTR_G, NATIVE_ATTR_B, NATIVE_ATTRS };

struct NativeRasterPrimitive {
  double attribute_origin[2];
  NativeAttributePlane attribute_plane[NATIVE_ATTRS];
  NativeAttributeDda attribute_dda[NATIVE_ATTRS];
  uint32_t integer_exact;
  uint32_t sample_lim[4];  // u min, v min, u max, v max
  NativeDepthPlane depth;
  uint32_t scissor[4];     // x, y, width, height
  int32_t bounds[4];       // x0, y0, x1, y1 inclusive
  uint32_t valid;
};

// Owns its three arrays; free with native_raster_plan_free.
struct NativeRasterPlan {
  NativeRasterVertex* vertices;
  uint64_t* op_table;  // op_count + 1: low 32 first vertex, high 32 first primitive
  NativeRasterPrimitive* primitives;
  uint32_t op_count;
};

// Writes the corners of triangle (or line) `index` of a draw op; zeroes three
// vertices, six for a line, first.
void native_raster_fetch_corners(const NativeWorkOp& op, const uint8_t* bytes, uint32_t index,
                                 NativeRasterVertex* out);
// Vertices of ops first..end-1 into a new buffer in plan->vertices (null for
// none). False, with nothing left allocated, on overflow, allocation failure
// or a rectangle whose source has no size.
bool native_raster_build_vertices(const NativeWorkItem& item, const NativeWorkOp* ops, const uint8_t* bytes,
                                  uint32_t first, uint32_t end, NativeRasterPlan* plan, uint32_t* vertex_count);
void native_raster_setup_triangle(const RenderTriangle& tri, const double X[3], const double Y[3], uint32_t scale,
                                  bool gouraud, NativeRasterPrimitive* out);
void native_raster_setup_depth(NativeDepthPlane* out, const SourceCommitDraw& draw, const RenderTriangle& tri,
                               const double X[3], const double Y[3]);
// The whole reduction of one primitive of a draw op onto a target of
// width x height guest pixels; `vertices` are its 3 (or 2 line) vertices.
void native_raster_prepare_primitive(const NativeWorkItem& item, const NativeWorkOp& op, const uint8_t* bytes,
                                     uint32_t index, uint32_t width, uint32_t height,
                                     const NativeRasterVertex* vertices, NativeRasterPrimitive* out);
// The plan for every op of the item, or null (scale 0, a failed build).
NativeRasterPlan* native_raster_plan_build(const NativeWorkItem& item);
void native_raster_plan_free(NativeRasterPlan* plan);

// Shared helpers: the triangle a draw op's primitive `index` names, with its
// own shading, texturing and blending flags.
struct NativeOpTriangle {
  RenderTriangle triangle;
  bool gouraud, textured, semi_transparent;
};
void native_raster_op_triangle(const NativeWorkOp& op, const uint8_t* bytes, uint32_t index, NativeOpTriangle* out);
// Primitives and vertices a draw op contributes.
uint32_t native_raster_op_primitives(const NativeWorkOp& op);
// Vertices an op owns in the vertex buffer, drawn or not.
uint64_t native_raster_op_vertices(const NativeWorkOp& op);
