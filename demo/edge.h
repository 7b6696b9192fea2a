/* Markers past the 4:3 view's edges, which only a wider view shows: the
   demo's screen-edge cull (edge_cull.S) keeps those that reach into the
   view, whose two compares are the widescreen sites the demo's game.toml
   lists, so that the widened view keeps more of them, in compiled code and
   interpreted alike. */
#pragma once

#include <stdint.h>

#define EDGE_MARKERS 6

/* 1 when an object centred at screen x, 16 pixels wide, reaches into the
   320-pixel view; 0 when it lies wholly past an edge. */
int edge_visible(int x);
/* Draws the markers the cull keeps at this depth of the ordering table and
   records them in demo_edge_kept (bit i for marker i). */
void edge_markers(int depth);

extern uint32_t demo_edge_kept;
