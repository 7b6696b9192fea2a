// UI nodes and glyph runs of a compositor commit (see native_ui.cpp).
// Compile thread.
#pragma once

#include <stdint.h>

#include "render/native_gpu/compositor/native_compositor_context.h"

struct NativeUiClip {
  bool has;
  int64_t x, y, w, h;
};

// 1 drawable (with the effective clip in *out), 0 invisible or clipped
// away, -1 a broken tree (a missing parent or a loop).
int native_ui_resolve_clip(NativeCompositor* c, const UiNode& node, NativeUiClip* out);
// Draws the image (or the coords' rectangle of it, 16.16 left, top, right,
// bottom) into (x, y, w, h) with the tint; false with a blocker.
bool native_ui_draw_image(NativeCompositor* c, const NativeResourceEntry* image, const NativeResourceEntry* palette,
                          int64_t x, int64_t y, int64_t w, int64_t h, const NativeUiClip& clip, uint32_t tint,
                          uint32_t index, const uint64_t* coords, uint32_t palette_row);
