// The widescreen layer with its configuration at the values it starts with:
// mode 0 (off), a 4:3 display, no clear-reveal and no netplay viewport. With
// the mode off no packet is tagged and there is no wide target to re-point.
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
