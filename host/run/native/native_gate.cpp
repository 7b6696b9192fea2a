// The native gate (see native_gate.h).
#include "host/run/native/native_gate.h"

#include <cstdint>
#include <cstdio>

#include "host/run/native/native_present.h"
#include "host/run/native/native_services.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/runtime_settings.h"
#include "host/runtime/video_settings.h"
#include "host/startup/hooks/hook_adapters.h"
#include "host/startup/hooks/native_authority.h"
#include "host/startup/startup_state.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/gte/gte.h"

namespace {

int failed_closed() {
  std::fprintf(stderr, "corvane: native render mode failed closed: %s\n", psx_native_render_fail_origin());
  return HOST_EXIT_FAILURE;
}

// Native render mode recovers each packet's projection from the GTE through
// CPU registers and RAM words, with the game's precise normal-clips. The
// data flow and the RAM preflight are the original road's switches; they act
// only while provenance and CPU tracking are on.
void provenance_gate(bool native) {
  gte_native_provenance_set_enabled(native ? 1 : 0);
  gte_native_provenance_set_render_nclip_filter(native ? psx_host_nclip_filter : nullptr);
  ram_provenance_set_cpu_tracking(native ? 1 : 0);
  gte_native_provenance_set_dataflow(native ? 0 : 1);
  ram_provenance_set_preflight_tracking(native ? 0 : 1);
}

// The native widescreen view, on in native render mode with OpenGL ready,
// at the display aspect over the game's 320 x 240 picture; -1 when both the
// authority and the renderer took it, else the exit status.
int native_view_setup(bool enabled) {
  const HostNativeServices& native = host_native_services();
  HostPresentationSettings& p = g_host_presentation;
  const int32_t n = p.display_aspect_num, d = p.display_aspect_den, on = enabled ? 1 : 0;
  if (!native.auth_configure_native_view(on, n, d, 320, 240) || !native.configure_native_view(on, n, d, 320, 240)) {
    std::fputs("corvane: Native widescreen initialization failed\n", stderr);
    return HOST_EXIT_FAILURE;
  }
  p.native_view_wide = enabled && 3 * int64_t(n) != 4 * int64_t(d) ? 1 : 0;
  return -1;
}

}  // namespace

int host_native_gate_headless() {
  if (!host_runtime_settings().native_render_mode) return -1;
  native_fail_closed(17900);
  return failed_closed();
}

int host_native_gate(bool gl_ready) {
  const HostRuntimeSettings& rt = host_runtime_settings();
  const bool native = rt.native_render_mode;
  if (native && !gl_ready) {
    native_fail_closed(17900);
    return failed_closed();
  }
  provenance_gate(native);
  const bool smooth = g_host_presentation.smooth_60fps != 0;
  host_native_temporal_guard_apply(smooth);
  if (!host_native_mode_control_init(rt.frame_interpolation != 0, smooth)) {
    std::fputs("corvane: native render presentation gate initialization failed\n", stderr);
    return HOST_EXIT_FAILURE;
  }
  if (int status = host_native_authority_setup(rt.render_mode); status >= 0) return status;
  if (int status = native_view_setup(native && gl_ready); status >= 0) return status;
  if (!native) return -1;
  const int32_t rate = rt.native_presenter_fps;
  const uint64_t period = rate > 0 ? (1000000000ull + uint64_t(rate) / 2) / uint64_t(rate) : 16666667ull;
  if (!host_native_presentation_start(period)) return failed_closed();
  host_native_start_threads();
  return -1;
}
