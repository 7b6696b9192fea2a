// The native-wide render target and what the host presents: in mode 2 the
// renderer draws a frame that is wider than the guest's display by the half
// extra width H on each side (or, in a netplay split screen, the local
// player's half widened on its own). ws_sync_wide_target keeps the
// renderer's wide target in step with the widescreen state after every
// configuration change, drawing-area change and state restore; the
// presentation queries tell the host how wide the frame is and when it must
// fall back to 4:3.
//
// Nothing here keeps state of its own: every answer is derived from the
// widescreen configuration and the GPU's display. Emulation thread only.
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_internal.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace {

// The local viewport's widened width when it applies, else 0.
int32_t local_width() {
  gpu_ws::LocalViewport v;
  return gpu_ws::local_viewport(&v) ? v.width : 0;
}

// The VRAM x the drawing area's wide target belongs to, if any.
bool target_key(int32_t* key) {
  if (ws_draw_area_in_local_viewport(key)) return true;
  if (gpu_ws_netplay_local_viewport_width() > 0) return false;
  if (ws_draw_area_in_display(key)) return true;
  uint32_t buffers[4];
  const uint32_t n = gpu_get_display_buffers(buffers, 4);
  const uint32_t left = psx_gpu::g_gpu.st.draw_area_left;
  for (uint32_t i = 0; i < n && i < 4; ++i) {
    if (buffers[i] == left) {
      *key = int32_t(left);
      return true;
    }
  }
  return false;
}

}  // namespace

void ws_sync_wide_target(void) {
  if (gpu_ws::g_aspect.mode != 2 || gpu_ws::suppressed()) {
    gr_wide_disable_target();
    return;
  }
  const int32_t h = ws_native_half_extra(), local = local_width();
  gr_wide_configure(local > 0 ? local : ws_display_width() + 2 * h, h);
  int32_t key;
  if (target_key(&key)) gr_wide_set_target(key);
  else gr_wide_disable_target();
}

int32_t gpu_ws_netplay_local_viewport_width(void) { return local_width(); }

int32_t gpu_ws_netplay_local_viewport_base_x(void) { return local_width() > 0 ? gpu_ws::viewport_left() : 0; }

int32_t ws_nw_present_width(void) {
  const int32_t local = local_width();
  if (local > 0) return local;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  return (d.width ? d.width : 320) + ws_nw_extra();
}
