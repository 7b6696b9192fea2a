// The rewind browser without snapshots: closed for the whole run.
#include "state/rewind.h"

int psx_rewind_needs_present(void) { return 0; }

int psx_rewind_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}

double psx_rewind_slide(void) { return 0.0; }
