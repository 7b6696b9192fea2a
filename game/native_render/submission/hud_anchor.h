// The HUD anchor: pins the game's HUD elements to the edges of the widened
// native view (or stretches them across it) instead of centring them with
// the rest of the 4:3 picture. A guest draw of a known HUD packet gets
// native x positions shifted by the view's side margin.
//
// Guest thread only. Valid C and C++.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/native_work/native_work.h"
#include "runtime/core/export.h"
#include "runtime/gpu/native/gpu_semantic.h"

// Anchor classes.
#define OD_RENDER_HUD_LEFT (-1)
#define OD_RENDER_HUD_STRETCHED 0
#define OD_RENDER_HUD_RIGHT 1

// True with *out the anchored draw when the command belongs to a HUD packet
// table of the scene and the frame is widened (320 wide, wider than 4:3,
// progressive, wide width 320 + 2 M). The scene-mode-3 tables are read at
// the bases the authority passes.
PSX_API bool od_render_hud_anchor(const NativeWorkDescription* description, uint32_t command_id,
                                 uint32_t second_table_base, uint32_t first_table_base, const GpuSemanticDraw* guest,
                                 GpuSemanticDraw* out);
// The stretch shift (16.16) of a vertex at x (16.16) of an element spanning
// pixels u to v; margin is M in 16.16.
PSX_API int32_t od_render_hud_anchor_shift(int32_t x, int32_t u, int32_t v, bool is_line, int32_t margin);
