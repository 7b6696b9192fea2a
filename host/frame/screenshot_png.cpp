// The software road's screenshots through the program's PNG encoder.
#include "host/frame/screenshot_png.h"

#include <stdio.h>

#include "runtime/core/util/png_rgb.h"

int host_png_write_rgb(const char* path, const uint8_t* rgb, int32_t width, int32_t height) {
  if (!path || !rgb || width <= 0 || height <= 0) return 0;
  FILE* f = fopen(path, "wb");
  if (!f) return 0;
  bool ok = psx_png_write_rgb(f, rgb, uint32_t(width), uint32_t(height)) == 1;
  ok = fclose(f) == 0 && ok;
  return ok ? 1 : 0;
}
