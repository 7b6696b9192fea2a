/* Battle geometry and the battling arena: the model captures of the battle
 * geometry and the battling models through the native model kernel, the
 * arena's add-primitive packets (perimeter ring segments and ground
 * shadows) staged exactly, the host-precision binding of the arena's own
 * projected draws through the GTE projection tap, the mesh markers and near
 * suppression of the extended draw distance, and the HUD packet areas.
 *
 * Guest thread only (the model sprite pipeline, the route router and the
 * authority's acceptance of native draws call in); no locks.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/producers/battle/model_kernel.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/family_types.h"
#include "game/producers/motion/motion_records.h"
#include "runtime/core/export.h"

/* The bytes of the extended draw-distance block: 256 bytes of mesh marker
 * packets (bank b, bucket j at 128 * b + 32 * j), then per bank 20,480
 * bytes of perimeter ring packets (segment s at 256 + 20,480 * b + 80 * s,
 * lower and upper band 40 bytes each). */
#define OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES 0xA100u
#define OD_RENDER_BATTLING_RING_PACKETS 256u
#define OD_RENDER_BATTLING_RING_BANK_BYTES 20480u
#define OD_RENDER_BATTLING_NEAR_CAPACITY 1024u
#define OD_RENDER_BATTLING_BUCKETS 4u

/* The perimeter ring's routine and its centre words (s16 x, then z 8
 * bytes on, each stored plus 0x3F80). */
#define OD_RENDER_BATTLING_RING_PC 0x80082E60u
#define OD_RENDER_BATTLING_RING_CENTRE 0x80096FA8u

/* Camera keys of the poses (tags in rigid_pose.h). */
#define OD_RENDER_BATTLE_GEOMETRY_CAMERA 0x425443414D455241ull /* "BTCAMERA" */
#define OD_RENDER_BATTLING_CAMERA 0x424C43414D455241ull        /* "BLCAMERA" */
#define OD_RENDER_BATTLING_RING_CAMERA 0x424C52494E474341ull   /* "BLRINGCA" */

/* The mesh instance behind one marker packet; command 0 is empty. */
typedef struct BattlingMarkerRecord {
  ResourceSnapshotRef mesh_instance;
  ResourceSnapshotRef terrain_geometry;
  od_render_motion_handle terrain_pose; /* zero when none */
  uint64_t interpolation_identity;
  uint32_t command; /* (marker address AND 0x1FFFFFFF) + 4 */
  uint32_t pad;
} BattlingMarkerRecord;

typedef struct BattlingNearList {
  uint32_t count;
  uint32_t commands[OD_RENDER_BATTLING_NEAR_CAPACITY];
} BattlingNearList;

/* Attempts, refusals and successes of each entry point. */
typedef struct BattlingCounter {
  uint64_t attempts, refusals, successes;
} BattlingCounter;

typedef struct BattlingDiagnostics {
  BattlingCounter ring, shadow, bind, marker;
  /* Screen-space draws the tap did not know, narrow enough to lose their
   * 2D flag: counted apart from the binds, since nothing was bound. */
  uint64_t narrow_kept;
  uint64_t mesh_failures; /* marker meshes native work refused */
  ModelKernelStats battle_geometry, battling_models;
  uint8_t tap_active;
  uint32_t draw_distance_block;
  uint32_t ring_colour;
  uint8_t ring_pose_valid;
} BattlingDiagnostics;

/* The model kernel captures the model sprite pipeline calls at the kernel
 * call of battle code; 1 captured, 0 refused. */
PSX_API int od_render_battle_geometry_capture(PsxCpuContext* ctx, const od_render_producer_proof_services* proof,
                                              uint32_t return_address);
PSX_API int od_render_battling_model_capture(PsxCpuContext* ctx, const od_render_producer_proof_services* proof);

/* The add-primitive routine (route PC 0x80043B48) in the arena: a ring
 * segment band or a ground shadow quad staged exactly; 1 staged. user is
 * not read. */
PSX_API int od_render_battling_add_prim_capture(PsxCpuContext* ctx, const od_render_producer_proof_services* proof,
                                                uint32_t mode, void* user);
/* The terrain capture at the other battling route PCs (battling_terrain). */
PSX_API int od_render_battling_terrain_capture(PsxCpuContext* ctx, const od_render_producer_proof_services* proof,
                                               uint32_t mode, void* user);

/* Binds a draw about to be consumed to the host-precision projections the
 * tap recorded; 1 bound (or a narrow screen-space draw no longer 2D). */
PSX_API int od_render_battling_bind_projected(GpuSemanticDraw* draw);
/* 1 when the draw is a marker packet, whose mesh then went to native work
 * with the caller's command token. */
PSX_API bool od_render_battling_accept_mesh_marker(const GpuSemanticDraw* draw, uint64_t command_token);
PSX_API bool od_render_battling_near_suppressed(uint32_t command);
PSX_API bool od_render_battling_hud_packet(uint32_t address);
/* Keeps the block when it is non-zero, 32-byte aligned, at physical 8 MiB
 * or above (a bit of 0x1F800000 set), size is above 0xA0FF and it ends at
 * or below physical 12 MiB; anything else turns the feature off. */
PSX_API void od_render_battling_set_draw_distance(uint32_t address, uint32_t size);
/* The kept block; 0 for none. */
PSX_API uint32_t od_render_battling_draw_distance(void);
/* The arena was left: the projection tap goes off and the terrain's
 * geometries and marker meshes are released. */
PSX_API void od_render_battling_leave(void);
PSX_API void od_render_battling_diagnostics(BattlingDiagnostics* out);
/* Zeroes the module state but the draw-distance block. */
PSX_API void od_render_battling_reset(void);

/* The module's own links with the terrain capture. */
/* Configures the projection tap for the arena's twelve drawing routines. */
PSX_EXTERN_C void battling_tap_enter(void);
PSX_EXTERN_C BattlingMarkerRecord* battling_marker_record(uint32_t bank, uint32_t bucket);
PSX_EXTERN_C BattlingNearList* battling_near_list(uint32_t bank);
/* Publishes or reuses the ring pose for the projection; true when it is
 * valid (the handle and the ring scope's interpolation identity out). */
PSX_EXTERN_C bool battling_ring_pose(const PsxCpuContext* ctx, const GuestShadowProjection* projection,
                                     od_render_motion_handle* pose, uint64_t* interpolation_identity);
/* The GTE colour of the last ring segment the guest drew; 0 for none. */
PSX_EXTERN_C uint32_t battling_ring_colour(void);
/* Takes the ring segment mask (256 bits) and clears it. */
PSX_EXTERN_C void battling_take_ring_mask(uint64_t out[4]);
