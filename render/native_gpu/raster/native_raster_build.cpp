// Corner fetch, vertex building, primitive preparation and the raster plan
// (see native_raster.h). Lines become one-pixel-wide quads of two triangles
// with their colours extrapolated so the pixel centres inside the quad see
// the endpoint colours; rectangles become two triangles with 0..1 texture
// coordinates into their source target.
#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "render/native_gpu/raster/native_raster.h"

namespace {

const RenderMaterial& mat(const NativeWorkOp& op) { return native_draw_material(op.draw); }

// This test decides between six vertices per line and three per triangle. Vertex counting,
// building and the plan's stride all go through it, so they must keep using the same condition.
bool is_line_draw(const NativeWorkOp& op) { return op.draw.form == 1; }

// Position and colour come from separate corners so that flat shading can pass corner 0 for the
// colour. Alpha, q and the padding words are not written here, so the caller must have zeroed the
// vertex.
void corner_vertex(const RenderVertex& pos, const RenderVertex& colour, const NativeWorkOp& op, bool texel,
                   NativeRasterVertex* out) {
  const RenderMaterial& m = mat(op);
  // Positions are 16.16 fixed point: 98304 is 1.5, and with an offset of 10 the vertex lands at
  // 11.5.
  out->x = float(pos.x) / 65536.0f + float(m.offset_x);
  // For draws op.y is the guest row where the target begins, so subtracting it makes y relative to
  // the target.
  out->y = float(pos.y) / 65536.0f + float(m.offset_y) - float(op.y);
  out->u = texel ? float(pos.u) / 65536.0f : 0.0f;
  out->v = texel ? float(pos.v) / 65536.0f : 0.0f;
  out->r = colour.r;
  out->g = colour.g;
  out->b = colour.b;
}

// Triangle `index` of a draw op with its flags: a mesh primitive is copied
// out of the byte buffer into `t`, the draw's own triangles are used where
// they are (a copy of each would cost more than setting it up).
const RenderTriangle& triangle_of(const NativeWorkOp& op, const uint8_t* bytes, uint32_t index, NativeOpTriangle* t) {
  // For a mesh the returned reference points into t, so t must outlive its use; otherwise it
  // points into op.
  if (op.count) {
    native_raster_op_triangle(op, bytes, index, t);
    return t->triangle;
  }
  const RenderMaterial& m = mat(op);
  t->gouraud = m.shading == 1;
  t->textured = m.textured != 0;
  t->semi_transparent = m.semi_transparent != 0;
  // Indices past 1 read the second triangle instead of running on through the array.
  return op.draw.primitive.triangles[index < 2 ? index : 1];
}

// Vertices an op owns.
uint64_t op_vertices(const NativeWorkOp& op) {
  // The sizing pass, the build loop and the op table all advance by this count, so it must equal
  // what the build writes for each kind. Three lines own 18 vertices, for example, and a copy of
  // four rectangles owns 24.
  switch (op.kind) {
    case NATIVE_OP_DRAW_PRIMITIVES:
      return is_line_draw(op) ? 6ull * op.draw.line_count : 3ull * native_raster_op_primitives(op);
    case NATIVE_OP_COPY_QUADS: return 6ull * op.count;
    case NATIVE_OP_WRITE_IMAGE:
    case NATIVE_OP_COPY_QUAD: return 6;
    default: return 0;
  }
}

// Source size in scaled pixels of the target `t`; a zero dimension falls back
// to the scaled native size.
bool source_size(const NativeWorkItem& item, uint32_t t, float* w, float* h) {
  if (t >= NATIVE_WORK_TARGETS) return false;
  // The product is formed in 64 bits, so a large scale cannot wrap before the test for zero.
  uint64_t W = item.targets[t].width, H = item.targets[t].height;
  if (W == 0) W = uint64_t(item.scale) * item.native_width[t];
  if (H == 0) H = uint64_t(item.scale) * item.native_rows[t];
  // Success guarantees non-zero sizes, which the callers rely on when they divide by them.
  if (W == 0 || H == 0) return false;
  *w = float(W);
  *h = float(H);
  return true;
}

// Corners go top left, top right, bottom left, then bottom left, top right, bottom right, so the
// two triangles share one diagonal.
void quad_vertices(float x, float y, float w, float h, float u0, float v0, float u1, float v1,
                   NativeRasterVertex* out) {
  const float px[6] = {x, x + w, x, x, x + w, x + w}, py[6] = {y, y, y + h, y + h, y, y + h};
  const float pu[6] = {u0, u1, u0, u0, u1, u1}, pv[6] = {v0, v0, v1, v1, v0, v1};
  for (int j = 0; j < 6; ++j) {
    memset(&out[j], 0, sizeof(out[j]));
    out[j].x = px[j];
    out[j].y = py[j];
    out[j].u = pu[j];
    out[j].v = pv[j];
  }
}

// The quad extends half a pixel past both ends and half a pixel to either side. A line from (2, 3)
// to (5, 3) covers x 1.5 to 5.5 and y 2.5 to 3.5.
void line_quad(const NativeRasterVertex ends[2], NativeRasterVertex* out) {
  NativeRasterVertex A = ends[0], B = ends[1];
  float dx = B.x - A.x, dy = B.y - A.y;
  float len = hypotf(dx, dy);
  // A line of no length keeps this direction and no colour extrapolation, which yields a one-pixel
  // square around the point.
  float ux = 1.0f, uy = 0.0f, e = 0.0f;
  if (len > 0.0f) {
    ux = dx / len;
    uy = dy / len;
    e = 0.5f / len;
  } else if (len == 0.0f) {
    // Both ends then carry the start's colour, so a single point is not a blend of two colours.
    B = A;
  }
  const float px = -uy, py = ux;
  // e is half a pixel as a fraction of the line. With length 4 and red going from 0 to 80, e is
  // 0.125 and the quad's ends get -10 and 90; half a pixel inside them the red is 0 and 80 again.
  // Values outside the byte range are therefore expected here.
  const float cA[3] = {A.r - e * (B.r - A.r), A.g - e * (B.g - A.g), A.b - e * (B.b - A.b)};
  const float cB[3] = {B.r + e * (B.r - A.r), B.g + e * (B.g - A.g), B.b + e * (B.b - A.b)};
  for (int j = 0; j < 6; ++j) {
    // Vertices 0, 2 and 3 sit at the start and 0, 1 and 4 on the negative side, the same corner
    // order as quad_vertices.
    bool from_a = j == 0 || j == 2 || j == 3;
    float s = (j == 0 || j == 1 || j == 4) ? -0.5f : 0.5f;
    const NativeRasterVertex& end = from_a ? A : B;
    NativeRasterVertex& o = out[j];
    o = end;
    float along = from_a ? -0.5f : 0.5f;
    o.x = end.x + along * ux + s * px;
    o.y = end.y + along * uy + s * py;
    const float* c = from_a ? cA : cB;
    o.r = c[0];
    o.g = c[1];
    o.b = c[2];
  }
}

}  // namespace

uint64_t native_raster_op_vertices(const NativeWorkOp& op) { return op_vertices(op); }

uint32_t native_raster_op_primitives(const NativeWorkOp& op) {
  // Lines are tested first, so op.count has no effect on a line draw.
  if (is_line_draw(op)) return op.draw.line_count;
  return op.count ? op.count : op.draw.primitive.triangle_count;
}

void native_raster_op_triangle(const NativeWorkOp& op, const uint8_t* bytes, uint32_t index, NativeOpTriangle* out) {
  const RenderMaterial& m = mat(op);
  if (op.count) {
    NativeMeshPrimitive mp;
    // The index is widened before the multiplication, and the primitive is copied out so that its
    // place in the byte buffer needs no particular alignment. The index is not checked against
    // op.count; callers stay below native_raster_op_primitives.
    memcpy(&mp, bytes + op.byte_offset + uint64_t(index) * sizeof(NativeMeshPrimitive), sizeof(mp));
    out->triangle = mp.triangle;
    // Mesh primitives carry their own flags, which replace those of the draw's material.
    out->gouraud = mp.material.gouraud == 1;
    out->textured = mp.material.textured != 0;
    out->semi_transparent = mp.material.semi_transparent != 0;
    return;
  }
  out->triangle = op.draw.primitive.triangles[index < 2 ? index : 1];
  out->gouraud = m.shading == 1;
  out->textured = m.textured != 0;
  out->semi_transparent = m.semi_transparent != 0;
}

void native_raster_fetch_corners(const NativeWorkOp& op, const uint8_t* bytes, uint32_t index,
                                 NativeRasterVertex* out) {
  const bool shaded_draw = mat(op).shading == 1;
  if (is_line_draw(op)) {
    // Only the two endpoints are filled in, but all six entries are cleared, so the output must
    // have room for six.
    memset(out, 0, 6 * sizeof(*out));
    const SourceCommitLine& line = op.draw.line_primitive.lines[index < 2 ? index : 1];
    for (int i = 0; i < 2; ++i)
      corner_vertex(line.vertices[i], line.vertices[shaded_draw ? i : 0], op, false, &out[i]);
    return;
  }
  for (int i = 0; i < 3; ++i) out[i] = NativeRasterVertex{};
  NativeOpTriangle t;
  const RenderVertex* c = triangle_of(op, bytes, index, &t).vertices;
  // Flat triangles take all three colours from corner 0, while texture coordinates stay per
  // corner.
  for (int i = 0; i < 3; ++i) corner_vertex(c[i], c[t.gouraud ? i : 0], op, true, &out[i]);
  if (!t.textured) return;
  bool all = true;
  // One corner without a usable distance leaves q at 0 on all three, which makes the whole
  // triangle affine; a mixture would have no consistent weight.
  for (int i = 0; i < 3; ++i) all = all && c[i].projection_valid && c[i].projection_distance > 0;
  if (!all) return;
  // Dividing by the nearest distance keeps the weights in 0..1: distances 100, 200 and 400 give 1,
  // 0.5 and 0.25.
  float wmin = float(std::min({c[0].projection_distance, c[1].projection_distance, c[2].projection_distance}));
  for (int i = 0; i < 3; ++i) out[i].q = wmin / float(c[i].projection_distance);
}

bool native_raster_build_vertices(const NativeWorkItem& item, const NativeWorkOp* ops, const uint8_t* bytes,
                                  uint32_t first, uint32_t end, NativeRasterPlan* plan, uint32_t* vertex_count) {
  plan->vertices = nullptr;
  *vertex_count = 0;
  uint64_t total = 0;
  for (uint32_t i = first; i < end; ++i) {
    total += op_vertices(ops[i]);
    // The limit keeps the total within 31 bits, so the 32-bit vertex count and the low half of the
    // op table entries hold it exactly.
    if (total > 0x7FFFFFFFull) return false;
  }
  if (total == 0) return true;
  auto* v = static_cast<NativeRasterVertex*>(calloc(total, sizeof(NativeRasterVertex)));
  if (!v) return false;
  uint64_t at = 0;
  for (uint32_t i = first; i < end; ++i) {
    const NativeWorkOp& op = ops[i];
    NativeRasterVertex* o = v + at;
    switch (op.kind) {
      case NATIVE_OP_DRAW_PRIMITIVES:
        if (is_line_draw(op)) {
          for (uint32_t k = 0; k < op.draw.line_count; ++k) {
            // The fetch clears six vertices, so the array needs all six although line_quad reads
            // two.
            NativeRasterVertex ends[6] = {};
            native_raster_fetch_corners(op, bytes, k, ends);
            line_quad(ends, o + 6 * k);
          }
        } else {
          for (uint32_t k = 0, n = native_raster_op_primitives(op); k < n; ++k)
            native_raster_fetch_corners(op, bytes, k, o + 3 * k);
        }
        break;
      case NATIVE_OP_WRITE_IMAGE:
      case NATIVE_OP_COPY_QUAD: {
        // Image writes, and copies without a source, cover the whole source from 0 to 1.
        float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
        if (op.kind == NATIVE_OP_COPY_QUAD && op.source != NATIVE_WORK_SOURCE_NONE) {
          // A source index that is out of range falls back to the op's own target.
          uint32_t src = op.source < NATIVE_WORK_TARGETS ? op.source : op.target;
          float W, H, S = float(item.scale);
          if (!source_size(item, src, &W, &H)) {
            // The buffer is not yet in the plan, so it has to be freed here.
            free(v);
            return false;
          }
          // Source rectangles are in scale-1 pixels: sx 64 at scale 2 in a source 512 wide becomes
          // 0.25.
          u0 = op.sx * S / W;
          v0 = op.sy * S / H;
          u1 = (op.sx + op.sw) * S / W;
          v1 = (op.sy + op.sh) * S / H;
        }
        quad_vertices(float(op.x), float(op.y), float(op.w), float(op.h), u0, v0, u1, v1, o);
        break;
      }
      case NATIVE_OP_COPY_QUADS: {
        float W, H, S = float(item.scale);
        // An op without rectangles needs no source, and then W and H stay unset and unread.
        if (op.count && !source_size(item, op.source, &W, &H)) {
          free(v);
          return false;
        }
        for (uint32_t k = 0; k < op.count; ++k) {
          NativeCopyRect r;
          memcpy(&r, bytes + op.byte_offset + uint64_t(k) * sizeof(r), sizeof(r));
          quad_vertices(r.x, r.y, r.w, r.h, r.sx * S / W, r.sy * S / H, (r.sx + r.sw) * S / W,
                        (r.sy + r.sh) * S / H, o + 6 * k);
        }
        break;
      }
      default: break;
    }
    at += op_vertices(op);
  }
  plan->vertices = v;
  *vertex_count = uint32_t(total);
  return true;
}

void native_raster_prepare_primitive(const NativeWorkItem& item, const NativeWorkOp& op, const uint8_t* bytes,
                                     uint32_t index, uint32_t width, uint32_t height,
                                     const NativeRasterVertex* vertices, NativeRasterPrimitive* out) {
  // The planes are zeroed here only where the triangle setup, which zeroes
  // them itself, does not run.
  const size_t planes = offsetof(NativeRasterPrimitive, depth);
  memset(reinterpret_cast<uint8_t*>(out) + planes, 0, sizeof(*out) - planes);
  const bool line = is_line_draw(op);
  const RenderMaterial& m = mat(op);
  const int64_t r0 = op.y;
  // The drawing area is inclusive and in guest rows. With top 256, bottom 495, row origin 256 and
  // height 240 the rows become 0..239.
  int64_t sx0 = m.area_left, sx1 = std::min<int64_t>(m.area_right, int64_t(width) - 1);
  int64_t sy0 = std::max<int64_t>(int64_t(m.area_top) - r0, 0);
  int64_t sy1 = std::min<int64_t>(int64_t(m.area_bottom) - r0, int64_t(height) - 1);
  if (line || sx1 < sx0 || sy1 < sy0) memset(out, 0, planes);
  // An empty intersection leaves valid at 0, so the primitive is skipped.
  if (sx1 < sx0 || sy1 < sy0) return;
  out->scissor[0] = uint32_t(sx0);
  out->scissor[1] = uint32_t(sy0);
  out->scissor[2] = uint32_t(sx1 - sx0 + 1);
  out->scissor[3] = uint32_t(sy1 - sy0 + 1);
  const bool wire_keep_off = item.wireframe && op.target != 0;
  int n;
  NativeRasterVertex ends[6];
  if (line) {
    // The vertices passed in already hold the widened quad, so the true endpoints are fetched
    // again for the length test and the bounds.
    native_raster_fetch_corners(op, bytes, index, ends);
    out->depth.mode = 1;
    out->depth.keep = m.semi_transparent && !wire_keep_off ? 1 : 0;
    if (op.target == 0) {
      double ddx = fabs(floor(double(ends[1].x)) - floor(double(ends[0].x)));
      double ddy = fabs(floor(double(ends[1].y)) - floor(double(ends[0].y)));
      // On target 0 a line spanning more than 1023 columns or 511 rows is dropped by leaving valid
      // at 0.
      if (ddx > 1023 || ddy > 511) return;
    }
    vertices = ends;
    n = 2;
  } else {
    NativeOpTriangle t;
    const RenderTriangle& triangle = triangle_of(op, bytes, index, &t);
    double X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
      // The corners are recomputed in double, since a float cannot hold every 16.16 position
      // exactly.
      X[i] = double(triangle.vertices[i].x) / 65536.0 + m.offset_x;
      Y[i] = double(triangle.vertices[i].y) / 65536.0 + m.offset_y - double(r0);
    }
    native_raster_setup_triangle(triangle, X, Y, item.scale, t.gouraud, out);
    out->depth.mode = 1;
    out->depth.keep = t.semi_transparent ? 1 : 0;
    if (wire_keep_off) {
      out->depth.keep = 0;
    } else if (op.target != 0 && (item.depth_attachments || item.depth_view)) {
      native_raster_setup_depth(&out->depth, op.draw, triangle, X, Y);
      // The depth setup clears the plane and sets keep from the draw's material, so the
      // primitive's own flag must be put back afterwards.
      out->depth.keep = t.semi_transparent ? 1 : 0;
    }
    n = 3;
  }
  float mnx = vertices[0].x, mxx = vertices[0].x, mny = vertices[0].y, mxy = vertices[0].y;
  for (int i = 1; i < n; ++i) {
    mnx = std::min(mnx, vertices[i].x);
    mxx = std::max(mxx, vertices[i].x);
    mny = std::min(mny, vertices[i].y);
    mxy = std::max(mxy, vertices[i].y);
  }
  // The one-pixel margin covers rounding and the widening of lines, whose corners lie less than a
  // pixel from an endpoint. Corners from 10.25 to 12.5 give 9..14 before the scissor applies.
  float bx0 = std::max(float(sx0), floorf(mnx) - 1.0f), bx1 = std::min(float(sx1), ceilf(mxx) + 1.0f);
  float by0 = std::max(float(sy0), floorf(mny) - 1.0f), by1 = std::min(float(sy1), ceilf(mxy) + 1.0f);
  if (!(bx1 >= bx0) || !(by1 >= by0)) return;
  out->bounds[0] = int32_t(bx0);
  out->bounds[1] = int32_t(by0);
  out->bounds[2] = int32_t(bx1);
  out->bounds[3] = int32_t(by1);
  out->valid = 1;
}

NativeRasterPlan* native_raster_plan_build(const NativeWorkItem& item) {
  if (item.scale == 0) return nullptr;
  // Zeroed pointers let native_raster_plan_free take the plan at any stage of the build.
  auto* plan = static_cast<NativeRasterPlan*>(calloc(1, sizeof(NativeRasterPlan)));
  if (!plan) return nullptr;
  uint32_t vertex_total = 0;
  plan->op_table = static_cast<uint64_t*>(calloc(uint64_t(item.op_count) + 1, sizeof(uint64_t)));
  if (!plan->op_table ||
      !native_raster_build_vertices(item, item.ops, item.bytes, 0, item.op_count, plan, &vertex_total)) {
    native_raster_plan_free(plan);
    return nullptr;
  }
  plan->op_count = item.op_count;
  uint64_t vtx = 0, prim = 0;
  for (uint32_t i = 0; i < item.op_count; ++i) {
    const NativeWorkOp& op = item.ops[i];
    // Every op advances the vertex position by what it owns, but only draws advance the primitive
    // position. After a draw of two triangles and a copy quad, the next entry holds first vertex
    // 12 and first primitive 2.
    plan->op_table[i] = (vtx & 0xFFFFFFFFull) | (prim << 32);
    vtx += op_vertices(op);
    if (op.kind == NATIVE_OP_DRAW_PRIMITIVES) prim += native_raster_op_primitives(op);
  }
  // The extra entry closes the last op's ranges, so op i ends where entry i + 1 begins.
  plan->op_table[item.op_count] = (vtx & 0xFFFFFFFFull) | (prim << 32);
  if (prim > 0xFFFFFFFFull) {
    native_raster_plan_free(plan);
    return nullptr;
  }
  if (prim) {
    plan->primitives = static_cast<NativeRasterPrimitive*>(calloc(prim, sizeof(NativeRasterPrimitive)));
    if (!plan->primitives) {
      native_raster_plan_free(plan);
      return nullptr;
    }
  }
  for (uint32_t i = 0; i < item.op_count; ++i) {
    const NativeWorkOp& op = item.ops[i];
    if (op.kind != NATIVE_OP_DRAW_PRIMITIVES) continue;
    uint32_t v0 = uint32_t(plan->op_table[i]), p0 = uint32_t(plan->op_table[i] >> 32);
    uint32_t t = op.target < NATIVE_WORK_TARGETS ? op.target : 0;
    // The stride must match the vertices per primitive counted in op_vertices.
    uint32_t stride = is_line_draw(op) ? 6 : 3;
    for (uint32_t j = 0, n = native_raster_op_primitives(op); j < n; ++j)
      native_raster_prepare_primitive(item, op, item.bytes, j, item.native_width[t], item.native_rows[t],
                                      plan->vertices + v0 + uint64_t(j) * stride, plan->primitives + p0 + j);
  }
  return plan;
}

void native_raster_plan_free(NativeRasterPlan* plan) {
  if (!plan) return;
  free(plan->vertices);
  free(plan->op_table);
  free(plan->primitives);
  free(plan);
}
