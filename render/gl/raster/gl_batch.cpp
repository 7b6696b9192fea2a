// The flat and textured batches (see gl_batch.h): admission with its keys
// and overlap test, the flushes with their blend and stencil passes, and
// the repeat into the wide target.
//
// The stencil carries the mask bit: with the mask checked a draw passes
// only where it is 0 (and inverts it on pass when the draw sets the mask
// bit); without the check every fragment replaces it with the written mask
// bit. Draws that write mask bits through STP texels without keeping the
// stencil in step clear stencil_valid; the next mask-check turn rebuilds it.
#include "render/gl/raster/gl_batch.h"

#include <SDL3/SDL_timer.h>
#include <math.h>
#include <string.h>

#include "mods/runtime/hd_texture.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/gl_state.h"
#include "render/gl/transactions/gl_transaction.h"
#include "render/gl/targets/gl_wide_layers.h"
#include "runtime/gpu/gpu_readout.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_state.h"

GlBatchStats g_glbatch;

namespace {

constexpr int kCapacityLimit = kGlBatchVertices - 3;  // a batch above this is full
constexpr int kOverlapLimit = 770;                    // 256 triangles tested at most

// ---- Overlap test ----------------------------------------------------------

struct Tri {
  float x[3], y[3];
};

struct Box {
  float x0, y0, x1, y1;
};

Box box_of(const GlTexVertex* v) {
  return Box{fminf(v[0].x, fminf(v[1].x, v[2].x)), fminf(v[0].y, fminf(v[1].y, v[2].y)),
             fmaxf(v[0].x, fmaxf(v[1].x, v[2].x)), fmaxf(v[0].y, fmaxf(v[1].y, v[2].y))};
}

// Boxes that only touch do not overlap.
bool boxes_overlap(const Box& a, const Box& b) { return a.x1 > b.x0 && b.x1 > a.x0 && a.y1 > b.y0 && b.y1 > a.y0; }

float area2(const Tri& t) { return (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.x[2] - t.x[0]) * (t.y[1] - t.y[0]); }

// True when an edge of a separates the two (projections that only touch
// separate).
bool separated_by_edges_of(const Tri& a, const Tri& b) {
  for (int e = 0; e < 3; ++e) {
    const int f = (e + 1) % 3;
    const float nx = a.y[f] - a.y[e], ny = a.x[e] - a.x[f];
    float amin = INFINITY, amax = -INFINITY, bmin = INFINITY, bmax = -INFINITY;
    for (int i = 0; i < 3; ++i) {
      const float pa = a.x[i] * nx + a.y[i] * ny, pb = b.x[i] * nx + b.y[i] * ny;
      amin = fminf(amin, pa), amax = fmaxf(amax, pa);
      bmin = fminf(bmin, pb), bmax = fmaxf(bmax, pb);
    }
    if (amax <= bmin || bmax <= amin) return true;
  }
  return false;
}

Tri tri_of(const GlTexVertex* v) { return Tri{{v[0].x, v[1].x, v[2].x}, {v[0].y, v[1].y, v[2].y}}; }

// Degenerate triangles never overlap; then the six edges are the
// separating axes.
bool triangles_overlap(const Tri& a, const Tri& b) {
  if (area2(a) == 0 || area2(b) == 0) return false;
  return !separated_by_edges_of(a, b) && !separated_by_edges_of(b, a);
}

struct FlatBatch {
  GlFlatVertex v[kGlBatchVertices];
  int count;
  int semi, mask_set, dither;
};

// Triangles that overlap earlier ones of the batch close its run and open
// the next: the runs share the key, one vertex upload and one state set-up,
// and are drawn one after the other at the flush. A driver may redo its
// per-draw state after every buffer write, so one write for all the runs is
// cheaper than one each.
struct TexturedBatch {
  GlTexVertex v[kGlBatchVertices];
  Box box[kGlBatchVertices / 3];  // of each queued triangle, for the overlap test
  int count;                      // vertices queued, closed runs included
  int open;                       // first vertex of the run being filled
  int runs;                       // closed runs
  int run_end[kGlBatchVertices / 3];
  GlTexturedKey key;
};

void clear_textured(TexturedBatch& b) { b.count = b.open = b.runs = 0; }

// Keep-state mode: what is still bound after the last flush.
struct KeptState {
  int bound;
  GlTexturedKey key;
  int32_t area[4], mask_check, scale;
};

// Lane 0 holds the ordinary batches; lanes 1.. the batches of side targets
// (the midpoint targets), each kept apart until a barrier draws them with
// the target they were queued for.
struct Lane {
  FlatBatch flat;
  TexturedBatch tex;
  uint32_t target;  // the transaction route the lane draws through
};
Lane s_lanes[kGlBatchLanes];
int s_lane;           // the lane being filled
bool s_parked;        // a side lane may hold triangles
uint32_t s_route0;    // lane 0's route while a side lane is filled
KeptState s_kept;
int s_nesting;
int s_full_width_rect;

FlatBatch& flat_batch() { return s_lanes[s_lane].flat; }
TexturedBatch& textured_batch() { return s_lanes[s_lane].tex; }

// Against the run being filled: closed runs are drawn before it.
bool overlaps_batch(const TexturedBatch& b, const GlTexVertex v[3]) {
  const Box nb = box_of(v);
  const Tri n = tri_of(v);
  for (int i = b.open / 3; i < b.count / 3; ++i)
    if (boxes_overlap(nb, b.box[i]) && triangles_overlap(n, tri_of(b.v + 3 * i))) return true;
  return false;
}

// The first difference of two keys as a flush reason, -1 when equal.
int key_difference(const GlTexturedKey& a, const GlTexturedKey& b) {
  if (a.source != b.source || a.hd_texture != b.hd_texture || a.hd_map[0] != b.hd_map[0] ||
      a.hd_map[1] != b.hd_map[1] || a.hd_map[2] != b.hd_map[2] || a.hd_map[3] != b.hd_map[3])
    return kFlushSource;
  if (a.semi != b.semi) return kFlushSemi;
  if (a.mask_set != b.mask_set) return kFlushMaskSet;
  if (a.filter != b.filter) return kFlushFilter;
  if (a.backdrop != b.backdrop) return kFlushBackdrop;
  for (int i = 0; i < 4; ++i)
    if (a.window[i] != b.window[i]) return kFlushWindow;
  if (a.dither != b.dither) return kFlushWindow;
  return -1;
}

bool same_key(const GlTexturedKey& a, const GlTexturedKey& b) { return key_difference(a, b) < 0; }

// ---- Stencil ---------------------------------------------------------------

// Pass where the mask bit is clear, inverting it when `invert`.
void stencil_checked(bool invert) {
  g_gl.Enable(GL_STENCIL_TEST);
  g_gl.StencilMask(1);
  g_gl.StencilFunc(GL_EQUAL, 0, 1);
  g_gl.StencilOp(GL_KEEP, GL_KEEP, invert ? GL_INVERT : GL_KEEP);
}

// Always pass, replacing the mask bit with `bit`.
void stencil_replace(int bit) {
  g_gl.Enable(GL_STENCIL_TEST);
  g_gl.StencilMask(1);
  g_gl.StencilFunc(GL_ALWAYS, bit, 1);
  g_gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
}

// The first pass of a draw: its texels' mask bits come from mask set.
void stencil_first_pass(int mask_set) {
  if (g_glr.mask_check) stencil_checked(mask_set != 0);
  else stencil_replace(mask_set);
}

// ---- Textured passes -------------------------------------------------------

int texel_path(const GlTexturedKey& key) {
  return key.hd_texture ? kTexelHd : key.filter ? kTexelBilinear : kTexelNearest;
}

void textured_passes(const GlTexturedKey& key, int first, int n) {
  const GlTexturedUniforms& r = g_glraster.textured_u[texel_path(key)];
  GlRendererState& s = g_glr;
  const int m = key.semi;
  g_gl.Uniform1i(r.semimode, m < 0 ? 0 : m);
  if (m == 4) {
    g_gl.Uniform1i(r.semipass, 0);
    g_gl.Enable(GL_BLEND);
    g_gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    g_gl.BlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
    if (key.mask_set) stencil_replace(1);
    else g_gl.Disable(GL_STENCIL_TEST);
    g_gl.DrawArrays(GL_TRIANGLES, first, n);
    if (!key.mask_set) s.stencil_valid = 0;
    return;
  }
  // Opaque: every texel in one pass; semi-transparent: texels without STP
  // unblended first, then the STP texels blended.
  g_gl.Uniform1i(r.semipass, m < 0 ? 0 : 1);
  g_gl.Disable(GL_BLEND);
  stencil_first_pass(key.mask_set);
  g_gl.DrawArrays(GL_TRIANGLES, first, n);
  g_gl.Uniform1i(r.semipass, 2);
  if (m < 0) {
    if (s.mask_check) {
      // STP texels set their mask bit: mirror it into the stencil.
      g_gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      stencil_checked(true);
      g_gl.DrawArrays(GL_TRIANGLES, first, n);
      g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else if (!key.mask_set) {
      s.stencil_valid = 0;
    }
    return;
  }
  gl_set_semi_transparency_blend(m);
  if (s.mask_check) stencil_checked(true);
  else stencil_replace(1);
  g_gl.DrawArrays(GL_TRIANGLES, first, n);
}

// Vertices stream through one buffer per layout, written at a moving
// offset without waiting for draws still queued on earlier parts; when the
// buffer is full its storage is replaced. Returns the first vertex.
struct StreamBuffer {
  uint32_t vbo;
  size_t cursor;
};
constexpr size_t kStreamBytes = size_t(4) << 20;
StreamBuffer s_streams[2];

int upload_vertices(uint32_t vbo, const void* data, size_t stride, int count) {
  StreamBuffer& sb = s_streams[stride == sizeof(GlFlatVertex) ? 0 : 1];
  const size_t bytes = stride * size_t(count);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
  size_t at = (sb.cursor + stride - 1) / stride * stride;
  if (sb.vbo != vbo || at + bytes > kStreamBytes) {
    g_gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(kStreamBytes), nullptr, GL_STREAM_DRAW);
    sb.vbo = vbo;
    at = 0;
  }
  void* p = g_gl.MapBufferRange(GL_ARRAY_BUFFER, GLintptr(at), GLsizeiptr(bytes),
                                GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
  if (p) {
    memcpy(p, data, bytes);
    g_gl.UnmapBuffer(GL_ARRAY_BUFFER);
  }
  sb.cursor = at + bytes;
  return int(at / stride);
}

float target_xhalf() { return g_glr.nw_active ? float(g_glr.nw_width) * 0.5f : 512.0f; }

// Restores the mapping uniforms after a repeat into the wide target and
// binds the raster target again (unless ablation keeps the wide one).
void end_wide_repeat(const GlMapUniforms& u) {
  g_gl.Uniform1f(u.xscale, 1.0f);
  g_gl.Uniform1f(u.xcenter, 0.0f);
  g_gl.Uniform1f(u.xoff, 0.0f);
  g_gl.Uniform1f(u.xhalf, 512.0f);
  if (g_glsettings.ws_ablate != 3) g_gl.BindFramebuffer(GL_FRAMEBUFFER, g_glraster.vram_fbo);
}

bool wide_path_open() {
  return g_glwide.current_fbo && !gl_transaction_target() && g_glsettings.ws_ablate != 1;
}

template <class V>
void x_range(const V* v, int n, float* lo, float* hi) {
  float a = INFINITY, b = -INFINITY;
  for (int i = 0; i < n; ++i) a = fminf(a, v[i].x), b = fmaxf(b, v[i].x);
  *lo = a;
  *hi = b;
}

void release_kept_state() {
  if (!s_kept.bound) return;
  s_kept.bound = 0;
  gl_draw_cleanup();
}

// Draws one lane's batches through the given route, flat batch first.
void flush_lane(int lane, uint32_t route) {
  s_lane = lane;
  g_gltx_target = route;
  gl_flush_triangle_batch();
  gl_batch_flush(0);
}

// The display's depth differs from the depth GL is staged for: the next
// textured flush switches.
bool depth24_turn_pending() { return (gpu_display_is_depth24() ? 1 : 0) != g_glr.depth24_staged; }

// Closes the run being filled, or flushes when the depth is about to switch
// (the switch reads GL's pixels, which must hold the earlier triangles).
void close_run(TexturedBatch& b) {
  if (depth24_turn_pending()) {
    gl_batch_flush(0);
    return;
  }
  b.run_end[b.runs++] = b.count;
  b.open = b.count;
}

// Program, uniforms, texture and layout of a textured key, into the VRAM
// target.
void bind_textured_state(const GlTexturedKey& key) {
  const GlRaster& r = g_glraster;
  gl_bind_vram_target(1);
  const int path = texel_path(key);
  const GlTexturedUniforms& u = r.textured_u[path];
  g_gl.UseProgram(r.textured_program[path]);
  g_gl.Uniform1f(u.map.xoff, 0.0f);
  g_gl.Uniform1f(u.map.xhalf, target_xhalf());
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, key.source ? key.source : r.word_texture);
  g_gl.Uniform1i(u.vram, 0);
  g_gl.Uniform4i(u.twin, key.window[0], key.window[1], key.window[2], key.window[3]);
  g_gl.Uniform1i(u.maskset, key.mask_set);
  g_gl.Uniform1i(u.filter, key.filter);
  g_gl.Uniform1i(u.map.dither, key.dither);
  g_gl.Uniform1i(u.map.scale, g_glr.scale);
  g_gl.Uniform1i(u.hd, 1);
  g_gl.Uniform1i(u.hd_on, key.hd_texture ? 1 : 0);
  g_gl.Uniform4i(u.hd_map, key.hd_map[0], key.hd_map[1], key.hd_map[2], key.hd_map[3]);
  g_gl.BindVertexArray(r.textured_vao);
}

void bind_hd_texture(const GlTexturedKey& key) {
  if (!key.hd_texture) return;
  g_gl.ActiveTexture(GL_TEXTURE1);
  g_gl.BindTexture(GL_TEXTURE_2D, key.hd_texture);
  g_gl.ActiveTexture(GL_TEXTURE0);
}

// Draws the runs of v that end at ends[0..runs), the first starting at
// vertex `from`, in order, after one upload of all their vertices. With
// `check` the display's depth is looked at first.
void draw_runs(const GlTexturedKey& key, const GlTexVertex* v, const int* ends, int runs, int from, bool check,
               int keep_state) {
  ++g_glbatch.frame_flushes;
  GlRendererState& s = g_glr;
  // Entering 24-bit display reads GL's pixels back; leaving it applies the
  // movie frames held back meanwhile.
  bool depth24_changed = false;
  if (check) {
    const int depth24_before = s.depth24_staged;
    gl_depth24_check();
    depth24_changed = depth24_before != s.depth24_staged;
  }
  const GlRaster& r = g_glraster;
  const uint32_t tx = gl_transaction_target();
  const KeptState& k = s_kept;
  if (k.bound && !depth24_changed && tx && !s.nw_active && same_key(key, k.key) && k.area[0] == s.area_left &&
      k.area[1] == s.area_top && k.area[2] == s.area_right && k.area[3] == s.area_bottom &&
      k.mask_check == s.mask_check && k.scale == s.scale) {
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, tx);
  } else {
    release_kept_state();
    bind_textured_state(key);
  }
  bind_hd_texture(key);
  const int base = upload_vertices(r.textured_vbo, v + from, sizeof(GlTexVertex), ends[runs - 1] - from);
  for (int i = 0, start = from; i < runs; start = ends[i++]) {
    if (i) ++g_glbatch.frame_flushes;
    const int first = base + (start - from), n = ends[i] - start;
    textured_passes(key, first, n);
    if (wide_path_open()) {
      float lo, hi;
      x_range(v + start, n, &lo, &hi);
      if (gl_wide_repeat_wanted(lo, hi, key.backdrop)) {
        const GlWideTargets& w = g_glwide;
        const GlMapUniforms& u = r.textured_u[texel_path(key)].map;
        gl_bind_wide_target(w.margin - w.current_key, u.xoff, u.xhalf);
        gl_ws_backdrop_stretch(key.backdrop, u.xscale, u.xcenter);
        if (g_glsettings.ws_ablate != 2) textured_passes(key, first, n);
        end_wide_repeat(u);
        if (keep_state) gl_bind_vram_target(1);
        // The repeat left its own target and mapping: the next run sets
        // the key's state up again.
        if (i + 1 < runs) {
          bind_textured_state(key);
          bind_hd_texture(key);
        }
      }
    }
    ++g_glbatch.diag.flushes;
  }
  if (keep_state && !tx && !s.nw_active) {
    KeptState& kept = s_kept;
    kept.bound = 1;
    kept.key = key;
    kept.area[0] = s.area_left, kept.area[1] = s.area_top;
    kept.area[2] = s.area_right, kept.area[3] = s.area_bottom;
    kept.mask_check = s.mask_check;
    kept.scale = s.scale;
  } else {
    gl_draw_cleanup();
  }
}
}  // namespace

// ---- Shared drawing pieces -------------------------------------------------

void gl_set_semi_transparency_blend(int mode) {
  g_gl.Enable(GL_BLEND);
  switch (mode & 3) {
    case 0:
      g_gl.BlendColor(0.5f, 0.5f, 0.5f, 0.5f);
      g_gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      g_gl.BlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
      break;
    case 1:
      g_gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      g_gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
      break;
    case 2:
      g_gl.BlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
      g_gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
      break;
    default:
      g_gl.BlendColor(0.25f, 0.25f, 0.25f, 0.25f);
      g_gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      g_gl.BlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
      break;
  }
}

void gl_flat_blend_stencil(int semi, int mask_set) {
  if (semi < 0) g_gl.Disable(GL_BLEND);
  else gl_set_semi_transparency_blend(semi);
  stencil_first_pass(mask_set);
}

void gl_use_flat_program(int dither, float xhalf) {
  const GlRaster& r = g_glraster;
  g_gl.UseProgram(r.flat_program);
  g_gl.Uniform1f(r.flat_u.xoff, 0.0f);
  g_gl.Uniform1f(r.flat_u.xhalf, xhalf);
  g_gl.Uniform1i(r.flat_u.dither, dither);
  g_gl.Uniform1i(r.flat_u.scale, g_glr.scale);
}

void gl_draw_cleanup(void) {
  g_gl.Disable(GL_BLEND);
  g_gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  g_gl.Disable(GL_STENCIL_TEST);
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.BindVertexArray(0);
  g_gl.UseProgram(0);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

int gl_draw_flat_vertices(const GlFlatVertex* v, int count, uint32_t mode) {
  const GlRaster& r = g_glraster;
  g_gl.BindVertexArray(r.flat_vao);
  const int first = upload_vertices(r.flat_vbo, v, sizeof(GlFlatVertex), count);
  g_gl.DrawArrays(mode, first, count);
  return first;
}

int gl_wide_repeat_wanted(float min_x, float max_x, int stretch_on) {
  const GlWideTargets& w = g_glwide;
  const int inner = w.width - 2 * w.margin;
  const bool inside = floorf(min_x) >= float(w.current_key) && inner > 0 &&
                      ceilf(max_x) < float(w.current_key + inner);
  return stretch_on || !w.wide_fast || !inside;
}

void gl_bind_wide_target(int x_offset, int32_t loc_xoff, int32_t loc_xhalf) {
  const GlRendererState& s = g_glr;
  const GlWideTargets& w = g_glwide;
  const int k = s.scale;
  if (g_glsettings.ws_ablate != 3) g_gl.BindFramebuffer(GL_FRAMEBUFFER, w.current_fbo);
  g_gl.Viewport(0, 0, k * w.width, k * 512);
  int top = s.area_top, height = s.area_bottom - s.area_top + 1;
  if (top < 0) top = 0, height = s.area_bottom + 1;
  if (s.area_bottom + 1 > 512) height = 512 - top;
  if (height < 0) height = 0;
  g_gl.Enable(GL_SCISSOR_TEST);
  g_gl.Scissor(0, k * top, k * w.width, k * height);
  g_gl.Uniform1f(loc_xoff, float(x_offset));
  g_gl.Uniform1f(loc_xhalf, float(w.width) * 0.5f);
}

void gl_ws_backdrop_stretch(int stretch, int32_t loc_xscale, int32_t loc_xcenter) {
  const GlWideTargets& w = g_glwide;
  const int inner = w.width - 2 * w.margin;
  if (!stretch || !g_ws_bd_stretch_on || w.width <= 0 || inner <= 0) {
    g_gl.Uniform1f(loc_xscale, 1.0f);
    g_gl.Uniform1f(loc_xcenter, 0.0f);
    return;
  }
  float factor = g_ws_bd_stretch_pct > 0 ? float(g_ws_bd_stretch_pct) / 100.0f : float(w.width) / float(inner);
  if (stretch == 2) factor = -(g_ws_tex_edge_pct > 0 ? float(g_ws_tex_edge_pct) / 100.0f : factor);
  g_gl.Uniform1f(loc_xscale, factor);
  g_gl.Uniform1f(loc_xcenter, float(w.current_key) + float(inner) * 0.5f);
  if (factor != 1.0f) ++g_glbatch.frame_stretched;
}

// ---- Bookkeeping -----------------------------------------------------------

void gl_note_primitive_box(int x0, int y0, int x1, int y1, int kind) {
  if (gl_transaction_target() || g_glr.nw_active) return;
  const GlRendererState& s = g_glr;
  ++g_glbatch.primitives;
  ++g_glbatch.frame_primitives;
  if (s.precise_armed) ++x1, ++y1;
  if (g_glbatch.frame_list_count < kGlFramePrimitiveList)
    g_glbatch.frame_list[g_glbatch.frame_list_count++] = GlFramePrimitive{x0, y0, x1, y1, kind};
  const int ax0 = x0 > s.area_left ? x0 : s.area_left, ay0 = y0 > s.area_top ? y0 : s.area_top;
  const int ax1 = x1 < s.area_right ? x1 : s.area_right, ay1 = y1 < s.area_bottom ? y1 : s.area_bottom;
  gl_note_gl_write(ax0, ay0, ax1, ay1);
  gl_mark_vram_region_dirty(kCohPrimitive, ax0, ay0, ax1, ay1);
}

void gl_note_triangle_bounds(const int x[3], const int y[3], int kind) {
  int x0 = x[0], x1 = x[0], y0 = y[0], y1 = y[0];
  for (int i = 1; i < 3; ++i) {
    x0 = x[i] < x0 ? x[i] : x0, x1 = x[i] > x1 ? x[i] : x1;
    y0 = y[i] < y0 ? y[i] : y0, y1 = y[i] > y1 ? y[i] : y1;
  }
  gl_note_primitive_box(x0, y0, x1, y1, kind);
}

// ---- Flat batch ------------------------------------------------------------

void gl_emit_flat_triangle(const int x[3], const int y[3], const float* px, const float* py, const uint32_t color[3],
                           int semi, int dither) {
  GlRendererState& s = g_glr;
  gl_batch_flush(0);
  gl_upload_flush();
  gl_note_triangle_bounds(x, y, 0);
  FlatBatch& b = flat_batch();
  if (b.count && (b.semi != semi || b.mask_set != s.mask_set || b.dither != dither || b.count > kCapacityLimit))
    gl_flush_triangle_batch();
  b.semi = semi, b.mask_set = s.mask_set, b.dither = dither;
  for (int i = 0; i < 3; ++i) {
    GlFlatVertex& v = b.v[b.count++];
    v.x = px ? px[i] : float(x[i]);
    v.y = py ? py[i] : float(y[i]);
    v.r = float(color[i] & 0xFF) / 255.0f;
    v.g = float((color[i] >> 8) & 0xFF) / 255.0f;
    v.b = float((color[i] >> 16) & 0xFF) / 255.0f;
    v.a = s.mask_set ? 1.0f : 0.0f;
  }
}

void gl_flush_triangle_batch(void) {
  FlatBatch& b = flat_batch();
  if (!b.count) return;
  const int n = b.count;
  b.count = 0;
  const GlRaster& r = g_glraster;
  gl_bind_vram_target(1);
  gl_flat_blend_stencil(b.semi, b.mask_set);
  gl_use_flat_program(b.dither, target_xhalf());
  const int first = gl_draw_flat_vertices(b.v, n, GL_TRIANGLES);
  if (wide_path_open() && !s_full_width_rect) {
    float lo, hi;
    x_range(b.v, n, &lo, &hi);
    if (gl_wide_repeat_wanted(lo, hi, g_ws_bd_stretch_on)) {
      const GlWideTargets& w = g_glwide;
      gl_bind_wide_target(w.margin - w.current_key, r.flat_u.xoff, r.flat_u.xhalf);
      gl_ws_backdrop_stretch(0, r.flat_u.xscale, r.flat_u.xcenter);
      if (g_glsettings.ws_ablate != 2) g_gl.DrawArrays(GL_TRIANGLES, first, n);
      end_wide_repeat(r.flat_u);
    }
  }
  gl_draw_cleanup();
}

// ---- Textured batch --------------------------------------------------------

void gl_emit_textured_triangle(const GlTexVertex v[3], const GlTexturedKey& key, int overlap_sensitive) {
  gl_flush_triangle_batch();
  TexturedBatch& b = textured_batch();
  if (b.count) {
    const int reason = key_difference(b.key, key);
    if (reason >= 0) {
      ++g_glbatch.diag.flush_reasons[reason];
      gl_batch_flush(0);
    } else if (overlap_sensitive) {
      if (b.count - b.open > kOverlapLimit || overlaps_batch(b, v)) {
        ++g_glbatch.diag.flush_reasons[kFlushSource];
        close_run(b);
      }
    } else if (b.count > kCapacityLimit) {
      ++g_glbatch.diag.capacity_flushes;
      gl_batch_flush(0);
    }
    // Closed runs filled the storage.
    if (b.count > kCapacityLimit) gl_batch_flush(0);
  }
  if (!b.count) b.key = key;
  b.box[b.count / 3] = box_of(v);
  for (int i = 0; i < 3; ++i) b.v[b.count++] = v[i];
}

void gl_batch_flush(int keep_state) {
  TexturedBatch& b = textured_batch();
  if (!b.count) {
    release_kept_state();
    return;
  }
  const uint64_t t0 = SDL_GetPerformanceCounter();
  ++s_nesting;
  const int n = b.count, open = b.open, runs = b.runs;
  b.run_end[runs] = n;
  clear_textured(b);
  // The closed runs were admitted while the display kept its depth; if it
  // changed since, they are drawn before the switch reads GL's pixels.
  if (runs && depth24_turn_pending()) {
    draw_runs(b.key, b.v, b.run_end, runs, 0, false, 0);
    draw_runs(b.key, b.v, b.run_end + runs, 1, open, true, keep_state);
  } else {
    draw_runs(b.key, b.v, b.run_end, runs + 1, 0, true, keep_state);
  }
  if (--s_nesting == 0)
    g_glbatch.frame_flush_ms += double(SDL_GetPerformanceCounter() - t0) * 1000.0 / double(SDL_GetPerformanceFrequency());
}

void gl_flush_batches(void) {
  const int lane = s_lane;
  const uint32_t route = g_gltx_target;
  if (s_parked) {
    s_parked = false;
    for (int i = 1; i < kGlBatchLanes; ++i)
      if (s_lanes[i].flat.count || s_lanes[i].tex.count) flush_lane(i, s_lanes[i].target);
  }
  flush_lane(0, lane ? s_route0 : route);
  s_lane = lane;
  g_gltx_target = route;
  if (lane) s_parked = true;
}

void gl_batch_enter_lane(int lane, uint32_t target) {
  if (lane < 1 || lane >= kGlBatchLanes || s_lane) return;
  Lane& l = s_lanes[lane];
  // A lane keeps one target: triangles queued for another are drawn first.
  if (l.target != target && (l.flat.count || l.tex.count)) gl_flush_batches();
  l.target = target;
  s_route0 = g_gltx_target;
  g_gltx_target = target;
  s_lane = lane;
  s_parked = true;
}

void gl_batch_leave_lane(void) {
  if (!s_lane) return;
  s_lane = 0;
  g_gltx_target = s_route0;
}

int gl_batch_side_lanes_pending(void) {
  for (int i = 1; i < kGlBatchLanes; ++i)
    if (s_lanes[i].flat.count || s_lanes[i].tex.count) return 1;
  return 0;
}

void gl_batch_forget_target(uint32_t target) {
  if (!target) return;
  for (int i = 1; i < kGlBatchLanes; ++i)
    if (s_lanes[i].target == target) s_lanes[i].flat.count = 0, clear_textured(s_lanes[i].tex), s_lanes[i].target = 0;
}

void gl_batch_set_full_width_rect(int on) { s_full_width_rect = on; }
int gl_batch_full_width_rect(void) { return s_full_width_rect; }

int gl_flat_batch_vertices(void) { return flat_batch().count; }
int gl_textured_batch_vertices(void) { return textured_batch().count - textured_batch().open; }
const GlTexturedKey& gl_textured_batch_key(void) { return textured_batch().key; }

void gl_batch_release_streams(void) {
  for (StreamBuffer& sb : s_streams) sb = StreamBuffer{};
}

void gl_batch_frame_reset(void) {
  g_glbatch.frame_primitives = g_glbatch.frame_stretched = g_glbatch.frame_flushes = 0;
  g_glbatch.frame_flush_ms = 0;
  g_glbatch.frame_list_count = 0;
}
