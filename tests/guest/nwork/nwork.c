/* Three frames drawn the way a game paces them: each starts at a VBlank,
   uploads a texture of that frame's colours by a channel-2 block, and walks
   an ordering table of a fill, the drawing environment, a shaded quad, a
   flat triangle, a textured quad and a line in linked-list mode; the
   program waits one more VBlank so that the last frame ends too. Prints
   "PASS nwork", or a FAIL line when a VBlank or a transfer does not come. */
#include <stdint.h>

#include "bios.h"
#include "check.h"
#include "gpu_dma.h"
#include "vblank.h"

#define I_MASK REG(0x1F801074)
#define OT_LEN 8
#define FRAMES 3

static uint32_t ot[OT_LEN];
static uint32_t prims[128];
static uint32_t texture[16 * 16 / 2];

/* A 16 x 16 checker of two colours that change with the frame, to
   (640, 0). */
static void upload_texture(int frame) {
  const uint32_t a = 0x001F + (uint32_t)frame * 0x0400, b = 0x7C00 + (uint32_t)frame;
  for (int i = 0; i < 16 * 16 / 2; ++i) texture[i] = ((i / 8 + i / 32) & 1) ? (a | b << 16) : (b | a << 16);
  GP0 = 0xA0000000;
  GP0 = gpu_xy(640, 0);
  GP0 = 16u << 16 | 16u;
  __asm__ volatile("" : : : "memory"); /* the DMA reads what was just written */
  MADR(2) = (uint32_t)texture;
  BCR(2) = 8u << 16 | 16u;
  CHCR(2) = 0x01000201;
  dma_wait(2);
}

static void draw_frame(int frame) {
  struct ot_pool pool = {prims, 0};
  for (int i = 0; i < OT_LEN; ++i) ot[i] = i ? gpu_phys(&ot[i - 1]) : 0xFFFFFF;
  const int dx = frame * 10;
  const uint32_t env[] = {0xE1000600, 0xE2000000, 0xE3000000, 0xE4000000 | 239u << 10 | 319u, 0xE5000000,
                          0xE6000000};
  const uint32_t clear[] = {0x02100808, gpu_xy(0, 0), gpu_xy(320, 240)};
  const uint32_t quad[] = {0x380000FF, gpu_xy(20 + dx, 30),  0x0000FF00, gpu_xy(300, 50),
                           0x00FF0000, gpu_xy(40, 210), 0x00FFFFFF, gpu_xy(280, 200)};
  const uint32_t tri[] = {0x2000C0C0, gpu_xy(160, 20 + dx), gpu_xy(240, 140), gpu_xy(90, 120)};
  const uint32_t tquad[] = {0x2C808080, gpu_xy(200 - dx, 150), 0x00000000, gpu_xy(260, 140),
                            0x010A000F, gpu_xy(210, 220), 0x00000F00, gpu_xy(270, 210), 0x00000F0F};
  const uint32_t line[] = {0x40FFFFFF, gpu_xy(0, dx), gpu_xy(319, 239)};
  ot_add(ot, OT_LEN - 1, &pool, clear, 3);
  ot_add(ot, OT_LEN - 1, &pool, env, 6);
  ot_add(ot, 5, &pool, quad, 8);
  ot_add(ot, 4, &pool, tri, 4);
  ot_add(ot, 2, &pool, tquad, 9);
  ot_add(ot, 0, &pool, line, 3);
  /* The table and packets are plain stores: without the barrier the
     compiler may sink one past the channel's start, and the walk would read
     the word it replaces. */
  __asm__ volatile("" : : : "memory");
  MADR(2) = (uint32_t)&ot[OT_LEN - 1];
  BCR(2) = 0;
  CHCR(2) = 0x01000401;
  dma_wait(2);
  CHECK_EQ("list walked", MADR(2), 0xFFFFFF);
}

int main(void) {
  check_begin("nwork");
  gpu_display_320x240();
  DPCR = 0x07654321 | 0x00000800; /* channel 2 on */
  CHECK_EQ("handler installed", (uint32_t)bios_set_irq_handler(0, on_vblank), 0);
  I_MASK = 1u;
  bios_exit_critical_section();
  for (int frame = 0; frame < FRAMES; ++frame) {
    if (!CHECK_EQ("VBlank before the frame", wait_vblank(), 1)) break;
    upload_texture(frame);
    draw_frame(frame);
  }
  CHECK_EQ("VBlank after the last frame", wait_vblank(), 1);
  I_MASK = 0;
  return check_done();
}
