/* Motion evaluation and vertex projection: where a bound vertex of a moving
 * model is drawn at a presentation phase between two guest frames.
 *
 * An evaluation holds an entity's two most recent motion records (previous
 * at phase 0, current at phase 1): the camera and every part's pose are
 * interpolated and then corrected so that at both frame ends they land on
 * the exact matrices the guest drew with. Vertex answers are screen offsets
 * from the guest's own current screen vertex, so the guest's integer
 * rounding holds at both ends and is blended in between.
 *
 * Threads: the native GPU services' workers. evaluate and advance write the
 * evaluation and must not overlap its readers; the vertex and project
 * functions only read it, read immutable records through
 * od_render_motion_view and write their outputs and the calling thread's
 * vertex cache (allocated on a thread's first projection, about 3.5 MB,
 * freed when the thread exits). An evaluation holds no references: the
 * caller keeps both records' resources alive while it uses it.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "game/producers/motion/motion_pose.h"
#include "game/producers/motion/motion_records.h"
#include "runtime/core/export.h"

/* One record evaluated at one phase: the view matrix (the inverse of the
 * camera pose), the projection, and each entry's view-space matrix (only the
 * record's count of them are meaningful). */
typedef struct MotionMatrixSet {
  MotionMatrix view;
  double screen_offset_x, screen_offset_y; /* pixels */
  double projection_distance;              /* H */
  double depth_slope;
  MotionMatrix entries[OD_RENDER_MOTION_MAX_ENTRIES];
} MotionMatrixSet;

/* Caller-owned; filled by od_render_motion_evaluate. */
typedef struct MotionEvaluation {
  od_render_motion_handle current, previous;
  uint32_t entry_count;
  uint8_t continuous;  /* 0: both handles are the current record at phase 1 */
  double phase;
  MotionMatrixSet phase_set;         /* A: at the phase, corrected to the guest's endpoints */
  MotionMatrixSet previous_set;      /* L: the previous record's exact guest matrices */
  MotionMatrixSet current_set;       /* N: the current record's exact guest matrices */
  MotionMatrixSet reference_phase;   /* D: at the phase; uncorrected in modes 0 and 1 */
  MotionMatrixSet reference_current; /* R: current; uncorrected in modes 0 and 1, exact in 2 and 3 */
  MotionProjection previous_projection[OD_RENDER_MOTION_MAX_ENTRIES];
  MotionProjection current_projection[OD_RENDER_MOTION_MAX_ENTRIES];
  MotionMatrix evaluated_previous[OD_RENDER_MOTION_MAX_ENTRIES]; /* L and N before the correction */
  MotionMatrix evaluated_current[OD_RENDER_MOTION_MAX_ENTRIES];
  double wrap_offset[3];
} MotionEvaluation;

/* A vertex at both frame ends: native projections through L and N, the
 * console's integer screen positions, and the reference projection through
 * R with its depth. valid 0 makes the rest meaningless. */
typedef struct MotionVertexEndpoints {
  double previous_native_x, previous_native_y;
  double current_native_x, current_native_y;
  double previous_exact_x, previous_exact_y;
  double current_exact_x, current_exact_y;
  double reference_x, reference_y, reference_depth;
  uint32_t valid;
} MotionVertexEndpoints;

/* Project results. */
#define OD_RENDER_MOTION_PROJECTED 0
#define OD_RENDER_MOTION_NOT_CONTINUOUS 1 /* draw the guest's vertices as they are */
#define OD_RENDER_MOTION_REFUSED 3

/* 1 evaluated: the pair at the phase (finite, 0..1), continuous when the
 * previous record continues the current one; otherwise the current record
 * alone at phase 1. 0 refused (the evaluation's content is then
 * unspecified). */
PSX_API uint8_t od_render_motion_evaluate(MotionEvaluation* evaluation, double phase,
                                          od_render_motion_handle previous, od_render_motion_handle current);
/* The pair already held, at a new phase. 0 when the phase is bad, a record
 * no longer resolves or its count changed. */
PSX_API uint8_t od_render_motion_advance(MotionEvaluation* evaluation, double phase);
/* The endpoints of a model vertex of an entry; out->valid is the result (0
 * when the evaluation is not continuous). */
PSX_API uint8_t od_render_motion_vertex_endpoints(const MotionEvaluation* evaluation, uint32_t entry_index,
                                                  const int16_t vertex[3], MotionVertexEndpoints* out);
/* The vertex at the evaluation's phase: the offset to add to the guest's
 * current exact screen vertex (x, y pixels, then the view depth), the
 * reference offset (x, y, depth) and optionally the reference view (view x,
 * y, z, screen offset x, y, H). */
PSX_API uint8_t od_render_motion_vertex_phase(const MotionEvaluation* evaluation, uint32_t entry_index,
                                              const int16_t vertex[3], const MotionVertexEndpoints* endpoints,
                                              double phase_offset[3], double reference_offset[3],
                                              double reference_view[6]);
/* The endpoints of the binding's triangles' vertices (position 3 s + j for
 * vertex j of triangle s); 1 when the binding belongs to the evaluation. */
PSX_API uint8_t od_render_motion_project_endpoints(const MotionEvaluation* evaluation, const MotionCommand* binding,
                                                   MotionVertexEndpoints endpoints[6]);
/* The phase and reference offsets of the binding's vertices (position 3 s +
 * j): OD_RENDER_MOTION_PROJECTED, _NOT_CONTINUOUS or _REFUSED. */
PSX_API int od_render_motion_project(const MotionEvaluation* evaluation, const MotionCommand* binding,
                                     double phase_offsets[6][3], double reference_offsets[6][3]);
/* The same, taking missing vertices' endpoints from an array that
 * od_render_motion_project_endpoints filled (shared between draws); a vertex
 * whose shared endpoints are not valid refuses the binding. A null array
 * computes them, as od_render_motion_project does. */
PSX_API int od_render_motion_project_shared(const MotionEvaluation* evaluation, const MotionCommand* binding,
                                            const MotionVertexEndpoints endpoints[6], double phase_offsets[6][3],
                                            double reference_offsets[6][3]);

/* An entry's exact projection: its guest matrix, the record's screen
 * offsets in 16.16 (truncated) and H (shared with the commands' binding). */
PSX_EXTERN_C void motion_entry_projection(const MotionRecord* record, uint32_t entry, MotionProjection* out);

/* The pose evaluation of a record pair at phase x into a set (shared with
 * the commands' static pose): camera, projection and every entry's
 * view-space matrix. wrap_offset is read, and with update set written from
 * the last entry; keep leaves the set's other content. 0 on a degenerate
 * camera or parent scale. */
PSX_EXTERN_C uint8_t motion_evaluate_poses(const MotionRecord* previous, const MotionRecord* current,
                                           double wrap_offset[3], uint8_t update, uint8_t keep, MotionMatrixSet* out,
                                           double phase);

/* Threads that hold a vertex cache now (diagnostics and tests). */
PSX_EXTERN_C uint32_t motion_vertex_caches_live(void);
