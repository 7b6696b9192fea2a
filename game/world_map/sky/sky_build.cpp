// The sky's four quads (see sky_builder.h).
#include <cstring>

#include "game/world_map/sky/sky_builder.h"
#include "game/world_map/sky/sky_layout.h"

// Projects four consecutive vertices per quad and builds one primitive from them. The result is
// cleared before the request is checked, but a failure partway through the loop leaves the quads
// already finished in place, so only the OK code means that all four are usable.
int od_world_sky_build(const WorldSkyBuildRequest* request, WorldSkyBuildResult* result) {
  using namespace world_sky;
  if (!request || !result) return OD_WORLD_SKY_BUILD_ARGUMENT;
  std::memset(result, 0, sizeof *result);
  bool marker = request->marker == 1;
  for (uint8_t b : request->marker_zero) marker = marker && b == 0;
  if (request->packet_buffer > 1 || request->depth_shift >= 32 || !marker) return OD_WORLD_SKY_BUILD_REQUEST;

  for (uint32_t q = 0; q < OD_WORLD_SKY_QUADS; ++q) {
    WorldSkyQuadRecord& record = result->quads[q];
    Host3dQuadInput input{};
    input.state = request->state;
    std::memcpy(input.vertices, &request->vertices[4 * q], sizeof input.vertices);
    Host3dQuadResult projected{};
    if (!od_host_3d_rot_trans_pers4(&input, &projected)) return OD_WORLD_SKY_BUILD_PROJECTION;
    // Quad 2 in buffer 1 lies 144 + 36 = 180 bytes past kPackets, at 0x8009D248.
    record.packet_address = kPackets + kPacketStride * q + kBufferStride * request->packet_buffer;
    // Shifted as unsigned so no sign bits come in; the check on depth_shift above keeps the shift
    // defined.
    record.ordering_index = int32_t(uint32_t(projected.order_z) >> request->depth_shift);
    record.flags = projected.flags;
    // Only recorded: a quad with bit 31 set still gets its primitive, and the caller must test
    // visible.
    record.visible = (projected.flags & 0x80000000u) == 0;
    std::memcpy(record.positions, projected.positions, sizeof record.positions);

    RenderQuad quad{};
    quad.material = request->material;
    for (uint32_t i = 0; i < 4; ++i) {
      RenderQuadCorner& corner = quad.corners[i];
      od_render_quad_set_projected_position(&corner, &projected.positions[i]);
      const Rgb& colour = kQuadColours[q][i < 2 ? 0 : 1];
      corner.r = colour.r;
      corner.g = colour.g;
      corner.b = colour.b;
    }
    if (od_render_quad_build_primitive(&quad, &record.primitive) != OD_RENDER_QUAD_BUILT)
      return OD_WORLD_SKY_BUILD_PROJECTION;
  }
  return OD_WORLD_SKY_BUILD_OK;
}
