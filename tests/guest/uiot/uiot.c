/* A UI ordering table drawn the way the game's field UI draws one, three
   frames paced by VBlank. The table lives in one of the game's two UI
   buffers, its last entry at the buffer + 0x80F0 (the entry the GPU is
   handed), the buffer's packets at its start, and the word at 0x800C426C
   names the buffer of the frame: frame 0 uses the first buffer, frame 1 the
   second, and frame 2 the first again while the word names a buffer of the
   program's own, so the table is not the one the word names. Each table
   links the drawing environment (E1 to E6), flat and shaded polygons, a
   textured quad, sprites and tiles, a line and flat and shaded polylines
   with their terminators, and goes to the GPU by DMA channel 2 in
   linked-list mode. A texture for the textured packets goes to (640, 0) by
   a channel-2 block first; its rectangle and texels stay in ui_rect and
   ui_texture for the host.

   Everything else the program keeps (code, data, stack) stays clear of the
   game's words at 0x800C3EA4 and above, and of the HUD packets below the
   buffers. Prints "PASS uiot", or a FAIL line for a DMA transfer that does
   not end as it should or a table the walk changed. */
#include <stdint.h>

#include "bios.h"
#include "check.h"
#include "gpu_dma.h"
#include "vblank.h"

#define I_MASK REG(0x1F801074)
#define FRAMES 3

#define UI_POINTER_WORD (*(volatile uint32_t*)0x800C426Cu)
#define UI_BUFFER_A 0x800B249Cu
#define UI_BUFFER_B 0x800BA590u
#define UI_ENTRY 0x80F0u
#define OT_LEN 8

/* The texture's RECT (x, y, w, h) and texels, as an image-load call takes
   them. */
int16_t ui_rect[4] = {640, 0, 16, 16};
uint32_t ui_texture[16 * 16 / 2];
/* A buffer the game does not know: frame 2's word names it. */
uint32_t ui_other_buffer[4];
/* The head each frame sent. */
uint32_t ui_heads[FRAMES];

static void display_setup(void) {
  gpu_display_320x240();
  /* The environment the UI draws in, set directly once. */
  GP0 = 0xE1000600;
  GP0 = 0xE3000000;
  GP0 = 0xE4000000 | 239u << 10 | 319u;
  GP0 = 0xE5000000;
}

/* A 16 x 16 checker of two 15-bit colours, to (640, 0) by block DMA. */
static void upload_texture(void) {
  for (int i = 0; i < 16 * 16 / 2; ++i) ui_texture[i] = ((i / 2 + i / 32) & 1) ? 0x7C1F03FFu : 0x03FF7C1Fu;
  GP0 = 0xA0000000;
  GP0 = gpu_xy(ui_rect[0], ui_rect[1]);
  GP0 = (uint32_t)ui_rect[3] << 16 | (uint32_t)ui_rect[2];
  __asm__ volatile("" : : : "memory");
  MADR(2) = (uint32_t)ui_texture;
  BCR(2) = 8u << 16 | 16u;
  CHCR(2) = 0x01000201;
  dma_wait(2);
}

/* The table of a frame in buffer, its entries ending at buffer + 0x80F0;
   returns the head. Packets move with the frame so that no two frames'
   tables are alike. */
static uint32_t* build_table(uint32_t buffer, int frame) {
  uint32_t* ot = (uint32_t*)(buffer + UI_ENTRY) - (OT_LEN - 1);
  struct ot_pool pool = {(uint32_t*)buffer, 0};
  for (int i = 0; i < OT_LEN; ++i) ot[i] = i ? gpu_phys(&ot[i - 1]) : 0xFFFFFF;
  const int d = frame * 4;
  const uint32_t env[] = {0xE1000600, 0xE2000000, 0xE3000000, 0xE4000000 | 239u << 10 | 319u, 0xE5000000,
                          0xE6000000};
  const uint32_t window[] = {0x2000C0C0, gpu_xy(8, 8), gpu_xy(312, 8), gpu_xy(8, 64)};
  const uint32_t shaded[] = {0x380000FF, gpu_xy(16 + d, 16), 0x0000FF00, gpu_xy(120, 16),
                             0x00FF0000, gpu_xy(16, 56),     0x00FFFFFF, gpu_xy(120, 56)};
  /* Texture page 10 (640, 0), 15-bit; the texels of the upload. */
  const uint32_t textured[] = {0x2C808080, gpu_xy(200, 16 + d), 0x00000000, gpu_xy(216, 16 + d), 0x010A000F,
                               gpu_xy(200, 32 + d), 0x00000F00, gpu_xy(216, 32 + d), 0x00000F0F};
  const uint32_t sprite[] = {0xE100050A, 0x64808080, gpu_xy(240 + d, 16), 0x00000000, gpu_xy(16, 16)};
  const uint32_t small[] = {0x74808080, gpu_xy(260, 40 + d), 0x00000404};
  const uint32_t tile[] = {0x6000FF00, gpu_xy(290, 10), gpu_xy(20, 12)};
  const uint32_t dot[] = {0x68FFFFFF, gpu_xy(300 - d, 30)};
  const uint32_t line[] = {0x40FFFFFF, gpu_xy(8, 70 + d), gpu_xy(312, 70 + d)};
  const uint32_t poly[] = {0x48FFFF00, gpu_xy(10, 80), gpu_xy(100, 90 + d), gpu_xy(50, 120), 0x55555555};
  const uint32_t shaded_poly[] = {0x58FF0000, gpu_xy(150, 80), 0x0000FF00, gpu_xy(200 + d, 100),
                                  0x000000FF, gpu_xy(250, 80), 0x50005000};
  ot_add(ot, OT_LEN - 1, &pool, env, 6);
  ot_add(ot, 6, &pool, window, 4);
  ot_add(ot, 5, &pool, shaded, 8);
  ot_add(ot, 4, &pool, textured, 9);
  ot_add(ot, 4, &pool, sprite, 5);
  ot_add(ot, 3, &pool, small, 3);
  ot_add(ot, 3, &pool, tile, 3);
  ot_add(ot, 2, &pool, dot, 2);
  ot_add(ot, 1, &pool, line, 3);
  ot_add(ot, 0, &pool, poly, 5);
  ot_add(ot, 0, &pool, shaded_poly, 7);
  return &ot[OT_LEN - 1];
}

/* Sends the table and checks the walk ended and left every link as it
   was. */
static void draw_table(uint32_t* head) {
  uint32_t links[OT_LEN];
  for (int i = 0; i < OT_LEN; ++i) links[i] = head[-i];
  __asm__ volatile("" : : : "memory"); /* the walk reads the words just stored */
  MADR(2) = (uint32_t)head;
  BCR(2) = 0;
  CHCR(2) = 0x01000401;
  dma_wait(2);
  CHECK_EQ("list walked", MADR(2), 0xFFFFFF);
  for (int i = 0; i < OT_LEN; ++i) CHECK_EQ("table unchanged", head[-i], links[i]);
}

int main(void) {
  check_begin("uiot");
  display_setup();
  DPCR = 0x07654321 | 0x00000800; /* channel 2 on */
  CHECK_EQ("handler installed", (uint32_t)bios_set_irq_handler(0, on_vblank), 0);
  I_MASK = 1u;
  bios_exit_critical_section();
  upload_texture();
  for (int frame = 0; frame < FRAMES; ++frame) {
    if (!CHECK_EQ("VBlank before the frame", wait_vblank(), 1)) break;
    const uint32_t buffer = frame == 1 ? UI_BUFFER_B : UI_BUFFER_A;
    UI_POINTER_WORD = frame == 2 ? (uint32_t)ui_other_buffer : buffer;
    uint32_t* head = build_table(buffer, frame);
    ui_heads[frame] = (uint32_t)head;
    draw_table(head);
  }
  CHECK_EQ("VBlank after the last frame", wait_vblank(), 1);
  I_MASK = 0;
  return check_done();
}
