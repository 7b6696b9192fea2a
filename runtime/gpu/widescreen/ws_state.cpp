// The widescreen layer with its configuration at the values it starts with:
// mode 0 (off), a 4:3 display, no clear-reveal and no netplay viewport. With
// the mode off no packet is tagged and there is no wide target to re-point;
// automatic UI squash is off, so the ordering-table pre-pass collects no UI
// items and the walk's header and node checks have nothing to find stale.
#include "runtime/gpu/widescreen/ws_state.h"

#include "runtime/gpu/gpu.h"

namespace {
struct WsState {
  int32_t ll_node_index;
};
WsState s_ws = {-1};
}  // namespace

int gpu_ws_mode(void) { return 0; }

void gpu_ws_aspect(int32_t* width, int32_t* height) {
  if (width) *width = 4;
  if (height) *height = 3;
}

int gpu_ws_clear_reveal_enabled(void) { return 0; }
int gpu_ws_netplay_local_viewport_side(void) { return 0; }
int gpu_ws_netplay_local_viewport_enabled(void) { return 0; }

int32_t ws_display_width(void) {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  return d.width ? d.width : 320;
}

int psx_ws_prim_is_tagged(void) { return 0; }
void ws_sync_wide_target(void) {}

int32_t ws_linked_list_node_index(void) { return s_ws.ll_node_index; }
void ws_note_linked_list_node(void) { ++s_ws.ll_node_index; }
void ws_reset_packet_state(void) { s_ws.ll_node_index = -1; }

// With the mode off every frame keeps the console's picture: nothing is
// squashed, shifted, widened or stretched, and no packet is tagged.
PSX_DEFINE int32_t g_ws_bd_stretch_on = 0;
PSX_DEFINE int32_t g_ws_bd_stretch_pct = 0;

int ws_frame_suppressed(void) { return 1; }
int ws_frame_wide(void) { return 0; }
int32_t ws_native_half_extra(void) { return 0; }
int ws_draw_area_in_local_viewport(int32_t*) { return 0; }
int ws_draw_area_in_display(int32_t*) { return 0; }
int ws_squash_ratio(int32_t*, int32_t*) { return 0; }
int ws_prim_tag_anchor(int32_t*) { return 0; }
int32_t ws_anchor_sprite(int32_t*, int32_t, int32_t) { return 0; }
int32_t ws_anchor_rect(int32_t*, int32_t, int32_t, int32_t) { return 0; }
int ws_squash_rect_by_item(int32_t*, int32_t, int32_t*, int32_t) { return 0; }
void ws_squash_quad_by_item(int32_t*, const int32_t*) {}
void ws_stretch_backdrop_quad(int32_t*, const int32_t*) {}
int gpu_ws_nw_backdrop_enabled(void) { return 0; }
void ws_draw_repeat_rect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t, uint16_t, uint16_t) {}
int ws_black_reveal_tag_live(uint32_t, const uint32_t*, uint32_t) { return 0; }
int32_t gpu_ws_hud_shift_for_bounds(int32_t, int32_t) { return 0; }
void gpu_ws_hud_shift_triangle(const int32_t in[3], int32_t out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = in[i];
}
void gpu_ws_hud_shift_quad(const int32_t in[4], int32_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = in[i];
}
void gpu_ws_hud_shift_line(const int32_t in[2], int32_t out[2]) {
  out[0] = in[0];
  out[1] = in[1];
}
void gpu_ws_widen_fullscreen_rect(int32_t*, int32_t, int32_t*, int32_t) {}
int psx_ws_prim_in_backdrop(void) { return 0; }

void gpu_ws_begin_linked_list(void) { s_ws.ll_node_index = -1; }
void gpu_ws_end_linked_list(void) { s_ws.ll_node_index = -1; }
void gpu_ws_restore_linked_list_rank(int32_t rank) { s_ws.ll_node_index = rank; }
void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
