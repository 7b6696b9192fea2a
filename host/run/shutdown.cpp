// The shutdown sequence and the tail of main (see shutdown.h).
#include "host/run/shutdown.h"

#include <SDL3/SDL.h>

#include "debug/debug_server.h"
#include "game/authority/free_camera/free_camera.h"
#include "game/native_render/native_host.h"
#include "host/audio/audio_pump.h"
#include "host/frame/present.h"
#include "host/runtime/presentation_settings.h"
#include "render/gl/context/gl_context.h"
#include "host/osd/osd.h"
#include "host/run/card_exit.h"
#include "host/run/card_notice.h"
#include "host/run/pad_capture.h"
#include "host/run/replay_frame.h"
#include "host/startup/startup_state.h"
#include "launcher/core/menu/runtime_menu.h"
#include "mods/runtime/hd_texture.h"
#include "runtime/core/overlays/autocompile.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/overlays/overlay_capture.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/render/gr_backend.h"
#include "host/run/native/native_present.h"
#include "state/savestate/boot_state.h"
#include "state/netplay/netplay.h"
#include "state/rewind/rewind.h"

namespace {

constexpr uint32_t kLostCardHoldMs = 2500;

struct ShutdownState {
  bool done = false;
};
ShutdownState s_shutdown;

}  // namespace

void run_shutdown_sequence() {
  if (s_shutdown.done) return;
  s_shutdown.done = true;
  psx_netplay_shutdown();
  psx_rewind_shutdown();
  // The final flush: a slow card write is waited for, told, and given up
  // on when the stop is asked for again.
  host_card_exit_flush();
  // A card whose changes did not reach its file is told on screen too.
  host_card_notice_at_exit(kLostCardHoldMs);
  // The tool-chain child goes first, then automatic capture stops and the
  // capture writers are joined (a capture still queued is written), then
  // the final capture.
  autocompile_shutdown();
  overlay_autocapture_shutdown();
  overlay_capture_wait_pending();
  if (overlay_capture_enabled()) overlay_capture_write_json();
  // Nothing pumps audio any more, then the device closes.
  psx_audio_remove_pump();
  spu_set_sync_callback(nullptr);
  psx_set_midframe_audio_pump(nullptr);
  psx_audio_close();
  host_pads_close_gamepads();
  host_replay_shutdown();
  // A menu change still inside its save delay is saved now, whichever way
  // the run ends.
  psx_runtime_menu_shutdown();
  // The game gets its own camera back before the run ends.
  psx_free_camera_shutdown();
  debug_server_shutdown();
  gpu_set_host_quantum_boundary_hook(nullptr);
  psx_interrupts_set_host_service_hook(nullptr);
  stop_native_presentation();
  host_native_destroy_guest_fiber();
  boot_state_set_save_service_hook(nullptr);
  boot_state_set_native_checkpoint_hooks(nullptr);
  boot_state_set_hd_texture_hooks(nullptr);
  // The HD texture pack goes last, its decoders joined before the exit.
  gr_set_vram_observer(nullptr);
  od_render_native_work_set_hd_texture_hooks(nullptr);
  hd_texture_runtime_configure(nullptr, 0, nullptr, 0);
}

int host_finish_run(int status) {
  run_shutdown_sequence();
  HostPresentTarget& t = g_host_present_target;
  host_osd_release_textures();
  // The renderer reads VRAM back and lets its context go before the
  // window does.
  if (g_host_present_roads.gl_ready) {
    gl_renderer_shutdown();
    g_host_present_roads.gl_ready = 0;
  }
  if (t.texture) SDL_DestroyTexture(t.texture);
  if (t.renderer) SDL_DestroyRenderer(t.renderer);
  if (t.window) SDL_DestroyWindow(t.window);
  if (t.staging) SDL_free(t.staging);
  t = HostPresentTarget{};
  SDL_Quit();
  return host_exit_status(status);
}

int host_exit_status(int status) {
  return memcard_report_lost() > 0 && status == HOST_EXIT_OK ? HOST_EXIT_FAILURE : status;
}
