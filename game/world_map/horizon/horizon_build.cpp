// The horizon's two quads (see horizon_builder.h).
#include <cstring>

#include "game/world_map/horizon/horizon_builder.h"
#include "game/world_map/horizon/horizon_layout.h"

namespace world_horizon {
namespace {

// The fixed fields of the horizon material (the drawing state's may vary).
bool horizon_material(const RenderMaterial& m) {
  // A null request leaves the drawing area, offset, dither and mask bits at zero, so the expected
  // material carries the fixed fields alone and the comparison below can leave the drawing state
  // out.
  RenderMaterial expected;
  od_world_horizon_material(nullptr, &expected);
  return m.texture_page == expected.texture_page && m.page_x == expected.page_x && m.page_y == expected.page_y &&
         m.clut_x == expected.clut_x && m.clut_y == expected.clut_y && m.color_depth == expected.color_depth &&
         m.window_mask_x == expected.window_mask_x && m.window_mask_y == 0 && m.window_offset_x == 0 &&
         m.window_offset_y == 0 && m.shading == 0 && m.textured == 1 && m.raw_texture == 0 &&
         m.semi_transparent == 1 && m.semi_transparency_mode == 1;
}

}  // namespace
}  // namespace world_horizon

// Masking to 7 bits keeps u0 at 127 or less, so u0 + 128 ends at 255 at most and never carries
// into the v byte. Heading 100 gives u0 = 25 and the half-words 0x0019, 0x0099, 0x3F19 and 0x3F99.
void od_world_horizon_corner_uvs(uint16_t heading, uint16_t out[4]) {
  if (!out) return;
  const uint16_t u0 = (heading >> 2) & 0x7F;
  out[0] = u0;
  out[1] = uint16_t(u0 + 128);
  out[2] = uint16_t(u0 | 63 << 8);
  out[3] = uint16_t((u0 + 128) | 63 << 8);
}

// Projects both quads through the source state and, with a valid view, again through the widened
// one. The result is cleared first; a failure in the loop can leave a built primitive behind, but
// visible is set only after both quads succeed, so callers must go by the return code.
int od_world_horizon_build_for_view(const WorldHorizonSource* source, const NativeViewConfig* view,
                                    WorldHorizonBuildResult* result) {
  using namespace world_horizon;
  if (!source || !result) return OD_WORLD_HORIZON_BUILD_ARGUMENT;
  std::memset(result, 0, sizeof *result);
  // A shift of 32 or more would be undefined on the 32-bit depth further down, and the projection
  // needs a nonzero distance.
  if (source->depth_shift >= 32 || source->state.projection_distance == 0 || !horizon_material(source->material))
    return OD_WORLD_HORIZON_BUILD_SOURCE;
  uint16_t uvs[4];
  od_world_horizon_corner_uvs(source->heading, uvs);
  const bool wide = view && view->valid;
  Host3dState wide_state;
  if (wide && !od_native_view_projection(view, &source->state, &wide_state)) return OD_WORLD_HORIZON_BUILD_PROJECTION;

  for (uint32_t q = 0; q < 2; ++q) {
    WorldHorizonQuadRecord& record = result->quads[q];
    Host3dQuadInput input{};
    input.state = source->state;
    std::memcpy(input.vertices, &source->vertices[4 * q], sizeof input.vertices);
    Host3dQuadResult projected{}, widened{};
    // The plain projection runs in wide mode too, since the recorded positions, flags and depth
    // come from it and stay the same whatever the view.
    if (!od_host_3d_rot_trans_pers4(&input, &projected)) return OD_WORLD_HORIZON_BUILD_PROJECTION;
    if (wide) {
      input.state = wide_state;
      if (!od_host_3d_rot_trans_pers4(&input, &widened)) return OD_WORLD_HORIZON_BUILD_PROJECTION;
    }
    RenderQuad quad{};
    quad.material = source->material;
    for (uint32_t i = 0; i < 4; ++i) {
      RenderQuadCorner& corner = quad.corners[i];
      od_render_quad_set_projected_position(&corner, &projected.positions[i]);
      if (wide) {
        // The band's corners in the widened picture: projected with OFX
        // moved by the left margin, so they reach into it.
        corner.native_x = widened.positions[i].screen_x_fixed;
        corner.native_y = widened.positions[i].screen_y_fixed;
        corner.native_valid = 1;
        corner.native_margin = int32_t(view->left_margin);
      }
      // Both quads get the same four UVs. The first quad's right edge has u0 + 128 and the
      // second's left edge u0, which the texture window's 128-texel repeat makes the same column.
      corner.u = uint8_t(uvs[i] & 0xFF);
      corner.v = uint8_t(uvs[i] >> 8);
      corner.r = corner.g = corner.b = kGrey;
    }
    if (od_render_quad_build_primitive(&quad, &record.primitive) != OD_RENDER_QUAD_BUILT)
      return OD_WORLD_HORIZON_BUILD_PROJECTION;
    std::memcpy(record.positions, projected.positions, sizeof record.positions);
    record.flags = projected.flags;
    record.depth = projected.order_z;
  }
  // Both quads take their ordering index and visibility from the second one, so they are linked or
  // dropped together. This has to wait until the loop is done. A second depth of 1000 with a shift
  // of 2 gives index 250 for both; bit 31 of its flags, the GTE's error summary, hides both.
  const WorldHorizonQuadRecord& second = result->quads[1];
  for (WorldHorizonQuadRecord& record : result->quads) {
    record.ordering_index = int32_t(uint32_t(second.depth) >> source->depth_shift);
    record.visible = (second.flags & 0x80000000u) == 0;
  }
  return OD_WORLD_HORIZON_OK;
}

int od_world_horizon_build(const WorldHorizonSource* source, WorldHorizonBuildResult* result) {
  return od_world_horizon_build_for_view(source, nullptr, result);
}
