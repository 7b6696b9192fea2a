// The context the compositor's item executors share: the reference
// renderer (copy, views, window = the running pass's rectangle) and the
// running pass with its target view. Compile thread only.
#pragma once

#include <stdint.h>

#include "render/native_gpu/compile/native_compositor_views.h"
#include "render/native_gpu/raster/native_reference.h"

struct NativeCompositor {
  NativeReferenceRenderer r;
  NativeSourceCopy* copy;
  const SourceCommitPass* pass;
  const NativeResourceEntry* target_entry;
  NativeCompositorView* target;
  // The view the running edge's samples last read and its entry: an edge
  // samples one source, whose view stays what the first acquisition made it.
  const NativeResourceEntry* sampled_entry;
  NativeCompositorView* sampled_view;
  // The direct image the last UI draw read and its view (a glyph run's
  // atlas for each of its glyphs), while that view stays valid.
  const NativeResourceEntry* drawn_entry;
  NativeCompositorView* drawn_view;
};

// The 32-bit target pixel at display coordinates (x, y), or null when it
// lies outside the view or the running pass's rectangle.
uint32_t* native_compositor_target_pixel(NativeCompositor* c, NativeCompositorView* view, int64_t x, int64_t y);
// The columns of [x0, x1) of display row y that have a target pixel, as
// native_compositor_target_pixel finds them: one run [*first, *end), whose
// pixels lie side by side from *pixel on. False when there is none.
bool native_compositor_target_row(NativeCompositor* c, NativeCompositorView* view, int64_t y, int64_t x0, int64_t x1,
                                  int64_t* first, int64_t* end, uint32_t** pixel);

// The item executors; false with a blocker recorded in the copy.
bool native_compositor_run_edge(NativeCompositor* c, uint32_t index);
bool native_ui_run_node(NativeCompositor* c, uint32_t index);
bool native_ui_run_glyphs(NativeCompositor* c, uint32_t index);

inline bool native_compositor_fail(NativeCompositor* c, uint32_t code, uint32_t index, const ResourceRef* key = nullptr) {
  return native_blocker_set(&c->copy->blocker, code, index, key ? key->identity_id : 0, key ? key->generation : 0);
}
