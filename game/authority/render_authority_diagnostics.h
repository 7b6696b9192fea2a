// The facade's diagnostic reads for the debug server and the evidence
// writer: each passes the caller's record on to the module that owns it and
// answers what that module answers. The records are the owners' own.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/authority/gpu_source_frames.h"
#include "game/authority/render_instrumentation.h"
#include "game/authority/route_router.h"
#include "game/authority/ui_ordering_table.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/producers/resident_text/resident_text.h"
#include "runtime/core/export.h"

PSX_API void psx_od_render_auth_instrumentation_snapshot(RenderInstrumentation* out);
PSX_API void psx_od_render_auth_presentation_snapshot(PresentationDiagnostics* out);
PSX_API void psx_od_render_auth_resident_text_snapshot(ResidentTextSnapshot* out);
PSX_API void psx_od_render_auth_tim_route_diagnostics(od_render_tim_route_diagnostics* out);
// The number of staged pre-scene items; up to capacity of them copied.
PSX_API uint32_t psx_od_render_auth_pre_scene_snapshot(od_render_pre_scene_entry* out, uint32_t capacity);
// The number of field fragments; up to length of them copied.
PSX_API uint64_t psx_od_render_auth_field_fragment_snapshot(od_render_field_fragment* out, uint64_t length);
