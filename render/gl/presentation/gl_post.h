// The presentation pass of the OpenGL renderer: one draw of the post
// program (a triangle over the viewport) that samples a source picture and
// applies, in order, the anti-aliasing stage, the screen colour table,
// scanlines, post gamma and the temporal blend; the rules that place the
// picture in the window; the bezel behind a picture that leaves a border;
// overlay images; and the presentation settings the host and menus change
// while the game runs.
//
// Texture unit 0 carries the source picture and unit 1 the screen colour
// table. The main context never sets the u_aa_* uniforms, so its passes run
// the anti-aliasing stage as mode 0; the native presenter compiles the same
// program text (kGlPostVertexSource, kGlPostFragmentSource) in its own
// context and is the stage's only user.
//
// Rectangles are in window pixels with the origin at the bottom left.
// Main thread only, main context current; the settings may be changed
// before the context exists.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

struct GlPresentSettings {
  int32_t display_aspect_w, display_aspect_h;  // 4:3 by default
  int32_t display_stretch_w, display_stretch_h;  // 0:0 none; read by the native presenter
  float post_gamma;                            // 0.5 .. 3.0
  int32_t scanlines_on;
  float scanline_strength;                     // 0 .. 1
  int32_t aa_mode;                             // 0 .. 5
  int32_t aa_factor;                           // 1, 2, 4, 8, 16; at most 4 in mode 3
  int32_t aa_history_valid, aa_jitter_index;   // the native presenter's temporal state
  int32_t ws_ablate;                           // 0 .. 3, see gl_renderer_set_ws_ablate
  uint32_t bezel_texture;                      // 0 none
  // sprite_filter lives in the renderer state (g_glr), whose drawing state
  // transactions save; swap_interval in the context record.
};

extern GlPresentSettings g_glsettings;

// Anti-aliasing modes of u_aa_mode.
enum GlAntialiasMode : int {
  kAaNone = 0,
  kAaEdgeBlur = 1,    // luma-directional blur over four diagonal taps
  kAaEdgeSearch = 2,  // search along the edge, blend across it
  kAaTemporal = 3,    // sub-pixel jitter and blending with the previous output
  kAaGrid = 4,        // supersampling on a regular grid
  kAaGridRing = 5,    // supersampling; 8 samples on a 3 x 3 grid without its centre
};

// ---- Settings --------------------------------------------------------------

// Both above 0, else 4:3.
PSX_API void gl_renderer_set_display_aspect(int w, int h);
// Both above 0, else none.
PSX_API void gl_renderer_set_display_stretch(int w, int h);
// Strength clamped to 0..1.
PSX_API void gl_renderer_set_scanlines(int on, float strength);
PSX_API int gl_renderer_get_scanlines(float* out_strength);
// Clamped to 0.5..3.0 (non-finite: 1.0; within 0.005 of 1: exactly 1); a
// changed value makes the next presents redraw.
PSX_API void gl_renderer_set_post_gamma(float gamma);
PSX_API float gl_renderer_get_post_gamma(void);
// 0..5; above 5 turns anti-aliasing off.
PSX_API void gl_renderer_set_antialiasing(int mode);
// 1, 2, 4, 8 or 16, else 4; at most 4 in mode 3.
PSX_API void gl_renderer_set_antialiasing_factor(int factor);
PSX_API void gl_renderer_set_sprite_filter(int on);
PSX_API int gl_renderer_sprite_filter(void);
// Widescreen ablation for diagnosis: 0 normal, 1 no wide-target pass, 2
// the pass binds its target but draws nothing, 3 it draws without binding
// the wide target; any other value is 0.
PSX_API void gl_renderer_set_ws_ablate(int level);
PSX_API int gl_renderer_get_ws_ablate(void);
// The bezel picture (w x h RGBA bytes, top row first). No data or no size
// removes it (1); 0 without a ready pipeline or when no texture could be
// made.
PSX_API int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h);
PSX_API int gl_renderer_has_bezel(void);

// ---- Drawing ---------------------------------------------------------------

// One post pass. The source size is in the units of the source rectangle
// (1024 x 512 for the VRAM target at any scale); linear filters the source
// (its own filter state is changed); top_down 0 means the source is stored
// bottom-up and turns scanlines off; colour 1 applies the screen colour
// table and post gamma.
void gl_draw_post_pass(int target_fbo, int source_texture, int source_w, int source_h, int src_x, int src_y,
                       int src_w, int src_h, int linear, int vp_x, int vp_y, int vp_w, int vp_h, int top_down,
                       int colour);
// A CPU frame of w x h texels (its first visible_w columns) into the
// window: nearest, no screen colour table, post gamma, one scanline beam
// per frame row.
void gl_draw_frame_pass(int texture, int w, int h, int visible_w, int vp_x, int vp_y, int vp_w, int vp_h);
// The four scanline uniforms of a program (locations, -1 for missing).
void gl_set_scanline_uniforms(int32_t loc_on, int32_t loc_strength, int32_t loc_lines, int32_t loc_scale, int lines,
                              int source_lines, int target_height);
// The bezel over the whole window (nothing without one).
void gl_draw_bezel(int window_w, int window_h);
// The bezel when the picture rectangle leaves part of the window
// uncovered; 1 when it was drawn.
int gl_draw_bezel_behind(int x, int y, int w, int h, int window_w, int window_h);
// The bound framebuffer cleared to black outside the picture rectangle (the
// picture is drawn over the rest); leaves the scissor test off.
void gl_clear_outside(int x, int y, int w, int h, int window_w, int window_h);
// The window's framebuffer bound with scissor, blend and stencil off and
// the whole window as viewport, cleared outside the picture rectangle.
void gl_begin_window_picture(int x, int y, int w, int h, int window_w, int window_h);
// An ARGB image scaled into the rectangle at (dst_x, dst_y) counted from
// the window's top left; narrowed at the right and bottom edges, opaque.
void gl_draw_overlay_image(const uint32_t* argb, int image_w, int image_h, int dst_w, int dst_h, int dst_x, int dst_y,
                           int window_w, int window_h);

// ---- Placement -------------------------------------------------------------

// The largest rectangle of aspect aw:ah in a w x h output, centred both
// ways (origin at the bottom left); the whole output for a bad aspect.
void gl_fit_aspect(int out_w, int out_h, int aw, int ah, int* x, int* y, int* w, int* h);
// The display rectangle of the display aspect in a w x h output.
void gl_fit_display_aspect(int out_w, int out_h, int* x, int* y, int* w, int* h);
// A 4:3 picture centred inside the display rectangle.
void gl_fit_present_viewport(int out_w, int out_h, int* x, int* y, int* w, int* h);

// The renderer's post objects (table, overlay and bezel textures) deleted
// with the renderer.
void gl_post_release(void);
