// The widescreen layer as the GPU core consults it: the mode and display
// aspect, the netplay local viewport, sprite tags of the current packet and
// the wide render target.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_API int gpu_ws_mode(void);  // 0 off, 1 squeezed, 2 native-wide
PSX_API void gpu_ws_aspect(int32_t* width, int32_t* height);
PSX_API int gpu_ws_clear_reveal_enabled(void);
PSX_API int gpu_ws_netplay_local_viewport_side(void);  // 1 the right half
PSX_API int gpu_ws_netplay_local_viewport_enabled(void);
// The display width the widescreen layer works with (320 without a display).
PSX_API int32_t ws_display_width(void);
// 1 when the current packet carries a live sprite tag.
PSX_API int psx_ws_prim_is_tagged(void);
// Re-points the wide render target after a drawing-area change.
PSX_API void ws_sync_wide_target(void);
// Linked-list node counter of the current DMA list (-1 between lists).
PSX_API int32_t ws_linked_list_node_index(void);
PSX_API void ws_note_linked_list_node(void);
// The DMA engine's linked-list transfers: begin and end set the node counter
// to -1; a savestate restore of a walk sets it to the walk's rank.
PSX_API void gpu_ws_begin_linked_list(void);
PSX_API void gpu_ws_end_linked_list(void);
PSX_API void gpu_ws_restore_linked_list_rank(int32_t rank);
// The ordering-table pre-pass over a list before the DMA walks it, and the
// checks of each header and node the walk meets against what it recorded.
PSX_API void gpu_ws_prepass_linked_list(uint32_t start);
PSX_API void gpu_ws_validate_linked_list_header(uint32_t node, uint32_t header);
PSX_API void gpu_ws_validate_linked_list_node(uint32_t node, uint32_t words);
// GPU reset: the node counter returns to -1 and the per-packet tag tables
// are cleared.
PSX_API void ws_reset_packet_state(void);

// ---- What the primitive handlers and the software rasteriser ask ----------

// 1 when the widescreen treatment is off for this frame; ws_frame_wide is
// its negation.
PSX_API int ws_frame_suppressed(void);
PSX_API int ws_frame_wide(void);
// Half the extra width of the native-wide picture, in VRAM pixels (0 unless
// native-wide).
PSX_API int32_t ws_native_half_extra(void);
// Where the drawing area lies: 1 with the VRAM x of the netplay local
// viewport or of the displayed area it overlaps.
PSX_API int ws_draw_area_in_local_viewport(int32_t* x);
PSX_API int ws_draw_area_in_display(int32_t* x);
// The squash ratio n:d of squeezed widescreen; 0 while it is not active.
PSX_API int ws_squash_ratio(int32_t* n, int32_t* d);
// The anchor of the current packet's sprite tag; 0 when none applies.
PSX_API int ws_prim_tag_anchor(int32_t* anchor);
// Squash of a sprite or rectangle: the new width, or 0 when nothing applies.
PSX_API int32_t ws_anchor_sprite(int32_t* x, int32_t y, int32_t width);
// The same for a textured rectangle of its own height (the item squash
// sees that height rather than the width).
PSX_API int32_t ws_anchor_rect(int32_t* x, int32_t y, int32_t width, int32_t height);
PSX_API int ws_squash_rect_by_item(int32_t* x, int32_t y, int32_t* width, int32_t height);
PSX_API void ws_squash_quad_by_item(int32_t x[4], const int32_t y[4]);
PSX_API void ws_stretch_backdrop_quad(int32_t x[4], const int32_t y[4]);
PSX_API int gpu_ws_nw_backdrop_enabled(void);
// The repeat copies of a tagged repeat rectangle in the native-wide margins.
PSX_API void ws_draw_repeat_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, uint16_t clut_x,
                                 uint16_t clut_y, uint16_t texpage);
// 1 when the black-reveal tag table holds a live tag for the packet at
// address with these words.
PSX_API int ws_black_reveal_tag_live(uint32_t address, const uint32_t* words, uint32_t word_count);
// Native-wide HUD shifts of raw primitive x values (by the packet's HUD tag
// or by the third of the screen it lies in) and the widening of full-screen
// rectangles.
PSX_API int32_t gpu_ws_hud_shift_for_bounds(int32_t x, int32_t width);
PSX_API void gpu_ws_hud_shift_triangle(const int32_t in[3], int32_t out[3]);
PSX_API void gpu_ws_hud_shift_quad(const int32_t in[4], int32_t out[4]);
PSX_API void gpu_ws_hud_shift_line(const int32_t in[2], int32_t out[2]);
PSX_API void gpu_ws_widen_fullscreen_rect(int32_t* x, int32_t y, int32_t* width, int32_t height);
// Backdrop stretch of the wide target (switch and percentage, 0 = the wide
// width's own ratio) and whether the current primitive is backdrop.
PSX_DATA int32_t g_ws_bd_stretch_on;
PSX_DATA int32_t g_ws_bd_stretch_pct;
PSX_API int psx_ws_prim_in_backdrop(void);
