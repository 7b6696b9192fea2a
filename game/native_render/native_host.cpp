// The native render core's host entries without a presentation host or native
// work (see native_host.h).
#include "game/native_render/native_host.h"

namespace {
struct NativeHostState {
  uint64_t notifications;
};
NativeHostState s_native;
}  // namespace

void od_render_presentation_host_notify(const OdRenderNotify*) { ++s_native.notifications; }
uint64_t od_render_presentation_host_notifications(void) { return s_native.notifications; }

int od_render_native_work_operation(const OdRenderNativeTarget*, uint64_t) { return 1; }

namespace {
OdRenderHdTextureHooks s_hd_hooks;
}  // namespace

void od_render_native_work_set_hd_texture_hooks(const OdRenderHdTextureHooks* hooks) {
  s_hd_hooks = hooks ? *hooks : OdRenderHdTextureHooks{};
}

const OdRenderHdTextureHooks* od_render_native_work_hd_texture_hooks(void) { return &s_hd_hooks; }
