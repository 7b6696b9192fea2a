/* Draws one 320 x 240 frame the way a game does: the ordering table is
   cleared by DMA channel 6, a texture goes to VRAM by a channel-2 block
   transfer, the primitives are linked into the table's entries, and
   channel 2 walks the table in linked-list mode. Between the steps it
   checks what the console makes visible: the cleared table's words, CHCR's
   busy bit, MADR after each transfer and the DICR completion flags. Prints
   "PASS dma" or one FAIL line per wrong value; the host test then compares
   the frame in VRAM with its golden picture. */
#include <stdint.h>

#include "check.h"
#include "gpu_dma.h"

#define OT_LEN 16

static uint32_t ot[OT_LEN];
static uint32_t prims[256];
static struct ot_pool pool = {prims, 0};
static uint32_t texture[16 * 16 / 2];

static void add_prim(int depth, const uint32_t* words, uint32_t n) { ot_add(ot, depth, &pool, words, n); }

static void clear_table(void) {
  MADR(6) = (uint32_t)&ot[OT_LEN - 1];
  BCR(6) = OT_LEN;
  CHCR(6) = 0x11000002;
  dma_wait(6);
  CHECK_EQ("OTC end marker", ot[0], 0xFFFFFF);
  for (int i = 1; i < OT_LEN; ++i) CHECK_EQ("OTC link", ot[i], gpu_phys(&ot[i - 1]));
  CHECK_EQ("OTC keeps MADR", MADR(6), (uint32_t)&ot[OT_LEN - 1]);
  CHECK_EQ("OTC flag", DICR & 0x7F000000, 0x40000000);
  DICR = 0x00C40000 | 0x40000000; /* acknowledge */
}

/* A 16 x 16 checker of two colours, 15-bit, to (640, 0) by block DMA. */
static void upload_texture(void) {
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; x += 2) {
      uint32_t a = ((x / 4 + y / 4) & 1) ? 0x7C1F : 0x03FF, b = (((x + 1) / 4 + y / 4) & 1) ? 0x7C1F : 0x03FF;
      texture[(y * 16 + x) / 2] = a | b << 16;
    }
  GP0 = 0xA0000000;
  GP0 = gpu_xy(640, 0);
  GP0 = 16u << 16 | 16u;
  MADR(2) = (uint32_t)texture;
  BCR(2) = 8u << 16 | 16u; /* 8 blocks of 16 words */
  CHCR(2) = 0x01000201;
  dma_wait(2);
  CHECK_EQ("block MADR", MADR(2), gpu_phys(texture) + sizeof texture);
  CHECK_EQ("block flag", DICR & 0x7F000000, 0x04000000);
  DICR = 0x00C40000 | 0x04000000;
}

static void build_frame(void) {
  /* Deepest entry first: the drawing environment and the background. */
  const uint32_t env[] = {0xE1000600, 0xE2000000, 0xE3000000, 0xE4000000 | 239u << 10 | 319u, 0xE5000000,
                          0xE6000000};
  const uint32_t clear[] = {0x02301008, gpu_xy(0, 0), gpu_xy(320, 240)};
  add_prim(OT_LEN - 1, clear, 3);
  add_prim(OT_LEN - 1, env, 6);
  /* A shaded quad across the middle. */
  const uint32_t quad[] = {0x380000FF, gpu_xy(20, 30),  0x0000FF00, gpu_xy(300, 50),
                           0x00FF0000, gpu_xy(40, 210), 0x00FFFFFF, gpu_xy(280, 200)};
  add_prim(12, quad, 8);
  /* Two flat triangles, one half transparent. */
  const uint32_t tri[] = {0x2000C0C0, gpu_xy(160, 20), gpu_xy(240, 140), gpu_xy(90, 120)};
  const uint32_t semi[] = {0x22C04000, gpu_xy(60, 60), gpu_xy(200, 100), gpu_xy(100, 180)};
  add_prim(8, tri, 4);
  add_prim(7, semi, 4);
  /* The texture on a quad and on a sprite (texture page 10, 15-bit). */
  const uint32_t tquad[] = {0x2C808080, gpu_xy(200, 150), 0x00000000, gpu_xy(260, 140),
                            0x010A000F, gpu_xy(210, 220), 0x00000F00, gpu_xy(270, 210), 0x00000F0F};
  const uint32_t sprite[] = {0xE100050A, 0x64808080, gpu_xy(20, 180), 0x00000000, gpu_xy(32, 32)};
  add_prim(4, tquad, 9);
  add_prim(4, sprite, 5);
  /* Lines on top, and a small rectangle. */
  const uint32_t line[] = {0x40FFFFFF, gpu_xy(0, 0), gpu_xy(319, 239)};
  const uint32_t poly[] = {0x48FFFF00, gpu_xy(10, 10), gpu_xy(100, 20), gpu_xy(50, 90), gpu_xy(10, 10), 0x55555555};
  const uint32_t rect[] = {0x6000FF00, gpu_xy(290, 10), gpu_xy(20, 12)};
  add_prim(2, line, 3);
  add_prim(1, poly, 6);
  add_prim(0, rect, 3);
}

static void draw_frame(void) {
  MADR(2) = (uint32_t)&ot[OT_LEN - 1];
  BCR(2) = 0;
  CHCR(2) = 0x01000401;
  dma_wait(2);
  CHECK_EQ("list MADR", MADR(2), 0xFFFFFF);
  CHECK_EQ("list flag", DICR & 0x7F000000, 0x04000000);
  CHECK_EQ("line high", DICR >> 31, 1);
  DICR = 0x00C40000 | 0x04000000;
  CHECK_EQ("line low", DICR >> 31, 0);
}

int main(void) {
  check_begin("dma");
  gpu_display_320x240();
  DPCR = 0x07654321 | 0x08000800; /* channels 2 and 6 on */
  DICR = 0x00C40000;              /* master, channels 2 and 6 */
  clear_table();
  upload_texture();
  build_frame();
  draw_frame();
  return check_done();
}
