/* The battling terrain capture's helpers (the capture itself is declared in
 * battling.h): the triangle winding, the far cell test, the previous
 * camera's projection and its screen bounds, over the arena's 128 x 128
 * heightfield.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/producers/capture/guest_capture.h"
#include "runtime/core/export.h"

#define OD_RENDER_BATTLING_TERRAIN_PC 0x80072D18u
#define OD_RENDER_BATTLING_TERRAIN_CAMERA 0x424C54455252414Eull /* "BLTERRAN" */
#define OD_RENDER_BATTLING_CELLS 128u

/* The winding of three projected corners: the 16-bit screen cross product,
 * its sign decided by the precise positions when their differences fit 32
 * bits. Above 0 is front-facing. */
PSX_API int64_t battling_triangle_winding(const ProjectedPosition* a, const ProjectedPosition* b,
                                          const ProjectedPosition* c);
/* Whether the cell centre (camera-relative) lies within the view volume
 * widened by 768 units and the native view margin. */
PSX_API bool battling_cell_visible(const GuestShadowProjection* projection, int32_t x, int32_t y, int32_t z,
                                   int32_t margin);
/* A camera-relative point on the previous camera's screen (doubles); false
 * when it is not beyond the previous near limit. */
PSX_API bool battling_previous_project(const GuestShadowProjection* previous, int32_t x, int32_t y, int32_t z,
                                       double* screen_x, double* screen_y);
/* Some part of the box lies on the previous screen. */
PSX_API bool battling_screen_bounds_test(double min_x, double max_x, double min_y, double max_y, int32_t margin);

typedef struct BattlingTerrainDiagnostics {
  uint64_t attempts, failures, completed, rebuilds;
  uint64_t mesh_failures;  /* marker mesh instances not created */
  uint64_t order_failures; /* ordering-table entries outside RAM: links not written */
  uint64_t restaged;       /* near triangles whose draw from the capture before was staged again */
  ResourceSnapshotRef geometry, previous_geometry;
  uint32_t indexed[4], clipped[4]; /* the last capture's buckets */
} BattlingTerrainDiagnostics;

PSX_EXTERN_C void battling_terrain_diagnostics(BattlingTerrainDiagnostics* out);
/* Releases the geometries and the marker records' mesh instances and
 * forgets the heightfield key (the arena was left). */
PSX_EXTERN_C void battling_terrain_release(void);
/* The same, and forgets the previous camera and the counters. */
PSX_EXTERN_C void battling_terrain_reset(void);
