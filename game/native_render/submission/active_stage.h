// Active staging: a primitive that a producer wrote for a guest packet the
// guest itself would draw, staged under the packet and its ordering-table
// entry. No producer writes one yet, so nothing is staged.
//
// Guest thread only. Valid C and C++.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/submission/render_submission.h"
#include "runtime/core/export.h"

// out_status may be null; it is set to 0 on refusal.
PSX_API bool od_render_submission_stage_active_primitive(const SubmissionPrimitive* primitive, uint32_t packet_address,
                                                        uint32_t packet_key, uint32_t ot_index, uint32_t tag_length,
                                                        uint32_t object_address, uint32_t record_id,
                                                        uint32_t* out_status);
