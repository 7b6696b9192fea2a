// The overlay capture store while capture is disabled (its state after
// start-up): CD-ROM transfers are neither snapshotted nor captured.
#include "runtime/core/overlay_capture.h"

void overlay_capture_before_dma(uint32_t, uint32_t) {}
int overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) { return 0; }
