// Primitive draws of the native GPU worker: every triangle (or line, drawn
// as two triangles) of a draw operation reduced to its raster primitive and
// drawn with the program's per-primitive state as uniforms.
#include <string.h>

#include "render/gl/gl_loader.h"
#include "render/native_gpu/raster/native_raster.h"
#include "render/native_gpu/worker/native_programs.h"
#include "render/native_gpu/worker/native_targets.h"
#include "render/native_gpu/worker/native_work_ops.h"

namespace {

// What the program needs of a primitive's material.
struct DrawMaterial {
  int textured, raw, semi, mode;
  int page_x, page_y, clut_x, clut_y, depth;
};

DrawMaterial material_of(const NativeWorkOp& op, const uint8_t* bytes, uint32_t index) {
  const RenderMaterial& m = native_draw_material(op.draw);
  DrawMaterial d{m.textured, m.raw_texture, m.semi_transparent, int(m.semi_transparency_mode),
                 m.page_x * 64,  m.page_y * 256, m.clut_x,           m.clut_y,
                 int(m.color_depth)};
  if (op.count && op.draw.form != 1) {
    NativeMeshPrimitive mp;
    memcpy(&mp, bytes + op.byte_offset + uint64_t(index) * sizeof(NativeMeshPrimitive), sizeof mp);
    const NativeMeshMaterial& t = mp.material;
    d = DrawMaterial{t.textured, t.raw_texture, t.semi_transparent, t.blend_mode, t.page_x * 64,
                     t.page_y * 256, t.clut_x, t.clut_y, t.color_depth};
  }
  return d;
}

void send_planes(const NativeRasterPrimitive& p, bool line) {
  const NativeDrawUniforms& u = g_native_program.u;
  if (line) {
    g_gl.Uniform4f(u.attribute_origin, 0, 0, 0, 0);
    return;
  }
  g_gl.Uniform4f(u.attribute_origin, float(p.attribute_origin[0]), float(p.attribute_origin[1]),
                 p.integer_exact ? 1.0f : 2.0f, 0);
  for (int a = 0; a < NATIVE_ATTRS; ++a) {
    if (p.integer_exact) {
      const NativeAttributeDda& d = p.attribute_dda[a];
      g_gl.Uniform4i(u.attribute_dda[a], int(d.base), int(d.step_x), int(d.step_y), 0);
    } else {
      const NativeAttributePlane& q = p.attribute_plane[a];
      g_gl.Uniform4f(u.attribute_plane[a], float(q.base), float(q.step_x), float(q.step_y), 0);
    }
  }
}

}  // namespace

uint32_t native_depth_state_apply(const NativeWorkItem* item, const NativeRenderTarget* target,
                                  const NativeDepthPlane* plane, int allowed) {
  const NativeDrawUniforms& u = g_native_program.u;
  g_gl.Uniform4i(u.depth_view, allowed ? int(item->depth_view) : 0, int(plane->status),
                 int(item->depth_figures[0]), int(item->depth_figures[1]));
  if (!item->depth_attachments || !target->depth || !allowed) {
    g_gl.Uniform4i(u.depth_state, 0, 0, 0, 0);
    return 0;
  }
  g_gl.Uniform4i(u.depth_state, int(plane->test), int(plane->mode), int(plane->keep), int(plane->bias));
  if (plane->test) {
    g_gl.Uniform4i(u.depth_plane, plane->key, plane->step_x, plane->step_y, int(item->scale));
    g_gl.Uniform2i(u.depth_origin, plane->origin_x, plane->origin_y);
  }
  return plane->test || plane->keep ? NATIVE_DEPTH_WRITES | NATIVE_DEPTH_READS : NATIVE_DEPTH_WRITES;
}

int native_work_draw_primitives(NativeWorkItem* item, const NativeWorkOp* op, uint32_t first_vertex,
                                NativeRenderTarget** bound_target, const NativeRasterPrimitive* raster_primitives) {
  NativeItemTargets* targets = item->gpu_targets;
  if (!targets || op->target >= NATIVE_WORK_TARGETS) return 0;
  NativeRenderTarget* target = &targets->pass[op->target];
  if (!target->color) return 0;
  const NativeDrawUniforms& u = g_native_program.u;
  const uint32_t s = item->scale ? item->scale : 1;
  const bool line = op->draw.form == 1;
  const bool wireframe = item->wireframe && op->target != 0;
  const uint32_t per = line ? 6 : 3, count = native_raster_op_primitives(*op);
  const RenderMaterial& m = native_draw_material(op->draw);
  const uint8_t classification = op->draw.classification, origin0 = op->draw.origin[0];
  native_draw_batch_flush();
  for (uint32_t p = 0; p < count; ++p) {
    const DrawMaterial dm = material_of(*op, item->bytes, p);
    NativeRasterPrimitive prepared;
    const NativeRasterPrimitive* rp = raster_primitives ? &raster_primitives[p] : nullptr;
    if (!rp) {
      NativeRasterVertex corners[6];
      native_raster_fetch_corners(*op, item->bytes, p, corners);
      native_raster_prepare_primitive(*item, *op, item->bytes, p, target->width / s, target->height / s, corners,
                                      &prepared);
      rp = &prepared;
    }
    if (!rp->valid) continue;
    const uint32_t depth_flags = native_depth_state_apply(item, target, &rp->depth, op->target != 0);
    const int reads = !wireframe && (dm.semi || m.check_mask);
    if (!native_target_bind_for_draw(item, target, s, rp->bounds[0], rp->bounds[1], rp->bounds[2] - rp->bounds[0] + 1,
                                     rp->bounds[3] - rp->bounds[1] + 1, reads, bound_target, depth_flags,
                                     reinterpret_cast<const int32_t*>(rp->scissor)))
      return 0;
    send_planes(*rp, line);
    g_gl.Uniform4f(u.size, float(target->width / s), float(target->height / s), 0.5f / float(s) - 0.015625f,
                   float(s));
    g_gl.Uniform4i(u.state, dm.textured, dm.raw, dm.semi, dm.mode);
    g_gl.Uniform1f(u.aa_exempt, classification || origin0 ? 1.0f : 0.0f);
    g_gl.Uniform1i(u.texture_filter, 0);
    g_gl.Uniform1f(u.filter_strength, 1.0f);
    g_gl.Uniform1i(u.anisotropy, 0);
    if (wireframe) {
      g_gl.Uniform4i(u.flags, 0, 0, 0, 1);
      g_gl.Uniform4f(u.constant_color, 0.85f, 1.0f, 0.85f, 0.0f);
    } else {
      g_gl.Uniform4i(u.flags, m.set_mask, m.check_mask, m.dither, 0);
    }
    g_gl.Uniform4i(u.page, dm.page_x, dm.page_y, dm.clut_x, dm.clut_y);
    g_gl.Uniform4i(u.window, m.window_mask_x, m.window_mask_y, m.window_offset_x, m.window_offset_y);
    g_gl.Uniform4i(u.sample_lim, int(rp->sample_lim[0]), int(rp->sample_lim[1]), int(rp->sample_lim[2]),
                   int(rp->sample_lim[3]));
    g_gl.Uniform1i(u.hd_on, 0);
    g_gl.Uniform1i(u.mip_on, 0);
    g_gl.Uniform1i(u.depth, dm.depth);
    g_gl.Uniform2i(u.origin, op->x, op->y);
    const bool lines_mode = wireframe && !line;
    if (lines_mode) g_gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    g_gl.DrawArrays(GL_TRIANGLES, GLint(first_vertex + p * per), GLsizei(per));
    if (lines_mode) g_gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    ++item->primitive_draws;
  }
  return 1;
}
