/* The geometry group's headers compiled as C11 with the project's warnings:
   producers written in C and compiled shards include them. */
#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/native_render/geometry/render_ir.h"

int c_geometry_quad_capacity(void) { return (int)sizeof(RenderQuad) + (int)sizeof(InterpolationAnchor); }
