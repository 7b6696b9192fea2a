// The debug server's PNG writer (see png_writer.h).
#include "debug/png_writer.h"

#include "runtime/core/util/png_rgb.h"

int debug_write_png_rgb(FILE* file, const uint8_t* rgb, uint32_t width, uint32_t height) {
  return psx_png_write_rgb(file, rgb, width, height);
}
