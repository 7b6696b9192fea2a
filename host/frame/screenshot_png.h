// A PNG writer for screenshots of the software road: 8-bit RGB, one IDAT
// chunk holding a zlib stream of stored (uncompressed) deflate blocks, so no
// compression library is needed.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Writes width x height pixels of tightly packed RGB rows to path (mode
// "wb"): 1 when the whole file was written, else 0.
PSX_API int host_png_write_rgb(const char* path, const uint8_t* rgb, int32_t width, int32_t height);
