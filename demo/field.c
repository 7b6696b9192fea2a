/* The scene record, stepped once a frame (see field.h). */
#include "field.h"

#include "hw.h"
#include "tty.h"

/* What the scene pointer points at: the field's own data. */
static uint32_t s_scene_data[4] __attribute__((aligned(4)));
static unsigned s_field;

static void enter_field(unsigned id) {
  s_scene_data[0] = id;
  REG32(FIELD_SCENE_POINTER) = (uint32_t)s_scene_data;
  REG16(FIELD_ID_HALF) = (uint16_t)id;
  REG32(FIELD_MODULE_WORD) = 4;
  s_field = id;
  tty_printf("demo: field %u\n", id);
}

void field_init(void) {
  REG32(FIELD_MODULE_WORD) = 0;
  REG32(FIELD_SCENE_POINTER) = 0;
  REG16(FIELD_ID_HALF) = 0;
  REG32(FIELD_REQUESTED_MODULE) = 0;
  REG32(FIELD_ACTIVE_MODULE) = 0;
  s_field = 0;
}

/* Each stage holds two frames, so that a reader looking once a VBlank sees
   it even when a frame runs late (the first frame shares its VBlank with
   the start-up's). */
void field_step(uint32_t frame, int stream_read) {
  switch (frame) {
    case 2: REG32(FIELD_REQUESTED_MODULE) = 1; return;
    case 4: REG32(FIELD_ACTIVE_MODULE) = 1; return;
    case 6:
      REG32(FIELD_REQUESTED_MODULE) = 0;
      REG32(FIELD_ACTIVE_MODULE) = 0xFFFFFFFFu;
      return;
    case 8: enter_field(FIELD_FIRST); return;
    default: break;
  }
  if (stream_read && s_field == FIELD_FIRST) enter_field(FIELD_SECOND);
}
