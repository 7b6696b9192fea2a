/* A cube turned, moved and projected by the GTE and drawn as shaded quads
   sorted into the ordering table by their average depth. */
#pragma once

#include <stdint.h>

void cube_init(void);
/* Draws the cube at this frame's angle, its centre at screen (cx, cy). */
void cube_draw(uint32_t frame, int cx, int cy);
