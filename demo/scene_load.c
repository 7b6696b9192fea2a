/* Loads the scene overlay (scene.h) from the copy the executable carries. */
#include "scene.h"

#include "bios.h"
#include "cube.h"
#include "gfx.h"
#include "stream.h"

extern const char scene_image[], scene_image_end[];

const SceneOverlay* scene_load(void) {
  char* dst = (char*)SCENE_AT;
  for (const char* p = scene_image; p < scene_image_end; ++p) *dst++ = *p;
  bios_flush_cache();
  return (const SceneOverlay*)SCENE_AT;
}
