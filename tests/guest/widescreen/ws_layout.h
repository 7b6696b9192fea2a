/* The widescreen guest program's data, shared by the program and its host
   test: a row of objects of each of the six cull kinds, x from -120 to 440
   in steps of 16, and their keep bitmap (bit i for object i). */
#pragma once

#include <stdint.h>

#define WS_KINDS 6
#define WS_ROW 36
#define WS_COUNT (WS_KINDS * WS_ROW)
#define WS_KEEP_WORDS ((WS_COUNT + 31) / 32)
#define WS_X(i) (-120 + 16 * (i))
#define WS_DEPTH 400
#define WS_PLAYING 2        /* the gameplay state the program runs in */
#define WS_TYPE(i) (1 + ((i) & 1)) /* type 1: a full spawn queue, type 2: one with room */

struct ws_object {
  int16_t x;
  uint8_t kind, type;
  int16_t z, y;
};
