// The render bridge's least form (see render_bridge.h).
#include "game/native_render/render_bridge.h"

namespace {
GuestRenderMaterialObserver s_material_observer = nullptr;
}

int guest_render_bridge_snapshot(GuestRenderBridgeSnapshot* out) {
  if (!out) return 1;
  *out = GuestRenderBridgeSnapshot{};
  return 0;
}

int guest_render_bridge_present(GuestRenderBridgeIdentity* out) {
  if (!out) return 1;
  *out = GuestRenderBridgeIdentity{};
  return 3;
}

int guest_render_bridge_last_completed(GuestRenderBridgeSnapshot* record, GuestRenderBridgeIdentity* identity) {
  if (!record || !identity) return 1;
  return 3;
}

void guest_render_native_stream_set_material_observer(GuestRenderMaterialObserver observer) {
  s_material_observer = observer;
}

GuestRenderMaterialObserver guest_render_native_stream_material_observer(void) { return s_material_observer; }
