// The frame blend: each pixel becomes the per-byte floor average of itself
// and the stored pixel, computed on whole 32-bit pixels without carries
// between bytes. The buffer grows only when the frame size grows.
#include <stdlib.h>
#include <string.h>

#include "launcher/core/util/frame_filters.h"
#include "launcher/core/util/frame_pixels.h"

FrameBlend* valeth_frame_blend_create() { return static_cast<FrameBlend*>(calloc(1, sizeof(FrameBlend))); }

void valeth_frame_blend_destroy(FrameBlend* blend) {
  if (!blend) return;
  free(blend->previous);
  free(blend);
}

void valeth_frame_blend_reset(FrameBlend* blend) {
  if (blend) blend->valid = 0;
}

namespace {

// Makes the buffer fit a new size (clearing valid); false when it cannot grow.
bool fit(FrameBlend* b, int width, int height) {
  if (b->previous && b->width == width && b->height == height) return true;
  if (!frame_buffer_grow(&b->previous, &b->capacity, width, height)) return false;
  b->width = width;
  b->height = height;
  b->valid = 0;
  return true;
}

}  // namespace

int valeth_frame_blend_apply(FrameBlend* blend, void* pixels, int width, int height, int stride) {
  if (!blend || !frame_args_ok(pixels, width, height, stride) || !fit(blend, width, height)) return 0;
  int was_valid = blend->valid;
  for (int y = 0; y < height; y++) {
    uint32_t* row = frame_row(pixels, stride, y);
    uint32_t* stored = blend->previous + static_cast<int64_t>(y) * width;
    if (was_valid) {
      for (int x = 0; x < width; x++) {
        uint32_t in = row[x];
        row[x] = frame_average(in, stored[x]);
        stored[x] = in;
      }
    } else {
      memcpy(stored, row, static_cast<size_t>(width) * 4);
    }
  }
  blend->valid = 1;
  return was_valid;
}

int valeth_frame_blend_apply_holding(FrameBlend* blend, void* pixels, int width, int height, int stride) {
  if (!blend || !frame_args_ok(pixels, width, height, stride)) return 0;
  bool same = blend->previous && blend->width == width && blend->height == height;
  if (!same) {
    fit(blend, width, height);
    return 0;
  }
  if (!blend->valid) return 0;
  for (int y = 0; y < height; y++) {
    uint32_t* row = frame_row(pixels, stride, y);
    const uint32_t* stored = blend->previous + static_cast<int64_t>(y) * width;
    for (int x = 0; x < width; x++) row[x] = frame_average(row[x], stored[x]);
  }
  return 1;
}
