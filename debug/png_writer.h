// The PNG writer of the debug server's screenshots: 8-bit RGB rows into an
// open file, through the program's one PNG encoder.
#pragma once

#include <stdint.h>
#include <stdio.h>

// 1 when the whole picture was written.
int debug_write_png_rgb(FILE* file, const uint8_t* rgb, uint32_t width, uint32_t height);
