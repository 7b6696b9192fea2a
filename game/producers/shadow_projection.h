// The projection state of the game's shadow routine: the GTE rotation,
// translation, screen offset and projection distance that the guest has
// loaded, captured from the CPU context so that the shadow quad can be
// projected again on the host.
//
// Valid C and C++.
#pragma once

#include "game/native_render/geometry/host_3d.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// Fills the rotation, translation, OFX, OFY, H, DQA, DQB and ZSF4 of out
// from the context's GTE control registers; the native transform is left
// off. Nothing for a null pointer.
PSX_API void od_render_runtime_capture_shadow_projection(const PsxCpuContext* context, Host3dState* out);
