// The native render core's host entries without a presentation host (see native_host.h).
#include "game/native_render/native_host.h"

namespace {
struct NativeHostState {
  uint64_t notifications;
};
NativeHostState s_native;
}  // namespace

void od_render_presentation_host_notify(const OdRenderNotify*) { ++s_native.notifications; }
uint64_t od_render_presentation_host_notifications(void) { return s_native.notifications; }
