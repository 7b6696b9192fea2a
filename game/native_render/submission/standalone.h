// Standalone primitives: producers that replace guest packets one primitive
// at a time, outside any scene the authority opened, get a bridge scene of
// their own (one state, one producer). Each replaced packet is bound to it,
// its native draw staged exactly for the packet's command, and the draws
// are collected into one production fragment that is published when the
// scene is finalized. Any failure aborts the scene, so the guest's own
// packets are drawn.
//
// Guest thread only. Valid C and C++.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/submission/render_submission.h"

#define OD_RENDER_STANDALONE_MAX_DRAWS 4096u
#define OD_RENDER_STANDALONE_MAX_RESOURCES 256u

// Failure details (0 none).
#define OD_RENDER_STANDALONE_NO_PRIMITIVE 1u
#define OD_RENDER_STANDALONE_NO_SCENE 2u
#define OD_RENDER_STANDALONE_BIND 100u       // + the bridge's result
#define OD_RENDER_STANDALONE_STAGE 200u      // + the stage code
#define OD_RENDER_STANDALONE_TRANSLATE 300u  // + the translation result
#define OD_RENDER_STANDALONE_ANCHORS 400u
#define OD_RENDER_STANDALONE_SEMANTIC 500u
#define OD_RENDER_STANDALONE_REGISTER 501u
#define OD_RENDER_STANDALONE_NOT_POLYGON 511u
#define OD_RENDER_STANDALONE_TRIANGLES 512u
#define OD_RENDER_STANDALONE_FULL 513u
#define OD_RENDER_STANDALONE_CLOSED 514u
#define OD_RENDER_STANDALONE_UNCONFIGURED 515u
#define OD_RENDER_STANDALONE_OTHER_STATE 516u
#define OD_RENDER_STANDALONE_NO_DESCRIBE 520u
#define OD_RENDER_STANDALONE_DESCRIBE_REFUSED 521u
#define OD_RENDER_STANDALONE_RESOLVE 530u
#define OD_RENDER_STANDALONE_NO_TEXTURE 531u
#define OD_RENDER_STANDALONE_NO_CLUT 532u
#define OD_RENDER_STANDALONE_TEXTURE_SET 533u
#define OD_RENDER_STANDALONE_CLUT_SET 534u
#define OD_RENDER_STANDALONE_PUBLISH 600u

PSX_API bool od_render_submission_standalone_open(void);
PSX_API bool od_render_submission_standalone_begin(uint64_t value, uint32_t id, uint32_t second_id);
PSX_API void od_render_submission_standalone_abort(void);
PSX_API bool od_render_submission_standalone_finalize(void);
PSX_API uint32_t od_render_submission_standalone_failure_detail(void);
PSX_API uint32_t od_render_submission_standalone_draw_count(void);
// The texture and CLUT records the open scene's draws sample, each once.
PSX_API uint32_t od_render_submission_standalone_resource_count(void);

PSX_API bool od_render_submission_stage_standalone_primitive_identified(const SubmissionPrimitive* primitive,
                                                                       uint32_t packet_address,
                                                                       uint32_t primitive_index, uint32_t id,
                                                                       uint32_t second_id);
// The same without recording interpolation anchors.
PSX_API bool od_render_submission_stage_standalone_primitive_deferred_anchors(const SubmissionPrimitive* primitive,
                                                                             uint32_t packet_address,
                                                                             uint32_t primitive_index, uint32_t id,
                                                                             uint32_t second_id);
PSX_API bool od_render_submission_stage_standalone_primitive_with_detail(const SubmissionPrimitive* primitive,
                                                                        uint32_t packet_address,
                                                                        uint32_t primitive_index, uint32_t id,
                                                                        uint32_t second_id, uint32_t* detail);
PSX_API bool od_render_submission_stage_standalone_semantic_identified(const GpuSemanticDraw* draw,
                                                                      uint32_t packet_address,
                                                                      uint32_t primitive_index, uint32_t id,
                                                                      uint32_t second_id);
PSX_API bool od_render_submission_stage_temporal_primitive_identified(const SubmissionPrimitive* primitive,
                                                                     uint32_t id, uint32_t second_id,
                                                                     const TemporalSubmissionItem* item);
PSX_API bool od_render_submission_cover_temporal_current(const GpuSemanticDraw* draw);
PSX_API bool od_render_submission_finalize_temporal(void);
