/*
 * Makes the two inputs a textured standalone sprite needs: a built quad whose corners carry host
 * 3D projections, and VRAM contents sent through the image-load route out of a small guest RAM.
 * The sprite helper reports trouble as test failures and still returns a primitive, while the VRAM
 * helper returns the route's first nonzero code for the caller to check.
 */
#include "standalone_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/vram/vram_resources.h"
#include "game/producers/fixture/guest_image.h"
#include "geometry_fixture.h"
#include "resources_fixture.h"

namespace standalone_test {

SubmissionPrimitive sprite(int16_t x, int16_t y, int16_t s, bool textured, uint16_t clut_y) {
  RenderQuad q = geometry_test::rect_quad(x, y, s);
  q.material.textured = textured;
  q.material.clut_y = clut_y;
  Host3dQuadInput in{};
  // 0x1000 is 1.0 in 4.12 fixed point, so this is the identity. A corner at x = 20 projects to 20
  // * 400 / 400 = 20.
  in.state.rotation[0][0] = in.state.rotation[1][1] = in.state.rotation[2][2] = 0x1000;
  in.state.translation[2] = 400;
  in.state.projection_distance = 400;
  const int16_t xs[4] = {x, int16_t(x + s), x, int16_t(x + s)}, ys[4] = {y, y, int16_t(y + s), int16_t(y + s)};
  for (int i = 0; i < 4; ++i) in.vertices[i] = {xs[i], ys[i], 0, 0};
  Host3dQuadResult out;
  EXPECT_TRUE(od_host_3d_rot_trans_pers4(&in, &out));
  for (int i = 0; i < 4; ++i) od_render_quad_set_projected_position(&q.corners[i], &out.positions[i]);
  SubmissionPrimitive p;
  // The builder is handed only the primitive member, so the rest is zeroed here first.
  std::memset(&p, 0, sizeof p);
  EXPECT_EQ(od_render_quad_build_primitive(&q, &p.primitive), OD_RENDER_QUAD_BUILT);
  return p;
}

int commit_vram(uint32_t kind, int16_t x, int16_t y, int16_t w, int16_t h, const std::function<uint16_t(uint32_t)>& word) {
  constexpr uint64_t kScope = 0x51;
  constexpr uint32_t kRect = 0x80100000u, kPixels = 0x80110000u;
  producer_fixture::GuestImage ram;
  const VramCaptureSource source{[](uint32_t, uint32_t, uint32_t, uint32_t) { return 1; },
                                 resources_test::registered(resources_test::owner_desc(0x71, 3, kScope))};
  const int16_t rect[4] = {x, y, w, h};
  for (uint32_t i = 0; i < 4; ++i) ram.put16(kRect + 2 * i, uint16_t(rect[i]));
  for (uint32_t i = 0; i < uint32_t(w * h); ++i) ram.put16(kPixels + 2 * i, word(i));
  // Registers 4 and 5 are the first two MIPS argument registers, a0 and a1: the rectangle, then
  // the pixels.
  ram.context().gpr[4] = kRect;
  ram.context().gpr[5] = kPixels;
  if (int code = kind == OD_RENDER_VRAM_IMAGE ? od_render_vram_image_begin(2, kScope) : od_render_vram_clut_begin(2, kScope))
    return code;
  if (int code = od_render_vram_resources_upload(&ram.context(), kind, kScope, &source)) return code;
  return od_render_vram_resources_commit(kScope);
}

}  // namespace standalone_test
