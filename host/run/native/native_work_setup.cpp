// Native work set-up (see native_work_setup.h).
#include "host/run/native/native_work_setup.h"

#include "game/authority/frames/native_target.h"
#include "game/authority/render_auth_host.h"
#include "game/native_render/native_host.h"
#include "game/native_render/presentation/presenter.h"
#include "host/run/native/native_present.h"
#include "host/run/native/native_services.h"
#include "render/native_gpu/diagnostics/native_capture.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/links/render_auth_link.h"
#include "runtime/gpu/gpu_hooks.h"

namespace {

// Connects native rendering to the host by handing small adapter callbacks to the services table
// and, in a separate call, setting the two GPU hooks. During a run the authority accepts draws and
// describes frames, the renderer captures source frames, and the notify callbacks wake the host.
// The host pointer given to install is kept as the callbacks' argument, so it must outlive their
// use.
void notify_host(void* host) { host_native_services().host_notify(host); }

int capture_source(uint64_t commit, const SourceCommitHeader* header, void*) {
  return gl_renderer_native_capture_source(commit, header) != 0;
}

// The render authority's description, completed with the host's
// presentation rate, render scale and flags.
int describe_frame(NativeWorkDescription* out) {
  // The function's own address is tested first, since a program without the authority has none to
  // call. On a refusal the display fields below are not filled in.
  if (!psx_od_render_auth_describe_native_work || !psx_od_render_auth_describe_native_work(out)) return 0;
  HostNativeWork work;
  describe_native_work(&work);
  // Written after the authority's description, so the host's values win over whatever it put in
  // these four fields.
  out->display.frames_per_second = work.presentation_rate;
  out->display.resolution_scale = work.render_scale;
  out->display.dither_off = work.dithering_off;
  out->display.depth_plane = work.depth_test;
  return 1;
}

// The GPU's native-work draw hook: the authority's acceptance (a program
// without the authority takes nothing).
int accept_draw(const GpuSemanticDraw* draw) {
  return psx_od_render_auth_accept_native_draw && psx_od_render_auth_accept_native_draw(draw) ? 1 : 0;
}

int wait_for_presentation(void* argument) { return psx_native_render_service_wait(argument); }
int service_presentation(void*) { return on_save_service(); }

}  // namespace

int psx_host_native_work_environment(int64_t address, const GpuGp0Source*) {
  // The last address let through is 0x1FFFFC, whose four bytes end at 0x1FFFFF. Testing the signed
  // 64-bit value first keeps a negative address from turning into a large one in the cast below.
  if (address < 0 || address >= 0x1FFFFD) return 1;
  SourceCommitNativeOperation operation{};
  if (!od_render_native_target_take(uint32_t(address), &operation)) return 1;
  return od_render_native_work_operation(&operation, psx_get_cycle_count());
}

int host_native_work_install(void* host) {
  const HostNativeServices& n = host_native_services();
  n.set_worker_notify(notify_host, host);
  if (!n.host_set_hold_presenter(host, od_render_presenter_present_hold)) return 906;
  const SourceFrameHostCallbacks frames = {capture_source, notify_host, host};
  if (!n.source_frame_configure(&frames)) return 906;
  const NativeWorkHostServices work = {describe_frame, wait_for_presentation, notify_host, host,
                                       service_presentation};
  if (!n.native_work_configure(&work)) return 906;
  // Switched on last, so the authority enters this mode only after the presenter, the source
  // frames and the work table were all accepted.
  n.auth_set_native_work_mode(1);
  return 0;
}

void host_native_work_remove() {
  const HostNativeServices& n = host_native_services();
  // The hooks go first, so that the GPU offers no new draws through them while pending work is
  // cancelled and the table is cleared.
  host_native_work_hooks_remove();
  n.native_work_cancel_pending();
  n.native_work_configure(nullptr);
  n.auth_set_native_work_mode(0);
  n.source_frame_clear();
}

void host_native_work_hooks_install() {
  gpu_set_native_work_draw_hook(accept_draw);
  gpu_set_native_work_environment_hook(psx_host_native_work_environment);
}

void host_native_work_hooks_remove() {
  gpu_set_native_work_draw_hook(nullptr);
  gpu_set_native_work_environment_hook(nullptr);
}
