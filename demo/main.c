/* A small demo of the console's main road, booted from its disc like a
   game. Every frame is built from the frame number and pad 1 alone: the
   scene goes through ordering tables and DMA channel 2, the cube through
   the GTE, the tune through two SPU voices; pad 1 moves the sprite, the
   memory card gets a save at frame 10 and the stream file is read from
   frame 20 on. The frame's scene is built by an overlay the demo loads
   at start-up (scene.h). A scene record at the game's addresses goes
   through the boot lifecycle in the first frames, enters field 1 and,
   once the stream is read, field 2. Interrupts stay masked: the demo polls VBlank and its
   devices, so what it does depends on the console's time only. Milestones
   go to the console output as "demo: ..." lines. */
#include <stdint.h>

#include "cube.h"
#include "demo.h"
#include "edge.h"
#include "field.h"
#include "gfx.h"
#include "hw.h"
#include "pad_card.h"
#include "scene.h"
#include "sound.h"
#include "stream.h"
#include "tty.h"

#define CARD_FRAME 10
#define STREAM_FRAME 20
#define SPEED 2

/* Pad bits (active low). */
#define PAD_UP 0x0010
#define PAD_RIGHT 0x0020
#define PAD_DOWN 0x0040
#define PAD_LEFT 0x0080

static DemoState s_state;
static const SceneGfx s_scene_gfx = {gfx_gouraud_quad, gfx_flat_tri, gfx_flat_quad, gfx_gouraud_tri, gfx_textured_quad,
                                     gfx_sprite,       gfx_rect,     gfx_text,      cube_draw,       stream_color,
                                     edge_markers};
static const char* s_card_line;
static int s_stream_reported;

/* Waits for VBlank, serving the drive whenever its line is up. Between two
   looks at I_STAT a short pause touches nothing but the CPU, so the wait
   costs the console's devices little. */
static void wait_vblank(void) {
  for (int spins = 0; spins < 400000; ++spins) {
    const uint32_t stat = I_STAT;
    if (stat & IRQ_CDROM) stream_poll();
    if (stat & IRQ_VBLANK) break;
    for (int i = 0; i < 32; ++i) __asm__ volatile("");
  }
  I_STAT = ~IRQ_VBLANK;
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static void move_player(DemoState* st, uint16_t buttons) {
  if (buttons != st->buttons)
    tty_printf("demo: pad %04X at %d,%d\n", buttons, st->player_x, st->player_y);
  st->buttons = buttons;
  if (!(buttons & PAD_LEFT)) st->player_x = (int16_t)clamp(st->player_x - SPEED, 8, SCREEN_W - 8);
  if (!(buttons & PAD_RIGHT)) st->player_x = (int16_t)clamp(st->player_x + SPEED, 8, SCREEN_W - 8);
  if (!(buttons & PAD_UP)) st->player_y = (int16_t)clamp(st->player_y - SPEED, 24, 200);
  if (!(buttons & PAD_DOWN)) st->player_y = (int16_t)clamp(st->player_y + SPEED, 24, 200);
}

static void card_step(void) {
  const char* why = card_save();
  if (why) {
    tty_printf("demo: card failed: %s\n", why);
    s_card_line = "CARD FAILED";
    return;
  }
  tty_puts("demo: card saved\n");
  why = card_load();
  if (why) {
    tty_printf("demo: card failed: %s\n", why);
    s_card_line = "CARD FAILED";
    return;
  }
  tty_puts("demo: card loaded\n");
  s_card_line = "CARD SAVED AND LOADED";
}

static void stream_report(DemoState* st) {
  st->stream_total = stream_total();
  st->stream_done = stream_poll();
  if (s_stream_reported || st->stream_total == 0) return;
  const int failed = stream_failed();
  if (failed) {
    if (failed > 0)
      tty_printf("demo: stream failed at sector %d\n", failed - 1);
    else
      tty_printf("demo: stream failed: drive error after %d sectors\n", st->stream_done);
    s_stream_reported = 1;
  } else if (st->stream_done == st->stream_total) {
    tty_printf("demo: stream ok (%d sectors)\n", st->stream_done);
    s_stream_reported = 1;
  }
}

int main(void) {
  I_MASK = 0;
  I_STAT = 0;
  DICR = 0;
  tty_puts("demo: start\n");

  gfx_init();
  gfx_upload_textures();
  cube_init();
  sound_init();
  sio_setup();
  field_init();
  const SceneOverlay* scene = scene_load();
  if (stream_open())
    tty_printf("demo: stream found (%d sectors)\n", stream_total());
  else
    tty_puts("demo: no stream on the disc\n");

  DemoState* st = &s_state;
  st->buttons = 0xFFFF;
  st->player_x = SCREEN_W / 2;
  st->player_y = 176;

  for (;; ++st->frame) {
    move_player(st, pad_read());
    st->note = sound_step(st->frame);
    if (st->frame == CARD_FRAME) card_step();
    if (st->frame == STREAM_FRAME) stream_start();
    stream_report(st);
    field_step(st->frame, st->stream_total > 0 && st->stream_done == st->stream_total && !stream_failed());
    st->card_text = s_card_line;

    gfx_begin(st->frame);
    scene->draw(st, &s_scene_gfx);
    gfx_end();
    wait_vblank();
    gfx_show();
    if (st->frame == 0) tty_puts("demo: first frame\n");
  }
  return 0;
}
