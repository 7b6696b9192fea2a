// What rewind.cpp and the overlay share: the strip the browser shows.
#pragma once

#include <stdint.h>

#include "state/rewind/rewind.h"

struct RewindStrip {
  RewindStripEntry* entries = nullptr;  // oldest first
  uint32_t* ticks = nullptr;            // the entries' ticks, in parallel
  uint32_t capacity = 0;                // the depth it was made with
  uint32_t retained = 0;
  uint32_t selected = 0;
  bool redraw = true;
};
extern RewindStrip g_rewind_strip;

// Redraws the 640 x 176 canvas from the strip and clears the redraw flag.
void rewind_overlay_draw(uint32_t* canvas);
