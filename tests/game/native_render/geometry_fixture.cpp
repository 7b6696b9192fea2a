/*
 * Builds the input records of the geometry tests in layers: a material goes into a quad, the quad
 * through the real builder into a primitive, and the primitive with a chain header into a native
 * record. Failures on the way are reported with EXPECT, so the calling test runs on.
 */
#include "geometry_fixture.h"

namespace geometry_test {

RenderMaterial drawable_material() {
  RenderMaterial m{};
  m.texture_page = 0x95;
  m.page_x = 5;
  m.page_y = 1;
  m.clut_x = 256;
  m.clut_y = 480;
  m.area_right = 319;
  m.area_bottom = 239;
  m.offset_x = -8;
  m.offset_y = 16;
  m.color_depth = 1;
  m.textured = 1;
  return m;
}

RenderQuad rect_quad(int16_t x, int16_t y, int16_t s, uint8_t r, uint8_t g, uint8_t b) {
  RenderQuad q{};
  // Corners run top left, top right, bottom left, bottom right. Bit 0 of the index picks the right
  // edge and bit 1 the lower one, so corner 3 gets u and v of 63.
  const int16_t xs[4] = {x, int16_t(x + s), x, int16_t(x + s)};
  const int16_t ys[4] = {y, y, int16_t(y + s), int16_t(y + s)};
  for (int i = 0; i < 4; ++i) {
    RenderQuadCorner& c = q.corners[i];
    c.x = xs[i];
    c.y = ys[i];
    c.u = uint8_t(i & 1 ? 63 : 0);
    c.v = uint8_t(i & 2 ? 63 : 0);
    c.r = r;
    c.g = g;
    c.b = b;
  }
  q.material = drawable_material();
  return q;
}

RenderPrimitive built(const RenderQuad& quad) {
  RenderPrimitive p;
  EXPECT_EQ(od_render_quad_build_primitive(&quad, &p), OD_RENDER_QUAD_BUILT);
  return p;
}

// Each call resets the same owner, so it also clears the scene behind a pointer returned earlier.
RenderIr* fresh_ir(bool begin) {
  RenderIr* ir = nullptr;
  EXPECT_EQ(od_render_ir_process_owner(&ir), 0);
  EXPECT_EQ(od_render_ir_reset(ir), 0);
  if (begin) {
    EXPECT_EQ(od_render_ir_begin(ir, kScene0, kScene1, kSerial), 0);
  }
  return ir;
}

RenderIrHeader compatibility_header(uint32_t position, uint32_t address, uint32_t prev, uint32_t next,
                                    uint32_t bind_slot) {
  RenderIrHeader h{};
  h.position = position;
  h.address = address;
  h.prev_address = prev;
  h.next_address = next;
  // The end of the chain is written differently in the two fields: NO_ADDRESS in next_address,
  // LIST_END here.
  h.next_link = next == OD_RENDER_IR_NO_ADDRESS ? OD_RENDER_IR_LIST_END : next;
  h.bound = 1;
  h.bound_scene[0] = kScene0;
  h.bound_scene[1] = kScene1;
  h.bind_word = 0x5EED;
  h.bind_slot = bind_slot;
  return h;
}

RenderIrNativeRecord native_record(const RenderQuad& quad, uint32_t position, uint32_t address, uint32_t prev,
                                   uint32_t next, uint32_t bind_slot) {
  RenderIrNativeRecord r{};
  r.header = compatibility_header(position, address, prev, next, bind_slot);
  r.primitive = built(quad);
  return r;
}

// With base 0x1000 and n 3, item 1 has neighbours 0x1000 and 0x1020.
uint32_t chain_prev(uint32_t i, uint32_t base) { return i == 0 ? OD_RENDER_IR_NO_ADDRESS : base + 16 * (i - 1); }
uint32_t chain_next(uint32_t i, uint32_t n, uint32_t base) {
  return i + 1 == n ? OD_RENDER_IR_NO_ADDRESS : base + 16 * (i + 1);
}

}  // namespace geometry_test
