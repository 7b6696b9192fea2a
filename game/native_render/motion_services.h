// Motion services as the native render core uses them: the checks of a
// draw's or mesh's motion binding, which the commit's native operations rely
// on, the binding of a semantic draw to the motion registered for its guest
// command, and the evaluation of a record pair.
//
// The records themselves are the producers' (game/producers/motion/
// motion_records.h). Until the command table and the evaluation are linked
// this is their least form: every bound binding is refused, binding a
// command leaves the operation's binding clear and evaluation refuses.
//
// Any thread: the views touch only the resource repository.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "game/producers/motion/motion_records.h"
#include "runtime/core/export.h"

// 1 for an unbound binding (all five words 0) and for a bound one of 1 or 2
// triangles whose record views and names a present entry; 0 otherwise and
// for null.
PSX_API int od_render_motion_binding_valid(const MotionBinding* binding);
// A mesh's binding: triangle count 0; 1 when unbound (reference and entry
// index 0) or when the record views and accepts the entry for a mesh.
PSX_API int od_render_motion_mesh_binding_valid(const MotionBinding* binding);
// For a semantic draw (kind 0): clears the operation's motion binding and
// fills it from the motion registered for the command word when one matches
// the draw. 1 when bound. Never fails an append.
PSX_API int od_render_motion_bind_command(uint32_t command_word, SourceCommitNativeOperation* operation);

// A motion binding triple: resource id, version, view (the record digest).
typedef struct MotionTriple {
  uint64_t words[3];
} MotionTriple;

// One vertex's projected end positions (shared by the corners that name it).
typedef struct MotionEndpointRecord {
  double start[3], end[3];  // x, y pixels and depth at t = 0 and t = 1
  double secondary_start[2], secondary_end[2];
  uint32_t valid;
  uint32_t flags;
} MotionEndpointRecord;

// A vertex's position at the context's current t.
typedef struct MotionVertexPhase {
  double x, y, depth;   // projected offset from the end pose, pixels
  double view[3];       // view-space position
  uint32_t valid;
} MotionVertexPhase;

#define OD_RENDER_MOTION_MAX_VERTICES 872u

// The evaluation context: both end poses and the pose at t of every vertex
// (view space), used up to the vertex count.
typedef struct MotionEvalContext {
  uint32_t vertex_count;
  uint32_t interpolating;
  double t;
  MotionTriple previous, current;
  double distance, offset_x, offset_y;  // projection distance H and screen offset
  double pose[OD_RENDER_MOTION_MAX_VERTICES][3];
  double start[OD_RENDER_MOTION_MAX_VERTICES][3];
  double end[OD_RENDER_MOTION_MAX_VERTICES][3];
} MotionEvalContext;

// The guest projection state as the GTE registers hold it.
// Evaluation services (the least form refuses every call: no motion record
// is valid without the producers). t must be finite and in [0, 1].
PSX_API int od_render_motion_evaluate(MotionEvalContext* ctx, double t, const MotionTriple* previous,
                                      const MotionTriple* current);
PSX_API int od_render_motion_advance(MotionEvalContext* ctx, double t);
PSX_API int od_render_motion_vertex_endpoints(const MotionEvalContext* ctx, uint32_t vertex_id,
                                              const uint16_t vertex_ref[3], MotionEndpointRecord* out, double t);
PSX_API int od_render_motion_vertex_phase(const MotionEvalContext* ctx, uint32_t vertex_id,
                                          const uint16_t vertex_ref[3], const MotionEndpointRecord* endpoints,
                                          MotionVertexPhase* out, double secondary[2], double* depth);
// One endpoint record per corner of the binding's triangles.
PSX_API int od_render_motion_project_endpoints(const MotionEvalContext* ctx, const MotionCommand* binding,
                                               MotionEndpointRecord out[6]);
// 0 projected (up to 2 triangles x 3 corners of {x, y, depth}: offsets
// from the end pose in pixels, depth in view units), 1 the context is not
// interpolating (nothing written), 2 clipping needed, 3 invalid arguments.
PSX_API int od_render_motion_project_shared(const MotionEvalContext* ctx, const MotionCommand* binding,
                                            const MotionEndpointRecord* shared, double primary[2][3][3],
                                            double secondary[2][3][3]);
// Whether the guest address lies in the battling HUD packet areas.
PSX_API int od_render_battling_hud_packet(uint32_t address);
