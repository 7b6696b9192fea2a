// Primitive batches of the OpenGL renderer: untextured triangles collect in
// the flat batch, textured ones in the textured batch, each drawn with one
// upload when the state it depends on changes, when it is full, or when an
// operation needs the GL targets up to date. Emitting into one batch
// flushes the other first, so the two never reorder primitives. A
// semi-transparent triangle that overlaps the textured batch's own closes
// the batch's run and starts the next: the runs are drawn in order, a
// flush each, when the batch itself is flushed, after one upload for all.
//
// The textured draw implements the console's semi-transparency and mask
// bits with blending and the stencil: two passes (texels without, then
// with the STP bit) for subtractive blending or while the mask is checked,
// else one pass with a per-fragment destination factor (mode 4). Every
// batch is drawn a second time into the current wide target when there is
// one.
//
// Main thread only, main context current.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

constexpr int kGlBatchVertices = 8190;
// The ordinary lane and one for each midpoint target.
constexpr int kGlBatchLanes = 16;
constexpr int kGlFramePrimitiveList = 200;

struct GlFlatVertex {
  float x, y, r, g, b, a;  // VRAM pixels; 0..1; a = the mask bit
};
static_assert(sizeof(GlFlatVertex) == 24, "flat layout");

struct GlTexVertex {
  float x, y;
  float u, v;
  float r, g, b, one;
  float page_x, page_y;
  float clut_x, clut_y;
  float depth;  // 0 4-bit, 1 8-bit, 2 15-bit
  float raw;    // 1: texel colour unmodulated
  float u_min, v_min, u_max, v_max;  // inclusive
  float semi;   // 0 none, else mode + 1
  float q;      // perspective weight (0 affine)
};
static_assert(sizeof(GlTexVertex) == 80, "textured layout");

// What the textured batch depends on; recorded from its first triangle.
struct GlTexturedKey {
  uint32_t source;      // texture bank, 0 for the VRAM word texture
  uint32_t hd_texture;  // 0 none
  int32_t hd_map[4];
  int32_t semi;         // -1 opaque, 0..3 two passes, 4 single pass
  int32_t mask_set;
  int32_t filter;
  int32_t backdrop;     // 0, 1 stretched, 2 edge stretch
  int32_t window[4];    // mask x, mask y, offset x, offset y
  int32_t dither;
};

// Textured flushes by cause.
enum GlFlushReason : int {
  kFlushSource = 0,  // texture source or HD texture (and overlaps)
  kFlushSemi = 1,
  kFlushMaskSet = 2,
  kFlushFilter = 3,
  kFlushBackdrop = 4,
  kFlushWindow = 5,  // texture window or dither
};

struct GlBatchDiag {
  uint64_t flushes;           // textured flushes that drew
  uint64_t flush_reasons[6];  // by GlFlushReason
  uint64_t capacity_flushes;
};

struct GlFramePrimitive {
  int32_t x0, y0, x1, y1;  // unclipped bounding box
  int32_t kind;            // 0 untextured, 1 textured
};

struct GlBatchStats {
  GlBatchDiag diag;
  uint64_t textured_primitives;  // prepared by the draw operations
  uint64_t uv_limited;           // textured triangles whose limits were adjusted
  uint64_t primitives;           // triangles and lines noted
  uint64_t frame_primitives, frame_stretched, frame_flushes;
  double frame_flush_ms;
  GlFramePrimitive frame_list[kGlFramePrimitiveList];
  int32_t frame_list_count;
};

extern GlBatchStats g_glbatch;

// One untextured triangle: integer positions for the bookkeeping, precise
// ones (or null) for the vertices, colours 0xBBGGRR, semi mode or -1.
void gl_emit_flat_triangle(const int x[3], const int y[3], const float* px, const float* py, const uint32_t color[3],
                           int semi, int dither);
// One prepared textured triangle (the draw operations compute its limits,
// key and overlap sensitivity).
void gl_emit_textured_triangle(const GlTexVertex v[3], const GlTexturedKey& key, int overlap_sensitive);
void gl_flush_triangle_batch(void);
void gl_batch_flush(int keep_state);
// The flat batch, then the textured batch.
void gl_flush_batches(void);
// Bookkeeping before a triangle is queued: counts, the frame's list, the
// pack rectangle, GL-ahead marks and the coherence event.
void gl_note_triangle_bounds(const int x[3], const int y[3], int kind);
// The same for a box (lines use it).
void gl_note_primitive_box(int x0, int y0, int x1, int y1, int kind);

void gl_set_semi_transparency_blend(int mode);
void gl_bind_wide_target(int x_offset, int32_t loc_xoff, int32_t loc_xhalf);
void gl_ws_backdrop_stretch(int stretch, int32_t loc_xscale, int32_t loc_xcenter);

// Shared with lines and full-width rectangles: blend and stencil for a flat
// draw, the flat program's uniforms, the clean-up after a flat draw.
void gl_flat_blend_stencil(int semi, int mask_set);
void gl_use_flat_program(int dither, float xhalf);
void gl_draw_cleanup(void);
// Draws flat vertices of the given primitive type through the flat layout;
// returns the first vertex's index in the bound buffer, for a repeat draw.
int gl_draw_flat_vertices(const GlFlatVertex* v, int count, uint32_t mode);
// Whether the repeat into the wide target is wanted for vertices whose x
// range is [min_x, max_x]: 0 skip, else 1.
int gl_wide_repeat_wanted(float min_x, float max_x, int stretch_on);

// Side lanes: batches queued for one side target (a midpoint target) each,
// kept apart from the ordinary batches, so that draws that alternate
// between the VRAM target and side targets do not flush at every switch.
// Triangles go to the lane entered until it is left; entering routes the
// draws through the target as a transaction target does, leaving restores
// the route. Nothing in a lane reads what another lane writes; every
// operation that needs the targets up to date goes through
// gl_flush_batches, which draws the side lanes and then the ordinary one,
// each with the drawing state of the moment (so that state must not change
// without that flush while a lane holds triangles).
void gl_batch_enter_lane(int lane, uint32_t target);
void gl_batch_leave_lane(void);
int gl_batch_side_lanes_pending(void);
// Drops what the side lanes hold for a target about to be deleted.
void gl_batch_forget_target(uint32_t target);

// Set while a full-width flat rectangle is queued: its repeat into the wide
// target is drawn once over the whole width instead.
void gl_batch_set_full_width_rect(int on);
int gl_batch_full_width_rect(void);

// Vertex counts of the two batches (for tests and diagnostics); the
// textured batch's is its open run's.
int gl_flat_batch_vertices(void);
int gl_textured_batch_vertices(void);
// The key of the textured batch (meaningful while it holds vertices).
const GlTexturedKey& gl_textured_batch_key(void);
// The vertex streams forget their buffers (the raster's objects are gone).
void gl_batch_release_streams(void);
// Frame statistics restarted (once per presented frame).
void gl_batch_frame_reset(void);
