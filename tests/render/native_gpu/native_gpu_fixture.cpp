/*
 * Turns corners given in pixels and texels into zeroed draws with a full-area material, and
 * gathers such draws as operations of a work item. The item only points into the fixture's
 * vectors, so it has to be synced whenever they change.
 */
#include "render/native_gpu/native_gpu_fixture.h"

#include <string.h>

namespace {

RenderVertex fixture_vertex(const FixtureCorner& c) {
  RenderVertex v{};
  v.x = int32_t(c.x * 65536.0);
  v.y = int32_t(c.y * 65536.0);
  v.u = int32_t(c.u * 65536.0);
  v.v = int32_t(c.v * 65536.0);
  v.r = c.r;
  v.g = c.g;
  v.b = c.b;
  return v;
}

RenderMaterial fixture_material(bool gouraud, bool textured) {
  RenderMaterial m{};
  m.area_right = 1023;
  m.area_bottom = 511;
  m.shading = gouraud ? 1 : 0;
  m.textured = textured ? 1 : 0;
  // The depth is given twice, here and in bits 7 and up of texture_page, and the two must agree.
  m.color_depth = 2;
  m.texture_page = 2u << 7;
  return m;
}

}  // namespace

SourceCommitDraw fixture_triangle_draw(const FixtureCorner c[3], bool gouraud, bool textured) {
  SourceCommitDraw d;
  memset(&d, 0, sizeof(d));
  d.primitive.material = fixture_material(gouraud, textured);
  d.primitive.triangle_count = 1;
  d.primitive.triangles[0].count = 1;
  for (int i = 0; i < 3; ++i) d.primitive.triangles[0].vertices[i] = fixture_vertex(c[i]);
  return d;
}

SourceCommitDraw fixture_line_draw(const FixtureCorner c[2], bool gouraud) {
  SourceCommitDraw d;
  memset(&d, 0, sizeof(d));
  d.line_primitive.material = fixture_material(gouraud, false);
  // Form 1 goes with line_primitive; the polygon builder leaves form at zero.
  d.form = 1;
  d.line_count = 1;
  for (int i = 0; i < 2; ++i) d.line_primitive.lines[0].vertices[i] = fixture_vertex(c[i]);
  return d;
}

FixtureItem::FixtureItem(uint32_t scale) {
  item.scale = scale;
  for (int t = 0; t < 4; ++t) {
    item.native_width[t] = 1024;
    item.native_rows[t] = 512;
    item.targets[t] = {1024u * scale, 512u * scale};
  }
}

NativeWorkOp& FixtureItem::add_draw(const SourceCommitDraw& d, uint32_t target) {
  NativeWorkOp op;
  memset(&op, 0, sizeof(op));
  op.kind = NATIVE_OP_DRAW_PRIMITIVES;
  op.target = target;
  op.draw = d;
  ops.push_back(op);
  // push_back may move the array, so the item is pointed at it again. For the same reason the
  // returned reference holds only until the next add_draw().
  sync();
  return ops.back();
}

void FixtureItem::sync() {
  item.ops = ops.data();
  item.op_count = uint32_t(ops.size());
  item.bytes = bytes.data();
  item.byte_count = bytes.size();
}
