/* The scene builder, an overlay: its code is not part of the demo's
   executable but an image the demo copies to SCENE_AT, above the
   executable, at start-up and calls through the header at that address,
   the way a game loads the code of its scenes. The overlay reaches the
   demo's drawing routines through the table the demo hands it. */
#pragma once

#include <stdint.h>

#include "demo.h"

#define SCENE_AT 0x80100000u

/* The demo's routines the scene draws with (gfx.h, cube.h, stream.h, edge.h). */
typedef struct SceneGfx {
  void (*gouraud_quad)(int depth, const uint32_t color[4], const int16_t v[8]);
  void (*flat_tri)(int depth, uint32_t color, int semi, const int16_t v[6]);
  void (*flat_quad)(int depth, uint32_t color, const int16_t v[8]);
  void (*gouraud_tri)(int depth, const uint32_t color[3], const int16_t v[6]);
  void (*textured_quad)(int depth, uint32_t color, const int16_t v[8]);
  void (*sprite)(int depth, int x, int y, uint32_t color);
  void (*rect)(int depth, int x, int y, int w, int h, uint32_t color);
  void (*text)(int depth, int x, int y, uint32_t color, const char* s);
  void (*cube)(uint32_t frame, int cx, int cy);
  uint32_t (*stream_color)(int i);
  void (*edge_markers)(int depth);
} SceneGfx;

/* What the overlay holds at SCENE_AT. */
typedef struct SceneOverlay {
  /* Builds frame state->frame into the ordering table. */
  void (*draw)(const DemoState* state, const SceneGfx* gfx);
} SceneOverlay;

/* Copies the overlay to SCENE_AT and returns its header (scene_load.c). */
const SceneOverlay* scene_load(void);
