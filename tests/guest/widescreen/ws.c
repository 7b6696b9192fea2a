/* The widescreen road end to end: a row of objects of each cull kind goes
   through cull_object (ws_cull.S), whose compare sites the widescreen layer
   widens when the interpreter runs it, and the keep bitmap is written to
   ws_keep. Then one frame is drawn through an ordering table and DMA channel
   2: the kept objects as flat triangles, one row per kind, and after the last
   empty nodes a HUD layer of textured quads, rectangles and a sprite in three
   clusters (left, centre, right). The host test compares the bitmap with
   what the hooks predict and the frame with its golden picture. Prints
   "PASS widescreen". */
#include <stdint.h>

#include "check.h"
#include "gpu_dma.h"
#include "ws_layout.h"

#define OT_LEN 16

int cull_object(struct ws_object* o);

/* What the host test and the widescreen configuration read. */
struct ws_object ws_objects[WS_COUNT];
uint32_t ws_keep[WS_KEEP_WORDS];
int16_t ws_forward[3];
uint16_t ws_queue_counts[3];
volatile uint32_t ws_game_state;

static uint32_t ot[OT_LEN];
static uint32_t prims[2048];
static struct ot_pool pool = {prims, 0};

static void add_prim(int depth, const uint32_t* words, uint32_t n) { ot_add(ot, depth, &pool, words, n); }

static void cull_row(void) {
  ws_forward[0] = 0;
  ws_forward[1] = 4096;
  ws_forward[2] = 0;
  ws_queue_counts[0] = 6; /* of 8: full with a reserve of 2 */
  ws_queue_counts[1] = 2;
  ws_game_state = WS_PLAYING;
  for (int k = 0; k < WS_KINDS; ++k)
    for (int j = 0; j < WS_ROW; ++j) {
      struct ws_object* o = &ws_objects[k * WS_ROW + j];
      o->x = (int16_t)WS_X(j);
      o->kind = (uint8_t)k;
      o->type = (uint8_t)WS_TYPE(j);
      o->z = WS_DEPTH;
      o->y = 100;
    }
  for (int i = 0; i < WS_COUNT; ++i)
    if (cull_object(&ws_objects[i])) ws_keep[i / 32] |= 1u << (i % 32);
}

/* A 16 x 16 checker, 15-bit, at (640, 0). */
static void upload_texture(void) {
  GP0 = 0xA0000000;
  GP0 = gpu_xy(640, 0);
  GP0 = 16u << 16 | 16u;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; x += 2) {
      uint32_t a = ((x / 4 + y / 4) & 1) ? 0x7C1F : 0x03FF, b = (((x + 1) / 4 + y / 4) & 1) ? 0x7C1F : 0x03FF;
      GP0 = a | b << 16;
    }
}

static void textured_quad(uint32_t* w, int x0, int y0, int x1, int y1) {
  const uint32_t q[] = {0x2C808080, gpu_xy(x0, y0), 0x00000000, gpu_xy(x1, y0), 0x010A000F,
                        gpu_xy(x0, y1), 0x00000F00, gpu_xy(x1, y1), 0x00000F0F};
  for (int i = 0; i < 9; ++i) w[i] = q[i];
}

static void build_frame(void) {
  const uint32_t env[] = {0xE1000600, 0xE2000000, 0xE3000000, 0xE4000000 | 239u << 10 | 319u, 0xE5000000,
                          0xE6000000};
  const uint32_t clear[] = {0x02201008, gpu_xy(0, 0), gpu_xy(320, 240)};
  add_prim(OT_LEN - 1, clear, 3);
  add_prim(OT_LEN - 1, env, 6);
  /* The kept objects, one row of triangles per kind. */
  static const uint32_t colours[WS_KINDS] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00};
  for (int i = 0; i < WS_COUNT; ++i) {
    if (!(ws_keep[i / 32] & (1u << (i % 32)))) continue;
    const int x = ws_objects[i].x, y = 16 + 28 * ws_objects[i].kind;
    const uint32_t tri[] = {0x20000000 | colours[ws_objects[i].kind], gpu_xy(x, y), gpu_xy(x + 6, y + 14), gpu_xy(x - 6, y + 14)};
    add_prim(8, tri, 4);
  }
  /* The HUD: left, centre and right clusters, each a textured quad with a bar
     or a sprite right beside it. */
  uint32_t hud[64];
  uint32_t n = 0;
  hud[n++] = 0xE100010A; /* texture page 10, 15-bit, for the sprite */
  textured_quad(&hud[n], 8, 200, 40, 216);
  n += 9;
  const uint32_t left_bar[] = {0x60C0C0C0, gpu_xy(44, 204), 8u << 16 | 40u};
  for (int i = 0; i < 3; ++i) hud[n++] = left_bar[i];
  textured_quad(&hud[n], 136, 208, 168, 224);
  n += 9;
  const uint32_t sprite[] = {0x7C808080, gpu_xy(172, 208), 0x00000000};
  for (int i = 0; i < 3; ++i) hud[n++] = sprite[i];
  const uint32_t right_bar[] = {0x60C0C0C0, gpu_xy(236, 204), 8u << 16 | 40u};
  for (int i = 0; i < 3; ++i) hud[n++] = right_bar[i];
  textured_quad(&hud[n], 280, 200, 312, 216);
  n += 9;
  add_prim(0, hud, n);
}

static void draw_frame(void) {
  MADR(2) = (uint32_t)&ot[OT_LEN - 1];
  BCR(2) = 0;
  CHCR(2) = 0x01000401;
  dma_wait(2);
  CHECK_EQ("list MADR", MADR(2), 0xFFFFFF);
}

int main(void) {
  check_begin("widescreen");
  cull_row();
  gpu_display_320x240();
  DPCR = 0x07654321 | 0x08000800;
  MADR(6) = (uint32_t)&ot[OT_LEN - 1];
  BCR(6) = OT_LEN;
  CHCR(6) = 0x11000002;
  dma_wait(6);
  upload_texture();
  build_frame();
  draw_frame();
  return check_done();
}
