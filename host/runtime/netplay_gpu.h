// The GPU arrangement of a netplay session: the software GPU stays
// authoritative so every peer rasterises the same VRAM; OpenGL, when it is
// up, only presents (dual raster), else the SDL software present path shows
// the CPU copy. A front end calls it again after the "will retry" line.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

extern "C" PSX_API void psx_frontend_netplay_force_sw_gpu(void);
