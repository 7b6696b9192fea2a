// The native stream's material observer (see render_bridge.h).
#include "game/native_render/render_bridge.h"

namespace {
// Holds one observer pointer for the native stream; setting replaces the previous one, and null,
// the initial value, means none.
GuestRenderMaterialObserver s_material_observer = nullptr;
}

void guest_render_native_stream_set_material_observer(GuestRenderMaterialObserver observer) {
  s_material_observer = observer;
}

GuestRenderMaterialObserver guest_render_native_stream_material_observer(void) { return s_material_observer; }
