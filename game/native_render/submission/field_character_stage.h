// Staging of a field character primitive in the current scene under its
// guest command and its authority binding. No scene binds a field
// character yet, so nothing is staged.
//
// Guest thread only. Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/submission/render_submission.h"
#include "runtime/core/export.h"

// 0 staged, 1 not staged, other values errors.
PSX_API uint32_t od_render_submission_stage_field_character(const RenderPrimitive* primitive,
                                                           const GpuSemanticDraw* draw, uint32_t guest_command,
                                                           uint32_t slot, uint32_t ordering_index,
                                                           uint64_t binding_generation, uint64_t binding_sequence);
