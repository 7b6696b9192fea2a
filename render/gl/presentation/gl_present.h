// The present paths of the OpenGL renderer: once per host frame the host
// shows one picture through one of them (the display area from the scaled
// VRAM target, a wide target, a CPU-built frame, a black frame, the held
// frame again), and every path ends in gl_finish_present, which draws the
// on-screen overlays, writes a requested screenshot and swaps under the
// presentation rule.
//
// The present state lets an unchanged VRAM or wide picture skip its present
// (nothing in its 16 x 16 dirty tiles changed, nothing else asks for a
// present), keeps the held frame that can be shown again, and parks objects
// a transaction left for the presenting thread to delete. The CPU-frame
// textures live in the context record.
//
// Main thread only (the thread that owns presentation).
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

struct GlPresentState {
  int32_t last_present_kind;  // -1 none, 0 VRAM, 1 wide, 2 CPU frame, 3 blank, 5/6 native
  int32_t last_rect_x, last_rect_y, last_rect_w, last_rect_h;
  int32_t forced_presents;    // presents that may not be skipped
  uint64_t presented_count;   // completed (swapped) presents
  uint64_t skipped_count;     // VRAM and wide presents skipped as unchanged
  int32_t release_pending;    // parked objects wait for the presenting thread
  uint32_t parked_fbo, parked_texture;
  uint32_t hold_texture, hold_fbo;  // the held frame
  int32_t hold_w, hold_h;
  int32_t hold_state;               // 0 none, 1 window copy, 2 VRAM or wide region
  int32_t hold_pillarbox, hold_linear;
  // A window copy is black outside this rectangle (w 0: not known), so the
  // next copy of a picture in the same place need only take the rectangle.
  int32_t hold_picture_x, hold_picture_y, hold_picture_w, hold_picture_h;
};

extern GlPresentState g_glpresent;

// The backdrop pass's last frame as the debug server reads it.
PSX_DATA int32_t g_bdg_applied, g_bdg_prims, g_bdg_clearx, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;

// What the presents ask of the host shell: the on-screen display (whether
// it needs a present, its message and volume images, the note that it was
// presented), the screenshot request (its path taken, the outcome
// reported), whether driver vsync paces the frames, and the in-game menu
// (whether it needs a present, its overlay drawn into a framebuffer before
// the swap), and the rewind browser's strip. The host installs them at bring-up; a missing one answers
// "nothing".
struct GlPresentHostHooks {
  int32_t (*osd_needs_present)(void);
  // The message image wrapped to lines at most max_width pixels wide.
  int32_t (*osd_image)(int32_t max_width, const uint32_t** pixels, int32_t* w, int32_t* h);
  int32_t (*osd_volume_image)(const uint32_t** pixels, int32_t* w, int32_t* h);
  int32_t (*osd_present_done)(void);
  int32_t (*shot_take)(char* path, int32_t size);
  void (*shot_done)(int32_t ok);
  int32_t (*vsync_owns_cadence)(void);
  int (*menu_needs_present)(void);
  void (*menu_pre_swap)(uint32_t framebuffer);
  // The rewind browser's strip and how far it has slid in (0 .. 1).
  int (*rewind_image)(const uint32_t** pixels, int32_t* w, int32_t* h);
  double (*rewind_slide)(void);
};
PSX_API void gl_present_set_host_hooks(const GlPresentHostHooks* hooks);
const GlPresentHostHooks& gl_present_host_hooks(void);
// The in-game menu's overlay into the window before a swap.
void gl_present_menu_pre_swap(void);

// ---- Presents --------------------------------------------------------------

// A CPU frame of ARGB pixels (sampled nearest; filter is ignored); pillarbox
// places a 4:3 picture inside the display rectangle; a visible width of 1 ..
// w - 1 shows only that many columns.
PSX_API void gl_renderer_present(const uint32_t* argb, int w, int h, int filter, int pillarbox, int visible_w);
// The display rectangle of the scaled VRAM target: 1 presented or skipped,
// 0 refused or not swapped.
PSX_API int gl_renderer_present_vram(int x, int y, int w, int h, int linear, int pillarbox);
// The native layer's CPU frame (the third argument is ignored).
PSX_API int gl_renderer_present_native_cpu_frame(const uint32_t* argb, int w, int h, int ignored, int pillarbox,
                                                 int visible_w);
PSX_API void gl_renderer_present_blank(void);
// The held frame again; 1 when it was shown and swapped.
PSX_API int gl_renderer_present_hold_last(void);
// The wide target whose key is the display x: 1 presented or skipped, 0
// when none matches or the swap failed.
PSX_API int gl_renderer_present_wide_fbo(int x, int y, int h, int linear);
// Swaps the ready frame of a committed render transaction (drawn into the
// back buffer at commit) and ends the transaction; 1 when swapped, 0 when
// no frame is ready or the swap failed (gl_transaction.cpp).
PSX_API int gl_renderer_swap_ready_transaction(void);
// Everything on screen is stale: the next presents redraw.
PSX_API void gl_renderer_invalidate_present(void);

// The end of every present: overlays, screenshot, swap; the swap's result.
int gl_finish_present(void);

// Table slots 34-36.
int gl_present_vram(int x, int y, int w, int h, int antialias, int fit_4_3);
int gl_present_cpu_frame(const uint32_t* pixels, int w, int h, int filter, int pillarbox, int visible_w);
int gl_present_native_cpu_frame(const uint32_t* pixels, int w, int h, int ignored, int pillarbox, int visible_w);

// ---- Present state (gl_present_state.cpp) ----------------------------------

// The ownership check of the presents: false when parked objects wait and
// this thread does not own presentation; else they are deleted.
bool gl_present_owned(void);
// Whether a VRAM (kind 0) or wide (kind 1) present of the rectangle may be
// skipped; a skip is counted and takes the backdrop snapshot.
bool gl_present_skip(int kind, int x, int y, int w, int h);
void gl_backdrop_debug_snapshot(void);
// A copy of the framebuffer (0: the window's back buffer) into the held
// frame (state 1).
void gl_hold_capture_window(uint32_t framebuffer, int w, int h);
// The same for a framebuffer known to be black outside the picture
// rectangle (x, y, pw, ph); a held copy that is black outside the same
// rectangle takes only the rectangle.
void gl_hold_capture_picture(uint32_t framebuffer, int w, int h, int x, int y, int pw, int ph);
// A VRAM-pixel region of a scaled framebuffer into the held frame (state 2).
void gl_hold_capture_region(uint32_t framebuffer, int x, int y, int w, int h, int pillarbox, int linear);
// The window's size in pixels (0 x 0 without a window).
void gl_window_size(int* w, int* h);
// What a completed present does to the state: the record marked swapped,
// the count, the forced presents lowered, the kind (and for VRAM and wide
// presents the rectangle) kept, no release pending.
void gl_present_completed(uint64_t record, int kind, int x, int y, int w, int h);
// The parked framebuffer and texture deleted (main context current).
void gl_present_delete_parked(void);
// The held frame's objects deleted and the state forgotten (shutdown).
void gl_present_state_release(void);
