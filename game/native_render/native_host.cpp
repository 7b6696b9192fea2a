// The native render core's host entries without a presentation host or native
// work (see native_host.h).
#include "game/native_render/native_host.h"

#include <strings.h>

#include <initializer_list>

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

int native_render_mode_control_boundary(NativeRenderModeControl* control, uint32_t, uint64_t) {
  if (!control || !control->initialized) return 0;
  ++control->boundaries;
  return 1;
}

int native_render_mode_resolve(const char* config, const char* env, const char* arg) {
  const char* text = nullptr;
  for (const char* t : {config, env, arg})
    if (t && t[0]) text = t;
  if (!text) return 0;
  if (!strcasecmp(text, "native")) return 2;
  if (!strcasecmp(text, "shadow")) return 1;
  return 0;
}
