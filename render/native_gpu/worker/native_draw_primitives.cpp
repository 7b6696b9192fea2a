// Primitive draws of the native GPU worker: every triangle (or line, drawn
// as two triangles) of a draw operation reduced to its raster primitive and
// drawn with the program's per-primitive state as uniforms.
#include <string.h>

#include "render/gl/context/gl_loader.h"
#include "mods/runtime/hd/hd_runtime.h"
#include "render/native_gpu/hd_texture_cache.h"
#include "render/native_gpu/native_settings.h"
#include "render/native_gpu/raster/native_filter_rule.h"
#include "render/native_gpu/raster/native_raster.h"
#include "render/native_gpu/worker/native_draw_batch.h"
#include "render/native_gpu/worker/native_mip_cache.h"
#include "render/native_gpu/worker/native_vram_mirror.h"
#include "render/native_gpu/worker/native_programs.h"
#include "render/native_gpu/worker/native_targets.h"
#include "render/native_gpu/worker/native_uniform_cache.h"
#include "render/native_gpu/worker/native_work_ops.h"

namespace {

// What the program needs of a primitive's material.
struct DrawMaterial {
  int textured, raw, semi, mode;
  int page_x, page_y, clut_x, clut_y, depth;
};

// Starts from the operation's own material. A counted operation that is not a line takes the
// material of mesh primitive `index` instead, so one operation can mix pages, depths and blend
// modes.
DrawMaterial material_of(const NativeWorkOp& op, const uint8_t* bytes, uint32_t index) {
  const RenderMaterial& m = native_draw_material(op.draw);
  DrawMaterial d{m.textured, m.raw_texture, m.semi_transparent, int(m.semi_transparency_mode),
                 m.page_x * 64,  m.page_y * 256, m.clut_x,           m.clut_y,
                 int(m.color_depth)};
  if (op.count && op.draw.form != 1) {
    NativeMeshPrimitive mp;
    // Copied out because the byte stream need not be aligned for the struct; the 64-bit product
    // keeps a large index from overflowing.
    memcpy(&mp, bytes + op.byte_offset + uint64_t(index) * sizeof(NativeMeshPrimitive), sizeof mp);
    const NativeMeshMaterial& t = mp.material;
    d = DrawMaterial{t.textured, t.raw_texture, t.semi_transparent, t.blend_mode, t.page_x * 64,
                     t.page_y * 256, t.clut_x, t.clut_y, t.color_depth};
  }
  return d;
}

// The third component of the origin names the form of the attributes: 0 for a line (none), 1 for
// integer steps, 2 for float planes. Texel 5 of the batched record uses the same coding, so change
// both together.
void send_planes(const NativeRasterPrimitive& p, bool line) {
  const NativeDrawUniforms& u = g_native_program.u;
  if (line) {
    native_uniform_4f(u.attribute_origin, 0, 0, 0, 0);
    return;
  }
  native_uniform_4f(u.attribute_origin, float(p.attribute_origin[0]), float(p.attribute_origin[1]),
                    p.integer_exact ? 1.0f : 2.0f, 0);
  // Just the array of the chosen form is sent; the other keeps values from an earlier primitive,
  // which the form number tells the program to disregard.
  for (int a = 0; a < NATIVE_ATTRS; ++a) {
    if (p.integer_exact) {
      const NativeAttributeDda& d = p.attribute_dda[a];
      native_uniform_4i(u.attribute_dda[a], int(d.base), int(d.step_x), int(d.step_y), 0);
    } else {
      const NativeAttributePlane& q = p.attribute_plane[a];
      native_uniform_4f(u.attribute_plane[a], float(q.base), float(q.step_x), float(q.step_y), 0);
    }
  }
}

// What the settings make of one draw operation's filtering: the rule the
// CPU reference renderer follows, plus the debug mipmaps.
struct DrawFiltering {
  float strength;       // 0..1
  int texture_filter;   // the program filters this op's texels
  int anisotropy;       // the level for its textured primitives
  bool mips;            // debug mipmaps apply (t != 0, scene class, not classified)
  bool scene;           // the scene class (not a sprite)
};

DrawFiltering filtering_of(const NativeWorkOp& op, bool line) {
  const NativeDrawFiltering rule = native_draw_filtering(op.draw, op.target != 0, line);
  DrawFiltering f{};
  f.scene = rule.scene;
  // The rule gives a percentage: 75 becomes 0.75.
  f.strength = float(rule.strength) / 100.0f;
  f.texture_filter = rule.bilinear ? 1 : 0;
  f.anisotropy = rule.anisotropy;
  f.mips = op.target != 0 && gl_renderer_debug_mipmaps() && op.draw.classification == 0 && rule.scene;
  return f;
}

// Copies the bits without converting the value, so floats can travel in the integer texels of the
// parameter buffer.
uint32_t bits_of(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}
void set_ints(uint32_t* texel, int32_t a, int32_t b, int32_t c, int32_t d) {
  texel[0] = uint32_t(a), texel[1] = uint32_t(b), texel[2] = uint32_t(c), texel[3] = uint32_t(d);
}
void set_floats(uint32_t* texel, float a, float b, float c, float d) {
  texel[0] = bits_of(a), texel[1] = bits_of(b), texel[2] = bits_of(c), texel[3] = bits_of(d);
}

// The depth words of a draw of `plane` into `target`: state, plane, origin
// and view as the program reads them, and the bind's depth flags.
struct DepthWords {
  int32_t view[4], state[4], plane[4], origin[2];
  uint32_t flags;
};
// Shared by the uniform path and the batched path so that both send the same words. Everything
// starts at zero, and a draw without usable depth returns early with just the view words filled
// and no flags.
DepthWords depth_words(const NativeWorkItem* item, const NativeRenderTarget* target, const NativeDepthPlane* plane,
                       int allowed) {
  DepthWords d{};
  d.view[0] = allowed ? int32_t(item->depth_view) : 0;
  d.view[1] = int32_t(plane->status);
  d.view[2] = int32_t(item->depth_figures[0]);
  d.view[3] = int32_t(item->depth_figures[1]);
  // Flags of 0 here tell the bind that depth is neither read nor written.
  if (!item->depth_attachments || !target->depth || !allowed) return d;
  d.state[0] = int32_t(plane->test), d.state[1] = int32_t(plane->mode);
  d.state[2] = int32_t(plane->keep), d.state[3] = int32_t(plane->bias);
  // Without a test the plane and origin stay 0; state[0] tells the reader whether they mean
  // anything.
  if (plane->test) {
    d.plane[0] = plane->key, d.plane[1] = plane->step_x, d.plane[2] = plane->step_y;
    d.plane[3] = int32_t(item->scale);
    d.origin[0] = plane->origin_x, d.origin[1] = plane->origin_y;
  }
  // Testing or keeping needs the stored depth as well, so those draws also ask for reads; the
  // others just write.
  d.flags = plane->test || plane->keep ? NATIVE_DEPTH_WRITES | NATIVE_DEPTH_READS : NATIVE_DEPTH_WRITES;
  return d;
}

// The HD source of a primitive drawn with uniforms: a pass target the op
// names (2), the pack's replacement for its key (1), or none (0).
int select_hd(NativeWorkItem* item, const NativeWorkOp& op, const DrawMaterial& dm, bool wireframe) {
  const NativeDrawUniforms& u = g_native_program.u;
  // Source 0 means none. The range test comes before the array access, so a number above 64 yields
  // null rather than an index past the passes.
  const NativeRenderTarget* source =
      op.source >= 1 && op.source <= 64 && item->gpu_targets ? &item->gpu_targets->pass[op.source] : nullptr;
  int hd_on = 0;
  if (!wireframe && source && source->color) {
    // Pending draws may still be writing the image about to be sampled, so they go out first and
    // the barrier follows them.
    native_draw_batch_flush();
    native_image_barrier();
    g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_HD_IMAGE);
    g_gl.BindTexture(GL_TEXTURE_2D, source->color);
    g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_WORDS);
    native_uniform_4f(u.hd_map, float(int32_t(op.sx)), float(int32_t(op.sy)), float(int32_t(op.sw)),
                      float(int32_t(op.sh)));
    hd_on = 2;
  } else if (dm.textured && op.draw.hd_key.present && hd_texture_runtime_pack()) {
    const SourceCommitHdKey& k = op.draw.hd_key;
    const uint32_t texture = gl_hd_texture_cache_bind(&g_native_hd_textures, &k, NATIVE_UNIT_HD_IMAGE);
    g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_WORDS);
    // A key the cache has no texture for leaves hd_on at 0, and the primitive draws from its
    // ordinary texels.
    if (texture) {
      ++g_native_hd_textures.draws;
      native_uniform_4f(u.hd_map, float(k.map_x), float(k.map_y), float(k.map_width), float(k.map_height));
      native_uniform_4f(u.hd_lim, k.limits[0], k.limits[1], k.limits[2], k.limits[3]);
      hd_on = 1;
    }
  }
  // Sent even when 0, since the previous primitive may have left another value.
  native_uniform_1i(u.hd_on, hd_on);
  return hd_on;
}

// A drawn primitive, and textured ones off target 0 by filter class.
void count_draw(NativeWorkItem* item, const NativeWorkOp& op, const DrawMaterial& dm, const DrawFiltering& f) {
  ++item->primitive_draws;
  // Slots are 0 scene filtered, 1 scene unfiltered, 2 sprite filtered and 3 sprite unfiltered.
  if (dm.textured && op.target != 0) ++item->filter_draws[(f.scene ? 0 : 2) + (f.texture_filter ? 0 : 1)];
}

// The batched form of one primitive: its record and its shared state.
void stage_primitive(const NativeWorkItem* item, const NativeWorkOp& op, const NativeRenderTarget* target,
                     const DrawMaterial& dm, const NativeRasterPrimitive& rp, const DrawFiltering& f,
                     const DepthWords& d, bool line, uint32_t first_vertex) {
  const RenderMaterial& m = native_draw_material(op.draw);
  const uint32_t s = item->scale ? item->scale : 1;
  // Zeroed so that texels skipped below, such as the planes of a line or the gradient without
  // anisotropy, hold 0 instead of stack contents.
  NativePrimitiveRecord r{};
  set_ints(r.t[0], dm.textured, dm.raw, dm.semi, dm.mode);
  set_ints(r.t[1], dm.page_x, dm.page_y, dm.clut_x, dm.clut_y);
  set_ints(r.t[2], d.state[0], d.state[1], d.state[2], d.state[3]);
  set_ints(r.t[3], int32_t(rp.sample_lim[0]), int32_t(rp.sample_lim[1]), int32_t(rp.sample_lim[2]),
           int32_t(rp.sample_lim[3]));
  set_ints(r.t[4], d.plane[0], d.plane[1], d.plane[2], d.plane[3]);
  if (!line) {
    set_floats(r.t[5], float(rp.attribute_origin[0]), float(rp.attribute_origin[1]), rp.integer_exact ? 1.0f : 2.0f,
               0);
    for (int a = 0; a < NATIVE_ATTRS; ++a) {
      if (rp.integer_exact) {
        const NativeAttributeDda& q = rp.attribute_dda[a];
        set_ints(r.t[9 + a], int32_t(q.base), int32_t(q.step_x), int32_t(q.step_y), 0);
      } else {
        const NativeAttributePlane& q = rp.attribute_plane[a];
        set_floats(r.t[9 + a], float(q.base), float(q.step_x), float(q.step_y), 0);
      }
    }
  }
  // Below level 2 the gradient stays zero. The order is u by x, v by x, u by y, v by y, each
  // divided by the scale: a step of 1.0 at scale 4 becomes 0.25.
  if (dm.textured && !line && f.anisotropy >= 2) {
    const NativeAttributePlane &pu = rp.attribute_plane[NATIVE_ATTR_U], &pv = rp.attribute_plane[NATIVE_ATTR_V];
    set_floats(r.t[6], float(pu.step_x / s), float(pv.step_x / s), float(pu.step_y / s), float(pv.step_y / s));
  }
  const int aa_exempt = op.draw.classification || op.draw.origin[0] ? 1 : 0;
  set_ints(r.t[7], aa_exempt, f.texture_filter, dm.textured ? f.anisotropy : 0, 0);
  // The last word is a placeholder; the append writes the shared record's index there.
  set_ints(r.t[8], dm.depth, d.origin[0], d.origin[1], 0);
  // Must be zeroed in full: the append compares whole records, and the constant colour in texel 4
  // is never set here. Stray bytes would stop equal states from sharing a record.
  NativeSharedRecord sh{};
  set_ints(sh.t[0], m.set_mask, m.check_mask, m.dither, 0);
  set_ints(sh.t[1], m.window_mask_x, m.window_mask_y, m.window_offset_x, m.window_offset_y);
  set_ints(sh.t[2], d.view[0], d.view[1], d.view[2], d.view[3]);
  // A target 1,280 wide at scale 4 gives 320 here. The third value is half a scaled pixel less
  // 1/64: 0.484375 at scale 1, 0.109375 at scale 4.
  set_floats(sh.t[3], float(target->width / s), float(target->height / s), 0.5f / float(s) - 0.015625f, float(s));
  set_ints(sh.t[5], dm.depth, op.x, op.y, 0);
  // Written after the integers because it is stored as float bits; passing it to set_ints would
  // truncate 0.75 to 0.
  sh.t[5][3] = bits_of(f.strength);
  const uint32_t per = line ? 6 : 3;
  // Primitive numbers count triangles, so a line at vertex 12 takes numbers 4 and 5 with one draw
  // of six vertices.
  native_draw_batch_append(first_vertex / 3, line ? 2 : 1, r, sh, int32_t(first_vertex), int32_t(per));
}

}  // namespace

// Sends the depth words as uniforms to the current program and returns the flags the target bind
// needs. Pending batched draws use the same program, so the primitive loop flushes them before it
// gets here.
uint32_t native_depth_state_apply(const NativeWorkItem* item, const NativeRenderTarget* target,
                                  const NativeDepthPlane* plane, int allowed) {
  const NativeDrawUniforms& u = g_native_program.u;
  const DepthWords d = depth_words(item, target, plane, allowed);
  native_uniform_4i(u.depth_view, d.view[0], d.view[1], d.view[2], d.view[3]);
  native_uniform_4i(u.depth_state, d.state[0], d.state[1], d.state[2], d.state[3]);
  // Plane and origin are skipped without a test, leaving older values that state[0] = 0 marks as
  // unused.
  if (d.state[0]) {
    native_uniform_4i(u.depth_plane, d.plane[0], d.plane[1], d.plane[2], d.plane[3]);
    native_uniform_2i(u.depth_origin, d.origin[0], d.origin[1]);
  }
  return d.flags;
}

// Draws or stages the primitives of one operation in order. Returns 0 when the target is missing
// or a bind fails; primitives handled before a failed bind stay drawn or staged. An operation
// whose primitives are all invalid still returns 1.
int native_work_draw_primitives(NativeWorkItem* item, const NativeWorkOp* op, uint32_t first_vertex,
                                NativeRenderTarget** bound_target, const NativeRasterPrimitive* raster_primitives) {
  NativeItemTargets* targets = item->gpu_targets;
  if (!targets || op->target >= NATIVE_WORK_TARGETS) return 0;
  NativeRenderTarget* target = &targets->pass[op->target];
  if (!target->color) return 0;
  const NativeDrawUniforms& u = g_native_program.u;
  // A scale of 0 counts as 1, which keeps the divisions below defined.
  const uint32_t s = item->scale ? item->scale : 1;
  const bool line = op->draw.form == 1;
  // Target 0 keeps its normal drawing even in wireframe mode.
  const bool wireframe = item->wireframe && op->target != 0;
  const uint32_t per = line ? 6 : 3, count = native_raster_op_primitives(*op);
  const RenderMaterial& m = native_draw_material(op->draw);
  const uint8_t classification = op->draw.classification, origin0 = op->draw.origin[0];
  const DrawFiltering f = filtering_of(*op, line);
  // The interlock path batches plain draws; HD sources, mips and wireframe
  // need uniforms.
  const bool batched = g_native_program.interlock && !wireframe && !op->draw.hd_key.present &&
                       !gl_renderer_debug_mipmaps() && op->source == 0;
  // Whether to batch is settled once for the whole operation. Earlier staged primitives must reach
  // the target before this one's direct draws, or the drawing order would change.
  if (!batched) native_draw_batch_flush();
  for (uint32_t p = 0; p < count; ++p) {
    const DrawMaterial dm = material_of(*op, item->bytes, p);
    NativeRasterPrimitive prepared;
    // Primitives prepared beforehand are indexed by p, so the array must cover the whole count;
    // without it each is prepared here on the stack.
    const NativeRasterPrimitive* rp = raster_primitives ? &raster_primitives[p] : nullptr;
    if (!rp) {
      // Six corners hold the larger case, a line's two triangles.
      NativeRasterVertex corners[6];
      native_raster_fetch_corners(*op, item->bytes, p, corners);
      native_raster_prepare_primitive(*item, *op, item->bytes, p, target->width / s, target->height / s, corners,
                                      &prepared);
      rp = &prepared;
    }
    // A skipped primitive still uses up its vertices, since the offsets below come from p. In a
    // batch it leaves an unused record number.
    if (!rp->valid) continue;
    const DepthWords d = depth_words(item, target, &rp->depth, op->target != 0);
    // The batched path takes just the flags: its depth words travel in the record, and sending
    // uniforms per primitive would defeat the batch.
    const uint32_t depth_flags = batched ? d.flags : native_depth_state_apply(item, target, &rp->depth, op->target != 0);
    // The plane may ask for a test that cannot happen, without a depth attachment for example; the
    // flags are then 0 and the draw is not counted as tested.
    const bool depth_tested = (depth_flags & NATIVE_DEPTH_WRITES) && rp->depth.test;
    if (depth_tested) ++item->depth_tested_draws;
    native_work_switch_query(item, depth_tested);
    // Blending and the mask check depend on the pixels already in the target. Wireframe does
    // neither, so it asks for no reads.
    const int reads = !wireframe && (dm.semi || m.check_mask);
    // Bounds are inclusive at both ends, hence the + 1: columns 10 to 19 are 10 wide.
    if (!native_target_bind_for_draw(item, target, s, rp->bounds[0], rp->bounds[1], rp->bounds[2] - rp->bounds[0] + 1,
                                     rp->bounds[3] - rp->bounds[1] + 1, reads, bound_target, depth_flags,
                                     reinterpret_cast<const int32_t*>(rp->scissor)))
      return 0;
    if (batched) {
      stage_primitive(item, *op, target, dm, *rp, f, d, line, first_vertex + p * per);
      count_draw(item, *op, dm, f);
      continue;
    }
    send_planes(*rp, line);
    // Anisotropy and mips filter along the texel gradients.
    const bool gradients = dm.textured && !line && (f.anisotropy >= 2 || f.mips);
    // Left unset otherwise, so the uniform may hold an earlier primitive's gradient when neither
    // filter is on.
    if (gradients) {
      const NativeAttributePlane &pu = rp->attribute_plane[NATIVE_ATTR_U], &pv = rp->attribute_plane[NATIVE_ATTR_V];
      native_uniform_4f(u.uv_gradient, float(pu.step_x / s), float(pv.step_x / s), float(pu.step_y / s),
                        float(pv.step_y / s));
    }
    native_uniform_4f(u.size, float(target->width / s), float(target->height / s), 0.5f / float(s) - 0.015625f,
                      float(s));
    native_uniform_4i(u.state, dm.textured, dm.raw, dm.semi, dm.mode);
    native_uniform_1f(u.aa_exempt, classification || origin0 ? 1.0f : 0.0f);
    native_uniform_1i(u.texture_filter, f.texture_filter);
    native_uniform_1f(u.filter_strength, f.strength);
    native_uniform_1i(u.anisotropy, dm.textured ? f.anisotropy : 0);
    // The fourth flag selects the constant colour, a pale green, and the mask and dither flags are
    // cleared with it.
    if (wireframe) {
      native_uniform_4i(u.flags, 0, 0, 0, 1);
      native_uniform_4f(u.constant_color, 0.85f, 1.0f, 0.85f, 0.0f);
    } else {
      native_uniform_4i(u.flags, m.set_mask, m.check_mask, m.dither, 0);
    }
    native_uniform_4i(u.page, dm.page_x, dm.page_y, dm.clut_x, dm.clut_y);
    native_uniform_4i(u.window, m.window_mask_x, m.window_mask_y, m.window_offset_x, m.window_offset_y);
    native_uniform_4i(u.sample_lim, int(rp->sample_lim[0]), int(rp->sample_lim[1]), int(rp->sample_lim[2]),
                      int(rp->sample_lim[3]));
    // Runs before the mip choice because an HD source rules mips out.
    const int hd_on = select_hd(item, *op, dm, wireframe);
    // Mips of the guest texels, for minified sampling in the debug view.
    int mip_on = 0;
    // A texture window also rules mips out, as the condition below shows; so does a GL without
    // GenerateMipmap.
    const bool windowed = m.window_mask_x || m.window_mask_y;
    if (!hd_on && !line && !wireframe && dm.textured && f.mips && g_gl.GenerateMipmap && !windowed) {
      const uint32_t* lim = rp->sample_lim;
      // Page positions were multiplied out to VRAM words in material_of, so they are divided back
      // to page numbers: 640 / 64 is page 10. On failure mip_on stays 0 and the draw goes on
      // without mips.
      if (native_mip_cache_bind(uint32_t(dm.page_x / 64), uint32_t(dm.page_y / 256), uint32_t(dm.depth),
                                uint32_t(dm.clut_x), uint32_t(dm.clut_y), lim, native_vram_mirror(),
                                NATIVE_UNIT_MIP_IMAGE)) {
        mip_on = 1;
        native_mip_cache_count_draw();
        // Start and size of the sampled rectangle. The limits are inclusive, so 16 to 31 gives a
        // size of 16.
        native_uniform_4f(u.mip_rect, float(lim[0]), float(lim[1]), float(lim[2] - lim[0] + 1),
                          float(lim[3] - lim[1] + 1));
      }
    }
    native_uniform_1i(u.mip_on, mip_on);
    native_uniform_1i(u.depth, dm.depth);
    native_uniform_2i(u.origin, op->x, op->y);
    const bool lines_mode = wireframe && !line;
    // Lines stay filled because they are already two thin triangles. The mode is global GL state,
    // so it goes back to fill right after the draw, before anything else uses it.
    if (lines_mode) g_gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // The third triangle of an operation starting at vertex 30 begins at 30 + 2 * 3 = 36.
    g_gl.DrawArrays(GL_TRIANGLES, GLint(first_vertex + p * per), GLsizei(per));
    if (lines_mode) g_gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    count_draw(item, *op, dm, f);
  }
  return 1;
}
