/* One movie frame the way a movie player shows it: the MDEC gets its
   quantisation and scale tables, channel 0 feeds it a 16 x 16 macroblock
   (DC coefficients only, a different shade in each luma block), channel 1
   takes the 15-bit picture back into RAM, channel 2 uploads it to VRAM at
   (0, 0), and the display is set to that 16 x 16 picture for two VBlanks.
   After the upload the program reads its first pixel back through GPUREAD:
   that readback is the moment the host test treats as the movie library's
   frame-complete call. Prints "PASS movie", or a FAIL line when a transfer,
   a VBlank or the picture is wrong. */
#include <stdint.h>

#include "bios.h"
#include "check.h"
#include "gpu_dma.h"
#include "vblank.h"

#define I_MASK REG(0x1F801074)
#define MDEC0 REG(0x1F801820)
#define MDEC1 REG(0x1F801824)
#define GPUREAD REG(0x1F801810)

/* Luma and chroma tables: DC step 2, every other step 16. */
static void send_quant_tables(void) {
  MDEC0 = 0x40000001;
  for (int i = 0; i < 32; ++i) MDEC0 = (i == 0 || i == 16) ? 0x10101002u : 0x10101010u;
}

/* Only the first row of the scale matrix meets a DC coefficient: 1/sqrt(8)
   in 1.15 fixed point; the other rows are left 0. */
static void send_scale_table(void) {
  MDEC0 = 0x60000000;
  for (int i = 0; i < 32; ++i) MDEC0 = i < 4 ? 0x5A825A82u : 0;
}

/* The decode command (15-bit output) and one macroblock: Cr, Cb, then the
   four luma blocks, each a DC halfword and the end code. */
static uint32_t stream[7];
static uint32_t picture[16 * 16 / 2];

static uint32_t block(int dc) { return ((uint32_t)dc & 0x3FF) | 0xFE00u << 16; }

static void decode(void) {
  stream[0] = 0x38000006; /* decode, 15-bit, 6 words */
  stream[1] = block(0);
  stream[2] = block(0);
  stream[3] = block(-60);
  stream[4] = block(-20);
  stream[5] = block(20);
  stream[6] = block(60);
  __asm__ volatile("" : : : "memory"); /* the DMA reads what was just written */
  MADR(0) = (uint32_t)stream;
  BCR(0) = 1u << 16 | 7u;
  CHCR(0) = 0x01000201;
  MADR(1) = (uint32_t)picture;
  BCR(1) = 4u << 16 | 32u;
  CHCR(1) = 0x01000200;
  dma_wait(0);
  dma_wait(1);
}

static void upload(void) {
  GP0 = 0xA0000000;
  GP0 = gpu_xy(0, 0);
  GP0 = 16u << 16 | 16u;
  MADR(2) = (uint32_t)picture;
  BCR(2) = 8u << 16 | 16u;
  CHCR(2) = 0x01000201;
  dma_wait(2);
}

int main(void) {
  check_begin("movie");
  GP1 = 0x00000000;
  GP1 = 0x08000000;             /* 256 dots: 10 clocks a dot */
  GP1 = 0x06000000 | (0x260 + 160) << 12 | 0x260; /* 16 pixels wide */
  GP1 = 0x07000000 | 32u << 10 | 16u;             /* 16 lines */
  GP1 = 0x05000000;             /* from (0, 0) */
  GP1 = 0x04000002;
  GP1 = 0x03000000;
  DPCR = 0x07654321 | 0x00000888; /* channels 0, 1 and 2 on */
  MDEC1 = 0x80000000;
  MDEC1 = 0x60000000;
  send_quant_tables();
  send_scale_table();
  decode();

  /* The four luma blocks are four shades, darkest top left. */
  const uint16_t* p = (const uint16_t*)picture;
  const uint16_t tl = p[0], tr = p[15], bl = p[15 * 16], br = p[15 * 16 + 15];
  CHECK_EQ("quadrants differ", tl != tr && tr != bl && bl != br, 1);
  CHECK_EQ("grey", (tl & 0x1F) == (tl >> 10 & 0x1F), 1);
  CHECK_EQ("darker to brighter", (tl & 0x1F) < (br & 0x1F), 1);

  upload();
  GP0 = 0xC0000000;
  GP0 = gpu_xy(0, 0);
  GP0 = 1u << 16 | 1u;
  CHECK_EQ("first pixel in VRAM", GPUREAD & 0xFFFF, tl);

  CHECK_EQ("handler installed", (uint32_t)bios_set_irq_handler(0, on_vblank), 0);
  I_MASK = 1u;
  bios_exit_critical_section();
  CHECK_EQ("two VBlanks shown", wait_vblanks(2), 1);
  I_MASK = 0;
  return check_done();
}
