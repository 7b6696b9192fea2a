// The widescreen layer as the GPU core, the DMA engine and the rasterisers
// consult it: the mode and display aspect, the per-frame decision and the
// widths it works with, the current packet's tags and anchors, the squash,
// stretch and shift helpers of the primitive handlers, the backdrop
// classification, and the ordering-table pre-pass with its header and node
// checks. The guest hooks are in ws_hooks.h, the host's aspect in
// ws_aspect.h and the configuration store in ws_config.h.
//
// Emulation thread only. Valid C and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

PSX_API int gpu_ws_mode(void);  // 0 off, 1 squeezed, 2 native-wide
PSX_API void gpu_ws_aspect(int32_t* width, int32_t* height);
PSX_API int gpu_ws_clear_reveal_enabled(void);
PSX_API int gpu_ws_netplay_local_viewport_side(void);  // 1 the right half
PSX_API int gpu_ws_netplay_local_viewport_enabled(void);
// Keeps the renderer's wide target in step: outside native-wide mode or on
// a suppressed frame it is disabled; otherwise it is configured as W + 2H
// wide (or the netplay local viewport's width) and pointed at the VRAM x of
// the display or the display buffer the drawing area lies on.
PSX_API void ws_sync_wide_target(void);
// The netplay local viewport's widened width and left x, 0 when it does not
// apply; and the width the host presents a frame at.
PSX_API int32_t gpu_ws_netplay_local_viewport_width(void);
PSX_API int32_t gpu_ws_netplay_local_viewport_base_x(void);
PSX_API int32_t ws_nw_present_width(void);
// The retained-scene hold forgets its decision (a GPU state restore).
PSX_API void ws_reset_retained_hold(void);

// ---- Frame state -----------------------------------------------------------

// The gameplay gate, and 1 when the widescreen treatment is off for this
// frame (a 2D screen, a movie, a menu); ws_frame_wide is its negation.
PSX_API int ws_gameplay_gate_open(void);
PSX_API int ws_frame_suppressed(void);
PSX_API int ws_frame_wide(void);
// The display width W the layer works with (320 without a display, the
// local half with the netplay viewport) and the native-wide half extra width
// H (0 unless native-wide and wider than 4:3).
PSX_API int32_t ws_display_width(void);
PSX_API int32_t ws_native_half_extra(void);
PSX_API int gpu_ws_precise_nclip_enabled(void);
PSX_API int gpu_ws_nw_backdrop_enabled(void);
PSX_API int gpu_ws_nw_flat_backdrop_enabled(void);
// The squash ratio n:d of squeezed widescreen; 0 while it is not active.
PSX_API int ws_squash_ratio(int32_t* n, int32_t* d);

// ---- The current packet ----------------------------------------------------

// The 64-bit content hash the tags, the pre-pass and the packet identity
// compare packets by: FNV-1a over the words, low byte first, finished with
// the word count.
PSX_API uint64_t gpu_packet_content_hash(const uint32_t* words, uint32_t count);
// 1 when the current packet carries a live sprite tag (mode not 0).
PSX_API int psx_ws_prim_is_tagged(void);
// The anchor of the current packet's sprite tag; 0 when none applies.
PSX_API int ws_prim_tag_anchor(int32_t* anchor);
// 1 when the black-reveal table holds a live tag for the packet at address
// with these words.
PSX_API int ws_black_reveal_tag_live(uint32_t address, const uint32_t* words, uint32_t word_count);
// Where the drawing area lies: 1 with the VRAM x of the netplay local
// viewport or of the displayed area it overlaps.
PSX_API int ws_draw_area_in_local_viewport(int32_t* x);
PSX_API int ws_draw_area_in_display(int32_t* x);

// ---- Squash, stretch and shift ---------------------------------------------

// The anchor by thirds of a box in a view of width W: 0, W/2 or W.
PSX_API int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t width, int32_t screen_width);
// Squash of a sprite or rectangle: the new width, or 0 when nothing applies
// (x untouched). ws_anchor_rect lets the UI-item test see the rectangle's
// own height instead of its width.
PSX_API int32_t ws_anchor_sprite(int32_t* x, int32_t y, int32_t width);
PSX_API int32_t ws_anchor_rect(int32_t* x, int32_t y, int32_t width, int32_t height);
PSX_API int ws_squash_rect_by_item(int32_t* x, int32_t y, int32_t* width, int32_t height);
PSX_API void ws_squash_quad_by_item(int32_t x[4], const int32_t y[4]);
PSX_API void ws_stretch_backdrop_quad(int32_t x[4], const int32_t y[4]);
// The repeat copies of a tagged repeat rectangle in the native-wide margins
// (at most 128 spans), drawn right after the rectangle itself.
PSX_API void ws_draw_repeat_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, uint16_t clut_x,
                                 uint16_t clut_y, uint16_t texpage);
// Native-wide HUD shifts of raw primitive x values (by the packet's HUD tag
// or by the third of the screen it lies in) and the widening of full-screen
// rectangles.
PSX_API int32_t gpu_ws_hud_shift_for_bounds(int32_t x, int32_t width);
PSX_API void gpu_ws_hud_shift_triangle(const int32_t in[3], int32_t out[3]);
PSX_API void gpu_ws_hud_shift_quad(const int32_t in[4], int32_t out[4]);
PSX_API void gpu_ws_hud_shift_line(const int32_t in[2], int32_t out[2]);
PSX_API void gpu_ws_widen_fullscreen_rect(int32_t* x, int32_t y, int32_t* width, int32_t height);

// ---- Backdrop --------------------------------------------------------------

// Backdrop stretch of the wide target (switch, and the percentage: 0 = the
// wide width's own ratio) and the phase settings the OpenGL renderer reads.
PSX_DATA int32_t g_ws_bd_stretch_on;
PSX_DATA int32_t g_ws_bd_stretch_pct;
PSX_DATA int32_t g_ws_bd_phase_mode;
PSX_DATA int32_t g_ws_bd_phase_thresh;
// The lowest and highest GP0 source address asked about this frame.
PSX_DATA uint32_t g_bdg_src_lo;
PSX_DATA uint32_t g_bdg_src_hi;
// The debug server's backdrop gate: mode (0 off), source range, CLUT or
// texture-page value, and the per-frame snapshots of its match counters.
PSX_DATA int32_t g_dbg_mode;
PSX_DATA uint32_t g_dbg_lo;
PSX_DATA uint32_t g_dbg_hi;
PSX_DATA uint32_t g_dbg_clut;
PSX_DATA int32_t g_dbg_match_n;
PSX_DATA int32_t g_dbg_match_tagged;
// The current packet: 0 not backdrop, 1 backdrop, 2 textured edge.
PSX_API int psx_ws_prim_in_backdrop(void);
// Copies the gate's match counters into their snapshots, clears them and
// returns the tagged count (once per frame).
PSX_API int32_t psx_ws_dbg_gate_frame_snapshot(void);

// ---- Ordering-table pre-pass -----------------------------------------------

// Linked-list node counter of the current DMA list (-1 between lists).
PSX_API int32_t ws_linked_list_node_index(void);
PSX_API void ws_note_linked_list_node(void);
// The DMA engine's linked-list transfers: begin and end set the node counter
// to -1; a savestate restore of a walk sets it to the walk's rank.
PSX_API void gpu_ws_begin_linked_list(void);
PSX_API void gpu_ws_end_linked_list(void);
PSX_API void gpu_ws_restore_linked_list_rank(int32_t rank);
// The pre-pass over a list before the DMA walks it, and the checks of each
// header and node the walk meets against what it recorded.
PSX_API void gpu_ws_prepass_linked_list(uint32_t start);
PSX_API void gpu_ws_validate_linked_list_header(uint32_t node, uint32_t header);
PSX_API void gpu_ws_validate_linked_list_node(uint32_t node, uint32_t words);
// GPU reset: the node counter returns to -1 and the four tag tables are
// cleared.
PSX_API void ws_reset_packet_state(void);

// One item of ws_ui_group_assign: its key and bounds in, its group's anchor
// (0, W/2 or W) and its group (the root item's index) out.
typedef struct WsUiGroupRecord {
  uint32_t key;
  int32_t x, width, y, height;
  int32_t anchor, group;
} WsUiGroupRecord;
// Joins items into groups and anchors each group by the third of the view
// of width W it lies in; dense: every item alone, anchored at the centre.
PSX_API void ws_ui_group_assign(WsUiGroupRecord* records, int32_t count, int32_t view_width, int dense);

// ---- Diagnostics -----------------------------------------------------------

typedef struct GpuWsDebugInfo {
  int32_t ratio_active, widescreen_active, gate_open, frame_suppressed;
  int32_t margin, activation_margin;
  int32_t ratio_den, ratio_num, mode, native_extra;  // native_extra = 2H
  uint64_t frame;
  int32_t last_sprite_tag_frame, last_phase_note_frame, projections_last_frame, last_run_frame;
  int32_t offscreen_prev_count, last_offscreen_geometry_frame;
  int32_t auto_ui_squash, dense, rank;  // rank -1 for none
  uint64_t ui_anchored, ui_rects_squashed, ui_quads_squashed;
  uint64_t cone_calls, cone_inactive, cone_guest_inside, cone_inner, cone_widened, cone_hysteresis, cone_culled,
      cone_queue_full;
  uint32_t cone_queue_max[3];
  uint64_t angle_calls, angle_unwidened;
  int32_t angle_max_input, angle_max_widened;
} GpuWsDebugInfo;
// Fills the record (a null record is ignored).
PSX_API void gpu_ws_get_debug(GpuWsDebugInfo* out);
// JSON members without the enclosing braces: the pre-pass's UI groups and
// the backdrop ring. They stop adding entries near the end of the buffer
// and return the length written plus one (0 for no buffer).
PSX_API int psx_ws_ui_groups_json(char* buffer, size_t size);
PSX_API int psx_ws_backdrop_ring_json(char* buffer, size_t size);
// The census of packets: a flag only; its sequence stays 0 and the dump
// writes nothing.
PSX_API void gpu_ws_census_set(int on);
PSX_API uint32_t gpu_ws_census_seq(void);
// Writes the census rows of frames start..end to the file at path: the rows
// written, negative when the file cannot be opened. Nothing is counted in
// this system, so nothing is written.
PSX_API int32_t gpu_ws_census_dump(int32_t start, int32_t end, const char* path);
