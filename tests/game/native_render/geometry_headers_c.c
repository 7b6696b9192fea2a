/* The native render core's public headers compiled as C11 with the project's
   warnings: producers written in C and compiled shards include them. */
#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/native_render/geometry/render_ir.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/resources/ui_resources.h"

int c_native_render_record_bytes(void) {
  return (int)(sizeof(RenderQuad) + sizeof(InterpolationAnchor) + sizeof(SurfaceEdge) + sizeof(UiGlyphRunResult));
}
