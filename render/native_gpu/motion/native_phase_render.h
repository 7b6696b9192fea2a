// Drawing one phase of a native recipe: every draw at its position at the
// phase (model draws at their projected positions, matched flat draws moved
// by their corner offsets, the rest at the end pose), model triangles
// clipped at the near plane and reprojected, each drawn by the CPU
// reference renderer into a picture of the displayed rows, or recorded as
// GPU work into a phase work item.
#pragma once

#include <stdint.h>

#include "render/native_gpu/motion/native_correspond.h"
#include "render/native_gpu/motion/native_motion_entities.h"

struct NativeWorkItem;

// Temporal status codes the phase renderer reports.
#define NATIVE_TEMPORAL_CLIP_REQUIRED 11
#define NATIVE_TEMPORAL_PROJECTION_INVALID 12
// The first phase target of a work item.
#define NATIVE_PHASE_TARGET 65u
#define NATIVE_PHASE_MAX 15u

struct NativePhaseStatus {
  int32_t code;     // 0, 11 or 12
  uint32_t counter;  // draws whose positions came from motion or offsets
};

// Work-item mode: the phase's own work item and what its job computed.
struct NativePhaseWork {
  NativeWorkItem* item;
  NativeProjectedDraw* projected;        // the job's, else the entities' outputs
  NativeMotionEntity* entities;          // the job's private copies, or null
  const NativeSharedVertices* shared;    // or null
  const NativeVertexPhase* vertex_phases;  // per shared vertex, or null
  const uint8_t* vertex_phase_state;     // 1 computed, 2 failed, 0 none
  float t;                               // the phase fraction
};

// Draws phase `phase` over picture rows [first_row, end_row) of the
// displayed rows dy .. dy + rows - 1. Picture mode (work null): *picture
// receives width x rows RGBA8 pixels (malloc; the caller frees), whose
// rows outside [first_row, end_row) are 0. 1 on
// success; 0 on failure with no picture. In work-item mode with phase
// recording on (PSX_NATIVE_PHASE_OUT), a successful render appends one
// phase record per interpolation group (at most 64) with its draws, the
// draws with a moved corner and the moved corner coordinates.
int native_phase_render(const NativeRecipe* r, NativeMotionEntity* entities, const NativeCorrespondence* tables,
                        uint32_t phase, bool wide, NativePhaseStatus* status, int32_t dy, uint32_t rows,
                        uint32_t** picture, uint32_t first_row, uint32_t end_row, const NativePhaseWork* work);

// A view-space vertex with the attributes that clipping interpolates.
struct NativeViewCorner {
  double x, y, z;
  int32_t u, v;
  uint8_t r, g, b;
};
// Host-precision projection of a view-space vertex.
struct NativeProjector {
  double distance, offset_x, offset_y;  // H and the screen offset in pixels
  int32_t translation[2];               // 16.16, added to the position
};
// 1 with the corner's position, alternative position, projection flag and
// depth set; 0 when the result is not finite or too far.
int native_project_view_vertex(const NativeProjector* p, const NativeViewCorner* in, GpuSemanticVertex* out);
// Clips a triangle against the near plane z = near: the kept polygon's
// vertices (0, 3 or 4) in order.
uint32_t native_near_clip(const NativeViewCorner in[3], double near, NativeViewCorner out[4]);
// The near plane of a projection distance.
inline double native_near_plane(double distance) { return 0.5 * distance + 8; }
