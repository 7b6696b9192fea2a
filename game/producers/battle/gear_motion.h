/* Gear motion: the posed parts of the Gear hierarchies (up to 64 parts),
 * rebuilt natively at the Gear routines, published as one articulated
 * motion record per Gear and frame and bound to each part's model draw, so
 * that the native GPU services can interpolate them.
 *
 * The skeleton capture at the two skeleton routines rebuilds the part
 * hierarchy from the parts' angles, scales and translations with the game's
 * sine table and is proved at their returns against the matrices the guest
 * computed; the pose capture at the two draw routines publishes the Gear's
 * articulated record (each part's view matrix, the camera) and watches its
 * part models; each part's model kernel call then binds to it. Release,
 * reset and the code-write rule free the slots. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/producers/family_types.h"
#include "game/producers/motion/motion_records.h"

#define OD_RENDER_GEAR_SLOTS 32u
#define OD_RENDER_GEAR_MAX_PARTS 64u
/* The physical range of the Gear routines. */
#define OD_RENDER_GEAR_CODE_FIRST 0x1DC000u
#define OD_RENDER_GEAR_CODE_LAST 0x1E8637u

/* The router's three-routine table. */
typedef struct GearMotionServices {
  bool (*motion_source)(uint32_t pc, void* out);
  OdRenderRangeCheck range_valid;
  OdRenderWatchAdd watch_add;
} GearMotionServices;

typedef struct GearMotionStats {
  uint64_t skeleton_attempts;
  uint64_t validations;
  uint64_t poses_published;
  uint64_t binds;
  uint64_t last_validated_serial;
  uint64_t identity_refusals;
  uint64_t range_refusals;
  uint64_t bad_part_data;
  uint64_t matrix_failures;
  uint64_t slot_misses; /* and validation failures */
  uint64_t indirect_refusals;
  uint64_t detached_refusals;
  uint64_t bad_object_data;
  uint64_t publish_failures; /* or watch failures */
  uint64_t missing_ready;    /* missing ready slots and bind mismatches */
  uint32_t last_gear;
  uint32_t last_bound_part;
  uint32_t last_global_scale;
} GearMotionStats;

PSX_API void od_render_gear_motion_observe(PsxCpuContext* ctx, uint32_t pc, const GearMotionServices* services);
/* The pose and part index of the part whose model the kernel call at ctx
 * draws; false when none is bound. */
PSX_API bool od_render_gear_motion_bind(PsxCpuContext* ctx, od_render_motion_handle* pose, uint32_t* part_index);
/* Frees every slot; the number of slots still in use (0). */
PSX_API uint32_t od_render_gear_motion_reset(void);
/* Resets when a code write of non-zero length overlaps the Gear routines. */
PSX_API void od_render_gear_motion_invalidate(uint32_t address, uint32_t length);
PSX_API void od_render_gear_motion_diagnostics(GearMotionStats* out);
/* Slots in use, slots validated in this frame, and a copy of a Gear's
 * articulated record (1 when the Gear has a slot); tests and diagnostics. */
PSX_EXTERN_C uint32_t gear_motion_slots_in_use(void);
PSX_EXTERN_C uint32_t gear_motion_slots_validated(void);
PSX_EXTERN_C uint8_t gear_motion_record(uint32_t gear, MotionRecord* out);
