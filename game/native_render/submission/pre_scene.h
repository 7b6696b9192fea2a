// Staging of the render submission: exact staging of a native draw for a
// guest command (native stream or render transaction), native-work
// registration, interpolation anchors, and the pre-scene queue that holds
// the primitives producers build before the frame's bridge scene exists.
//
// Guest thread only. Valid C and C++.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/submission/render_submission.h"
#include "game/native_render/submission/temporal_submission.h"

#define OD_RENDER_PRE_SCENE_CAPACITY 4096u

// Stage result codes (the render transaction's): 0 staged, 3 invalid draw
// or command, 4 staging unavailable, 5 table full or registration failed,
// 10 command already staged, 11 another scene or producer.
#define OD_RENDER_STAGE_OK 0u
#define OD_RENDER_STAGE_INVALID 3u
#define OD_RENDER_STAGE_UNAVAILABLE 4u
#define OD_RENDER_STAGE_FULL 5u

// Reasons a pre-scene flush stops at (kept as the queue's blocker).
#define OD_RENDER_PRE_SCENE_TRANSLATION 7u
#define OD_RENDER_PRE_SCENE_ANCHORS 8u
#define OD_RENDER_PRE_SCENE_TEMPORAL 10u
#define OD_RENDER_PRE_SCENE_BIND 11u  // plus the service's reason
#define OD_RENDER_PRE_SCENE_STAGE 12u
#define OD_RENDER_PRE_SCENE_PRODUCTION 13u

PSX_API uint32_t od_render_submission_stage_exact(uint64_t scene_id, uint64_t state_id, uint64_t command_id,
                                                 const GpuSemanticDraw* draw);
// Native work mode: the draw registered under the id; 0, 3 or 5.
PSX_API uint32_t od_render_submission_native_work_stage(uint64_t command_id, const GpuSemanticDraw* draw);
// Native work mode: stages again the draw that the registration *stamp left
// under the id, when the id's live entry is still that registration (the
// draw untouched since): the answer and the entry are those of staging that
// draw anew, without copying it. *stamp then names the new registration.
// False, with nothing changed, otherwise (the caller stages its draw).
PSX_API bool od_render_submission_native_work_restage(uint32_t command_id, uint64_t* stamp);
// The draw's corner identities as interpolation anchors for the backend.
PSX_API bool od_render_submission_record_interpolation_anchors(const GpuSemanticDraw* draw);

PSX_API void od_render_submission_pre_scene_clear(void);
// Blocks staging with a reason; keep_first keeps a reason already stored.
PSX_API void od_render_submission_pre_scene_block(uint32_t reason, bool keep_first);
PSX_API bool od_render_submission_pre_scene_blocked(void);
PSX_API bool od_render_submission_pre_scene_available(uint32_t n);
PSX_API uint32_t od_render_submission_pre_scene_count(void);
PSX_API uint32_t od_render_submission_pre_scene_blocker(void);
PSX_API bool od_render_submission_pre_scene_item_copy(uint32_t index, SubmissionPrimitive* out);
// Queues an item (replacing the item of the same key with a newer
// sequence); in native work mode registers it at once.
PSX_API bool od_render_submission_pre_scene_stage(const SubmissionPrimitive* item);
// Removes the first item of the key's key.
PSX_API bool od_render_submission_pre_scene_discard(const SubmissionPrimitive* key);
// Binds, stages and registers every queued item in the current scene. At
// the first failure the reason becomes the blocker and every item stays.
PSX_API bool od_render_submission_pre_scene_flush(void);

// The production of one staged draw: in native work mode, or for a frame of
// scene mode 1 or 2, the draw is registered in the cache.
PSX_API bool od_render_submission_register_production(const SubmissionPrimitive* primitive,
                                                     const GpuSemanticDraw* draw, uint32_t packet_address,
                                                     uint32_t primitive_index, uint32_t order,
                                                     const SubmissionBinding* binding);
