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

#define REG(a) (*(volatile uint32_t*)(a))
#define GP0 REG(0x1F801810)
#define GP1 REG(0x1F801814)
#define MADR(n) REG(0x1F801080 + 16 * (n))
#define BCR(n) REG(0x1F801084 + 16 * (n))
#define CHCR(n) REG(0x1F801088 + 16 * (n))
#define DPCR REG(0x1F8010F0)
#define DICR REG(0x1F8010F4)

#define BUSY 0x01000000u
#define OT_LEN 16

static uint32_t ot[OT_LEN];
static uint32_t prims[256];
static uint32_t prim_used;
static uint32_t texture[16 * 16 / 2];

static uint32_t xy(int x, int y) { return (uint32_t)(y & 0x7FF) << 16 | (uint32_t)(x & 0x7FF); }
static uint32_t phys(const void* p) { return (uint32_t)p & 0xFFFFFF; }

/* Links a packet of n words at the front of an ordering-table entry. */
static void add_prim(int depth, const uint32_t* words, uint32_t n) {
  uint32_t* p = &prims[prim_used];
  prim_used += n + 1;
  p[0] = n << 24 | (ot[depth] & 0xFFFFFF);
  for (uint32_t i = 0; i < n; ++i) p[1 + i] = words[i];
  ot[depth] = (ot[depth] & 0xFF000000) | phys(p);
}

static void wait_channel(int n) {
  int spins = 0;
  while ((CHCR(n) & BUSY) && spins < 1000000) ++spins;
  CHECK_EQ("channel done", CHCR(n) & BUSY, 0);
}

static void display_setup(void) {
  GP1 = 0x00000000;              /* reset */
  GP1 = 0x08000001;              /* 320 x 240, NTSC, 15-bit */
  GP1 = 0x05000000;              /* display from (0, 0) */
  GP1 = 0x06C60260;              /* horizontal range */
  GP1 = 0x07042018;              /* vertical range */
  GP1 = 0x04000002;              /* DMA: CPU to GP0 */
  GP1 = 0x03000000;              /* display on */
}

static void clear_table(void) {
  MADR(6) = (uint32_t)&ot[OT_LEN - 1];
  BCR(6) = OT_LEN;
  CHCR(6) = 0x11000002;
  wait_channel(6);
  CHECK_EQ("OTC end marker", ot[0], 0xFFFFFF);
  for (int i = 1; i < OT_LEN; ++i) CHECK_EQ("OTC link", ot[i], phys(&ot[i - 1]));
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
  GP0 = xy(640, 0);
  GP0 = 16u << 16 | 16u;
  MADR(2) = (uint32_t)texture;
  BCR(2) = 8u << 16 | 16u; /* 8 blocks of 16 words */
  CHCR(2) = 0x01000201;
  wait_channel(2);
  CHECK_EQ("block MADR", MADR(2), phys(texture) + sizeof texture);
  CHECK_EQ("block flag", DICR & 0x7F000000, 0x04000000);
  DICR = 0x00C40000 | 0x04000000;
}

static void build_frame(void) {
  /* Deepest entry first: the drawing environment and the background. */
  const uint32_t env[] = {0xE1000600, 0xE2000000, 0xE3000000, 0xE4000000 | 239u << 10 | 319u, 0xE5000000,
                          0xE6000000};
  const uint32_t clear[] = {0x02301008, xy(0, 0), xy(320, 240)};
  add_prim(OT_LEN - 1, clear, 3);
  add_prim(OT_LEN - 1, env, 6);
  /* A shaded quad across the middle. */
  const uint32_t quad[] = {0x380000FF, xy(20, 30),  0x0000FF00, xy(300, 50),
                           0x00FF0000, xy(40, 210), 0x00FFFFFF, xy(280, 200)};
  add_prim(12, quad, 8);
  /* Two flat triangles, one half transparent. */
  const uint32_t tri[] = {0x2000C0C0, xy(160, 20), xy(240, 140), xy(90, 120)};
  const uint32_t semi[] = {0x22C04000, xy(60, 60), xy(200, 100), xy(100, 180)};
  add_prim(8, tri, 4);
  add_prim(7, semi, 4);
  /* The texture on a quad and on a sprite (texture page 10, 15-bit). */
  const uint32_t tquad[] = {0x2C808080, xy(200, 150), 0x00000000, xy(260, 140),
                            0x010A000F, xy(210, 220), 0x00000F00, xy(270, 210), 0x00000F0F};
  const uint32_t sprite[] = {0xE100050A, 0x64808080, xy(20, 180), 0x00000000, xy(32, 32)};
  add_prim(4, tquad, 9);
  add_prim(4, sprite, 5);
  /* Lines on top, and a small rectangle. */
  const uint32_t line[] = {0x40FFFFFF, xy(0, 0), xy(319, 239)};
  const uint32_t poly[] = {0x48FFFF00, xy(10, 10), xy(100, 20), xy(50, 90), xy(10, 10), 0x55555555};
  const uint32_t rect[] = {0x6000FF00, xy(290, 10), xy(20, 12)};
  add_prim(2, line, 3);
  add_prim(1, poly, 6);
  add_prim(0, rect, 3);
}

static void draw_frame(void) {
  MADR(2) = (uint32_t)&ot[OT_LEN - 1];
  BCR(2) = 0;
  CHCR(2) = 0x01000401;
  wait_channel(2);
  CHECK_EQ("list MADR", MADR(2), 0xFFFFFF);
  CHECK_EQ("list flag", DICR & 0x7F000000, 0x04000000);
  CHECK_EQ("line high", DICR >> 31, 1);
  DICR = 0x00C40000 | 0x04000000;
  CHECK_EQ("line low", DICR >> 31, 0);
}

int main(void) {
  check_begin("dma");
  display_setup();
  DPCR = 0x07654321 | 0x08000800; /* channels 2 and 6 on */
  DICR = 0x00C40000;              /* master, channels 2 and 6 */
  clear_table();
  upload_texture();
  build_frame();
  draw_frame();
  return check_done();
}
