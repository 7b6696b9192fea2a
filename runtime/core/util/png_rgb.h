// The program's one PNG encoder: 8-bit RGB rows in one IDAT chunk holding a
// zlib stream of stored (uncompressed) deflate blocks of at most 65,535
// bytes, each row behind filter byte 0, then the rows' Adler-32. It streams
// straight into the file: nothing is buffered but the row in hand.
//
// Valid C and C++.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "runtime/core/export.h"

// Writes the PNG of width x height tightly packed RGB rows to an open file:
// 1 when every byte was written, 0 for a null argument, an empty picture or
// a failed write.
PSX_API int psx_png_write_rgb(FILE* file, const uint8_t* rgb, uint32_t width, uint32_t height);
