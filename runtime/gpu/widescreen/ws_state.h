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
// The display width the widescreen layer works with (320 without a display).
PSX_API int32_t ws_display_width(void);
// 1 when the current packet carries a live sprite tag.
PSX_API int psx_ws_prim_is_tagged(void);
// Re-points the wide render target after a drawing-area change.
PSX_API void ws_sync_wide_target(void);
// Linked-list node counter of the current DMA list (-1 between lists).
PSX_API int32_t ws_linked_list_node_index(void);
PSX_API void ws_note_linked_list_node(void);
// GPU reset: the node counter returns to -1 and the per-packet tag tables
// are cleared.
PSX_API void ws_reset_packet_state(void);
