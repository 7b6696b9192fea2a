/* The demo's shared state: what the frame shows besides its number. */
#pragma once

#include <stdint.h>

typedef struct DemoState {
  uint32_t frame;
  uint16_t buttons;      /* pad 1, active low; 0xFFFF without a pad */
  int16_t player_x, player_y;
  const char* card_text; /* the memory card's line on screen */
  int stream_done, stream_total; /* sectors */
  int note;                      /* the tune's current note, -1 while silent */
} DemoState;
