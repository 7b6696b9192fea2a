// UI nodes and glyph runs drawn into the running pass.
#include "render/native_gpu/compositor/native_compositor_context.h"

bool native_ui_run_node(NativeCompositor* c, uint32_t index) {
  return native_compositor_fail(c, NATIVE_BLOCKER_UI_SEMANTICS, index);
}
bool native_ui_run_glyphs(NativeCompositor* c, uint32_t index) {
  return native_compositor_fail(c, NATIVE_BLOCKER_UI_RESOURCE, index);
}
