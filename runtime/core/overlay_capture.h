// The overlay capture store as CD-ROM DMA feeds it: before a CD-ROM transfer
// writes a RAM region the store may snapshot it, and after the transfer it
// may capture the code that arrived.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Acts only while capture is enabled and the game has started.
PSX_API void overlay_capture_before_dma(uint32_t address, uint32_t length);
// host points at the region's bytes; the result is informational.
PSX_API int overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* host);
