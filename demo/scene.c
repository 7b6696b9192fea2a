/* The scene overlay (scene.h): the scene of one frame, a function of the
   frame number and the demo's state alone: a shaded backdrop, flat, shaded,
   half-transparent and textured shapes that move with the frame, the GTE
   cube, the markers past the view's edges, the sprite pad 1 moves, the
   stream's progress bar and the text lines. */
#include "gfx.h"
#include "scene.h"
#include "trig.h"

static void put_dec(char* out, uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i, v /= 10) out[i] = (char)('0' + v % 10);
}

static void put_hex(char* out, uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i, v >>= 4) out[i] = "0123456789ABCDEF"[v & 15];
}

void scene_draw(const DemoState* st, const SceneGfx* gfx) {
  const uint32_t n = st->frame;
  const int t = (int)(n & 255);

  /* Backdrop: a shaded quad whose top colour cycles. */
  const int16_t full[8] = {0, 0, SCREEN_W, 0, 0, SCREEN_H, SCREEN_W, SCREEN_H};
  const uint32_t sky[4] = {rgb(32 + isin(t) / 128, 16, 96), rgb(16, 32 + icos(t) / 128, 96), rgb(8, 8, 24),
                           rgb(8, 8, 24)};
  gfx->gouraud_quad(OT_LEN - 2, sky, full);

  /* A flat triangle turning at the top left, a half-transparent one over it. */
  int16_t tri[6], semi[6];
  for (int i = 0; i < 3; ++i) {
    const int a = t * 2 + i * 85;
    tri[2 * i] = (int16_t)(56 + isin(a) * 36 / 4096);
    tri[2 * i + 1] = (int16_t)(72 + icos(a) * 36 / 4096);
    semi[2 * i] = (int16_t)(72 + isin(-a) * 30 / 4096);
    semi[2 * i + 1] = (int16_t)(80 + icos(-a) * 30 / 4096);
  }
  gfx->flat_tri(40, rgb(240, 200, 40), 1, semi);
  gfx->flat_tri(41, rgb(200, 40, 40), 0, tri);

  /* A flat quad and a shaded triangle at the bottom left. */
  const int dy = isin(t * 3) * 6 / 4096;
  const int16_t quad[8] = {16, (int16_t)(150 + dy), 60, (int16_t)(144 + dy), 20, (int16_t)(196 + dy), 66,
                           (int16_t)(190 + dy)};
  gfx->flat_quad(42, rgb(40, 160, 220), quad);
  const int16_t gtri[6] = {78, 196, 110, 140, 132, 200};
  const uint32_t gcol[3] = {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255)};
  gfx->gouraud_tri(42, gcol, gtri);

  /* The checker texture on a quad that swings at the right. */
  const int sw = isin(t * 2) * 20 / 4096;
  const int16_t tq[8] = {(int16_t)(236 + sw), 52, (int16_t)(300 + sw), 60, (int16_t)(232 - sw), 118,
                         (int16_t)(296 - sw), 110};
  gfx->textured_quad(43, 0x808080, tq);

  gfx->cube(n, 160, 116);

  /* The markers past the view's edges, kept only where a wider view shows
     them. */
  gfx->edge_markers(3);

  /* The sprite that follows pad 1. */
  gfx->sprite(2, st->player_x - 8, st->player_y - 8, 0x808080);

  /* The stream's progress: a slot per sector, coloured by its data. */
  if (st->stream_total > 0) {
    const int w = 256 / st->stream_total;
    gfx->rect(5, 31, 203, w * st->stream_total + 2, 8, rgb(60, 60, 60));
    for (int i = 0; i < st->stream_done && i < 64; ++i) gfx->rect(4, 32 + i * w, 204, w, 6, gfx->stream_color(i));
  }

  /* Text. */
  char line[40] = "FRAME 00000  PAD FFFF  X 000 Y 000";
  put_dec(line + 6, n % 100000, 5);
  put_hex(line + 17, st->buttons, 4);
  put_dec(line + 25, (uint32_t)st->player_x, 3);
  put_dec(line + 31, (uint32_t)st->player_y, 3);
  gfx->text(0, 24, 16, 0x808080, "CORVANE DEMO");
  gfx->text(0, 16, 216, 0x606060, line);
  if (st->card_text) gfx->text(0, 16, 226, 0x408060, st->card_text);
  if (st->note >= 0) {
    char music[] = "NOTE 00";
    put_dec(music + 5, (uint32_t)st->note, 2);
    gfx->text(0, 240, 16, 0x806040, music);
  }
}

const SceneOverlay scene_overlay __attribute__((section(".overlay.header"), used)) = {scene_draw};
